// A sweep judges a POP3 mailbox's headers while the session still runs:
// what it reports, lights and logs must be what judging them all at the
// end would give, and a session that fails partway must leave no trace.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <QTimer>

#include "FakePop3Server.h"
#include "QtPrinters.h"
#include "RecordingUi.h"
#include "TempHome.h"
#include "check/MailChecker.h"
#include "settings/ProgramValues.h"

namespace sorbel {
namespace {

using test::FakePop3Server;

// A duplicate identifier, one the log knows, one block without an
// identifier (its digest is logged), and plain new mail.
const QByteArrayList kMailbox = {
    "From: ann@example.org\r\nSubject: one\r\nMessage-ID: <a1@example.org>\r\n",
    "From: ann@example.org\r\nSubject: logged before\r\nMessage-ID: <old@example.org>\r\n",
    "From: bob@example.org\r\nSubject: same id as one\r\nMessage-ID: <a1@example.org>\r\n",
    "From: cat@example.org\r\nSubject: no id\r\n",
    "From: dan@example.org\r\nSubject: five\r\nMessage-ID: <a5@example.org>\r\n",
};
const QByteArray kLogBefore = "zzz@example.org\r\nold@example.org\r\n";

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Sweep {
    test::TempHome home;
    FakePop3Server server;
    test::RecordingUi ui;
    MailChecker checker{ui};

    Sweep()
    {
        Program().ReplyTimeout = 30;
        server.capabilities = {"PIPELINING", "UIDL"};
        server.mailbox = kMailbox;
        home.writeSettings(test::CrLf({"@Dovra Velko 2.03", "[Account]", "AccountCount=1",
                                       ("AccountItem1=" + server.serverName() + ",bob,pw").toUtf8().constData()}));
        QFile log(home.logFile());
        log.open(QIODevice::WriteOnly);
        log.write(kLogBefore);
    }

    // From TOP `stallAt` on, the server answers nothing until `release`
    // returns the bytes it sends then (every reply held so far when it
    // returns nothing); `release` is asked once the client has taken every
    // reply before the stall.
    void StallAt(const QByteArray& stallAt, std::function<QByteArray(const QByteArray& held)> release)
    {
        auto held = std::make_shared<std::optional<QByteArray>>();
        server.respond = [this, held, stallAt, release](const QByteArray& command) {
            if (!*held && command != stallAt) return server.StandardReply(command);
            if (!*held) {
                *held = QByteArray();
                auto* poll = new QTimer(&server);
                poll->setInterval(1);
                QObject::connect(poll, &QTimer::timeout, &server, [this, held, poll, release] {
                    if (server.BytesUnsent() > 0) return;
                    poll->stop();
                    poll->deleteLater();
                    const QByteArray answer = release(**held);
                    server.respond = nullptr;
                    server.SendToAll(answer.isEmpty() ? **held : answer);
                });
                poll->start();
            }
            if (server.respond) **held += server.StandardReply(command).chunks.join();
            return FakePop3Server::Reply{};
        };
    }
};

TEST(SweepJudgingAsHeadersArrive, ReportsAndLogsWhatJudgingAtTheEndWould)
{
    Sweep sweep;
    bool stalled = false;
    sweep.StallAt("TOP 3 0", [&](const QByteArray&) {
        // Two headers are in and judged; nothing of it shows yet.
        stalled = true;
        EXPECT_TRUE(sweep.ui.ledCalls.empty());
        EXPECT_TRUE(sweep.ui.reported.empty());
        EXPECT_EQ(sweep.ui.alerts, 0);
        EXPECT_EQ(ReadFile(sweep.home.logFile()), kLogBefore);
        return QByteArray();
    });
    sweep.checker.ConnectEveryAccount();
    ASSERT_TRUE(stalled);
    EXPECT_TRUE(sweep.ui.warnings.isEmpty()) << qPrintable(sweep.ui.warnings.join('\n'));

    const QString account = sweep.server.serverName();
    ASSERT_EQ(sweep.ui.reported.size(), 1u);
    EXPECT_EQ(sweep.ui.reported[0], (QVector<NewMailItem>{{"ann@example.org", "one", account},
                                                          {"cat@example.org", "no id", account},
                                                          {"dan@example.org", "five", account}}));
    EXPECT_EQ(sweep.ui.alerts, 1);
    ASSERT_FALSE(sweep.ui.ledCalls.empty());
    EXPECT_EQ(sweep.ui.ledCalls.back().onOff, kOn);
    // Lines not met first, then those met, in the mailbox's order.
    const QList<QByteArray> lines = ReadFile(sweep.home.logFile()).split('\n');
    ASSERT_EQ(lines.size(), 6) << lines.join('\n').constData();
    EXPECT_EQ(lines[0], "zzz@example.org\r");
    EXPECT_EQ(lines[1], "a1@example.org\r");
    EXPECT_EQ(lines[2], "old@example.org\r");
    EXPECT_TRUE(lines[3].startsWith("sha256-")) << lines[3].constData();
    EXPECT_EQ(lines[4], "a5@example.org\r");

    // The next check takes the five from the UIDL cache and fetches only
    // the new one: the cached and the fetched are judged alike.
    sweep.server.mailbox << "From: eve@example.org\r\nSubject: six\r\nMessage-ID: <a6@example.org>\r\n";
    sweep.server.commands.clear();
    sweep.checker.ConnectEveryAccount();
    EXPECT_EQ(std::count_if(sweep.server.commands.begin(), sweep.server.commands.end(),
                            [](const QByteArray& command) { return command.startsWith("TOP "); }),
              1)
        << sweep.server.commands.join(' ').constData();
    ASSERT_EQ(sweep.ui.reported.size(), 2u);
    EXPECT_EQ(sweep.ui.reported[1], (QVector<NewMailItem>{{"eve@example.org", "six", account}}));
    EXPECT_EQ(ReadFile(sweep.home.logFile()).count("\r\n"), 6);
}

TEST(SweepJudgingAsHeadersArrive, ASessionThatFailsPartwayReportsLightsAndLogsNothing)
{
    Sweep sweep;
    // Two headers come and are judged; then the server refuses the third.
    sweep.StallAt("TOP 3 0", [](const QByteArray&) { return QByteArray("-ERR gone\r\n"); });
    sweep.checker.ConnectEveryAccount();
    EXPECT_TRUE(sweep.ui.reported.empty());
    EXPECT_EQ(sweep.ui.alerts, 0);
    ASSERT_FALSE(sweep.ui.ledCalls.empty());
    EXPECT_EQ(sweep.ui.ledCalls.back().onOff, kOff);
    EXPECT_EQ(ReadFile(sweep.home.logFile()), kLogBefore);

    // So the next check still finds all of it new.
    sweep.ui.warnings.clear();
    sweep.checker.ConnectEveryAccount();
    ASSERT_EQ(sweep.ui.reported.size(), 1u);
    EXPECT_EQ(sweep.ui.reported[0].size(), 3);
    EXPECT_EQ(sweep.ui.ledCalls.back().onOff, kOn);
}

}  // namespace
}  // namespace sorbel
