// The program against a real POP3 server: the start-up check that finds new
// mail, the connection prompt after failed sessions, and an account added in
// the options dialog.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "DovecotServer.h"
#include "ImapPeer.h"
#include "RunEvents.h"
#include "UiFixture.h"
#include "check/CheckSchedule.h"
#include "ui/OptionForm.h"

namespace sorbel::test {
namespace {

// One Dovecot for the suite; each test has users of its own.
class MailServerTest : public UiTest {
protected:
    static void SetUpTestSuite()
    {
        server_.Start([](DovecotServer& s) {
            s.AddUser("newmail", "secret");
            s.AddUser("refused", "secret");
            s.AddUser("imapuser", "secret");
            s.Deliver("imapuser", MakeMessage({"From: Carol <carol@example.org>", "Message-ID: <i1@example.org>",
                                               "Subject: first"}));
            s.Deliver("newmail", MakeMessage({"From: Bob <bob@example.org>", "To: ann@example.org",
                                              "Message-ID: <first@example.org>", "Subject: hello"}));
        });
    }
    static void TearDownTestSuite() { server_.Stop(); }
    void SetUp() override
    {
        if (DovecotServer::Program().isEmpty()) GTEST_SKIP() << server_.error().toStdString();
        ASSERT_TRUE(server_.running()) << server_.error().toStdString();
    }
    static QString Account(const char* user, const char* password)
    {
        return server_->serverName() + "," + user + "," + password;
    }

