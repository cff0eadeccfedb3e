// The sweep against servers that announce what they can do (RFC 2449):
// the login delay it honours, and the UIDL cache that spares it fetching
// headers it has seen.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QDir>
#include <algorithm>
#include <memory>
#include <utility>
#include <QFile>

#include "FakePop3Server.h"
#include "RecordingUi.h"
#include "TempHome.h"
#include "check/MailChecker.h"
#include "check/pop3/UidlCache.h"
#include "check/Waits.h"
#include "settings/ProgramValues.h"

namespace sorbel {
namespace {

using test::FakePop3Server;

QByteArray Settings(const QString& serverName, bool senderFilter = false)
{
    QByteArray s = test::CrLf({"@Dovra Velko 2.03", "[LED]", "LightDelay=3", "DarkDelay=3", "", "[Account]",
                               "AccountCount=1"});
    s += "AccountItem1=" + serverName.toUtf8() + ",bob,secret\r\n\r\n[Group]\r\n";
    s += senderFilter ? "EnCheckGroup=1\r\nGroupCount=1\r\nGroupMember1=Ann,ann@example.org\r\n"
                      : "EnCheckGroup=0\r\nGroupCount=0\r\n";
    return s;
}

QByteArray Mail(const QByteArray& id, const QByteArray& from = "Ann <ann@example.org>")
{
    return "From: " + from + "\r\nDate: Tue, 15 Oct 2002 10:20:30 +0800\r\nMessage-ID: <" + id +
           "@example.org>\r\nSubject: " + id + "\r\n";
}

qsizetype TopsIn(const QByteArrayList& commands)
{
    return std::count_if(commands.begin(), commands.end(), [](const QByteArray& c) { return c.startsWith("TOP "); });
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SweepLoginDelay : public ::testing::Test {
protected:
    SweepLoginDelay()
    {
        Program().ReplyTimeout = 10;
        Program().EnConnect = kOn;
        server.mailbox = {Mail("m1")};
        home.writeSettings(Settings(server.serverName()));
    }
    QString Skip() const { return "Skip " + server.serverName() + ": "; }

    test::TempHome home;
    FakePop3Server server;
    test::RecordingUi ui;
};

TEST_F(SweepLoginDelay, TooEarlyCheckSkipsTheAccountQuietly)
{
    server.capabilities = {"LOGIN-DELAY 60"};
    server.loginDelay = 60;
    MailChecker checker(ui);
    checker.ConnectEveryAccount();
    EXPECT_EQ(ui.alerts, 1);
    EXPECT_EQ(server.connections, 1);

    // Half a minute later, as the timer would: the server is not asked.
    checker.ConnectEveryAccount();
    EXPECT_EQ(server.connections, 1);
    EXPECT_TRUE(ui.statusTexts.last().startsWith(Skip() + "the server allows the next login in "))
        << ui.statusTexts.last().toStdString();
    EXPECT_TRUE(ui.warnings.isEmpty());
    EXPECT_EQ(ui.prompts, 0);
    EXPECT_EQ(ui.ledCalls.back().onOff, kOff);

    // A program started afresh knows nothing of it and meets the refusal:
    // just as quiet.
    test::RecordingUi fresh;
    MailChecker restarted(fresh);
    restarted.ConnectEveryAccount();
    EXPECT_EQ(server.connections, 2);
    EXPECT_EQ(fresh.statusTexts.last(), Skip() + "the server allows no new login yet");
    EXPECT_TRUE(fresh.warnings.isEmpty());
    EXPECT_EQ(fresh.prompts, 0);
    EXPECT_EQ(fresh.alerts, 0);
}

TEST_F(SweepLoginDelay, AccountIsCheckedAgainOnceTheDelayHasPassed)
{
    // A delay told per user: the one that counts comes after the login.
    server.loginDelay = 1;
    server.respond = [&](const QByteArray& command) -> FakePop3Server::Reply {
        if (command != "CAPA") return server.StandardReply(command);
        const bool loggedIn = server.commands.contains("STAT");
        return {{QByteArray("+OK\r\n") + (loggedIn ? "LOGIN-DELAY 1" : "LOGIN-DELAY 0 USER") + "\r\n.\r\n"}};
    };
    MailChecker checker(ui);
    checker.ConnectEveryAccount();
    EXPECT_EQ(server.connections, 1);
    checker.ConnectEveryAccount();
    EXPECT_EQ(server.connections, 1);
    EXPECT_EQ(ui.statusTexts.last(), Skip() + "the server allows the next login in 1 seconds");

    WaitSeconds(1.1f);  // longer is as good
    checker.ConnectEveryAccount();
    EXPECT_EQ(server.connections, 2);
    EXPECT_EQ(ui.statusTexts.last(), "Check OK");
    EXPECT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();
}

// Two copies of the program, each with its own settings folder, check the
// same mailbox: one through a server that lists unique ids (and so keeps a
// cache), one through a server that does not. Whatever happens to the
// mailbox, both must log the same identifiers and alert the same way.
TEST(UidlCacheSweep, SameLogAndAlertsWithAndWithoutTheCache)
{
    test::TempHome home;
    Program().ReplyTimeout = 10;
    Program().EnCheckGroup = kOn;
    const QString folders[2] = {home.root() + "/cached", home.root() + "/plain"};
    FakePop3Server servers[2];
    servers[0].capabilities = {"PIPELINING", "UIDL", "TOP"};
    test::RecordingUi uis[2];
    std::unique_ptr<MailChecker> checkers[2] = {std::make_unique<MailChecker>(uis[0]),
                                                std::make_unique<MailChecker>(uis[1])};
    for (int i = 0; i < 2; ++i) {
        QDir().mkpath(folders[i]);
        Program().WinDir = folders[i];
        home.writeSettings(Settings(servers[i].serverName(), true));
    }
    const QString cacheFile = [&] {
        Program().WinDir = folders[0];
        return UidlCache(servers[0].serverName(), "bob").FilePath();
    }();

    struct Message {
        QByteArray uid, header;
    };
    QList<Message> mailbox;
    const struct Step {
        const char* name;
        std::function<void()> change;
        int fetched;  // TOP commands the cached copy needs
        bool alert;
    } history[] = {
        {"first check", [&] { mailbox = {{"u1", Mail("m1")}, {"u2", Mail("m2")}, {"u3", Mail("m3", "eve@example.org")}}; }, 3, true},
        {"nothing new", [] {}, 0, false},
        {"new mail", [&] { mailbox.append({"u4", Mail("m4")}); }, 1, true},
        {"new mail from someone else", [&] { mailbox.append({"u5", Mail("m5", "eve@example.org")}); }, 1, false},
        {"mail deleted", [&] { mailbox.removeAt(1); }, 0, false},
        {"same Message-ID under a new uid", [&] { mailbox[0].uid = "u6"; }, 1, false},
        {"uid given to other mail", [&] { mailbox[1].header = Mail("m7-longer"); }, 1, true},
        // A run keeps the cache in memory: only the next run reads the file.
        {"cache file damaged, program restarted", [&] {
             QFile f(cacheFile);
             f.open(QIODevice::WriteOnly);
             f.write("Sorbel UIDL cache 2\ngarbage\n");
             checkers[0] = std::make_unique<MailChecker>(uis[0]);
         }, 4, false},
        {"nothing new after the rebuild", [] {}, 0, false},
        {"everything deleted", [&] { mailbox.clear(); }, 0, false},
    };
    for (const Step& step : history) {
        step.change();
        int alertsBefore[2];
        for (int i = 0; i < 2; ++i) {
            servers[i].mailbox.clear();
            servers[i].uids.clear();
            for (const Message& m : mailbox) {
                servers[i].mailbox.append(m.header);
                servers[i].uids.append(m.uid);
            }
            servers[i].commands.clear();
            alertsBefore[i] = uis[i].alerts;
            Program().WinDir = folders[i];
            checkers[i]->ConnectEveryAccount();
            EXPECT_TRUE(uis[i].warnings.isEmpty()) << step.name << ": " << uis[i].warnings.join("|").toStdString();
        }
        EXPECT_EQ(ReadFile(folders[0] + "/Dovra.log"), ReadFile(folders[1] + "/Dovra.log")) << step.name;
        EXPECT_EQ(uis[0].alerts - alertsBefore[0], step.alert ? 1 : 0) << step.name;
        EXPECT_EQ(uis[1].alerts - alertsBefore[1], step.alert ? 1 : 0) << step.name;
        EXPECT_EQ(uis[0].ledCalls.back().onOff, uis[1].ledCalls.back().onOff) << step.name;
        EXPECT_EQ(TopsIn(servers[0].commands), step.fetched) << step.name;
        EXPECT_EQ(TopsIn(servers[1].commands), mailbox.size()) << step.name;
    }
    // The cache holds what the server lists now, nothing more.
    Program().WinDir = folders[0];
    UidlCache cache(servers[0].serverName(), "bob");
    cache.Load();
    EXPECT_EQ(cache.Find("u1", Mail("m1").size()), nullptr);
    EXPECT_TRUE(ReadFile(cacheFile).endsWith("end 0\n"));
}

// One account on a server that pipelines and lists unique ids, with three
// messages.
class CachedSweep : public ::testing::Test {
protected:
    CachedSweep()
    {
        Program().ReplyTimeout = 10;
        Program().EnConnect = kOn;
        server.capabilities = {"PIPELINING", "UIDL", "TOP"};
        server.mailbox = {Mail("m1"), Mail("m2"), Mail("m3")};
        home.writeSettings(Settings(server.serverName()));
    }
    test::TempHome home;
    FakePop3Server server;
    test::RecordingUi ui;
    MailChecker checker{ui};
};

// The cache file is read once a run: a check of a big mailbox with nothing
// new must not read and decode megabytes every time.
TEST_F(CachedSweep, TheCacheIsKeptBetweenChecks)
{
    checker.ConnectEveryAccount();
    EXPECT_EQ(TopsIn(server.commands), 3);
    const QString cacheFile = UidlCache(server.serverName(), "bob").FilePath();
    ASSERT_TRUE(QFile::exists(cacheFile));

    // Gone from the disk, still known: nothing is fetched again.
    ASSERT_TRUE(QFile::remove(cacheFile));
    server.commands.clear();
    checker.ConnectEveryAccount();
    EXPECT_EQ(TopsIn(server.commands), 0);
    EXPECT_EQ(ui.alerts, 1);
    EXPECT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();

    // An account taken out of the settings and put back starts afresh.
    home.writeSettings(Settings("localhost:1"));
    checker.ConnectEveryAccount();
    home.writeSettings(Settings(server.serverName()));
    server.commands.clear();
    ui.warnings.clear();
    checker.ConnectEveryAccount();
    EXPECT_EQ(TopsIn(server.commands), 3);
}

// With an empty cache nothing in the listings changes which headers are
// fetched: the TOPs go out without waiting for them (the server here holds
// its listings back until the first TOP comes), and the listings still fill
// the cache. A cache that knows mail waits for them and fetches only what
// it lacks.
TEST_F(CachedSweep, AnEmptyCacheFetchesWithoutWaitingForTheListings)
{
    QByteArray held;
    bool holding = false;
    bool topBeforeListings = false;
    server.respond = [&](const QByteArray& command) -> FakePop3Server::Reply {
        const FakePop3Server::Reply reply = server.StandardReply(command);
        holding = holding || command == "UIDL";
        if (!holding) return reply;
        held += reply.chunks.join();
        if (!command.startsWith("TOP ")) return {};
        topBeforeListings = true;
        holding = false;
        return {{std::exchange(held, {})}};
    };
    checker.ConnectEveryAccount();
    EXPECT_TRUE(topBeforeListings);
    EXPECT_EQ(TopsIn(server.commands), 3);
    EXPECT_EQ(ui.alerts, 1);
    EXPECT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();
    UidlCache cache(server.serverName(), "bob");
    cache.Load();
    for (int k = 1; k <= 3; ++k)
        EXPECT_NE(cache.Find(server.UidOf(k), server.mailbox[k - 1].size()), nullptr) << k;

    server.respond = nullptr;
    server.commands.clear();
    server.mailbox.append(Mail("m4"));
    checker.ConnectEveryAccount();
    EXPECT_EQ(TopsIn(server.commands), 1);
    EXPECT_TRUE(server.commands.contains("TOP 4 0"));
    EXPECT_EQ(ui.alerts, 2);
}

// Identifiers that differ only in an 8-bit byte or far beyond what a line
// of the log keeps are different messages: the second of each pair, arriving
// later, alerts.
TEST(UidlCacheSweep, IdentifiersThatDifferStayDifferent)
{
    test::TempHome home;
    Program().ReplyTimeout = 10;
    Program().EnConnect = kOn;
    const QByteArray longId = QByteArray(3000, 'x');
    const struct {
        const char* name;
        QByteArray first, second;
    } pairs[] = {
        {"Latin-1 bytes", "caf\xe9", "caf\xe8"},
        {"ids beyond 2,048 characters", longId + "-one", longId + "-two"},
    };
    for (const auto& pair : pairs) {
        for (const QByteArrayList& capabilities : {QByteArrayList{"UIDL", "TOP"}, QByteArrayList{}}) {
            SCOPED_TRACE(pair.name);
            QFile::remove(home.logFile());
            FakePop3Server server;
            server.capabilities = capabilities;
            server.mailbox = {Mail(pair.first)};
            home.writeSettings(Settings(server.serverName()));
            test::RecordingUi ui;
            MailChecker checker(ui);
            checker.ConnectEveryAccount();
            EXPECT_EQ(ui.alerts, 1);
            server.mailbox.append(Mail(pair.second));
            checker.ConnectEveryAccount();
            EXPECT_EQ(ui.alerts, 2);
            checker.ConnectEveryAccount();
            EXPECT_EQ(ui.alerts, 2);
            EXPECT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();
        }
    }
}

}  // namespace
}  // namespace sorbel
