// Figures for the mail check: a whole sweep against Dovecot beside a plain
// poplib client, the processor time of a session that waits on a silent
// server, the log step with a full log, and the processor time of a check
// of a big mailbox with nothing new.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <memory>

#include "DovecotServer.h"
#include "FakePop3Server.h"
#include "RecordingUi.h"
#include "TempHome.h"
#include "check/MailChecker.h"
#include "check/pop3/Pop3Session.h"
#include "check/SeenMessageLog.h"
#include "settings/ProgramValues.h"

using namespace sorbel;

namespace {

constexpr int kSweepMessages = 2000;

QByteArray Message(int i)
{
    return test::MakeMessage({"From: Bob <bob@example.org>", "To: alice@example.org",
                              "Date: Tue, 15 Oct 2002 10:20:30 +0800",
                              "Message-ID: <bench" + QByteArray::number(i) + "@example.org>",
                              "Subject: benchmark message " + QByteArray::number(i)},
                             "A short body.\r\n");
}

// One Dovecot with one mailbox of kSweepMessages for the sweep benchmarks,
// stopped by main() once they have run.
std::unique_ptr<test::DovecotServer> sweepServer;

test::DovecotServer* SweepServer(benchmark::State& state)
{
    static bool tried = false;
    if (!tried) {
        tried = true;
        auto s = std::make_unique<test::DovecotServer>();
        s->AddUser("bench", "secret");
        for (int i = 1; i <= kSweepMessages; ++i) s->Deliver("bench", Message(i));
        QString why;
        if (s->Start(&why)) {
            // Dovecot indexes a new mailbox on first use: do that before any
            // client is timed.
            test::TempHome home;
            Program().ReplyTimeout = 10;
            test::RecordingUi ui;
            Pop3Session(ui).Connect_Action(s->serverName(), "bench", "secret");
            sweepServer = std::move(s);
        } else {
            fprintf(stderr, "Dovecot did not start: %s\n", qPrintable(why));
        }
    }
    if (!sweepServer) state.SkipWithError("Dovecot is not available");
    return sweepServer.get();
}

void BM_Sweep2000_Sorbel(benchmark::State& state)
{
    test::DovecotServer* server = SweepServer(state);
    if (!server) return;
    test::TempHome home;
    home.writeSettings(test::CrLf({"@Dovra Velko 2.03", "[LED]", "LightDelay=3", "DarkDelay=3", "",
                                   "[Method]", "EnOutlook=0", "", "[Account]", "AccountCount=1"}) +
                       "AccountItem1=" + server->serverName().toLatin1() + ",bench,secret\r\n");
    Program().ReplyTimeout = 10;
    test::RecordingUi ui;
    MailChecker checker(ui);
    for (auto _ : state) {
        // Every header fetched, as the poplib client fetches them: no cache
        // of an earlier round.
        state.PauseTiming();
        QDir(Program().WinDir + QStringLiteral("/uidl")).removeRecursively();
        state.ResumeTiming();
        checker.ConnectEveryAccount();
        if (checker.MessageCount() != kSweepMessages || !ui.warnings.isEmpty()) {
            state.SkipWithError("the sweep did not fetch every message");
            break;
        }
    }
    state.counters["messages"] = kSweepMessages;
}
BENCHMARK(BM_Sweep2000_Sorbel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The dialogue alone, without the settings read and the log step.
void BM_Session2000_Sorbel(benchmark::State& state)
{
    test::DovecotServer* server = SweepServer(state);
    if (!server) return;
    test::TempHome home;
    Program().ReplyTimeout = 10;
    test::RecordingUi ui;
    Pop3Session session(ui);
    for (auto _ : state) {
        if (session.Connect_Action(server->serverName(), "bench", "secret") != kSweepMessages) {
            state.SkipWithError("the session did not fetch every message");
            break;
        }
    }
}
BENCHMARK(BM_Session2000_Sorbel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Sweep2000_PythonPoplib(benchmark::State& state)
{
    test::DovecotServer* server = SweepServer(state);
    if (!server) return;
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral(SORBEL_POPLIB_CLIENT), QStringLiteral("127.0.0.1"),
                      QString::number(server->port()), QStringLiteral("bench"), QStringLiteral("secret")});
        if (!python.waitForFinished(120000) || python.exitCode() != 0) {
            state.SkipWithError("the poplib client failed");
            break;
        }
        // The client times its own dialogue, leaving out the interpreter's start.
        const QList<QByteArray> out = python.readAllStandardOutput().trimmed().split(' ');
        if (out.size() != 2 || out[1].toInt() != kSweepMessages) {
            state.SkipWithError("the poplib client did not fetch every message");
            break;
        }
        state.SetIterationTime(out[0].toDouble());
    }
    state.counters["messages"] = kSweepMessages;
}
BENCHMARK(BM_Sweep2000_PythonPoplib)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_SilentServerWait10s(benchmark::State& state)
{
    test::TempHome home;
    test::FakePop3Server silent;
    silent.greeting.chunks.clear();
    Program().ReplyTimeout = 10;
    test::RecordingUi ui;  // answers the wait question with No
    Pop3Session session(ui);
    QElapsedTimer wall;
    for (auto _ : state) {
        wall.start();
        benchmark::DoNotOptimize(session.Connect_Action(silent.serverName(), "bob", "secret"));
    }
    state.counters["wall_s"] = wall.elapsed() / 1000.0;
}
BENCHMARK(BM_SilentServerWait10s)->Unit(benchmark::kSecond)->MeasureProcessCPUTime()->Iterations(1);

