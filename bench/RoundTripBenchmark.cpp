// What a check costs over a slow line: Dovecot with 2,000 messages behind
// a proxy of our own that adds 20 ms to every round trip (and directly, for
// the time the same work takes without the delay). Reported, in one run:
//   Sequential   today's check, one command per round trip, no cache (the
//                proxy hides PIPELINING and UIDL from the server's CAPA);
//   First        a first check of a server that pipelines (empty cache);
//   NothingNew   the next check, nothing new on the server;
//   Mpop*        mpop's own check of the same mailbox (first, then nothing
//                new), when mpop is installed.
//   BigFirst     a first check of 100,000 messages behind a 50 ms round
//                trip, the session alone (no cache: a TOP for each);
//   BigFloor     the same by a client that sends every TOP at once (the
//                session with no limit on the commands ahead), the floor
//                the pipelining window is measured against.
//   ProgramFirst a first check as the program does it (settings, an empty
//                UIDL cache and seen log, filters, the log and cache
//                written) of 2,000, 20,000 and 100,000 messages behind 20
//                and 50 ms round trips, from the sweep's start to the LED;
//                `session` is the part up to the session's end;
//   ProgramFloor the same mailbox and line, read by a client that sends
//                every TOP at once right after STAT.
// Each figure carries the bytes that crossed the proxy. Run it with
// bench/run-roundtrip.sh, which sets the figures against the targets.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <limits>
#include <memory>

#include "DelayProxy.h"
#include "DovecotServer.h"
#include "FakePop3Server.h"
#include "RecordingUi.h"
#include "TempHome.h"
#include "check/MailChecker.h"
#include "check/pop3/Pop3Session.h"
#include "settings/ProgramValues.h"

using namespace sorbel;

namespace {

constexpr int kMessages = 2000;
constexpr int kRoundTripMs = 20;
constexpr int kBigMessages = 100000;
constexpr int kBigRoundTripMs = 50;
constexpr int kMidMessages = 20000;

// The test user whose mailbox holds `messages` messages.
QString UserWith(std::int64_t messages)
{
    return messages == kMessages ? QStringLiteral("bench") : messages == kMidMessages ? QStringLiteral("mid")
                                                                                        : QStringLiteral("big");
}

QByteArray Message(int i)
{
    return test::MakeMessage({"From: Bob <bob@example.org>", "To: alice@example.org",
                              "Date: Tue, 15 Oct 2002 10:20:30 +0800",
                              "Message-ID: <trip" + QByteArray::number(i) + "@example.org>",
                              "Subject: round trip message " + QByteArray::number(i)},
                             "A short body.\r\n");
}

std::unique_ptr<test::DovecotServer> dovecot;

test::DovecotServer* Server(benchmark::State& state)
{
    static bool tried = false;
    if (!tried) {
        tried = true;
        auto s = std::make_unique<test::DovecotServer>();
        s->AddUser("bench", "secret");
        for (int i = 1; i <= kMessages; ++i) s->Deliver("bench", Message(i));
        s->AddUser("mid", "secret");
        for (int i = 1; i <= kMidMessages; ++i) s->Deliver("mid", Message(i));
        s->AddUser("big", "secret");
        for (int i = 1; i <= kBigMessages; ++i) s->Deliver("big", Message(i));
        QString why;
        if (s->Start(&why)) {
            // Dovecot indexes a new mailbox on first use: not while timed.
            for (const char* user : {"bench", "mid", "big"}) {
                test::RecordingUi ui;
                Pop3Session(ui).Connect_Action(s->serverName(), user, "secret");
            }
            dovecot = std::move(s);
        } else {
            std::fprintf(stderr, "Dovecot did not start: %s\n", qPrintable(why));
        }
    }
    if (!dovecot) state.SkipWithError("Dovecot is not available");
    return dovecot.get();
}

// One copy of the program: its own settings folder, log and cache.
class CheckingCopy {
public:
    explicit CheckingCopy(quint16 port, const QByteArray& user = "bench", int messages = kMessages)
        : messages_(messages)
    {
        QFile settings(dir_.filePath(QStringLiteral("Dovra.ini")));
        settings.open(QIODevice::WriteOnly);
        settings.write(test::CrLf({"@Dovra Velko 2.03", "[LED]", "LightDelay=3", "DarkDelay=3", "", "[Method]",
                                   "EnOutlook=0", "", "[Account]", "AccountCount=1"}) +
                       "AccountItem1=127.0.0.1:" + QByteArray::number(port) + "," + user + ",secret\r\n");
    }
    // Runs one check; the seconds it took, or a negative number when it
    // did not read the whole mailbox.
    double Check(bool expectAlert)
    {
        Program().WinDir = dir_.path();
        const int alerts = ui_.alerts;
        QElapsedTimer clock;
        clock.start();
        checker_.ConnectEveryAccount();
        const double seconds = clock.nsecsElapsed() / 1e9;
        const bool ok = checker_.MessageCount() == messages_ && ui_.warnings.isEmpty() &&
                        (ui_.alerts > alerts) == expectAlert;
        return ok ? seconds : -1;
    }
    // Runs the first check; the seconds from its start to the session's
    // end and to the LED, or false when it did not read the whole mailbox.
    bool FirstCheck(double& session, double& led)
    {
        if (Check(true) < 0 || ui_.sessionEnd < 0 || ui_.led < 0) return false;
        session = ui_.sessionEnd;
        led = ui_.led;
        return true;
    }

private:
    // The times of the session's end ("Check OK") and of the LED, from the
    // sweep's start (when the transcript is cleared).
    struct TimingUi : test::RecordingUi {
        QElapsedTimer clock;
        double sessionEnd = -1;
        double led = -1;
        void ClearTranscript() override
        {
            clock.start();
            sessionEnd = led = -1;
            RecordingUi::ClearTranscript();
        }
        void SetStatusText(const QString& text) override
        {
            if (text == QStringLiteral("Check OK")) sessionEnd = clock.nsecsElapsed() / 1e9;
            RecordingUi::SetStatusText(text);
        }
        void SetLED(Flag onOff, std::uint8_t lightDelay, std::uint8_t darkDelay) override
        {
            led = clock.nsecsElapsed() / 1e9;
            RecordingUi::SetLED(onOff, lightDelay, darkDelay);
        }
    };

