/*
 * Runs MailChecker's sweep over the configured accounts against a real Dovecot that the whole
 * suite shares. A test writes a settings file into its own temporary home, calls
 * ConnectEveryAccount and then reads the outcome from the recording UI and from the log of seen
 * messages. Mail stays on the server between tests, while the home, the UI and the checker are new
 * for each test, so a mailbox counts as unseen again. Fake servers stand in where an account has
 * to stall or must not be contacted.
 */
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QFile>
#include <QLocale>
#include <QTcpServer>
#include <QTimer>

#include "DovecotServer.h"
#include "FakePop3Server.h"
#include "RecordingUi.h"
#include "TempHome.h"
#include "check/MailChecker.h"
#include "settings/ProgramValues.h"

using namespace sorbel;
using test::DovecotServer;
using test::MakeMessage;
using test::SharedDovecot;

namespace {

struct Account {
    QString server, user, pass;
};

QByteArray Settings(const std::vector<Account>& accounts, bool group = false,
                    const QByteArrayList& members = {}, bool date = false, int day = 0)
{
    QByteArray s = "@Dovra Velko 2.03\r\n[LED]\r\nLightDelay=5\r\nDarkDelay=7\r\n\r\n"
                   "[Timer]\r\nInterTime=30\r\n\r\n[Method]\r\nEnOutlook=0\r\n\r\n[Account]\r\n";
    s += "AccountCount=" + QByteArray::number(accounts.size()) + "\r\n";
    int i = 0;
    for (const Account& a : accounts)
        s += "AccountItem" + QByteArray::number(++i) + "=" + (a.server + "," + a.user + "," + a.pass).toUtf8() + "\r\n";
    s += "\r\n[Group]\r\nEnCheckGroup=" + QByteArray(group ? "1" : "0") + "\r\n";
    s += "GroupCount=" + QByteArray::number(members.size()) + "\r\n";
    // The numbering starts again because group members count from 1, independently of the
    // accounts.
    i = 0;
    for (const QByteArray& m : members) s += "GroupMember" + QByteArray::number(++i) + "=Someone," + m + "\r\n";
    s += "\r\n[Date]\r\nEnCheckDate=" + QByteArray(date ? "1" : "0") + "\r\nDay=" + QByteArray::number(day) + "\r\n";
    return s + "\r\n[Connect]\r\nEnConnect=1\r\n";
}

QByteArray Mail(int i, const QByteArray& from = "Bob <bob@example.org>",
                const QDate& date = QDate::currentDate())
{
    return MakeMessage({"From: " + from, "To: alice@example.org",
                        "Date: " + QLocale::c().toString(date, "ddd, d MMM yyyy").toLatin1() + " 10:00:00 +0000",
                        "Message-ID: <msg" + QByteArray::number(i) + "@example.org>",
                        "Subject: message " + QByteArray::number(i)});
}

// One Dovecot for the whole suite; every test has users of its own.
class DovecotSweep : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // "empty" and "late" get no mail here. The test that uses "late" delivers its message
        // itself.
        server_.Start([](DovecotServer& s) {
            for (const char* user : {"empty", "three", "other", "filter", "late"}) s.AddUser(user, "secret");
            for (int i = 1; i <= 3; ++i) s.Deliver("three", Mail(i));
            s.Deliver("other", Mail(10));
            s.Deliver("filter", Mail(20, "eve@example.org"));
            s.Deliver("filter", Mail(21, "<ann@example.org>", QDate::currentDate().addDays(-40)));
            s.Deliver("filter", Mail(22, "Ann <ann@example.org>"));
        });
    }
    static void TearDownTestSuite() { server_.Stop(); }
    void SetUp() override
    {
        // A machine without Dovecot skips the tests, but a Dovecot that is present and did not
        // start fails them.
        if (DovecotServer::Program().isEmpty()) GTEST_SKIP() << server_.error().toStdString();
        ASSERT_TRUE(server_.running()) << server_.error().toStdString();
        // Only the test that waits for the question shortens the time-out.
        Program().ReplyTimeout = 10;
        Program().EnConnect = kOn;
    }
    Account User(const char* user, const char* pass = "secret") const { return {server_->serverName(), user, pass}; }
    QStringList LogLines() const
    {
        QFile f(home.logFile());
        if (!f.open(QIODevice::ReadOnly)) return {};
        // Each entry ends in CR LF, so the split leaves one empty piece at the end: three entries
        // give four pieces. An empty file gives a single empty piece and therefore an empty list,
        // the same result as a log that cannot be opened.
        QStringList lines = QString::fromLatin1(f.readAll()).split("\r\n");
        lines.removeLast();
        return lines;
    }

    static inline SharedDovecot server_;
    // Members are built in the order of declaration, so the home and the UI exist before the
    // checker and outlive it.
    test::TempHome home;
    test::RecordingUi ui;
    MailChecker checker{ui};
};


}  // namespace

