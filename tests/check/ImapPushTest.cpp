// IMAP accounts in the program's checks, against a real Dovecot: the sweep
// judges what an IMAP account brings as it judges a POP3 mailbox, pushed
// mail lights the LED between sweeps, and the LED goes out when the mail is
// read in another client.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "DovecotServer.h"
#include "FakeImapServer.h"
#include "ImapPeer.h"
#include "RecordingUi.h"
#include "RunEvents.h"
#include "TempHome.h"
#include "check/MailChecker.h"
#include "check/ServerAddress.h"
#include "check/imap/ImapAccounts.h"
#include "check/imap/ImapMark.h"
#include "settings/ProgramValues.h"

using namespace sorbel;
using test::DovecotServer;
using test::MakeMessage;
using test::RunEventsUntil;
using test::SharedDovecot;

namespace {

QByteArray Mail(int i, const QByteArray& from = "Bob <bob@example.org>")
{
    return MakeMessage({"From: " + from, "To: alice@example.org",
                        "Date: " + QLocale::c().toString(QDate::currentDate(), "ddd, d MMM yyyy").toLatin1() +
                            " 10:00:00 +0000",
                        "Message-ID: <imap" + QByteArray::number(i) + "@example.org>",
                        "Subject: message " + QByteArray::number(i)});
}

// accounts: "server,user,password" lines; auth: the [Auth] lines, if any.
QByteArray Settings(const QStringList& accounts, const QByteArray& desktop = "ReadElsewhereOff=1",
                    const QByteArray& auth = {})
{
    QByteArray s = "@Dovra Velko 2.03\r\n[LED]\r\nLightDelay=5\r\nDarkDelay=7\r\n\r\n"
                   "[Timer]\r\nInterTime=30\r\n\r\n[Method]\r\nEnOutlook=0\r\n\r\n[Account]\r\n";
    s += "AccountCount=" + QByteArray::number(accounts.size()) + "\r\n";
    int i = 0;
    for (const QString& a : accounts) s += "AccountItem" + QByteArray::number(++i) + "=" + a.toUtf8() + "\r\n";
    if (!auth.isEmpty()) s += "\r\n[Auth]\r\n" + auth + "\r\n";
    s += "\r\n[Group]\r\nEnCheckGroup=0\r\nGroupCount=0\r\n\r\n[Date]\r\nEnCheckDate=0\r\nDay=0\r\n\r\n";
    s += "[Desktop]\r\n" + desktop + "\r\nNotify=1\r\nMailCommand=\r\n\r\n";
    return s + "[Connect]\r\nEnConnect=1\r\n";
}

class ImapPush : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_.Start([](DovecotServer& s) {
            for (const char* user :
                 {"sweep", "push", "both", "resync", "elsewhere", "kept", "refused", "mixed", "mixedpop", "ahead",
                  "behind"})
                s.AddUser(user, "secret");
            s.Deliver("mixedpop", Mail(62));
            s.Deliver("sweep", Mail(1));
            s.Deliver("sweep", Mail(2));
            s.Deliver("both", Mail(30));
            s.Deliver("resync", Mail(40));
            s.Deliver("ahead", Mail(80));
            s.Deliver("behind", Mail(81));
        });
    }
    static void TearDownTestSuite() { server_.Stop(); }
    void SetUp() override
    {
        if (DovecotServer::Program().isEmpty()) GTEST_SKIP() << server_.error().toStdString();
        ASSERT_TRUE(server_.running()) << server_.error().toStdString();
        Program().ReplyTimeout = 10;
        Program().EnConnect = kOn;
    }
    static QString Imap(const char* user, const char* password = "secret")
    {
        return server_->imapServerName(Security::None) + "," + user + "," + password;
    }
    static QString Pop3(const char* user) { return server_->serverName() + "," + user + ",secret"; }

    int AlertsOn() const
    {
        int on = 0;
        for (const auto& call : ui.ledCalls) on += call.onOff == kOn;
        return on;
    }

    static inline SharedDovecot server_;
    test::TempHome home;
    test::RecordingUi ui;
    MailChecker checker{ui};
};

