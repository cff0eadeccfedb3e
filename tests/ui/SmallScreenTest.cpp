// Every window of the program on the smallest screen it is made for: 1280 x
// 800 pixels at scale factor 2, which leaves 640 x 400 device-independent
// pixels. The test program runs on Qt's offscreen platform with a screen of
// that size (its own main below, as the screen is chosen at start).
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "led/MailForm.h"
#include "ui/GroupForm.h"
#include "ui/HelpViewer.h"
#include "ui/OptionForm.h"
#include "ui/SetupForm.h"

namespace sorbel::test {
namespace {

// What a window manager adds around a window that has a frame: a title bar
// above and a thin border elsewhere, in device-independent pixels.
const QMargins kFrame(4, 32, 4, 4);
// Around a window without a title bar, only the border.
const QMargins kBorder(4, 4, 4, 4);

class SmallScreenTest : public UiTest {
protected:
    // The window with its frame lies whole on the screen.
    void ExpectFits(QWidget* window)
    {
        ASSERT_NE(window, nullptr);
        // A window's position is that of its frame's corner; here the frame
        // has no size of its own, so the window manager's is added.
        const Qt::WindowFlags flags = window->windowFlags();
        const bool titled = !(flags & Qt::CustomizeWindowHint) || (flags & Qt::WindowTitleHint);
        const QMargins margins = flags & Qt::FramelessWindowHint ? QMargins()
                                 : titled                        ? kFrame
                                                                 : kBorder;
        const QRect frame(window->pos(), window->size().grownBy(margins));
        EXPECT_TRUE(window->screen()->availableGeometry().contains(frame))
            << window->objectName().toStdString() << " at " << frame.x() << "," << frame.y() << " "
            << frame.width() << "x" << frame.height();
        fitted << window->objectName();
    }
    // Runs `open`, which shows the modal dialog `name`, and checks it there;
    // `close` ends it.
    void ExpectModalFits(const char* name, const std::function<void()>& open,
                         const std::function<void(QDialog*)>& close = &QDialog::reject)
    {
        WhenShown(QString::fromLatin1(name), [&](QWidget* w) {
            ExpectFits(w);
            close(static_cast<QDialog*>(w));
        });
        open();
    }
    QStringList fitted;
};

TEST_F(SmallScreenTest, EveryWindowFitsWithItsFrame)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 640, 400));
    Settings();
    Load();
    form->ShowMainWindow();
    ExpectFits(form.get());
    form->ShowAboutForm();
    ExpectFits(VisibleWindows("AboutForm").value(0));
    form->ShowConnectionPrompt();
    ExpectFits(VisibleWindows("ErrorForm").value(0));
    form->SetLED(kOn, 3, 3);
    form->ShowAlert();
    ExpectFits(VisibleWindows("MailForm").value(0));

    form->ShowOptions();
    OptionForm* options = form->Options();
    ExpectFits(options);
    ExpectModalFits("AccountForm", [&] { options->findChild<QPushButton*>("AddCommand")->click(); });
    // The group editor is out of the user's reach, but it is a window of the
    // program all the same.
    auto* groupForm = options->findChild<GroupForm*>();
    ExpectModalFits("GroupForm", [&] { groupForm->Edit(GroupForm::Mode::Add, {}); });

    SetupForm setup(boxes);
    ExpectModalFits("SetupForm", [&] { setup.exec(); }, [&](QDialog*) { setup.CloseForShutdown(); });

    QTemporaryDir dir;
    QFile manual(dir.filePath("sorbel.html"));
    ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
    manual.write("<html><body><h1>Sorbel</h1></body></html>");
    manual.close();
    HelpViewer help;
    help.ShowManual(manual.fileName());
    ExpectFits(&help);

    EXPECT_EQ(fitted, (QStringList{"WinsockForm", "AboutForm", "ErrorForm", "MailForm", "OptionForm",
                                   "AccountForm", "GroupForm", "SetupForm", "HelpViewer"}));
}

}  // namespace
}  // namespace sorbel::test

int main(int argc, char** argv)
{
    // A 1280 x 800 screen at scale factor 2.
    QTemporaryDir dir;
    const QString config = dir.filePath("screen.json");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 2;
    file.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1280, "height": 800,
                    "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    qputenv("QT_SCALE_FACTOR", "2");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/sorbel-tests-have-no-session-bus");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
