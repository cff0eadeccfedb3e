#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <ctime>

#include "FakePop3Server.h"
#include "RecordingUi.h"
#include "TempHome.h"
#include "check/HeaderFields.h"
#include "check/pop3/Pop3Session.h"
#include "check/Waits.h"
#include "settings/ProgramValues.h"

using namespace sorbel;
using test::FakePop3Server;
using Reply = FakePop3Server::Reply;

namespace {

QByteArray Header(int i)
{
    return "From: Bob <bob@example.org>\r\nDate: Tue, 15 Oct 2002 10:20:30 +0800\r\n"
           "Message-ID: <m" + QByteArray::number(i) + "@example.org>\r\n.Subject: dotted\r\n";
}

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

class SessionTest : public ::testing::Test {
protected:
    SessionTest()
    {
        // The program's own time-out: a test that is not about the wait
        // question must not race it on a loaded machine.
        Program().ReplyTimeout = 10;
        Program().EnConnect = kOn;
        for (int i = 1; i <= 3; ++i) server.mailbox.append(Header(i));
    }
    std::int32_t Run(const QString& user = "bob", const QString& pass = "pass word")
    {
        return session.Connect_Action(server.serverName(), user, pass);
    }
    QString Fail() const { return "Connect " + server.serverName() + " fail"; }
    // Notes whether the connection was still open whenever a warning opened.
    void WatchBoxes()
    {
        ui.onWarning = [this] { openAtBox.append(session.SocketState() != QAbstractSocket::UnconnectedState); };
    }
    QList<bool> openAtBox;

    test::TempHome home;
    test::RecordingUi ui;
    FakePop3Server server;
    Pop3Session session{ui};
};

}  // namespace

TEST_F(SessionTest, CompleteDialogue)
{
    ASSERT_EQ(Run(), 3);
    // The lines on the wire; the password goes as typed, spaces and all.
    EXPECT_EQ(server.commands, (QByteArrayList{"CAPA", "USER bob", "PASS pass word", "STAT", "TOP 1 0",
                                               "TOP 2 0", "TOP 3 0", "QUIT"}));
    ASSERT_EQ(session.MessageCount, 3);
    ASSERT_EQ(session.MessageHeaders.size(), 4);
    // Each slot keeps the fields a check reads, as the server sent them.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(session.MessageHeaders[i], "+OK\r\n" + Header(i + 1).replace(".Subject: dotted\r\n", "") + "\r\n.\r\n");
    EXPECT_EQ(session.MessageHeaders[3], "+OK Logging out.\r\n");
    EXPECT_EQ(MessageIdentifier(session.MessageHeaders[1]), "m2@example.org");

    const QString name = server.serverName();
    EXPECT_EQ(ui.statusTexts, (QStringList{"", "Connecting " + name, "Connected " + name,
                                           "Disconnecting " + name, "Check OK"}));
    // Server replies go to the transcript, header blocks do not.
    EXPECT_EQ(ui.transcript, "+OK fake POP3 ready\r\n+OK\r\n+OK Logged in.\r\n+OK 3 "
                                 + QString::number(server.mailbox.join().size()) +
                                 "\r\n+OK Logging out.\r\n");
    EXPECT_TRUE(ui.warnings.isEmpty());
    EXPECT_EQ(ui.prompts, 0);
    EXPECT_EQ(session.SocketState(), QAbstractSocket::UnconnectedState);
}

TEST(StrictServer, RefusesStraySpacesOnly)
{
    // The premise of the tests above: the scripted server is as strict as
    // the strictest real server about the lines it gets.
    for (const char* good : {"STAT", "QUIT", "CAPA", "USER bob", "PASS pass word", "PASS  x ", "TOP 12 0", "UIDL"})
        EXPECT_TRUE(FakePop3Server::WellFormed(good)) << good;
    for (const char* bad : {"STAT ", "QUIT ", "USER ", "USER  bob", "USER bob ", "TOP 1 0 ", "TOP 1  0", "TOP  1 0", ""})
        EXPECT_FALSE(FakePop3Server::WellFormed(bad)) << bad;
}