// An IMAP account on a scripted server, for what Dovecot will not do.
class ImapPushScripted : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program().ReplyTimeout = 10;
        Program().EnConnect = kOn;
        checker.Imap().SetBackoff(std::chrono::milliseconds(10), std::chrono::milliseconds(10));
    }
    // The first check, after which the connection idles.
    void CheckAndIdle(const QByteArray& settings)
    {
        home.writeSettings(settings);
        checker.ConnectEveryAccount();
        ASSERT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();
        ASSERT_TRUE(RunEventsUntil([&] { return server.Idling() == 1; }));
    }

    test::TempHome home;
    test::FakeImapServer server;
    test::RecordingUi ui;
    MailChecker checker{ui};
};

}  // namespace

TEST_F(ImapPush, SweepLightsForNewMailOnceAndRemembersHowFarItGot)
{
    home.writeSettings(Settings({Imap("sweep")}));
    checker.ConnectEveryAccount();
    EXPECT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();
    EXPECT_EQ(ui.statusTexts.last(), "Check OK");
    ASSERT_EQ(ui.ledCalls.size(), 1u);
    EXPECT_EQ(ui.ledCalls[0].onOff, kOn);
    EXPECT_EQ(ui.ledCalls[0].light, 5);
    EXPECT_EQ(ui.alerts, 1);
    ASSERT_EQ(ui.reported.size(), 1u);
    ASSERT_EQ(ui.reported[0].size(), 2);
    EXPECT_EQ(ui.reported[0][1], (NewMailItem{"Bob <bob@example.org>", "message 2", server_->imapServerName(Security::None)}));

    // Nothing new: the LED goes off, as after a POP3 check, and no alert.
    checker.ConnectEveryAccount();
    ASSERT_EQ(ui.ledCalls.size(), 2u);
    EXPECT_EQ(ui.ledCalls[1].onOff, kOff);
    EXPECT_EQ(ui.alerts, 1);

    ImapMark mark(server_->imapServerName(Security::None), "sweep");
    mark.Load();
    EXPECT_NE(mark.Validity(), 0u);
    EXPECT_EQ(mark.HighestUid(), 2u);
    // The program only looked: the messages are still unread for others.
    test::ImapPeer peer;
    ASSERT_TRUE(peer.Connect(server_->imapServerName()) && peer.Login("sweep", "secret") && peer.SelectInbox())
        << peer.error().toStdString();
    EXPECT_EQ(peer.SearchUnseen(), (QList<quint32>{1, 2}));
}

TEST_F(ImapPush, MailPushedBetweenSweepsLightsTheLed)
{
    home.writeSettings(Settings({Imap("push")}));
    checker.ConnectEveryAccount();
    ASSERT_EQ(ui.ledCalls.size(), 1u);
    EXPECT_EQ(ui.ledCalls[0].onOff, kOff);

    server_->Deliver("push", Mail(10, "Carol <carol@example.org>"));
    ASSERT_TRUE(RunEventsUntil([&] { return ui.alerts == 1; })) << ui.transcript.toStdString();
    EXPECT_EQ(ui.ledCalls.back().onOff, kOn);
    EXPECT_EQ(ui.ledCalls.back().dark, 7);
    ASSERT_EQ(ui.reported.size(), 1u);
    EXPECT_EQ(ui.reported[0], (QVector<NewMailItem>{{"Carol <carol@example.org>", "message 10",
                                                      server_->imapServerName(Security::None)}}));
    QFile log(home.logFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("imap10@example.org"));

    // A box is up: what the server pushes waits for it to close.
    ui.boxesWelcome = false;
    const qsizetype fetched = ui.transcript.count("Fetch completed");
    server_->Deliver("push", Mail(11));
    ASSERT_TRUE(RunEventsUntil([&] { return ui.transcript.count("Fetch completed") > fetched || ui.alerts > 1; }));
    EXPECT_EQ(ui.alerts, 1);
    ui.boxesWelcome = true;
    ASSERT_TRUE(RunEventsUntil([&] { return ui.alerts == 2; }));
}

// One message in a mailbox read both over POP3 and IMAP lights the LED once.
TEST_F(ImapPush, TheSameMessageThroughPop3AndImapLightsOnce)
{
    home.writeSettings(Settings({Pop3("both"), Imap("both")}));
    checker.ConnectEveryAccount();
    EXPECT_EQ(ui.alerts, 1);
    // The first account's mail ends the sweep; the next one reaches IMAP.
    checker.ConnectEveryAccount();
    EXPECT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();
    EXPECT_EQ(ui.alerts, 1);
    EXPECT_EQ(ui.ledCalls.back().onOff, kOff);
}