    int messages_;
    QTemporaryDir dir_;
    TimingUi ui_;
    MailChecker checker_{ui_};
};

// state.range(0): 1 through the proxy, 0 directly.
void Report(benchmark::State& state, double seconds, qint64 up, qint64 down)
{
    state.SetIterationTime(seconds);
    state.counters["bytes"] = static_cast<double>(up + down);
    state.counters["bytes_from_server"] = static_cast<double>(down);
}

void Run(benchmark::State& state, const QStringList& hide, bool warmCache)
{
    test::DovecotServer* server = Server(state);
    if (!server) return;
    const bool delayed = state.range(0) == 1;
    std::unique_ptr<bench::DelayProxy> proxy =
        delayed ? std::make_unique<bench::DelayProxy>(server->port(), kRoundTripMs, hide) : nullptr;
    if (proxy && proxy->port() == 0) {
        state.SkipWithError("the proxy did not start");
        return;
    }
    const quint16 port = proxy ? proxy->port() : server->port();
    for (auto _ : state) {
        state.PauseTiming();
        auto program = std::make_unique<CheckingCopy>(port);
        qint64 up = 0, down = 0;
        if (warmCache && (program->Check(true) < 0 || (proxy && !proxy->TakeClosed(up, down)))) {
            state.SkipWithError("the first check failed");
            break;
        }
        state.ResumeTiming();
        const double seconds = program->Check(!warmCache);
        if (seconds < 0 || (proxy && !proxy->TakeClosed(up, down))) {
            state.SkipWithError("the check did not read the whole mailbox");
            break;
        }
        Report(state, seconds, up, down);
    }
}

void BM_Sequential(benchmark::State& state) { Run(state, {"PIPELINING", "UIDL"}, false); }
void BM_First(benchmark::State& state) { Run(state, {}, false); }
void BM_NothingNew(benchmark::State& state) { Run(state, {}, true); }

BENCHMARK(BM_Sequential)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_First)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NothingNew)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The delaying proxy in front of the Dovecot; nullptr (the benchmark
// skipped) when either did not start.
std::unique_ptr<bench::DelayProxy> ProxyFor(benchmark::State& state, int roundTripMs)
{
    test::DovecotServer* server = Server(state);
    if (!server) return nullptr;
    auto proxy = std::make_unique<bench::DelayProxy>(server->port(), roundTripMs);
    if (proxy->port() != 0) return proxy;
    state.SkipWithError("the proxy did not start");
    return nullptr;
}

// A first check of `user`'s mailbox of `messages` by the session alone (no
// cache: a TOP for each), with the given limit on the bytes of commands
// sent ahead of their replies.
void RunSession(benchmark::State& state, qint64 pipelineBytes, const QString& user, std::int64_t messages,
                int roundTripMs)
{
    const std::unique_ptr<bench::DelayProxy> proxy = ProxyFor(state, roundTripMs);
    if (!proxy) return;
    for (auto _ : state) {
        test::RecordingUi ui;
        Pop3Session session(ui);
        session.SetPipelineBytes(pipelineBytes);
        QElapsedTimer clock;
        clock.start();
        const std::int32_t count = session.Connect_Action(QStringLiteral("127.0.0.1:%1").arg(proxy->port()), user,
                                                          QStringLiteral("secret"));
        const double seconds = clock.nsecsElapsed() / 1e9;
        qint64 up = 0, down = 0;
        if (count != messages || !proxy->TakeClosed(up, down)) {
            state.SkipWithError("the check did not read the whole mailbox");
            break;
        }
        Report(state, seconds, up, down);
    }
}

constexpr qint64 kNoLimit = std::numeric_limits<qint64>::max() / 2;

void BM_BigFirst(benchmark::State& state)
{
    RunSession(state, Pop3Session::kPipelineBytes, QStringLiteral("big"), kBigMessages, kBigRoundTripMs);
}
void BM_BigFloor(benchmark::State& state)
{
    RunSession(state, kNoLimit, QStringLiteral("big"), kBigMessages, kBigRoundTripMs);
}

BENCHMARK(BM_BigFirst)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigFloor)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// state.range(0): messages; state.range(1): round trip in milliseconds.
void BM_ProgramFirst(benchmark::State& state)
{
    const std::unique_ptr<bench::DelayProxy> proxy = ProxyFor(state, static_cast<int>(state.range(1)));
    if (!proxy) return;
    for (auto _ : state) {
        state.PauseTiming();
        auto program = std::make_unique<CheckingCopy>(proxy->port(), UserWith(state.range(0)).toUtf8(),
                                                      static_cast<int>(state.range(0)));
        state.ResumeTiming();
        double session = 0, led = 0;
        qint64 up = 0, down = 0;
        if (!program->FirstCheck(session, led) || !proxy->TakeClosed(up, down)) {
            state.SkipWithError("the check did not read the whole mailbox");
            break;
        }
        Report(state, led, up, down);
        state.counters["session"] = session;
    }
}