TEST_F(SessionTest, RepliesFileTheSameHoweverTheyArrive)
{
    ASSERT_EQ(Run(), 3);
    const QVector<QString> reference = session.MessageHeaders;
    const QString referenceTranscript = ui.transcript;

    // Every reply in one-byte chunks, each sent by itself.
    server.chunkDelayMs = 1;
    server.greeting.chunks = FakePop3Server::OneByteChunks(server.greeting.chunks.join());
    server.respond = [this](const QByteArray& command) {
        Reply r = server.StandardReply(command);
        r.chunks = FakePop3Server::OneByteChunks(r.chunks.join());
        return r;
    };
    ui.transcript.clear();
    ASSERT_EQ(Run(), 3);
    EXPECT_EQ(session.MessageHeaders, reference);
    EXPECT_EQ(ui.transcript, referenceTranscript);
}

TEST_F(SessionTest, ReplyToNoCommandFailsTheSession)
{
    // Replies out of step with the commands would be filed under the wrong
    // command: the STAT count read from another reply, mail unreported.
    // Seen in one read, the extra reply breaks the session at once; seen
    // later, it leaves a reply missing at the end, and the session fails
    // through the time-out.
    Program().ReplyTimeout = 1;
    const struct {
        const char* name;
        QByteArrayList greeting;
        int chunkDelayMs;
        const char* answeredAhead;  // the server answers this command twice
        bool atOnce;
    } cases[] = {
        {"extra reply with the greeting", {"+OK early\r\n+OK fake POP3 ready\r\n"}, 0, nullptr, true},
        {"extra reply just before the greeting", {"+OK early\r\n", "+OK fake POP3 ready\r\n"}, 50, nullptr, false},
        {"PASS answered with USER", {"+OK fake POP3 ready\r\n"}, 0, "USER", true},
        {"header blocks sent with the count", {"+OK fake POP3 ready\r\n"}, 0, "STAT", true},
    };
    for (const auto& c : cases) {
        ui = {};
        server.greeting.chunks = c.greeting;
        server.chunkDelayMs = c.chunkDelayMs;
        server.respond = [&](const QByteArray& command) {
            Reply r = server.StandardReply(command);
            if (c.answeredAhead && command.startsWith(c.answeredAhead))
                r.chunks.first() += command.startsWith("USER") ? QByteArray("+OK\r\n")
                                                                : FakePop3Server::TopReply(server.mailbox[0]);
            return r;
        };
        EXPECT_EQ(Run(), 0) << c.name;
        EXPECT_EQ(ui.statusTexts.last(), Fail()) << c.name;
        EXPECT_EQ(ui.prompts, 1) << c.name;
        if (!c.atOnce) continue;
        EXPECT_EQ(ui.warnings, QStringList{"Connecting " + server.serverName() +
                                           " error\r\nPlese check communication device."})
            << c.name;
        EXPECT_TRUE(ui.transcript.endsWith("The server sent a reply to no command.\r\n")) << c.name;
    }
}

TEST_F(SessionTest, MailboxSizeFromStat)
{
    server.mailbox.clear();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(server.commands, (QByteArrayList{"CAPA", "USER bob", "PASS pass word", "STAT", "QUIT"}));
    EXPECT_EQ(session.MessageHeaders, QVector<QString>{"+OK Logging out.\r\n"});
    EXPECT_EQ(ui.statusTexts.last(), "Check OK");

    // A count without a size behind it, a negative one, or an absurd one
    // reads as 0: no TOP is sent.
    for (const QByteArray stat : {"+OK 3\r\n", "+OK -2 10\r\n", "+OK 99999999999 1\r\n", "+OK x 1\r\n"}) {
        server.commands.clear();
        server.respond = [&](const QByteArray& command) {
            return command.startsWith("STAT") ? Reply{{stat}} : server.StandardReply(command);
        };
        EXPECT_EQ(Run(), 0) << stat.constData();
        EXPECT_EQ(server.commands.last(), "QUIT") << stat.constData();
        EXPECT_EQ(server.commands.size(), 5) << stat.constData();
    }
}

