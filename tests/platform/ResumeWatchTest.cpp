// Waking from sleep, as logind tells it, on a private bus standing in for
// the system bus: only the owner of logind's name is heard.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusMessage>

#include "PrivateBus.h"
#include "RunEvents.h"
#include "platform/ResumeWatch.h"

namespace sorbel::test {
namespace {

QDBusMessage PrepareForSleep(bool sleeping)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    return signal << sleeping;
}

TEST(ResumeWatch, TellsWhenLogindSaysTheMachineWoke)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.error().isEmpty()) << bus.error().toStdString();
    // Read when the watch first asks for the system bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
    QDBusConnection logind = bus.Connect(QStringLiteral("logind"));
    QDBusConnection other = bus.Connect(QStringLiteral("other"));
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));

    ResumeWatch watch;
    int resumed = 0;
    QObject::connect(&watch, &ResumeWatch::resumed, [&] { ++resumed; });
    // Another client's word, and the signal of going to sleep, change
    // nothing; they go first, so the wake-up behind them shows they were
    // delivered and passed over.
    ASSERT_TRUE(other.send(PrepareForSleep(false)));
    ASSERT_TRUE(logind.send(PrepareForSleep(true)));
    ASSERT_TRUE(logind.send(PrepareForSleep(false)));
    ASSERT_TRUE(RunEventsUntil([&] { return resumed > 0; }));
    EXPECT_EQ(resumed, 1);
}

}  // namespace
}  // namespace sorbel::test

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