void BM_ProgramFloor(benchmark::State& state)
{
    RunSession(state, kNoLimit, UserWith(state.range(0)), state.range(0), static_cast<int>(state.range(1)));
}

const std::vector<std::vector<std::int64_t>> kProgramCases = {{kMessages, kMidMessages, kBigMessages},
                                                              {kRoundTripMs, kBigRoundTripMs}};
// The machine may be busy: each figure is the median of five runs.
BENCHMARK(BM_ProgramFirst)->ArgsProduct(kProgramCases)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly()
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramFloor)->ArgsProduct(kProgramCases)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly()
    ->UseManualTime()->Unit(benchmark::kMillisecond);

// mpop keeps the mail on the server and fetches only what it has not
// fetched before (its list of unique ids), all of each new message.
void RunMpop(benchmark::State& state, bool warm)
{
    const QString mpop = QStandardPaths::findExecutable(QStringLiteral("mpop"));
    if (mpop.isEmpty()) {
        state.SkipWithError("mpop is not installed");
        return;
    }
    test::DovecotServer* server = Server(state);
    if (!server) return;
    const bool delayed = state.range(0) == 1;
    std::unique_ptr<bench::DelayProxy> proxy =
        delayed ? std::make_unique<bench::DelayProxy>(server->port(), kRoundTripMs) : nullptr;
    const quint16 port = proxy ? proxy->port() : server->port();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QStringList arguments = {
            QStringLiteral("--host=127.0.0.1"), QStringLiteral("--port=%1").arg(port),
            QStringLiteral("--auth=user"), QStringLiteral("--user=bench"),
            QStringLiteral("--passwordeval=echo secret"), QStringLiteral("--tls=off"),
            QStringLiteral("--only-new=on"), QStringLiteral("--keep=on"),
            QStringLiteral("--uidls-file=") + dir.filePath(QStringLiteral("uidls")),
            QStringLiteral("--delivery=mbox,") + dir.filePath(QStringLiteral("mbox")),
            QStringLiteral("--received-header=off"), QStringLiteral("--quiet")};
        const auto runOnce = [&](double& seconds) {
            QProcess process;
            process.setProcessChannelMode(QProcess::MergedChannels);
            // No configuration file of the user's.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), dir.path());
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
            process.setProcessEnvironment(env);
            QElapsedTimer clock;
            clock.start();
            process.start(mpop, arguments);
            const bool ok = process.waitForFinished(600000) && process.exitCode() == 0;
            seconds = clock.nsecsElapsed() / 1e9;
            if (!ok) std::fprintf(stderr, "mpop: %s\n", process.readAll().constData());
            return ok;
        };
        double seconds = 0;
        qint64 up = 0, down = 0;
        if (warm && (!runOnce(seconds) || (proxy && !proxy->TakeClosed(up, down)))) {
            state.SkipWithError("mpop's first check failed");
            break;
        }
        state.ResumeTiming();
        if (!runOnce(seconds) || (proxy && !proxy->TakeClosed(up, down))) {
            state.SkipWithError("mpop failed");
            break;
        }
        Report(state, seconds, up, down);
    }
}

void BM_MpopFirst(benchmark::State& state) { RunMpop(state, false); }
void BM_MpopNothingNew(benchmark::State& state) { RunMpop(state, true); }

BENCHMARK(BM_MpopFirst)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpopNothingNew)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    test::TempHome home;  // settings and key folders of our own
    Program().ReplyTimeout = 60;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dovecot.reset();
    return 0;
}
