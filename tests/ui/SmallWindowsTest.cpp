// The about window, the help command, the real message boxes, and the
// desktop services the program leans on (single instance, SIGTERM).
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLocalServer>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <functional>

#include "FakePop3Server.h"
#include "UiFixture.h"
#include "led/MailForm.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignal.h"
#include "ui/DialogBoxes.h"
#include "ui/ErrorForm.h"
#include "ui/ShowHelp.h"

namespace sorbel::test {
namespace {

TEST_F(UiTest, AboutTwiceGivesOneWindow)
{
    Settings();
    Load();
    form->ShowAboutForm();
    Action("mAbout")->trigger();
    Button("AboutCommand")->click();
    Action("nAbout")->trigger();
    const QList<QWidget*> about = VisibleWindows("AboutForm");
    ASSERT_EQ(about.size(), 1);
    QWidget* window = about.first();
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->size(), QSize(226, 102));
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(0, 0, 192));
    const QStringList lines = window->findChild<QLabel*>("AboutText")->text().split('\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[3], "User");
    EXPECT_EQ(lines[4], "Version : 2.03");
    EXPECT_EQ(window->findChild<QLabel*>("LogoImage")->toolTip(), "Tarvin");
    EXPECT_TRUE(window->findChild<QLabel*>("WebLabel")->font().underline());
    auto* ok = window->findChild<QAbstractButton*>("OKCommand");
    EXPECT_EQ(ok->toolTip(), "Exit");
    ok->click();
    EXPECT_TRUE(VisibleWindows("AboutForm").isEmpty());
    form->ShowAboutForm();
    EXPECT_EQ(VisibleWindows("AboutForm").size(), 1) << "opens again after OK";
}

// With the always-on-top alert up, every window and message box of the
// program opens above it and takes the focus; the alert steps back until a
// later check brings it forward again.
TEST_F(UiTest, OwnWindowsOpenAboveTheAlertAndTakeTheFocus)
{
    Settings();
    Load();
    DialogBoxes realBoxes;
    const auto askExit = [&] { realBoxes.AskYesNo(kExitQuestion); };
    const struct {
        const char* window;
        std::function<void()> open;
    } cases[] = {
        {"MessageBox", askExit},
        {"ErrorForm", [&] { form->ShowConnectionPrompt(); }},
        {"AboutForm", [&] { form->ShowAboutForm(); }},
        {"WinsockForm", [&] { form->ShowMainWindow(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        form->ShowAlert();
        ASSERT_EQ(VisibleWindows("MailForm").size(), 1);
        auto* alert = static_cast<MailForm*>(VisibleWindows("MailForm").first());
        ASSERT_TRUE(alert->StaysOnTop());

        bool active = false;
        bool alertOnTop = true;
        const auto look = [&](QWidget* window) {
            active = WaitUntil([&] { return window->isActiveWindow(); });
            // A check that finds mail while a question waits leaves the
            // alert behind it.
            if (window->isModal()) form->ShowAlert();
            alertOnTop = alert->StaysOnTop();
            window->hide();
        };
        WhenShown(c.window, look);
        c.open();
        WaitUntil([&] { return VisibleWindows(c.window).isEmpty(); });
        EXPECT_TRUE(active);
        EXPECT_FALSE(alertOnTop);
        EXPECT_TRUE(alert->isVisible()) << "the alert stays open";
    }
    form->ShowAlert();
    EXPECT_TRUE(static_cast<MailForm*>(VisibleWindows("MailForm").first())->StaysOnTop())
        << "a later check brings the alert forward again";
}

TEST_F(UiTest, AboutTakesTheFocusAndClosesWithEscape)
{
    Settings();
    Load();
    form->ShowAboutForm();
    ASSERT_EQ(VisibleWindows("AboutForm").size(), 1);
    QWidget* about = VisibleWindows("AboutForm").first();
    EXPECT_TRUE(WaitUntil([&] { return about->isActiveWindow(); }));
    EXPECT_EQ(QApplication::focusWidget(), about->findChild<QWidget*>("OKCommand"));
    QTest::keyClick(about, Qt::Key_Escape);
    EXPECT_TRUE(VisibleWindows("AboutForm").isEmpty());
}

// In the connection prompt Return (or Enter) is OK from any of its controls.
TEST(ErrorForm, ReturnIsOkFromAnyControl)
{
    for (const char* focus : {"Option1", "Option2", "Command1"}) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(::testing::Message() << focus << " " << key);
            ErrorForm prompt;
            QSignalSpy confirmed(&prompt, &ErrorForm::choiceConfirmed);
            prompt.ShowPrompt();
            ASSERT_TRUE(WaitUntil([&] { return prompt.isActiveWindow(); }));
            prompt.findChild<QAbstractButton*>("Option2")->click();  // "No, I want to connect."
            QWidget* control = prompt.findChild<QWidget*>(focus);
            control->setFocus();
            QTest::keyClick(control, key);
            ASSERT_EQ(confirmed.size(), 1);
            EXPECT_FALSE(confirmed.first().first().toBool());
            EXPECT_FALSE(prompt.isVisible());
        }
    }
}

// Puts a fake desktop viewer first on PATH: one that opens the file (and
// records which), one that fails as xdg-open does with no viewer for HTML,
// or none at all.
class FakeViewer {
public:
    enum Kind { Opens, Fails, Missing };
    explicit FakeViewer(Kind kind) : oldPath_(qgetenv("PATH"))
    {
        if (kind != Missing) {
            QFile script(dir_.filePath("xdg-open"));
            script.open(QIODevice::WriteOnly);
            script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"" + QFile::encodeName(record()) + "\"\n");
            if (kind == Fails) script.write("echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(dir_.path()));
    }
    ~FakeViewer() { qputenv("PATH", oldPath_); }
    QString record() const { return dir_.filePath("opened"); }
    QString Opened() const
    {
        QFile opened(record());
        return opened.open(QIODevice::ReadOnly) ? QString::fromUtf8(opened.readAll()) : QString();
    }

private:
    QTemporaryDir dir_;
    QByteArray oldPath_;
};

TEST_F(UiTest, HelpEntriesOpenTheManualWithTheDesktopViewer)
{
    Settings();
    Load();
    FakeViewer viewer(FakeViewer::Opens);
    EXPECT_TRUE(HelpFilePath().endsWith("/help/sorbel.html"));
    for (const char* entry : {"mHelp", "nHelp"}) {
        QFile::remove(viewer.record());
        Action(entry)->trigger();
        ASSERT_TRUE(WaitUntil([&] { return !viewer.Opened().isEmpty(); })) << entry;
        EXPECT_EQ(viewer.Opened(), HelpFilePath()) << entry;
    }
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

// When the desktop's viewer cannot show the manual, our own window does;
// only a missing manual is an error.
TEST(HelpCommand, FallsBackToItsOwnViewerAndFailsOnlyWithoutTheManual)
{
    QTemporaryDir folder;
    const QString manual = folder.filePath("sorbel.html");
    {
        QFile file(manual);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<html><head><title>Manual</title></head><body><h1>Velko mail notifier</h1></body></html>");
    }
    const struct {
        FakeViewer::Kind viewer;
        bool manualThere;
        bool desktopViewerStarted;
        bool ownViewer;
        QStringList warnings;
    } cases[] = {
        {FakeViewer::Opens, true, true, false, {}},
        {FakeViewer::Fails, true, true, true, {}},
        {FakeViewer::Missing, true, false, true, {}},
        {FakeViewer::Opens, false, false, false, {"Open help file error !"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "viewer " << c.viewer << ", manual " << c.manualThere);
        FakeViewer viewer(c.viewer);
        ScriptedBoxes boxes;
        HelpCommand help(boxes, c.manualThere ? manual : folder.filePath("missing.html"));
        help.ShowHelp();
        // The desktop viewer has had its say once its process is gone.
        ASSERT_TRUE(WaitUntil([&] { return help.findChildren<QProcess*>().isEmpty(); }));
        EXPECT_EQ(!viewer.Opened().isEmpty(), c.desktopViewerStarted);
        EXPECT_EQ(boxes.warnings, c.warnings);
        const QList<QWidget*> own = VisibleWindows("HelpViewer");
        ASSERT_EQ(own.size(), c.ownViewer ? 1 : 0);
        if (c.ownViewer) {
            auto* browser = own.first()->findChild<QTextBrowser*>("HelpBrowser");
            ASSERT_NE(browser, nullptr);
            EXPECT_EQ(browser->source(), QUrl::fromLocalFile(manual));
            EXPECT_TRUE(browser->toPlainText().contains("Velko mail notifier"));
            QTest::keyClick(own.first(), Qt::Key_Escape);
            EXPECT_TRUE(VisibleWindows("HelpViewer").isEmpty()) << "Escape closes it";
        }
    }
}

TEST(DialogBoxes, ShowRealBoxesTitledVelko)
{
    DialogBoxes boxes;
    struct Seen { QString title, text; QMessageBox::Icon icon; QMessageBox::StandardButtons buttons; };
    Seen seen;
    const auto answer = [&](QMessageBox::StandardButton button) {
        WhenShown("MessageBox", [&seen, button](QWidget* w) {
            auto* box = static_cast<QMessageBox*>(w);
            seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
            box->button(button)->click();
        });
    };
    answer(QMessageBox::Ok);
    boxes.ShowWarning("Connecting data is empty.\r\nPlease setup in options.");
    EXPECT_EQ(seen.title, "Velko");
    EXPECT_EQ(seen.text, "Connecting data is empty.\nPlease setup in options.");
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);

    answer(QMessageBox::No);
    EXPECT_FALSE(boxes.AskYesNo("Do you want to exit ?"));
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    answer(QMessageBox::Yes);
    EXPECT_TRUE(boxes.AskYesNo("Do you want to exit ?"));
}

TEST(DialogBoxes, ClosingAllAnswersNoAndLetsTheCallerGoOn)
{
    DialogBoxes boxes;
    WhenShown("MessageBox", [&](QWidget*) { boxes.CloseAll(); });
    EXPECT_FALSE(boxes.AskYesNo("Cant not connect POP3 server !\r\nDo you want to wait 10 seconds ?"));
    EXPECT_TRUE(VisibleWindows("MessageBox").isEmpty());
    // Nothing more is shown once the program is ending.
    boxes.ShowWarning("Connecting data is empty.\r\nPlease setup in options.");
    EXPECT_FALSE(boxes.AskYesNo("Do you want to exit ?"));
}

// The wait question for a reply that may still come: it goes away by
// itself once that happens, and is answered as ever when it does not.
TEST(DialogBoxes, QuestionGoesAwayWhenItSettles)
{
    const QString question = "Cant not connect POP3 server !\r\nDo you want to wait 10 seconds ?";
    DialogBoxes boxes;
    bool settled = false;
    QString shown;
    WhenShown("MessageBox", [&](QWidget* w) {
        auto* box = static_cast<QMessageBox*>(w);
        shown = box->windowTitle() + "|" + box->text();
        settled = true;
    });
    EXPECT_EQ(boxes.AskYesNoUntil(question, [&] { return settled; }), MessageBoxes::Answer::Settled);
    EXPECT_EQ(shown, "Velko|Cant not connect POP3 server !\nDo you want to wait 10 seconds ?");
    EXPECT_TRUE(VisibleWindows("MessageBox").isEmpty());

    const std::pair<QMessageBox::StandardButton, MessageBoxes::Answer> clicks[] = {
        {QMessageBox::Yes, MessageBoxes::Answer::Yes}, {QMessageBox::No, MessageBoxes::Answer::No}};
    for (const auto& [button, answer] : clicks) {
        WhenShown("MessageBox", [button](QWidget* w) { static_cast<QMessageBox*>(w)->button(button)->click(); });
        EXPECT_EQ(boxes.AskYesNoUntil(question, [] { return false; }), answer);
    }
    // Settled before it would open: no box at all (none is there to close).
    EXPECT_EQ(boxes.AskYesNoUntil(question, [] { return true; }), MessageBoxes::Answer::Settled);
    // The program ending closes it as No.
    WhenShown("MessageBox", [&](QWidget*) { boxes.CloseAll(); });
    EXPECT_EQ(boxes.AskYesNoUntil(question, [] { return false; }), MessageBoxes::Answer::No);
}

// The whole program, left alone, with the real question: the server takes
// longer than the time-out to count the mailbox and answers while the
// question is up. The question goes away and the check finishes.
TEST_F(UiTest, WaitQuestionGoesAwayWhenTheServerAnswers)
{
    FakePop3Server server;
    server.mailbox = {"From: Bob <bob@example.org>\r\nMessage-ID: <late@example.org>\r\n"};
    const QByteArray count = server.StandardReply("STAT").chunks.first();
    server.respond = [&](const QByteArray& command) {
        return command == "STAT" ? FakePop3Server::Reply{} : server.StandardReply(command);
    };
    Settings(0, {server.serverName() + ",bob,secret"});
    DialogBoxes realBoxes;
    form = std::make_unique<WinsockForm>(&realBoxes);
    form->SetTrayProbe([] { return true; });
    ASSERT_TRUE(form->Load());
    Program().ReplyTimeout = 1;

    bool questionUp = false;
    WhenShown("MessageBox", [&](QWidget*) {
        questionUp = true;
        server.SendToAll(count);
    }, 60000);
    // Should the question stay, someone answers No after a long while.
    QTimer nobodyCame;
    nobodyCame.setSingleShot(true);
    QObject::connect(&nobodyCame, &QTimer::timeout, [] {
        for (QWidget* w : VisibleWindows("MessageBox")) static_cast<QMessageBox*>(w)->done(QMessageBox::No);
    });
    nobodyCame.start(60000);
    Button("ConnectCommand")->click();
    EXPECT_TRUE(questionUp);
    EXPECT_TRUE(nobodyCame.isActive()) << "the question had to be answered";
    EXPECT_EQ(Find<QLabel>("Status")->text(), "Check OK");
    EXPECT_TRUE(VisibleWindows("MessageBox").isEmpty());
    EXPECT_EQ(VisibleWindows("MailForm").size(), 1);
}

TEST(SingleInstance, SecondCopyKnocksOnTheFirst)
{
    QTemporaryDir folder;
    QTemporaryDir otherFolder;
    SingleInstance first(folder.path());
    ASSERT_EQ(first.TryBecomeFirst(), SingleInstance::Claim::First);
    QSignalSpy knocks(&first, &SingleInstance::activationRequested);

    SingleInstance second(folder.path());
    EXPECT_EQ(second.TryBecomeFirst(), SingleInstance::Claim::AnotherRunning);
    EXPECT_TRUE(second.NotifyFirst());
    EXPECT_TRUE(knocks.wait(5000));

    // Another settings folder is another user: it runs on its own.
    SingleInstance elsewhere(otherFolder.path());
    EXPECT_NE(elsewhere.ServerName(), first.ServerName());
    EXPECT_EQ(elsewhere.TryBecomeFirst(), SingleInstance::Claim::First);
}

TEST(TerminationSignal, SigtermArrivesOnTheEventLoop)
{
    TerminationSignal termination;
    QSignalSpy requested(&termination, &TerminationSignal::terminationRequested);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_TRUE(requested.wait(5000));
    EXPECT_EQ(requested.size(), 1);
}

}  // namespace
}  // namespace sorbel::test