// The sweep ends at the first account with new mail, as it always has; the
// IMAP account after it is watched all the same: what it holds and what
// comes to it light the LED between sweeps.
TEST_F(ImapPush, AnAccountAfterTheOneWithNewMailIsWatchedAllTheSame)
{
    home.writeSettings(Settings({Imap("ahead"), Imap("behind")}));
    checker.ConnectEveryAccount();
    ASSERT_EQ(ui.alerts, 1);
    ASSERT_EQ(ui.reported.size(), 1u);
    ASSERT_EQ(ui.reported[0].size(), 1);
    EXPECT_EQ(ui.reported[0][0].Subject, "message 80");

    ASSERT_TRUE(RunEventsUntil([&] { return ui.alerts == 2; })) << ui.transcript.toStdString();
    EXPECT_EQ(ui.reported[1][0].Subject, "message 81");
    server_->Deliver("behind", Mail(82));
    ASSERT_TRUE(RunEventsUntil([&] { return ui.alerts == 3; })) << ui.transcript.toStdString();
    EXPECT_EQ(ui.reported[2][0].Subject, "message 82");
    EXPECT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();
}

// A mailbox renumbered on the server is read again from the start, and
// what was alerted before is not alerted again.
TEST_F(ImapPush, AChangedValidityAlertsNothingTwice)
{
    home.writeSettings(Settings({Imap("resync")}));
    checker.ConnectEveryAccount();
    ASSERT_EQ(ui.alerts, 1);
    ImapMark mark(server_->imapServerName(Security::None), "resync");
    mark.Load();
    const quint32 validity = mark.Validity();

    // Another run of the program finds a mark of another numbering.
    ImapMark other(server_->imapServerName(Security::None), "resync");
    other.Advance(validity + 1, 99);
    ASSERT_TRUE(other.Save());
    test::RecordingUi secondUi;
    {
        MailChecker second(secondUi);
        second.ConnectEveryAccount();
    }
    EXPECT_EQ(secondUi.alerts, 0);
    ASSERT_EQ(secondUi.ledCalls.size(), 1u);
    EXPECT_EQ(secondUi.ledCalls[0].onOff, kOff);
    mark.Load();
    EXPECT_EQ(mark.Validity(), validity);
    EXPECT_EQ(mark.HighestUid(), 1u);
}

TEST_F(ImapPush, AWrongPasswordTakesTheFailurePath)
{
    home.writeSettings(Settings({Imap("refused", "wrong")}));
    checker.ConnectEveryAccount();
    ASSERT_EQ(ui.warnings.size(), 1) << ui.warnings.join("|").toStdString();
    EXPECT_TRUE(ui.warnings[0].startsWith("Server Response: ")) << ui.warnings[0].toStdString();
    EXPECT_TRUE(ui.statusTexts.last().startsWith("Connect " + server_->imapServerName(Security::None) + " fail"))
        << ui.statusTexts.last().toStdString();
    EXPECT_EQ(ui.prompts, 1);
    EXPECT_EQ(ui.alerts, 0);
}

// Every message that lit the LED read or deleted in another client switches
// it off (unless the user turned that off): a table of the option.
TEST_F(ImapPush, MailReadElsewhereSwitchesOffUnlessTurnedOff)
{
    struct Case {
        const char* user;
        QByteArray option;
        bool switchesOff;
        int mail;  // the first message's number: each case has mail of its own
    };
    for (const Case& c : {Case{"elsewhere", "ReadElsewhereOff=1", true, 50},
                          Case{"kept", "ReadElsewhereOff=0", false, 70}}) {
        SCOPED_TRACE(c.user);
        test::RecordingUi caseUi;
        MailChecker caseChecker(caseUi);
        home.writeSettings(Settings({Imap(c.user)}, c.option));
        server_->Deliver(c.user, Mail(c.mail));
        server_->Deliver(c.user, Mail(c.mail + 1));
        caseChecker.ConnectEveryAccount();
        ASSERT_EQ(caseUi.alerts, 1);

        test::ImapPeer peer;
        ASSERT_TRUE(peer.Connect(server_->imapServerName()) && peer.Login(c.user, "secret") && peer.SelectInbox())
            << peer.error().toStdString();
        // One of the two read, and new mail: the LED stays.
        ASSERT_TRUE(peer.MarkSeen(1)) << peer.error().toStdString();
        server_->Deliver(c.user, Mail(c.mail + 2));
        ASSERT_TRUE(RunEventsUntil([&] { return caseUi.alerts == 2; })) << caseUi.transcript.toStdString();
        EXPECT_EQ(caseUi.readElsewhere, 0);

        // The rest deleted and read: nothing that lit it is left.
        ASSERT_TRUE(peer.Expunge(2)) << peer.error().toStdString();
        ASSERT_TRUE(peer.MarkSeen(3)) << peer.error().toStdString();
        if (c.switchesOff) {
            ASSERT_TRUE(RunEventsUntil([&] { return caseUi.readElsewhere == 1; })) << caseUi.transcript.toStdString();
        } else {
            server_->Deliver(c.user, Mail(c.mail + 3));
            ASSERT_TRUE(RunEventsUntil([&] { return caseUi.alerts == 3; }));
            EXPECT_EQ(caseUi.readElsewhere, 0);
        }
    }
}

