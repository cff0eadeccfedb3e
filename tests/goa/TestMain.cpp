#include <QApplication>
#include <gtest/gtest.h>

#include "GoaTestBus.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's session bus is the tests' own, made before anything
    // connects to one: nothing of the desktop of whoever runs them takes
    // part, and nothing is started on demand.
    sorbel::test::GoaTestBus::Start();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    sorbel::test::GoaTestBus::Stop();
    return result;
}