    static inline SharedDovecot server_;
};

TEST_F(MailServerTest, StartingWithNewMailBlinksTheLedAndOpensTheAlert)
{
    Settings(1, {Account("newmail", "secret")});
    Load();
    EXPECT_TRUE(boxes.warnings.isEmpty()) << boxes.warnings.join('|').toStdString();
    EXPECT_EQ(LedFile("trigger"), "timer");
    EXPECT_EQ(LedFile("delay_on"), "300");
    EXPECT_EQ(LedFile("delay_off"), "300");
    EXPECT_EQ(VisibleWindows("MailForm").size(), 1);
    EXPECT_EQ(Find<QLabel>("Status")->text(), "Check OK");
}

// Two accounts refused in one sweep: one prompt, brought forward twice,
// keeping the choice the user made in between.
TEST_F(MailServerTest, FailedSessionsShowOnePromptThatKeepsItsChoice)
{
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "Yes, I want to stop." : "No, I want to connect.");
        Settings(1, {Account("refused", "wrong"), Account("refused", "wrong too")});
        int prompts = 0;
        boxes.warnings.clear();
        boxes.onWarning = [&](const QString&) {
            // The refusal's box comes before the session's failure path.
            prompts = int(VisibleWindows("ErrorForm").size());
            if (prompts == 1 && !stop) {
                VisibleWindows("ErrorForm").first()->findChild<QRadioButton*>("Option2")->click();
            }
        };
        Load();
        ASSERT_EQ(boxes.warnings.size(), 2);
        EXPECT_TRUE(boxes.warnings[0].startsWith("Server Response: -ERR"));
        EXPECT_EQ(prompts, 1) << "the second failure found the first prompt";
        const QList<QWidget*> open = VisibleWindows("ErrorForm");
        ASSERT_EQ(open.size(), 1);
        QWidget* prompt = open.first();
        EXPECT_EQ(prompt->windowTitle(), "Velko");
        EXPECT_TRUE(prompt->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(prompt->findChild<QLabel*>("Label1")->text(),
                  "Connecting error !\nDo you want to stop connecting ?");
        EXPECT_EQ(prompt->findChild<QRadioButton*>("Option1")->isChecked(), stop);
        EXPECT_TRUE(IsOn(Program().EnConnect)) << "nothing changes before OK";

        prompt->findChild<QAbstractButton*>("Command1")->click();
        EXPECT_TRUE(VisibleWindows("ErrorForm").isEmpty());
        EXPECT_EQ(IsOn(Program().EnConnect), !stop);
        EXPECT_EQ(EnConnectIn(home.readSettings()), stop ? 0 : 1);
        EXPECT_EQ(Button("StartCommand")->isEnabled(), stop);
        EXPECT_EQ(Action("mStop")->isChecked(), stop);
        EXPECT_EQ(Find<CheckSchedule>("Timer1")->isActive(), !stop);

        // Shown again after OK, it starts from the first choice.
        form->ShowConnectionPrompt();
        EXPECT_TRUE(VisibleWindows("ErrorForm").first()->findChild<QRadioButton*>("Option1")->isChecked());
        boxes.onWarning = nullptr;
        form.reset();
    }
}

TEST_F(MailServerTest, NoPromptWhilePeriodicCheckingIsOff)
{
    Settings(0, {Account("refused", "wrong")});
    Load();
    Button("ConnectCommand")->click();
    ASSERT_EQ(boxes.warnings.size(), 1);
    EXPECT_TRUE(VisibleWindows("ErrorForm").isEmpty());
    EXPECT_EQ(Find<QLabel>("Status")->text(), "Connect " + server_->serverName() + " fail");
}

TEST_F(MailServerTest, AnAccountAddedInTheOptionsIsCheckedNext)
{
    Settings(0);  // POP3 with no account yet
    Load();
    Button("OptionsCommand")->click();
    OptionForm* options = form->Options();
    ASSERT_TRUE(options);
    WhenShown("AccountForm", [](QWidget* editor) {
        editor->findChild<QLineEdit*>("AccountText")->setText(server_->serverName());
        editor->findChild<QComboBox*>("SecurityCombo")->setCurrentText("None");
        editor->findChild<QLineEdit*>("IDText")->setText("newmail");
        editor->findChild<QLineEdit*>("PasswordText")->setText("secret");
        editor->findChild<QPushButton*>("OKCommand")->click();
    });
    options->findChild<QPushButton*>("AddCommand")->click();
    options->findChild<QPushButton*>("OKCommand")->click();
    ASSERT_TRUE(boxes.warnings.isEmpty()) << boxes.warnings.join('|').toStdString();
    ASSERT_FALSE(options->isVisible());

    // The next periodic check comes when the interval has passed.
    form->Timer1Tick(form->LastCheckTime().addSecs(60 * Program().InterTime));
    EXPECT_TRUE(boxes.warnings.isEmpty()) << boxes.warnings.join('|').toStdString();
    EXPECT_EQ(Find<QLabel>("Status")->text(), "Check OK");
    EXPECT_EQ(Find<QLineEdit>("txtHostName")->text(), "->" + server_->serverName());
    EXPECT_EQ(LedFile("trigger"), "timer");
    EXPECT_EQ(VisibleWindows("MailForm").size(), 1);
}

// An IMAP account as the user meets it: the start-up check lights the LED,
// mail the server pushes later adds to it with no timed check, and once
// all of it has been read on another device the alert closes and the LED
// goes out.
TEST_F(MailServerTest, ImapMailIsPushedAndGoesOutWhenReadElsewhere)
{
    Settings(1, {server_->imapServerName() + ",imapuser,secret"});
    Load();
    ASSERT_TRUE(boxes.warnings.isEmpty()) << boxes.warnings.join('|').toStdString();
    EXPECT_EQ(LedFile("trigger"), "timer");
    EXPECT_EQ(VisibleWindows("MailForm").size(), 1);
    EXPECT_EQ(form->NewMailCount(), 1);

    server_->Deliver("imapuser", MakeMessage({"From: Dan <dan@example.org>", "Message-ID: <i2@example.org>",
                                              "Subject: second"}));
    ASSERT_TRUE(RunEventsUntil([&] { return form->NewMailCount() == 2; }));
    EXPECT_EQ(LedFile("trigger"), "timer");

    ImapPeer peer;
    ASSERT_TRUE(peer.Connect(server_->imapServerName()) && peer.Login("imapuser", "secret") && peer.SelectInbox())
        << peer.error().toStdString();
    ASSERT_TRUE(peer.MarkSeen(1) && peer.MarkSeen(2)) << peer.error().toStdString();
    ASSERT_TRUE(RunEventsUntil([&] { return VisibleWindows("MailForm").isEmpty(); }));
    EXPECT_EQ(LedFile("trigger"), "none");
    EXPECT_EQ(form->NewMailCount(), 0);
    EXPECT_TRUE(boxes.warnings.isEmpty()) << boxes.warnings.join('|').toStdString();
}

}  // namespace
}  // namespace sorbel::test