// Mail from a POP3 account cannot be watched: while it is among what lit the
// LED, reading the IMAP mail elsewhere leaves the LED on.
TEST_F(ImapPush, Pop3MailKeepsTheLedOn)
{
    home.writeSettings(Settings({Imap("mixed"), Pop3("mixedpop")}));
    checker.ConnectEveryAccount();
    ASSERT_EQ(ui.alerts, 1);
    server_->Deliver("mixed", Mail(60));
    ASSERT_TRUE(RunEventsUntil([&] { return ui.alerts == 2; })) << ui.transcript.toStdString();
    test::ImapPeer peer;
    ASSERT_TRUE(peer.Connect(server_->imapServerName()) && peer.Login("mixed", "secret") && peer.SelectInbox())
        << peer.error().toStdString();
    ASSERT_TRUE(peer.MarkSeen(1)) << peer.error().toStdString();
    server_->Deliver("mixed", Mail(61));
    ASSERT_TRUE(RunEventsUntil([&] { return ui.alerts == 3; }));
    EXPECT_EQ(ui.readElsewhere, 0);
}

// A server that refuses the sign-in when the connection comes back (the
// password was changed meanwhile) gets the usual failure path once, and is
// not asked again until the next check.
TEST_F(ImapPushScripted, ARefusedReconnectTakesTheFailurePathOnce)
{
    CheckAndIdle(Settings({server.serverName() + ",alice,secret"}));

    server.password = "changed";
    server.SendToAll("* BYE going down\r\n", true);
    ASSERT_TRUE(RunEventsUntil([&] { return ui.prompts == 1; })) << ui.transcript.toStdString();
    ASSERT_EQ(ui.warnings.size(), 1) << ui.warnings.join("|").toStdString();
    EXPECT_TRUE(ui.warnings[0].startsWith("Server Response: ")) << ui.warnings[0].toStdString();
    EXPECT_EQ(server.connections, 2);

    // The next check asks again, with the usual failure path.
    checker.ConnectEveryAccount();
    EXPECT_EQ(server.connections, 3);
    EXPECT_EQ(ui.prompts, 2);
}

