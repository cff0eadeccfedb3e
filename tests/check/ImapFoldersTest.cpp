// Folders other than INBOX, against a real Dovecot whose Sieve rule files
// list mail into "Lists/dev" at delivery: the filed message lights the LED
// and is named with its folder, told by NOTIFY where the server offers it
// and found by the STATUS round of the next check where it does not.
#include <gtest/gtest.h>

#include "QtPrinters.h"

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
#include "settings/ProgramValues.h"

using namespace sorbel;
using test::DovecotServer;
using test::MakeMessage;
using test::RunEventsUntil;

namespace {

QByteArray Mail(int i, bool list, const QByteArray& extra = {})
{
    QByteArrayList lines = {"From: Ann Smith <ann@example.org>",
                            "Date: " + QLocale::c().toString(QDate::currentDate(), "ddd, d MMM yyyy").toLatin1() +
                                " 10:00:00 +0000",
                            "Message-ID: <folder" + QByteArray::number(i) + "@example.org>",
                            "Subject: message " + QByteArray::number(i)};
    if (list) lines << "List-Id: <dev.example.org>";
    if (!extra.isEmpty()) lines << extra;
    return MakeMessage(lines);
}

QByteArray Settings(const QString& server, const QByteArray& watch, const QByteArray& desktop = "ReadElsewhereOff=0")
{
    return "@Dovra Velko 2.03\r\n[LED]\r\nLightDelay=5\r\nDarkDelay=7\r\n\r\n[Timer]\r\nInterTime=30\r\n\r\n"
           "[Method]\r\nEnOutlook=0\r\n\r\n[Account]\r\nAccountCount=1\r\nAccountItem1=" +
           server.toUtf8() + ",ann,secret\r\n\r\n[Folders]\r\nWatch1=" + watch +
           "\r\n\r\n[Group]\r\nEnCheckGroup=0\r\nGroupCount=0\r\n\r\n[Date]\r\nEnCheckDate=0\r\nDay=0\r\n\r\n"
           "[Desktop]\r\n" + desktop + "\r\nNotify=1\r\nMailCommand=\r\n\r\n[Connect]\r\nEnConnect=1\r\n";
}

class ImapFolders : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (DovecotServer::Program().isEmpty() || DovecotServer::LdaProgram().isEmpty())
            GTEST_SKIP() << "dovecot or dovecot-lda is not installed";
        Program().ReplyTimeout = 10;
        Program().EnConnect = kOn;
        server.EnableFolders(GetParam());
        server.AddUser("ann", "secret");
        server.SetSieve("ann", "require [\"fileinto\", \"mailbox\"];\n"
                               "if header :contains \"List-Id\" \"dev.example.org\" { fileinto :create \"Lists/dev\"; }\n"
                               // A label: the same message in INBOX as well.
                               "if header :contains \"X-Label\" \"dev\" { fileinto :create \"Lists/dev\"; keep; }\n");
        QString why;
        ASSERT_TRUE(server.Start(&why)) << why.toStdString();
        // The folder exists before the account watches it.
        ASSERT_TRUE(server.DeliverFiled("ann", Mail(0, true), &why)) << why.toStdString();
    }
    void Deliver(int i, bool list, const QByteArray& extra = {})
    {
        QString why;
        ASSERT_TRUE(server.DeliverFiled("ann", Mail(i, list, extra), &why)) << why.toStdString();
    }
    int LedOn() const
    {
        int on = 0;
        for (const auto& call : ui.ledCalls) on += call.onOff == kOn;
        return on;
    }
    QStringList Reported() const
    {
        QStringList items;
        for (const auto& report : ui.reported)
            for (const NewMailItem& item : report) items << item.Subject + '|' + item.Folder;
        return items;
    }

    DovecotServer server;
    test::TempHome home;
    test::RecordingUi ui;
    MailChecker checker{ui};
};