TEST_F(SessionTest, PipeliningGivesTheSameCheck)
{
    // More messages than one window holds (about a hundred commands).
    session.SetPipelineBytes(1000);
    for (int i = 4; i <= 350; ++i) server.mailbox.append(Header(i));
    const int count = server.mailbox.size();
    ASSERT_EQ(Run(), count);
    EXPECT_EQ(server.mostCommandsInOneRead, 1);  // CAPA refused: one at a time
    const QVector<QString> reference = session.MessageHeaders;
    const QString referenceTranscript = ui.transcript;
    const QByteArrayList referenceCommands = server.commands;

    server.capabilities = {"PIPELINING", "TOP"};
    server.commands.clear();
    ui = {};
    ASSERT_EQ(Run(), count);
    EXPECT_GT(server.mostCommandsInOneRead, 1);
    EXPECT_EQ(session.MessageHeaders, reference);
    EXPECT_EQ(ui.transcript, referenceTranscript);
    EXPECT_EQ(server.commands, referenceCommands);

    // Every reply in one-byte pieces, each written by itself, so that
    // replies are split and merged across reads in every way.
    server.mailbox = server.mailbox.mid(0, 3);
    server.chunkDelayMs = 1;
    server.respond = [this](const QByteArray& command) {
        Reply r = server.StandardReply(command);
        r.chunks = FakePop3Server::OneByteChunks(r.chunks.join());
        return r;
    };
    ui = {};
    ASSERT_EQ(Run(), 3);
    EXPECT_EQ(session.MessageHeaders.mid(0, 3), reference.mid(0, 3));
    EXPECT_EQ(session.MessageHeaders[3], "+OK Logging out.\r\n");
}

TEST_F(SessionTest, BadReplyInABatchFailsAsItDoesOneByOne)
{
    for (int i = 4; i <= 6; ++i) server.mailbox.append(Header(i));
    const struct {
        const char* name;
        QByteArray topTwo;  // the reply to "TOP 2 0"
    } faults[] = {
        {"refused", "-ERR no such message\r\n"},
        {"not POP3", "HTTP/1.1 400 Bad Request\r\n"},
        {"line too long", "+OK\r\nX: " + QByteArray(ReplyFramer::kMaxLine + 1, 'x') + "\r\n.\r\n"},
    };
    for (const auto& fault : faults) {
        struct Outcome {
            std::int32_t result;
            QStringList warnings;
            QString status;
            int prompts;
            std::int32_t count;
        };
        Outcome outcomes[2];
        for (int pipelining = 0; pipelining < 2; ++pipelining) {
            server.capabilities = pipelining ? QByteArrayList{"PIPELINING"} : QByteArrayList{};
            server.respond = [&](const QByteArray& command) {
                return command == "TOP 2 0" ? Reply{{fault.topTwo}} : server.StandardReply(command);
            };
            ui = {};
            const std::int32_t result = Run();
            outcomes[pipelining] = {result, ui.warnings, ui.statusTexts.last(), ui.prompts, session.MessageCount};
        }
        EXPECT_EQ(outcomes[0].result, 0) << fault.name;
        EXPECT_EQ(outcomes[0].status, Fail()) << fault.name;
        EXPECT_EQ(outcomes[1].result, outcomes[0].result) << fault.name;
        EXPECT_EQ(outcomes[1].warnings, outcomes[0].warnings) << fault.name;
        EXPECT_EQ(outcomes[1].status, outcomes[0].status) << fault.name;
        EXPECT_EQ(outcomes[1].prompts, outcomes[0].prompts) << fault.name;
        EXPECT_EQ(outcomes[1].count, outcomes[0].count) << fault.name;
    }
}

