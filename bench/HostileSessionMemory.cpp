// Peak memory of one POP3 session, or one IMAP connection, against a
// hostile server.
//
// Usage: hostile_session_memory SERVER BOX_SECONDS [REPLY_TIMEOUT]
// Runs one session against SERVER ("host:port") with a reply time-out of
// REPLY_TIMEOUT seconds (default 1). Every message box stays up for BOX_SECONDS while events run,
// as with a user slow to answer; questions are answered No. Prints one
// line: the peak resident memory in KiB before the session and after it,
// the session's result and the warnings it showed.
// With SERVER "imap://host:port", an IMAP connection checks and then lives
// for BOX_SECONDS (idling, breaking, redialling as the server makes it);
// the result is the number of checks it answered, the text its failures.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstdio>
#include <sys/resource.h>

#include "FakePop3Server.h"
#include "RecordingUi.h"
#include "TempHome.h"
#include "check/imap/ImapConnection.h"
#include "check/pop3/Pop3Session.h"
#include "settings/ProgramValues.h"

using namespace sorbel;

namespace {

long PeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The IMAP connection's run: the checks it answered and its last trouble.
std::pair<int, QString> RunImap(const QString& server, int seconds)
{
    ImapConnection connection({server, QStringLiteral("bob"), QString()});
    connection.SetBackoff(std::chrono::milliseconds(100), std::chrono::seconds(2));
    int checks = 0;
    QString trouble;
    QObject::connect(&connection, &ImapConnection::checked, [&] { ++checks; });
    QObject::connect(&connection, &ImapConnection::transcript, [&](const QString& line) {
        if (line.startsWith(QStringLiteral("the "))) trouble = line;
    });
    connection.Check(QStringLiteral("secret"), 0, 0);
    const QDeadlineTimer end(seconds * 1000);
    test::RunEventsUntil([&] { return end.hasExpired(); }, seconds * 1000 + 1000);
    return {checks, trouble};
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s SERVER BOX_SECONDS [REPLY_TIMEOUT]\n", argv[0]);
        return 2;
    }
    const QString server = QString::fromLocal8Bit(argv[1]);
    const int boxMs = static_cast<int>(std::atof(argv[2]) * 1000);

    test::TempHome home;
    Program().ReplyTimeout = static_cast<std::int16_t>(argc == 4 ? std::atoi(argv[3]) : 1);
    Program().EnConnect = kOn;
    test::RecordingUi ui;
    const auto holdBox = [boxMs] {
        const QDeadlineTimer up(boxMs);
        test::RunEventsUntil([&] { return up.hasExpired(); }, boxMs + 1000);
    };
    ui.onQuestion = holdBox;
    ui.onWarning = holdBox;
    if (server.startsWith(QStringLiteral("imap://"))) {
        const long before = PeakKiB();
        const auto [checks, trouble] = RunImap(server, boxMs / 1000);
        std::printf("%ld %ld %d %s\n", before, PeakKiB(), checks, qPrintable(trouble.left(200)));
        return 0;
    }
    Pop3Session session(ui);

    const long before = PeakKiB();
    const std::int32_t result = session.Connect_Action(server, QStringLiteral("bob"), QStringLiteral("secret"));
    const long after = PeakKiB();
    // What the user was shown, and the transcript's last line (the reason).
    QStringList shown = ui.warnings + ui.questions;
    const QStringList transcript = ui.transcript.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (!transcript.isEmpty()) shown << QStringLiteral("transcript: ") + transcript.last();
    QString warnings = shown.join(QStringLiteral(" | "));
    warnings.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    std::printf("%ld %ld %d %s\n", before, after, result, qPrintable(warnings.left(200)));
    return 0;
}
