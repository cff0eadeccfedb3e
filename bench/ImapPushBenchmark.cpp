// What IMAP push costs and how fast it is, against a real Dovecot:
//   push       a message moved into the Maildir's new/ until the program
//              switches the LED on (its sweep and push path, as the main
//              window drives them), beside a bare IDLE client (ImapPeer) on
//              the same mailbox timing the same delivery to its EXISTS: the
//              floor;
//   seen       another client's \Seen on the message that lit the LED until
//              the program switches the LED off, beside the floor's
//              untagged FETCH;
//   first      the first check of an INBOX of 10,000 unseen messages behind
//              a line with 20 ms round trips (delay_proxy.py);
//   floor      the program's first check (an empty settings folder, from
//              the sweep's start to the LED) of 100 and of 10,000 unseen
//              messages behind 20 and 50 ms round trips, beside a bare
//              client that pipelines all the protocol allows
//              (ImapFloorClient) on the same mailbox and line; with the
//              argument "trace", each case's first program check shows
//              its transcript, timed;
//   memory     resident memory per idling account, plain and TLS;
//   wake-ups   voluntary context switches of the event loop's thread (and
//              of the whole process) over 20 s while those accounts idle
//              and the server stays silent.
// Usage: imap_push_benchmark [idle] [push] [first] [floor] [trace] (all but
// trace by default).
// Prints one "name value" line per figure; bench/run-imap-push.sh sets them
// against the targets.
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>
#include <vector>

#include "DovecotServer.h"
#include "ImapPeer.h"
#include "DelayProxy.h"
#include "ImapBenchSupport.h"
#include "ImapFloorClient.h"
#include "RunEvents.h"
#include "TempHome.h"
#include "RecordingUi.h"
#include "TestCertificates.h"
#include "check/MailChecker.h"
#include "check/imap/ImapAccounts.h"
#include "check/imap/ImapConnection.h"
#include "settings/ProgramValues.h"

using namespace sorbel;
using namespace sorbel::bench;

namespace {

constexpr int kDeliveries = 50;
constexpr int kBigMailbox = 10000;
constexpr int kSmallMailbox = 100;
constexpr int kFloorRuns = 7;
constexpr int kRoundTripMs = 20;
constexpr int kFirstChecks = 3;
constexpr int kIdlingAccounts = 50;
constexpr int kQuietSeconds = 20;

QByteArray Message(const QByteArray& id)
{
    return test::MakeMessage({"From: Bob <bob@example.org>", "To: alice@example.org",
                              "Date: Tue, 15 Oct 2002 10:20:30 +0800",
                              "Message-ID: <" + id + "@example.org>", "Subject: push " + id},
                             "A short body.\r\n");
}

// Of the whole process (RUSAGE_SELF) or of the event loop's thread alone
// (RUSAGE_THREAD): Qt's worker threads (the host lookups' pool) end on
// their own after some idle seconds, which is not the connections' doing.
long VoluntarySwitches(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_nvcsw;
}

// Processor time of the whole process so far.
double CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// One account's connection and what it said.
struct Account {
    explicit Account(const QString& server, const QString& user)
        : connection(ImapConnection::Account{server, user, {}})
    {
        QObject::connect(&connection, &ImapConnection::checked, &connection,
                         [this](const ImapConnection::Found& found, bool pushed) {
                             (pushed ? pushes : checks) += 1;
                             if (pushed) pushedAt = Clock::now();
                             uids = found.uids;
                         });
        QObject::connect(&connection, &ImapConnection::failed, &connection,
                         [this](const ImapConnection::Failure& f, bool) {
                             ++failures;
                             why = f.reason.isEmpty() ? f.serverText : f.reason;
                         });
        QObject::connect(&connection, &ImapConnection::litStillUnseen, &connection,
                         [this](const QVector<quint32>& still) {
                             if (!still.isEmpty()) return;
                             ++litEmpty;
                             litEmptyAt = Clock::now();
                         });
    }
    // Runs one check; false (with `why`) when it failed or took too long.
    bool Check(int limitMs)
    {
        const int before = checks;
        connection.Check(QStringLiteral("secret"), 0, 0);
        if (!test::RunEventsUntil([&] { return checks > before || failures > 0; }, limitMs) && why.isEmpty())
            why = QStringLiteral("no answer to the check");
        return checks > before;
    }
    bool WaitIdling() const
    {
        return test::RunEventsUntil([&] { return connection.state() == ImapConnection::State::Idling; }, 10000);
    }