TEST_F(SessionTest, MailboxBeyondSixteenBitCounts)
{
    // Past 32,767 replies and past 65,536 every header still lands in its
    // own slot.
    constexpr int kCount = 66000;
    server.mailbox.clear();
    for (int i = 1; i <= kCount; ++i) server.mailbox.append("Message-ID: <" + QByteArray::number(i) + ">\r\n");
    ASSERT_EQ(Run(), kCount);
    ASSERT_EQ(session.MessageHeaders.size(), kCount + 1);
    for (int k : {0, 32762, 32763, 32767, 65535, 65536, kCount - 1})
        EXPECT_EQ(MessageIdentifier(session.MessageHeaders[k]), QString::number(k + 1)) << "slot " << k;
    EXPECT_EQ(session.MessageHeaders[kCount], "+OK Logging out.\r\n");
    EXPECT_EQ(ui.statusTexts.last(), "Check OK");
}

TEST_F(SessionTest, MailboxPastTheMemoryLimitFails)
{
    // Header fields of two kilobytes each (the most a summary keeps), under
    // a limit of a megabyte: the session stops once they would take more.
    const QByteArray fat(2000, 'f');
    server.mailbox.clear();
    for (int i = 1; i <= 200; ++i)
        server.mailbox.append("Message-ID: <" + fat + QByteArray::number(i) + ">\r\nFrom: <" + fat +
                              ">\r\nDate: " + fat + "\r\n");
    session.SetHeaderMemoryLimit(1024 * 1024);
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(ui.transcript.endsWith("need more memory than a check may use.\r\n"));
    EXPECT_EQ(ui.statusTexts.last(), Fail());
    EXPECT_LT(server.commands.size(), 200);
    // A mailbox that fits is read whole.
    server.mailbox = server.mailbox.mid(0, 40);
    ui = {};
    EXPECT_EQ(Run(), 40);
}

TEST_F(SessionTest, ErrAtEveryStepFailsTheSession)
{
    const struct {
        const char* command;  // nullptr: the greeting
        int count;            // MessageCount left behind
    } steps[] = {{nullptr, 0}, {"USER", 0}, {"PASS", 0}, {"STAT", 0}, {"TOP 2", 3}, {"QUIT", 3}};
    for (const auto& step : steps) {
        ui = {};
        WatchBoxes();
        openAtBox.clear();
        server.commands.clear();
        server.greeting.chunks = {step.command ? "+OK hi\r\n" : "-ERR go away\r\n"};
        server.respond = [&](const QByteArray& command) {
            if (step.command && command.startsWith(step.command)) return Reply{{"-ERR go away\r\n"}};
            return server.StandardReply(command);
        };
        const char* name = step.command ? step.command : "greeting";
        EXPECT_EQ(Run(), 0) << name;
        EXPECT_EQ(ui.warnings, QStringList{"Server Response: -ERR go away\r\n"}) << name;
        EXPECT_EQ(openAtBox, QList<bool>{false}) << name;  // closed before the box
        EXPECT_TRUE(ui.transcript.endsWith("-ERR go away\r\n")) << name;
        EXPECT_EQ(ui.statusTexts.last(), Fail()) << name;
        EXPECT_EQ(ui.prompts, 1) << name;
        EXPECT_EQ(session.MessageCount, step.count) << name;
        EXPECT_TRUE(ui.questions.isEmpty()) << name;
    }
    // Without periodic checking there is no connection prompt.
    Program().EnConnect = kOff;
    ui = {};
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ui.prompts, 0);
}