TEST_F(DovecotSweep, EmptyMailbox)
{
    home.writeSettings(Settings({User("empty")}));
    checker.ConnectEveryAccount();
    EXPECT_EQ(ui.hostTrace, "->" + server_->serverName());
    EXPECT_EQ(ui.statusTexts.last(), "Check OK");
    EXPECT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();
    EXPECT_TRUE(ui.transcript.startsWith("+OK Dovecot"));
    // An ASSERT rather than an EXPECT, because the next line would index an empty list if the LED
    // call were missing.
    ASSERT_EQ(ui.ledCalls.size(), 1u);
    EXPECT_EQ(ui.ledCalls[0].onOff, kOff);
    EXPECT_EQ(ui.alerts, 0);
}

TEST_F(DovecotSweep, NewMailAlertsOnceThenAllSeen)
{
    home.writeSettings(Settings({User("three")}));
    checker.ConnectEveryAccount();
    EXPECT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();
    EXPECT_EQ(checker.MessageCount(), 3);
    ASSERT_EQ(ui.ledCalls.size(), 1u);
    EXPECT_EQ(ui.ledCalls[0].onOff, kOn);
    EXPECT_EQ(ui.ledCalls[0].light, 5);
    EXPECT_EQ(ui.ledCalls[0].dark, 7);
    EXPECT_EQ(ui.alerts, 1);
    // The log keeps the IDs without their angle brackets, in mailbox order.
    EXPECT_EQ(LogLines(), (QStringList{"msg1@example.org", "msg2@example.org", "msg3@example.org"}));
    EXPECT_TRUE(checker.MessageHeaders()[0].contains("Message-ID: <msg1@example.org>\r\n"));
    // The messages that lit the LED, for the desktop's notification.
    ASSERT_EQ(ui.reported.size(), 1u);
    ASSERT_EQ(ui.reported[0].size(), 3);
    EXPECT_EQ(ui.reported[0][2], (NewMailItem{"Bob <bob@example.org>", "message 3", server_->serverName()}));

    // The second check finds the same mail, all of it seen.
    checker.ConnectEveryAccount();
    EXPECT_EQ(checker.MessageCount(), 3);
    // A message found in the log keeps its slot but has its header text emptied, which is how the
    // count stays at 3 while nothing is new.
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(checker.MessageHeaders()[k].isEmpty());
    ASSERT_EQ(ui.ledCalls.size(), 2u);
    EXPECT_EQ(ui.ledCalls[1].onOff, kOff);
    EXPECT_EQ(ui.alerts, 1);
    EXPECT_EQ(LogLines().size(), 3);
}

// The LED call still reaches the UI with kOn, so the missing device suppresses only the alert.
TEST_F(DovecotSweep, WithoutAnLedDeviceNoWindowOpens)
{
    Program().NoDevice = kOn;
    home.writeSettings(Settings({User("three")}));
    checker.ConnectEveryAccount();
    ASSERT_EQ(ui.ledCalls.size(), 1u);  // the LED routine itself stays silent
    EXPECT_EQ(ui.ledCalls[0].onOff, kOn);
    EXPECT_EQ(ui.alerts, 0);
}