void BM_CheckLog_100k_5000(benchmark::State& state)
{
    test::TempHome home;
    test::RecordingUi ui;
    QByteArray log;
    for (int i = 0; i < SeenMessageLog::kBaseLines; ++i)
        log += "old" + QByteArray::number(i) + "@example.org\r\n";
    // 5,000 messages: half of them in the log already, half new.
    QVector<QString> headers;
    for (int i = 0; i < 5000; ++i) {
        const QByteArray id = i % 2 ? "old" + QByteArray::number(i * 17) : "new" + QByteArray::number(i);
        headers.append(QStringLiteral("+OK\r\nFrom: a@b\r\nMessage-ID: <%1@example.org>\r\n\r\n.\r\n")
                           .arg(QString::fromLatin1(id)));
    }
    headers.append(QStringLiteral("+OK bye\r\n"));
    for (auto _ : state) {
        state.PauseTiming();
        {
            QFile f(home.logFile());
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(log);
        }
        QVector<QString> slots_ = headers;
        state.ResumeTiming();
        benchmark::DoNotOptimize(CheckLog(5000, slots_, ui));
    }
}
BENCHMARK(BM_CheckLog_100k_5000)->Unit(benchmark::kMillisecond)->Iterations(20);

// A check that finds nothing new in a mailbox of 100,000 messages: the
// settings, the dialogue (UIDL and LIST of every message, no TOP), the log
// step and the cache. The processor time of this program alone: Dovecot
// runs in processes of its own.
constexpr int kBigMailbox = 100000;
std::unique_ptr<test::DovecotServer> bigServer;

void BM_NothingNewCheck100k(benchmark::State& state)
{
    static bool tried = false;
    if (!tried) {
        tried = true;
        auto s = std::make_unique<test::DovecotServer>();
        s->AddUser("big", "secret");
        for (int i = 1; i <= kBigMailbox; ++i) s->Deliver("big", Message(i));
        QString why;
        if (s->Start(&why)) bigServer = std::move(s);
        else fprintf(stderr, "Dovecot did not start: %s\n", qPrintable(why));
    }
    if (!bigServer) {
        state.SkipWithError("Dovecot is not available");
        return;
    }
    test::TempHome home;
    home.writeSettings(test::CrLf({"@Dovra Velko 2.03", "[LED]", "LightDelay=3", "DarkDelay=3", "",
                                   "[Method]", "EnOutlook=0", "", "[Account]", "AccountCount=1"}) +
                       "AccountItem1=" + bigServer->serverName().toLatin1() + ",big,secret\r\n");
    // Dovecot indexes a new mailbox of this size for longer than the usual
    // wait: the first check, which fetches everything, may take its time.
    Program().ReplyTimeout = 300;
    test::RecordingUi ui;
    MailChecker checker(ui);
    checker.ConnectEveryAccount();
    if (checker.MessageCount() != kBigMailbox || ui.alerts != 1 || !ui.warnings.isEmpty()) {
        state.SkipWithError("the first check did not fetch the mailbox");
        return;
    }
    for (auto _ : state) {
        checker.ConnectEveryAccount();
        if (checker.MessageCount() != kBigMailbox || ui.alerts != 1 || !ui.warnings.isEmpty()) {
            state.SkipWithError("the check found something, or failed");
            break;
        }
    }
    state.counters["messages"] = kBigMailbox;
}
BENCHMARK(BM_NothingNewCheck100k)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sweepServer.reset();
    bigServer.reset();
    return 0;
}