TEST_F(SessionTest, GarbageInsteadOfOk)
{
    server.greeting.chunks = {"HTTP/1.1 400 Bad Request\r\n"};
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ui.warnings, QStringList{"Server Response: HTTP/1.1 400 Bad Request\r\n"});
    EXPECT_EQ(ui.statusTexts.last(), Fail());
    EXPECT_TRUE(server.commands.isEmpty());
}

TEST_F(SessionTest, StalledServerAsksAndWaitsAgainOnYes)
{
    Program().ReplyTimeout = 1;
    server.respond = [&](const QByteArray& command) {
        return command.startsWith("USER") ? Reply{} : server.StandardReply(command);
    };
    // Yes, and the answer comes while the session waits once more.
    ui.answers = {true};
    ui.onQuestion = [&] { QTimer::singleShot(100, [&] { server.SendToAll("+OK\r\n"); }); };
    EXPECT_EQ(Run(), 3);
    EXPECT_EQ(ui.questions, QStringList{"Cant not connect POP3 server !\r\nDo you want to wait 1 seconds ?"});

    // Yes, then No: the session fails.
    ui = {};
    ui.answers = {true, false};
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Run(), 0);
    EXPECT_GT(clock.elapsed(), 2000);  // two full waits of more than a second
    EXPECT_EQ(ui.questions.size(), 2);
    EXPECT_EQ(ui.statusTexts.last(), Fail());
    EXPECT_EQ(ui.prompts, 1);
}

TEST_F(SessionTest, WhatArrivesWhileTheWaitQuestionIsUpIsBounded)
{
    // The session reads while the question is up (the reply it waits for
    // may come), within the bounds it keeps at any time: the server stalls,
    // then, while the question is up, sends 64 MB on a line that never
    // ends. The line is cut at the framer's limit, reading stops, and the
    // question goes away by itself: the session fails with the run-time
    // error, shown once the connection is closed, and the rest is never
    // taken from the server.
    Program().ReplyTimeout = 1;
    server.respond = [&](const QByteArray& command) {
        return command.startsWith("USER") ? Reply{} : server.StandardReply(command);
    };
    WatchBoxes();
    bool handedOver = true;
    ui.answerWhen = [] { return false; };  // nobody at the screen
    ui.onQuestion = [&] {
        server.SendToAll(QByteArray(64 * 1024 * 1024, 'x'));
        // Only a client that reads takes it all; this waits out the limit
        // when the client is right.
        handedOver = test::RunEventsUntil([&] { return server.BytesUnsent() == 0; }, 2000);
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_FALSE(handedOver);
    EXPECT_EQ(ui.questions.size(), 1);
    EXPECT_EQ(ui.warnings, QStringList{"Connecting " + server.serverName() + " error\r\nPlese check communication device."});
    EXPECT_EQ(openAtBox, QList<bool>{false});
    EXPECT_TRUE(ui.transcript.endsWith("A line or reply from the server is too long.\r\n"));
    EXPECT_EQ(ui.statusTexts.last(), Fail());
}

TEST_F(SessionTest, WaitQuestionGoesAwayWhenTheReplyComes)
{
    // A big mailbox: the server needs longer than the time-out to count
    // it, and nobody is at the screen. The count comes while the question
    // is up: the question goes away by itself and the check goes on, one
    // command at a time or pipelined.
    Program().ReplyTimeout = 1;
    const QByteArray count = server.StandardReply("STAT").chunks.first();
    server.respond = [&](const QByteArray& command) {
        return command == "STAT" ? Reply{} : server.StandardReply(command);
    };
    for (const bool pipelining : {false, true}) {
        server.capabilities = pipelining ? QByteArrayList{"PIPELINING"} : QByteArrayList{};
        ui = {};
        ui.answerWhen = [] { return false; };
        ui.onQuestion = [&] { server.SendToAll(count); };
        EXPECT_EQ(Run(), 3) << pipelining;
        EXPECT_EQ(ui.questions.size(), 1) << pipelining;
        EXPECT_EQ(ui.statusTexts.last(), "Check OK") << pipelining;
    }

    // Half a reply settles nothing: a server that says no more keeps the
    // question until someone answers it.
    ui = {};
    bool someoneAnswers = false;
    ui.onQuestion = [&] {
        server.SendToAll(count.left(4));
        QTimer::singleShot(500, [&] { someoneAnswers = true; });
    };
    ui.answerWhen = [&] { return someoneAnswers; };
    ui.answers = {false};
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(someoneAnswers);
    EXPECT_TRUE(ui.answers.empty());
    EXPECT_EQ(ui.statusTexts.last(), Fail());
}

TEST_F(SessionTest, ReplyThatNeverEndsGetsTheWaitQuestion)
{
    // A server that drips a byte now and then is never silent, so the
    // quiet time alone would let it hold the check (and every other
    // account) for ever. Each reply has a deadline of its own as well,
    // short here.
    session.SetReplyDeadline(1500);
    // A deadline for each reply, not for the session: replies a quarter of
    // a second apart, two seconds in all, ask nothing.
    server.chunkDelayMs = 250;
    server.respond = [&](const QByteArray& command) {
        Reply r = server.StandardReply(command);
        r.chunks.prepend(QByteArray());
        return r;
    };
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(Run(), 3);
    EXPECT_GT(clock.elapsed(), 1500);
    EXPECT_TRUE(ui.questions.isEmpty());

    // The second header drips for ever, a byte every 20 ms.
    server.chunkDelayMs = 0;
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] { server.SendToAll("x"); });
    server.respond = [&](const QByteArray& command) -> Reply {
        if (command != "TOP 2 0") return server.StandardReply(command);
        drip.start(20);
        return {{"+OK\r\nX-Drip: "}};
    };
    // A session that never asks is ended by the program closing.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { Program().Exiting = kOn; });
    watchdog.start(60000);
    ui = {};
    ui.answers = {true, false};
    EXPECT_EQ(Run(), 0);
    drip.stop();
    const QString question = "Cant not connect POP3 server !\r\nDo you want to wait 10 seconds ?";
    EXPECT_EQ(ui.questions, (QStringList{question, question}));
    EXPECT_EQ(ui.statusTexts.last(), Fail());
    EXPECT_EQ(ui.prompts, 1);
    ASSERT_EQ(session.MessageHeaders.size(), 4);
    EXPECT_TRUE(session.MessageHeaders[1].isEmpty());
}