// A token helper's token that expired while the connection idled: the
// helper is asked again, and the fresh token signs in without a word.
TEST_F(ImapPushScripted, AnExpiredTokenIsRenewedByTheTokenHelper)
{
    const QString tokenFile = home.root() + "/token";
    const auto writeToken = [&](const QByteArray& token) {
        QFile file(tokenFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(token + "\n");
    };
    writeToken("token-1");
    server.password = "token-1";
    CheckAndIdle(Settings({server.serverName() + ",alice,"}, "ReadElsewhereOff=1",
                          "PasswordCommand1=cat '" + tokenFile.toUtf8() + "'"));

    writeToken("token-2");
    server.password = "token-2";
    server.SendToAll("* BYE going down\r\n", true);
    ASSERT_TRUE(RunEventsUntil([&] { return server.connections == 3 && server.Idling() == 1; }))
        << ui.transcript.toStdString();
    EXPECT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();
    EXPECT_EQ(ui.prompts, 0);
}

// An account taken out in the options between two checks says nothing
// more: what its server pushes lights nothing, and its connection ends.
TEST_F(ImapPushScripted, AnAccountTakenOutLightsNothing)
{
    CheckAndIdle(Settings({server.serverName() + ",alice,secret"}));

    home.writeSettings(Settings({}));
    server.Add("From: bob@example.org\r\nMessage-ID: <gone@example.org>\r\n\r\n");
    server.SendToAll("* 1 EXISTS\r\n");
    ASSERT_TRUE(RunEventsUntil([&] { return server.OpenConnections() == 0; })) << ui.transcript.toStdString();
    EXPECT_EQ(ui.alerts, 0);
    EXPECT_TRUE(ui.ledCalls.size() == 1 && ui.ledCalls[0].onOff == kOff);
}

// A password changed in the options: the next check signs in afresh
// rather than going on with the connection signed in with the old one.
TEST_F(ImapPushScripted, AChangedPasswordSignsInAfresh)
{
    CheckAndIdle(Settings({server.serverName() + ",alice,secret"}));
    server.password = "changed";
    home.writeSettings(Settings({server.serverName() + ",alice,changed"}));
    checker.ConnectEveryAccount();
    EXPECT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();
    EXPECT_EQ(server.connections, 2);
    EXPECT_EQ(ui.statusTexts.last(), "Check OK");
}

// A mark that cannot be written (here a folder stands where the file
// goes, which stops root too) is told once per failed save, in the
// transcript, and never in a box: the sweep's and a push's alike.
TEST_F(ImapPushScripted, AMarkThatCannotBeSavedIsToldInTheTranscriptOnly)
{
    const QString serverName = server.serverName();
    const ImapMark mark(serverName, QStringLiteral("alice"));
    ASSERT_TRUE(QDir().mkpath(mark.FilePath() + "/in-the-way"));
    server.Add("From: bob@example.org\r\nMessage-ID: <first@example.org>\r\n\r\n");
    CheckAndIdle(Settings({serverName + ",alice,secret"}));
    EXPECT_EQ(ui.alerts, 1);
    const QString told = "The IMAP mark " + mark.FilePath() + " was not saved: ";
    EXPECT_EQ(ui.transcript.count(told), 1) << ui.transcript.toStdString();

    server.Add("From: carol@example.org\r\nMessage-ID: <pushed@example.org>\r\n\r\n");
    server.SendToAll("* 2 EXISTS\r\n");
    ASSERT_TRUE(RunEventsUntil([&] { return ui.alerts == 2; })) << ui.transcript.toStdString();
    EXPECT_EQ(ui.transcript.count(told), 2) << ui.transcript.toStdString();
    EXPECT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();
    EXPECT_EQ(ui.prompts, 0);
    EXPECT_TRUE(QFileInfo(mark.FilePath()).isDir());
}

// The mark is written once the LED shows the mail, as the UIDL caches
// are: the user waits for the LED, not for the disk. (The seen log,
// written before the LED, keeps a mark lost in between from alerting
// twice.) In the sweep and after a push alike.
TEST(ImapMarkWrite, FollowsTheLed)
{
    Program().ReplyTimeout = 10;
    test::TempHome home;
    test::FakeImapServer server;
    const QString serverName = server.serverName();
    struct Ui : test::RecordingUi {
        QString serverName;
        QList<quint32> markAtLed;
        void SetLED(Flag onOff, std::uint8_t lightDelay, std::uint8_t darkDelay) override
        {
            ImapMark mark(serverName, QStringLiteral("alice"));
            mark.Load();
            markAtLed << mark.HighestUid();
            test::RecordingUi::SetLED(onOff, lightDelay, darkDelay);
        }
    } ui;
    ui.serverName = serverName;
    MailChecker checker(ui);
    home.writeSettings(Settings({serverName + ",alice,secret"}));
    server.Add("From: bob@example.org\r\nMessage-ID: <first@example.org>\r\n\r\n");
    checker.ConnectEveryAccount();
    ASSERT_EQ(ui.alerts, 1) << ui.transcript.toStdString();
    ASSERT_TRUE(RunEventsUntil([&] { return server.Idling() == 1; }));

    server.Add("From: carol@example.org\r\nMessage-ID: <pushed@example.org>\r\n\r\n");
    server.SendToAll("* 2 EXISTS\r\n");
    ASSERT_TRUE(RunEventsUntil([&] { return ui.alerts == 2; })) << ui.transcript.toStdString();
    EXPECT_EQ(ui.markAtLed, (QList<quint32>{0, 1}));
    ImapMark mark(serverName, QStringLiteral("alice"));
    mark.Load();
    EXPECT_EQ(mark.HighestUid(), 2u);
}