TEST_F(DovecotSweep, WrongPassword)
{
    home.writeSettings(Settings({User("three", "wrong")}));
    checker.ConnectEveryAccount();
    // The server's refusal is shown word for word after "Server Response: ", and the failed
    // account also leaves a status text and one prompt.
    ASSERT_EQ(ui.warnings.size(), 1);
    EXPECT_TRUE(ui.warnings[0].startsWith("Server Response: -ERR")) << ui.warnings[0].toStdString();
    EXPECT_EQ(ui.statusTexts.last(), "Connect " + server_->serverName() + " fail");
    EXPECT_EQ(ui.prompts, 1);
    EXPECT_EQ(checker.MessageCount(), 0);
    EXPECT_EQ(ui.ledCalls.back().onOff, kOff);
    EXPECT_EQ(ui.alerts, 0);
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(DovecotSweep, FirstAccountWithNewMailEndsTheSweep)
{
    test::FakePop3Server second;
    // The second account's server must see no connection at all: the sweep ends as soon as "other"
    // turns out to have new mail.
    home.writeSettings(Settings({User("other"), {second.serverName(), "x", "y"}}));
    checker.ConnectEveryAccount();
    EXPECT_EQ(ui.hostTrace, "->" + server_->serverName());
    EXPECT_EQ(second.connections, 0);
    EXPECT_EQ(ui.alerts, 1);
    EXPECT_EQ(ui.ledCalls.back().onOff, kOn);
}

TEST_F(DovecotSweep, FirstAccountDownSecondWithNewMail)
{
    QTcpServer closed;  // a port that refuses connections once closed
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    // Port 0 let the system choose a free port. Its number has to be read before close(), after
    // which serverPort() returns 0.
    const QString down = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    Program().ReplyTimeout = 1;
    home.writeSettings(Settings({{down, "x", "y"}, User("late")}));
    server_->Deliver("late", Mail(30));
    checker.ConnectEveryAccount();
    // Both hosts appear in the trace: a failed connection does not end the sweep, as new mail
    // does.
    EXPECT_EQ(ui.hostTrace, "->" + down + "->" + server_->serverName());
    EXPECT_EQ(ui.questions.size(), 1);  // the wait question, answered No
    EXPECT_TRUE(ui.statusTexts.contains("Connect " + down + " fail"));
    EXPECT_EQ(ui.prompts, 1);
    EXPECT_EQ(ui.alerts, 1);
    EXPECT_EQ(ui.ledCalls.back().onOff, kOn);
}

TEST_F(DovecotSweep, FiltersDecideWhetherNewMailCounts)
{
    // Sender filter: eve and a mail from ann 40 days old; with the age
    // filter on as well, only ann's recent mail (the third) passes.
    Program().EnCheckGroup = kOn;
    Program().EnCheckDate = kOn;
    // With Day=7, message 21 at 40 days is too old and message 22, dated today, passes. The member
    // is a bare address, yet it matches the From of message 22, which carries a display name.
    home.writeSettings(Settings({User("filter")}, true, {"ann@example.org"}, true, 7));
    checker.ConnectEveryAccount();
    EXPECT_EQ(ui.alerts, 1);
    EXPECT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();
    // Only the message that passed lit the LED.
    ASSERT_EQ(ui.reported.size(), 1u);
    EXPECT_EQ(ui.reported[0], (QVector<NewMailItem>{{"Ann <ann@example.org>", "message 22",
                                                     server_->serverName()}}));

    // Everything is logged now; nothing new passes any more.
    checker.ConnectEveryAccount();
    EXPECT_EQ(ui.alerts, 1);
    EXPECT_EQ(ui.ledCalls.back().onOff, kOff);
    // The two messages that the filters held back are logged as well, so they do not count as new
    // in a later sweep.
    EXPECT_EQ(LogLines().size(), 3);
}

TEST_F(DovecotSweep, NoFilterPassesMeansNoAlertButMailIsLogged)
{
    Program().EnCheckGroup = kOn;
    home.writeSettings(Settings({User("three")}, true, {"nobody@example.org"}));
    checker.ConnectEveryAccount();
    EXPECT_EQ(ui.alerts, 0);
    EXPECT_EQ(ui.ledCalls.back().onOff, kOff);
    EXPECT_EQ(LogLines().size(), 3);
}

TEST_F(DovecotSweep, NoAccountsShowsTheEmptyDataMessage)
{
    // Two ways to have no account: a file without content, and a complete one with AccountCount=0.
    for (const QByteArray& file : {QByteArray(), Settings({})}) {
        // Assigning in place clears the records of the previous round, while the checker goes on
        // using the same object.
        ui = {};
        home.writeSettings(file);
        checker.ConnectEveryAccount();
        EXPECT_EQ(ui.warnings, QStringList{"Connecting data is empty.\r\nPlease setup in options."});
        ASSERT_EQ(ui.ledCalls.size(), 1u);
        EXPECT_EQ(ui.ledCalls[0].onOff, kOff);
        EXPECT_TRUE(ui.hostTrace.isEmpty());
    }
}

TEST_F(DovecotSweep, ClosingDuringTheSweepOpensNoWindow)
{
    test::FakePop3Server stalled;
    // PASS gets an empty reply, which leaves the sweep waiting in the first account. "three"
    // follows with unseen mail that would raise an alert if the sweep carried on normally.
    stalled.respond = [&](const QByteArray& command) {
        return command.startsWith("PASS") ? test::FakePop3Server::Reply{} : stalled.StandardReply(command);
    };
    home.writeSettings(Settings({{stalled.serverName(), "x", "y"}, User("three")}));
    // The timer runs on this thread, so it can fire during the sweep only because waiting for the
    // server processes events.
    QTimer::singleShot(300, [] { Program().Exiting = kOn; });
    checker.ConnectEveryAccount();
    EXPECT_EQ(ui.alerts, 0);
    EXPECT_TRUE(ui.questions.isEmpty());
    EXPECT_EQ(ui.prompts, 0);
}