TEST_F(SessionTest, SlowButLiveServerIsNotCutOff)
{
    // One header reply dribbles in over about three seconds, a piece every
    // 0.3 s: longer than the time-out in all, never silent for that long.
    Program().ReplyTimeout = 2;
    server.chunkDelayMs = 300;
    server.respond = [&](const QByteArray& command) {
        Reply r = server.StandardReply(command);
        if (command == "TOP 2 0") {
            const QByteArray whole = r.chunks.join();
            r.chunks.clear();
            const qsizetype piece = whole.size() / 10 + 1;
            for (qsizetype at = 0; at < whole.size(); at += piece) r.chunks.append(whole.mid(at, piece));
        }
        return r;
    };
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Run(), 3);
    EXPECT_GT(clock.elapsed(), 2000);
    EXPECT_TRUE(ui.questions.isEmpty());
    EXPECT_EQ(ui.statusTexts.last(), "Check OK");
}

TEST_F(SessionTest, CloseInMidReplyFailsAfterTheWait)
{
    Program().ReplyTimeout = 1;
    server.respond = [&](const QByteArray& command) -> Reply {
        if (command == "TOP 2 0") return {{"+OK\r\nFrom: a@b\r\nSubj"}, true};
        return server.StandardReply(command);
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ui.questions.size(), 1);
    EXPECT_EQ(ui.statusTexts.last(), Fail());
    EXPECT_EQ(session.MessageCount, 3);
    ASSERT_EQ(session.MessageHeaders.size(), 4);
    EXPECT_FALSE(session.MessageHeaders[0].isEmpty());
    EXPECT_TRUE(session.MessageHeaders[1].isEmpty());  // half a reply is never filed
}