TEST_P(ImapFolders, FiledMailLightsTheLedAndNamesItsFolder)
{
    const bool notify = GetParam();
    home.writeSettings(Settings(server.imapServerName(Security::None), R"("INBOX" "Lists/dev" "Gone")"));
    checker.ConnectEveryAccount();
    ASSERT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();
    // The first listing reads what the folder holds, and says what is missing.
    ASSERT_TRUE(RunEventsUntil([&] { return Reported().contains("message 0|Lists/dev"); }, 30000))
        << Reported().join(", ").toStdString();
    EXPECT_TRUE(ui.transcript.contains("Folder Gone is not on the server: passed over"));
    EXPECT_EQ(ui.transcript.contains("NOTIFY SET"), notify);
    EXPECT_TRUE(ui.transcript.contains(QStringLiteral("New mail: Ann Smith <ann@example.org> \u2014 message 0 (Lists/dev)")))
        << ui.transcript.toStdString();

    Deliver(1, true);
    if (!notify) {
        // Found at the next timed check, not before.
        checker.ConnectEveryAccount();
    }
    ASSERT_TRUE(RunEventsUntil([&] { return Reported().contains("message 1|Lists/dev"); }, 30000))
        << Reported().join(", ").toStdString() << ui.transcript.toStdString();

    // INBOX mail stays INBOX's, named without a folder, and nothing is
    // told twice.
    Deliver(2, false);
    ASSERT_TRUE(RunEventsUntil([&] { return Reported().contains("message 2|"); }, 30000))
        << Reported().join(", ").toStdString();
    // In two folders at once (a label): told once, whichever came first.
    const int before = LedOn();
    Deliver(3, false, "X-Label: dev");
    if (!notify) checker.ConnectEveryAccount();
    ASSERT_TRUE(RunEventsUntil([&] { return Reported().filter("message 3|").size() == 1; }, 30000));
    checker.ConnectEveryAccount();
    EXPECT_EQ(Reported().filter("message 3|").size(), 1) << Reported().join(", ").toStdString();
    EXPECT_EQ(LedOn(), before + 1);
    EXPECT_EQ(Reported().count("message 1|Lists/dev"), 1);
    EXPECT_EQ(Reported().count("message 0|Lists/dev"), 1);
}

// Mail filed elsewhere is watched for being read as INBOX's is: the LED goes
// out once every message that lit it, in INBOX and in the folder, has been
// read or deleted in another client, in either order; while one is left
// it stays on.
TEST_P(ImapFolders, ReadOrDeletedElsewhereInAnyFolderSwitchesTheLedOff)
{
    const bool notify = GetParam();
    home.writeSettings(Settings(server.imapServerName(Security::None), R"("INBOX" "Lists/dev")", "ReadElsewhereOff=1"));
    checker.ConnectEveryAccount();
    ASSERT_TRUE(RunEventsUntil([&] { return Reported().contains("message 0|Lists/dev"); }, 30000));
    Deliver(1, false);
    ASSERT_TRUE(RunEventsUntil([&] { return Reported().contains("message 1|"); }, 30000));

    test::ImapPeer inbox, dev;
    ASSERT_TRUE(inbox.Connect(server.imapServerName(Security::None)) && inbox.Login("ann", "secret") &&
                inbox.SelectInbox())
        << inbox.error().toStdString();
    ASSERT_TRUE(dev.Connect(server.imapServerName(Security::None)) && dev.Login("ann", "secret") &&
                dev.Select("\"Lists/dev\""))
        << dev.error().toStdString();
    // Without NOTIFY the folder is asked at the next timed check. Either
    // way, the program has looked once it idles again after asking.
    // `from`: where the transcript stood before the change.
    const auto looked = [&](qsizetype from, const char* search, bool folder) {
        if (folder && !notify) {
            checker.ConnectEveryAccount();
            from = 0;  // a check begins the transcript afresh
        }
        return RunEventsUntil(
            [&] {
                const qsizetype at = ui.transcript.indexOf(search, from);
                return at >= 0 && ui.transcript.indexOf(" IDLE", at) >= 0;
            },
            30000);
    };

    // The filed one read first: INBOX's still lights it.
    qsizetype from = ui.transcript.size();
    ASSERT_TRUE(dev.MarkSeen(1)) << dev.error().toStdString();
    ASSERT_TRUE(looked(from, "UID SEARCH UID 1 UNSEEN UNDELETED\r\n", true)) << ui.transcript.toStdString();
    EXPECT_EQ(ui.readElsewhere, 0);
    ASSERT_TRUE(inbox.Expunge(1)) << inbox.error().toStdString();
    ASSERT_TRUE(RunEventsUntil([&] { return ui.readElsewhere == 1; }, 30000)) << ui.transcript.toStdString();

    // Lit again from both; INBOX's read first, then the filed one deleted.
    Deliver(2, true);
    if (!notify) checker.ConnectEveryAccount();
    ASSERT_TRUE(RunEventsUntil([&] { return Reported().contains("message 2|Lists/dev"); }, 30000));
    Deliver(3, false);
    ASSERT_TRUE(RunEventsUntil([&] { return Reported().contains("message 3|"); }, 30000));
    from = ui.transcript.size();
    ASSERT_TRUE(inbox.MarkSeen(2)) << inbox.error().toStdString();
    ASSERT_TRUE(looked(from, "UID SEARCH UNSEEN UNDELETED UID 2\r\n", false)) << ui.transcript.toStdString();
    EXPECT_EQ(ui.readElsewhere, 1);
    ASSERT_TRUE(dev.Expunge(2)) << dev.error().toStdString();
    if (!notify) checker.ConnectEveryAccount();
    ASSERT_TRUE(RunEventsUntil([&] { return ui.readElsewhere == 2; }, 30000)) << ui.transcript.toStdString();
}