    ImapConnection connection;
    int checks = 0, pushes = 0, failures = 0, litEmpty = 0;
    Clock::time_point pushedAt, litEmptyAt;
    QVector<quint32> uids;
    QString why;
};

bool SignedInPeer(test::ImapPeer& peer, const test::DovecotServer& server, const QString& user, bool readOnly)
{
    if (peer.Connect(server.imapServerName()) && peer.Login(user, QStringLiteral("secret")) &&
        peer.SelectInbox(readOnly))
        return true;
    Note(QStringLiteral("the peer could not sign in: ") + peer.error());
    return false;
}

// The program's side of (a) and (b), which also times the LED going out.
class TimedUi : public bench::TimedUi {
public:
    // The window switches the LED off, and forgets what lit it.
    void MailReadElsewhere() override
    {
        ++readElsewhere;
        offAt = Clock::now();
        if (checker) checker->Imap().ForgetLit();
    }
    MailChecker* checker = nullptr;
    Clock::time_point offAt;
};

QByteArray ProgramSettings(const QString& account)
{
    return "@Dovra Velko 2.03\r\n[LED]\r\nLightDelay=3\r\nDarkDelay=3\r\n\r\n[Timer]\r\nInterTime=30\r\n\r\n"
           "[Method]\r\nEnOutlook=0\r\n\r\n[Account]\r\nAccountCount=1\r\nAccountItem1=" +
           account.toUtf8() +
           "\r\n\r\n[Group]\r\nEnCheckGroup=0\r\nGroupCount=0\r\n\r\n[Date]\r\nEnCheckDate=0\r\nDay=0\r\n\r\n"
           "[Desktop]\r\nReadElsewhereOff=1\r\nNotify=1\r\nMailCommand=\r\n\r\n[Connect]\r\nEnConnect=1\r\n";
}

// (a) and (b): every delivery timed to the LED switched on (through the
// program's sweep and push path) and to the floor's EXISTS; then the other
// client's \Seen on it to the LED going out and to the floor's FETCH.
void PushAndSeen(test::DovecotServer& server)
{
    test::TempHome home;
    home.writeSettings(ProgramSettings(server.imapServerName() + QStringLiteral(",push,secret")));
    Program().EnConnect = kOn;
    TimedUi ui;
    MailChecker checker(ui);
    ui.checker = &checker;
    checker.ConnectEveryAccount();
    if (!ui.warnings.isEmpty()) {
        Note(QStringLiteral("push: the first check failed: ") + ui.warnings.join(u'|'));
        return;
    }
    test::ImapPeer floor, marker;
    if (!SignedInPeer(floor, server, QStringLiteral("push"), true) ||
        !SignedInPeer(marker, server, QStringLiteral("push"), false) || !floor.StartIdle())
        return;

    std::vector<double> pushMs, floorMs, seenMs, seenFloorMs;
    int missedPush = 0, missedSeen = 0;
    for (int i = 0; i < kDeliveries; ++i) {
        Settle(300);
        const int lit = ui.lit;
        const qsizetype exists = floor.existsNews.size();
        const Clock::time_point delivered = Clock::now();
        server.Deliver(QStringLiteral("push"), Message("push" + QByteArray::number(i)));
        if (!test::RunEventsUntil([&] { return ui.lit > lit && floor.existsNews.size() > exists; }, 10000)) {
            ++missedPush;
            continue;
        }
        pushMs.push_back(Ms(ui.litAt - delivered));
        floorMs.push_back(Ms(floor.existsNews.last().at - delivered));

        // A fresh mailbox: the i-th delivery is UID i + 1.
        const quint32 uid = quint32(i) + 1;
        Settle(300);
        const int off = ui.readElsewhere;
        const qsizetype fetches = floor.fetchNews.size();
        const Clock::time_point marked = Clock::now();
        marker.MarkSeen(uid);
        if (!test::RunEventsUntil([&] { return ui.readElsewhere > off && floor.fetchNews.size() > fetches; },
                                  10000)) {
            if (missedSeen++ == 0)
                Note(QStringLiteral("seen: no LED off after \\Seen on %1 (read elsewhere %2, fetches %3)")
                         .arg(uid)
                         .arg(ui.readElsewhere)
                         .arg(floor.fetchNews.size() - fetches));
        } else {
            seenMs.push_back(Ms(ui.offAt - marked));
            seenFloorMs.push_back(Ms(floor.fetchNews.last().at - marked));
        }
    }
    Print("push_median_ms", Quantile(pushMs, 0.5));
    Print("push_p95_ms", Quantile(pushMs, 0.95));
    Print("push_floor_median_ms", Quantile(floorMs, 0.5));
    Print("push_floor_p95_ms", Quantile(floorMs, 0.95));
    Print("push_missed", missedPush);
    Print("seen_median_ms", Quantile(seenMs, 0.5));
    Print("seen_p95_ms", Quantile(seenMs, 0.95));
    Print("seen_floor_median_ms", Quantile(seenFloorMs, 0.5));
    Print("seen_floor_p95_ms", Quantile(seenFloorMs, 0.95));
    Print("seen_missed", missedSeen);
}

// (c): a first check of 10,000 unseen messages behind 20 ms round trips.
void FirstCheck(test::DovecotServer& server)
{
    // Dovecot indexes a new mailbox on first use: not while timed.
    test::ImapPeer warm;
    if (!SignedInPeer(warm, server, QStringLiteral("big"), true)) return;
    warm.Logout();

    bench::DelayProxy proxy(server.imapPort(), kRoundTripMs);
    if (proxy.port() == 0) {
        Note(QStringLiteral("first: the proxy did not start"));
        return;
    }
    std::vector<double> seconds;
    for (int run = 0; run < kFirstChecks; ++run) {
        Account account(QStringLiteral("imap://127.0.0.1:%1").arg(proxy.port()), QStringLiteral("big"));
        const Clock::time_point start = Clock::now();
        if (!account.Check(300000)) {
            Note(QStringLiteral("first: the check failed: ") + account.why);
            return;
        }
        seconds.push_back(Ms(Clock::now() - start) / 1000);
        Print("first_found", account.uids.size());
        account.connection.Close();
    }
    Print("first_median_s", Quantile(seconds, 0.5));
    Print("first_worst_s", Quantile(seconds, 1));
}

// (f): the program's first check, from the sweep's start to the LED, and
// the floor client's, on the same mailbox behind the same line; the runs
// take turns, so that a change in the machine's load falls on both.
void AgainstFloor(test::DovecotServer& server, bool trace)
{
    for (const auto& [user, messages] : {std::pair{QStringLiteral("small"), kSmallMailbox},
                                         std::pair{QStringLiteral("big"), kBigMailbox}}) {
        // Dovecot indexes a new mailbox on first use: not while timed.
        test::ImapPeer warm;
        if (!SignedInPeer(warm, server, user, true)) return;
        warm.Logout();
        for (const int roundTrip : {20, 50}) {
            bench::DelayProxy proxy(server.imapPort(), roundTrip);
            if (proxy.port() == 0) {
                Note(QStringLiteral("floor: the proxy did not start"));
                return;
            }
            std::vector<double> floorMs, programMs;
            for (int run = 0; run < kFloorRuns; ++run) {
                ImapFloorClient floor;
                const double floorCpu = CpuMs();
                const Clock::time_point start = Clock::now();
                const int fetched = floor.FirstCheck(proxy.port(), user.toUtf8(), "secret", 300000);
                floorMs.push_back(Ms(Clock::now() - start));
                floor.Logout();
                if (trace && run == 0)
                    Note(QStringLiteral("trace %1/%2 ms: floor greeted at %3 ms, searched at %4 ms, done at %5 ms "
                                        "(processor %6 ms)")
                             .arg(messages)
                             .arg(roundTrip)
                             .arg(Ms(floor.greetedAt - start), 0, 'f', 1)
                             .arg(Ms(floor.searchedAt - start), 0, 'f', 1)
                             .arg(floorMs.back(), 0, 'f', 1)
                             .arg(CpuMs() - floorCpu, 0, 'f', 1));
                if (fetched != messages) {
                    Note(QStringLiteral("floor: the bare client read %1 of %2: %3").arg(fetched).arg(messages).arg(floor.why));
                    return;
                }

                test::TempHome home;
                home.writeSettings(ProgramSettings(QStringLiteral("imap://127.0.0.1:%1,%2,secret").arg(proxy.port()).arg(user)));
                TimedUi ui;
                ui.traceLines = trace && run == 0;
                double programCpu = 0;
                {
                    MailChecker checker(ui);
                    const double before = CpuMs();
                    checker.ConnectEveryAccount();
                    programCpu = CpuMs() - before;
                }
                if (trace && run == 0) ui.trace << QStringLiteral("processor %1 ms in the sweep").arg(programCpu, 0, 'f', 1);
                const qsizetype reported = ui.reported.empty() ? 0 : ui.reported.back().size();
                if (ui.lit != 1 || reported != messages || !ui.warnings.isEmpty()) {
                    Note(QStringLiteral("floor: the program reported %1 of %2: %3")
                             .arg(reported)
                             .arg(messages)
                             .arg(ui.warnings.join(u'|')));
                    return;
                }
                programMs.push_back(Ms(ui.litAt - ui.sweptAt));
                for (const QString& line : std::as_const(ui.trace))
                    Note(QStringLiteral("trace %1/%2 ms: ").arg(messages).arg(roundTrip) + line);
            }
            const QByteArray key = "floor_" + QByteArray::number(messages) + "_" + QByteArray::number(roundTrip);
            Print(key + "_program_median_ms", Quantile(programMs, 0.5));
            Print(key + "_program_worst_ms", Quantile(programMs, 1));
            Print(key + "_floor_median_ms", Quantile(floorMs, 0.5));
            Print(key + "_floor_worst_ms", Quantile(floorMs, 1));
        }
    }
}

// (d) and (e): resident memory per idling account, then the process's
// wake-ups while they idle with nothing from the server.
void IdlingAccounts(test::DovecotServer& server)
{
    for (Security security : {Security::None, Security::Tls}) {
        const char* kind = security == Security::Tls ? "tls" : "plain";
        const QString name = server.imapServerName(security);
        std::vector<std::unique_ptr<Account>> accounts;
        // The first connection pays for what every later one shares (the
        // TLS library, Qt's network state).
        accounts.push_back(std::make_unique<Account>(name, QStringLiteral("idle")));
        if (!accounts.back()->Check(30000) || !accounts.back()->WaitIdling()) {
            Note(QStringLiteral("memory (%1): the first account failed: %2").arg(kind, accounts.back()->why));
            continue;
        }
        Settle(500);
        const long before = ResidentKiB();
        bool ok = true;
        for (int i = 0; i < kIdlingAccounts && ok; ++i) {
            accounts.push_back(std::make_unique<Account>(name, QStringLiteral("idle")));
            ok = accounts.back()->Check(30000);
        }
        for (const auto& a : accounts) ok = ok && a->WaitIdling();
        if (!ok) {
            Note(QStringLiteral("memory (%1): not every account came to idle: %2").arg(kind, accounts.back()->why));
            continue;
        }
        Settle(1000);
        const long after = ResidentKiB();
        std::printf("memory_%s_kib_per_account %.1f\n", kind, double(after - before) / kIdlingAccounts);

        if (security != Security::Tls) continue;
        const long process = VoluntarySwitches(RUSAGE_SELF);
        const long loop = VoluntarySwitches(RUSAGE_THREAD);
        QEventLoop quiet;
        QTimer::singleShot(std::chrono::seconds(kQuietSeconds), &quiet, &QEventLoop::quit);
        quiet.exec();
        Print("idle_wakeups", VoluntarySwitches(RUSAGE_THREAD) - loop);
        Print("idle_process_wakeups", VoluntarySwitches(RUSAGE_SELF) - process);
        Print("idle_accounts", double(accounts.size()));
        Print("idle_seconds", kQuietSeconds);
        int stillIdling = 0;
        for (const auto& a : accounts) stillIdling += a->connection.state() == ImapConnection::State::Idling;
        Print("idle_still_idling", stillIdling);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    test::TempHome home;
    Program().ReplyTimeout = 10;

    test::TestCertificates certificates;
    QString why;
    if (!certificates.Make(&why)) {
        Note(QStringLiteral("no certificates: ") + why);
        return 1;
    }
    test::CaFileVariable caFile(certificates.caFile());

    test::DovecotServer server;
    server.EnableTls(certificates.certificateFile(), certificates.keyFile());
    server.AddUser(QStringLiteral("push"), QStringLiteral("secret"));
    server.AddUser(QStringLiteral("idle"), QStringLiteral("secret"));
    for (int i = 0; i < 20; ++i) server.Deliver(QStringLiteral("idle"), Message("idle" + QByteArray::number(i)));
    server.AddUser(QStringLiteral("small"), QStringLiteral("secret"));
    for (int i = 0; i < kSmallMailbox; ++i)
        server.Deliver(QStringLiteral("small"), Message("small" + QByteArray::number(i)));
    server.AddUser(QStringLiteral("big"), QStringLiteral("secret"));
    for (int i = 0; i < kBigMailbox; ++i) server.Deliver(QStringLiteral("big"), Message("big" + QByteArray::number(i)));
    if (!server.Start(&why)) {
        Note(QStringLiteral("Dovecot did not start: ") + why);
        return 1;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // Sections by name (all by default); memory first, on a heap no check
    // has used yet.
    QStringList sections = app.arguments().mid(1);
    const bool trace = sections.removeAll(QStringLiteral("trace")) > 0;
    if (sections.isEmpty())
        sections = {QStringLiteral("idle"), QStringLiteral("push"), QStringLiteral("first"), QStringLiteral("floor")};
    for (const QString& section : sections) {
        if (section == QLatin1String("idle")) IdlingAccounts(server);
        else if (section == QLatin1String("push")) PushAndSeen(server);
        else if (section == QLatin1String("first")) FirstCheck(server);
        else if (section == QLatin1String("floor")) AgainstFloor(server, trace);
        else Note(QStringLiteral("no section ") + section);
    }
    return 0;
}