TEST_F(SessionTest, SessionEndsOnceQuitIsAnswered)
{
    // A server that answers QUIT and keeps the connection open is not
    // waited for: we close our side at once and the check is done.
    Program().ReplyTimeout = 60;
    server.respond = [&](const QByteArray& command) {
        return command == "QUIT" ? Reply{{"+OK bye\r\n"}} : server.StandardReply(command);
    };
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(Run(), 3);
    // Far less than the wait for a hang-up it must not do.
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_EQ(ui.statusTexts.last(), "Check OK");
    EXPECT_EQ(session.MessageHeaders[3], "+OK bye\r\n");
    EXPECT_EQ(session.SocketState(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(test::RunEventsUntil([&] { return server.closedByClient == 1; }));

    // A reply to no command that came before the QUIT reply still fails
    // the session: the replies were out of step, so a QUIT reply that came
    // in time proves nothing.
    for (const bool pipelining : {false, true}) {
        server.capabilities = pipelining ? QByteArrayList{"PIPELINING"} : QByteArrayList{};
        server.respond = [&](const QByteArray& command) {
            return command == "QUIT" ? Reply{{"+OK\r\n+OK bye\r\n"}} : server.StandardReply(command);
        };
        ui = {};
        EXPECT_EQ(Run(), 0) << pipelining;
        EXPECT_TRUE(ui.transcript.endsWith("The server sent a reply to no command.\r\n")) << pipelining;
        EXPECT_EQ(ui.statusTexts.last(), Fail()) << pipelining;
    }
}

TEST_F(SessionTest, PipelinedFirstCheckKeepsTheLineFull)
{
    // A server that answers no TOP until it has the last one of a
    // 5,000-message mailbox: only a client that keeps that many commands
    // out ahead of their replies gets through without the time-out.
    constexpr int kCount = 5000;
    server.mailbox.clear();
    for (int i = 1; i <= kCount; ++i) server.mailbox.append("Message-ID: <" + QByteArray::number(i) + ">\r\n");
    server.capabilities = {"PIPELINING"};
    server.respond = [&](const QByteArray& command) -> Reply {
        if (!command.startsWith("TOP ")) return server.StandardReply(command);
        if (command != "TOP " + QByteArray::number(kCount) + " 0") return {};
        QByteArray all;
        for (const QByteArray& header : server.mailbox) all += FakePop3Server::TopReply(header);
        return {{all}};
    };
    ASSERT_EQ(Run(), kCount);
    EXPECT_TRUE(ui.questions.isEmpty());
    EXPECT_EQ(MessageIdentifier(session.MessageHeaders[kCount - 1]), QString::number(kCount));
}

TEST_F(SessionTest, HugeHeaderBlockArrivesWhole)
{
    // Ten megabytes of header, with the fields the check reads at its end.
    QByteArray big = "X-First: 1\r\n";
    const QByteArray line = "X-Filler: " + QByteArray(90, 'f') + "\r\n";
    while (big.size() < 10 * 1024 * 1024) big += line;
    big += Header(1);
    server.mailbox = {big};
    ASSERT_EQ(Run(), 1);
    EXPECT_EQ(MessageIdentifier(session.MessageHeaders[0]), "m1@example.org");
    EXPECT_EQ(SenderAddress(session.MessageHeaders[0]), "bob@example.org");
}

TEST_F(SessionTest, OverlongLinesFailCleanly)
{
    const QByteArray longLine(ReplyFramer::kMaxLine + 10, 'x');
    for (int where = 0; where < 2; ++where) {
        ui = {};
        WatchBoxes();
        openAtBox.clear();
        if (where == 0) server.greeting.chunks = {"+OK " + longLine};  // no line end, ever
        else server.mailbox = {"X-Long: " + longLine + "\r\n"};
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(ui.warnings, QStringList{"Connecting " + server.serverName() +
                                           " error\r\nPlese check communication device."});
        EXPECT_EQ(openAtBox, QList<bool>{false});
        EXPECT_EQ(ui.statusTexts.last(), Fail());
        EXPECT_TRUE(ui.questions.isEmpty());
        EXPECT_EQ(session.SocketState(), QAbstractSocket::UnconnectedState);
    }
}

TEST_F(SessionTest, LineBreaksInCredentialsAreNeverSent)
{
    const std::pair<QString, QString> credentials[] = {
        {"bob\r\nDELE 1", "p"}, {"bob", "p\nDELE 1"}, {"bob", QString("p") + QChar(0) + "x"}, {"bob\r", "p"}};
    for (const auto& [user, pass] : credentials) {
        ui = {};
        EXPECT_EQ(Run(user, pass), 0);
        EXPECT_EQ(ui.statusTexts.last(), Fail());
        ASSERT_EQ(ui.warnings.size(), 1);
        EXPECT_TRUE(ui.warnings[0].contains("line break or NUL")) << ui.warnings[0].toStdString();
    }
    WaitSeconds(0.1f);
    EXPECT_EQ(server.connections, 0);
    EXPECT_TRUE(server.commands.isEmpty());
}

TEST_F(SessionTest, ExitingEndsTheWaitSilently)
{
    server.respond = [&](const QByteArray& command) {
        return command.startsWith("PASS") ? Reply{} : server.StandardReply(command);
    };
    QTimer::singleShot(300, [] { Program().Exiting = kOn; });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Run(), 0);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(ui.questions.isEmpty());
    EXPECT_TRUE(ui.warnings.isEmpty());
    EXPECT_EQ(ui.prompts, 0);
    EXPECT_FALSE(ui.statusTexts.last().startsWith("Connect "));
}

TEST_F(SessionTest, SecondSessionOnABusySocketSendsNothing)
{
    Program().ReplyTimeout = 1;
    FakePop3Server other;
    server.respond = [&](const QByteArray& command) {
        return command.startsWith("USER") ? Reply{} : server.StandardReply(command);
    };
    std::int32_t inner = -1;
    QTimer::singleShot(200, [&] { inner = session.Connect_Action(other.serverName(), "ann", "x"); });
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(other.connections, 0);
    EXPECT_TRUE(ui.statusTexts.contains("Connect " + other.serverName() + " fail"));
    EXPECT_EQ(ui.statusTexts.last(), Fail());
}

TEST_F(SessionTest, WaitsSleep)
{
    // A silent server: a session that waits a second and a half must leave
    // the processor alone, not spin on it.
    server.greeting.chunks.clear();
    Program().ReplyTimeout = 1;
    ui.answers = {false};
    const double cpuBefore = CpuSeconds();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Run(), 0);
    const double wall = clock.elapsed() / 1000.0;
    const double cpu = CpuSeconds() - cpuBefore;
    EXPECT_GT(wall, 1.0);
    EXPECT_LT(cpu, wall / 4) << "cpu " << cpu << " s over " << wall << " s";

    const double cpuBeforeWait = CpuSeconds();
    clock.restart();
    WaitSeconds(0.5f);
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_LT(CpuSeconds() - cpuBeforeWait, 0.125);
}

TEST_F(SessionTest, Ipv6ServerWithPort)
{
    FakePop3Server six(QHostAddress::LocalHostIPv6);
    if (six.port() == 0) GTEST_SKIP() << "no IPv6 loopback on this machine";
    six.mailbox = server.mailbox;
    ASSERT_TRUE(six.serverName().startsWith("[::1]:"));
    EXPECT_EQ(session.Connect_Action(six.serverName(), "bob", "p"), 3);
}