INSTANTIATE_TEST_SUITE_P(NotifyOrNot, ImapFolders, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithNotify" : "StatusFallback"; });

}  // namespace

namespace {

// What Dovecot will not do: a "." separator without LIST-STATUS, a flood of
// NOTIFY news for folders not asked for, and a folder that vanishes between
// the listing and its check.
TEST(ImapFoldersScripted, OddSeparatorsFloodsAndVanishedFolders)
{
    Program().ReplyTimeout = 10;
    Program().EnConnect = kOn;
    test::TempHome home;
    test::RecordingUi ui;
    MailChecker checker{ui};
    test::FakeImapServer server;
    server.user = "ann";
    server.capabilities << "NOTIFY" << "LIST-EXTENDED";
    bool inDev = false;
    server.respond = [&](const test::FakeImapServer::Command& c) -> std::optional<test::FakeImapServer::Reply> {
        const QByteArray ok = c.tag + " OK done\r\n";
        if (c.name == "LIST")
            return test::FakeImapServer::Reply{{"* LIST (\\HasChildren) \".\" INBOX\r\n"
                                                "* LIST () \".\" INBOX.dev\r\n"
                                                "* LIST () \".\" \"INBOX.gone\"\r\n" + ok}};
        if (c.name == "STATUS" && c.arguments.startsWith("\"INBOX.dev\""))
            return test::FakeImapServer::Reply{{"* STATUS INBOX.dev (UIDVALIDITY 9 UIDNEXT 1 UNSEEN 0)\r\n" + ok}};
        if (c.name == "STATUS") return test::FakeImapServer::Reply{{c.tag + " NO [NONEXISTENT] no such folder\r\n"}};
        if (c.name == "NOTIFY") return test::FakeImapServer::Reply{{ok}};
        if (c.name == "EXAMINE") inDev = c.arguments == "\"INBOX.dev\"";
        if (c.name == "EXAMINE" && inDev)
            return test::FakeImapServer::Reply{{"* 1 EXISTS\r\n* OK [UIDVALIDITY 9] x\r\n* OK [UIDNEXT 3] x\r\n" + c.tag +
                                                " OK [READ-ONLY] done\r\n"}};
        if (c.name == "UID SEARCH" && inDev) return test::FakeImapServer::Reply{{"* SEARCH 2\r\n" + ok}};
        if (c.name == "UID FETCH" && inDev)
            return test::FakeImapServer::Reply{
                {"* 1 FETCH (UID 2 FLAGS () BODY[HEADER.FIELDS (MESSAGE-ID FROM DATE SUBJECT)] " +
                 test::FakeImapServer::Literal("Message-ID: <dev2@example.org>\r\nSubject: filed\r\n\r\n") + ")\r\n" +
                 ok}};
        return std::nullopt;
    };
    home.writeSettings(Settings(server.serverName(), R"("INBOX" "INBOX.dev" "INBOX.gone")"));
    checker.ConnectEveryAccount();
    ASSERT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();
    ASSERT_TRUE(RunEventsUntil([&] { return server.Received("NOTIFY SET") && server.Idling() == 1; }, 30000))
        << server.commands.join("\n").toStdString();
    EXPECT_TRUE(ui.transcript.contains("Folder INBOX.gone is not on the server: passed over"));

    // News of 1,000 folders nobody asked for costs nothing; then the
    // watched one.
    QByteArray flood;
    for (int i = 0; i < 1000; ++i) flood += "* STATUS Other" + QByteArray::number(i) + " (UIDNEXT 7 MESSAGES 1)\r\n";
    server.SendToAll(flood + "* STATUS INBOX.dev (UIDNEXT 3 MESSAGES 1)\r\n");
    ASSERT_TRUE(RunEventsUntil([&] { return !ui.reported.empty(); }, 30000)) << server.commands.join("\n").toStdString();
    EXPECT_EQ(ui.reported[0].value(0).Folder, "INBOX.dev");
    EXPECT_EQ(ui.reported[0].value(0).Subject, "filed");
    EXPECT_FALSE(server.Received("EXAMINE \"Other"));
    // INBOX is open again afterwards, and the server was never asked to
    // change a flag.
    EXPECT_TRUE(server.commands.last().contains("IDLE") || server.commands.last().contains("EXAMINE INBOX"))
        << server.commands.join("\n").toStdString();
    EXPECT_FALSE(server.Received("STORE") || server.Received("UID STORE") || server.Received("SELECT"));
}

}  // namespace
