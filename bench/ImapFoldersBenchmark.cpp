// How fast mail filed into another folder lights the LED, against a real
// Dovecot whose Sieve rule files it into "Lists/dev" at delivery
// (dovecot-lda, started without waiting for it):
//   notify     delivery until the program switches the LED on, beside a
//              bare client that did the same NOTIFY SET and times its
//              untagged STATUS: the floor;
//   fallback   the same on a server without NOTIFY, the program checking
//              every kInterval: the delay must stay within one interval;
//   memory     resident memory of an account watching 200 folders against
//              one watching a single folder besides INBOX.
// Prints one "name value" line per figure; bench/run-imap-folders.sh sets
// them against the targets.
#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <memory>

#include "DovecotServer.h"
#include "ImapBenchSupport.h"
#include "ImapPeer.h"
#include "TempHome.h"
#include "check/MailChecker.h"
#include "check/ServerAddress.h"
#include "settings/ProgramValues.h"

using namespace sorbel;
using namespace sorbel::bench;

namespace {

constexpr int kDeliveries = 30;
constexpr int kFallbackDeliveries = 10;
constexpr int kIntervalMs = 3000;
constexpr int kManyFolders = 200;

const QByteArray kSieve = "require [\"fileinto\", \"mailbox\"];\n"
                          "if header :contains \"List-Id\" \"dev.example.org\" { fileinto :create \"Lists/dev\"; }\n";

QByteArray Filed(const QByteArray& id)
{
    return test::MakeMessage({"From: Ann <ann@example.org>", "Message-ID: <" + id + "@example.org>",
                              "Subject: filed " + id, "List-Id: <dev.example.org>"});
}

// Starts a delivery and returns at once; the process goes when it ends.
void DeliverLater(const test::DovecotServer& server, const QString& user, const QByteArray& message)
{
    auto* lda = new QProcess;
    QObject::connect(lda, &QProcess::finished, lda, &QObject::deleteLater);
    lda->start(test::DovecotServer::LdaProgram(), server.LdaArguments(user));
    lda->write(message);
    lda->closeWriteChannel();
}

QByteArray Settings(const QString& server, const QString& user, const QByteArray& watch)
{
    return "@Dovra Velko 2.03\r\n[LED]\r\nLightDelay=3\r\nDarkDelay=3\r\n\r\n[Timer]\r\nInterTime=30\r\n\r\n"
           "[Method]\r\nEnOutlook=0\r\n\r\n[Account]\r\nAccountCount=1\r\nAccountItem1=" +
           server.toUtf8() + "," + user.toUtf8() + ",secret\r\n\r\n[Folders]\r\nWatch1=" + watch +
           "\r\n\r\n[Group]\r\nEnCheckGroup=0\r\nGroupCount=0\r\n\r\n[Date]\r\nEnCheckDate=0\r\nDay=0\r\n\r\n"
           "[Connect]\r\nEnConnect=1\r\n";
}

bool StartServer(test::DovecotServer& server, bool notify, const QStringList& users)
{
    server.EnableFolders(notify);
    for (const QString& user : users) {
        server.AddUser(user, QStringLiteral("secret"));
        server.SetSieve(user, kSieve);
    }
    QString why;
    if (!server.Start(&why)) {
        Note(QStringLiteral("dovecot did not start: ") + why);
        return false;
    }
    // The folder exists before anyone watches it.
    for (const QString& user : users)
        if (!server.DeliverFiled(user, Filed("first"), &why)) {
            Note(QStringLiteral("delivery failed: ") + why);
            return false;
        }
    return true;
}

// Delivery to LED on, beside the floor's STATUS (with NOTIFY) or on its own
// while a timer checks every kIntervalMs (without).
void Timed(bool notify)
{
    const char* key = notify ? "notify" : "fallback";
    test::DovecotServer server;
    if (!StartServer(server, notify, {QStringLiteral("bench")})) return;
    test::TempHome home;
    home.writeSettings(Settings(server.imapServerName(), QStringLiteral("bench"), R"("INBOX" "Lists/dev")"));
    Program().EnConnect = kOn;
    TimedUi ui;
    MailChecker checker(ui);
    checker.ConnectEveryAccount();
    QTimer interval;
    if (!notify) {
        QObject::connect(&interval, &QTimer::timeout, [&] { checker.ConnectEveryAccount(); });
        interval.start(kIntervalMs);
    }
    test::ImapPeer floor;
    if (notify && !(floor.Connect(server.imapServerName()) && floor.Login(QStringLiteral("bench"), QStringLiteral("secret")) &&
                    floor.SelectInbox(true) &&
                    floor.Run("NOTIFY SET (SELECTED (MessageNew (UID) MessageExpunge FlagChange)) "
                              "(MAILBOXES (\"Lists/dev\") (MessageNew MessageExpunge FlagChange))"))) {
        Note(QStringLiteral("the floor client failed: ") + floor.error());
        return;
    }
    Settle(2000);  // the program lists its folders and sets NOTIFY
    std::vector<double> program, floorMs;
    int missed = 0;
    const int deliveries = notify ? kDeliveries : kFallbackDeliveries;
    for (int i = 0; i < deliveries; ++i) {
        Settle(300);
        const int lit = ui.lit;
        const qsizetype told = floor.statusNews.size();
        const Clock::time_point delivered = Clock::now();
        DeliverLater(server, QStringLiteral("bench"), Filed(QByteArray(key) + QByteArray::number(i)));
        if (!test::RunEventsUntil([&] { return ui.lit > lit && (!notify || floor.statusNews.size() > told); },
                                  kIntervalMs * 3)) {
            ++missed;
            continue;
        }
        program.push_back(Ms(ui.litAt - delivered));
        if (notify) floorMs.push_back(Ms(floor.statusNews.last().at - delivered));
    }
    const QByteArray k(key);
    Print((k + "_median_ms").constData(), Quantile(program, 0.5));
    Print((k + "_p95_ms").constData(), Quantile(program, 0.95));
    Print((k + "_missed").constData(), missed);
    if (notify) {
        Print("notify_floor_median_ms", Quantile(floorMs, 0.5));
        Print("notify_floor_p95_ms", Quantile(floorMs, 0.95));
    } else {
        Print("fallback_interval_ms", kIntervalMs);
    }
}

// An account of kManyFolders watched folders against one of a single folder.
void Memory()
{
    test::DovecotServer server;
    if (!StartServer(server, true, {QStringLiteral("one"), QStringLiteral("many")})) return;
    test::ImapPeer maker;
    if (!maker.Connect(server.imapServerName()) || !maker.Login(QStringLiteral("many"), QStringLiteral("secret"))) {
        Note(QStringLiteral("could not make the folders: ") + maker.error());
        return;
    }
    for (int i = 1; i < kManyFolders; ++i) maker.Run("CREATE \"Lists/f" + QByteArray::number(i) + "\"");
    maker.Logout();

    long grew[2] = {-1, -1};
    for (int k = 0; k < 2; ++k) {
        const QString user = k == 0 ? QStringLiteral("one") : QStringLiteral("many");
        test::TempHome home;
        home.writeSettings(Settings(server.imapServerName(), user, k == 0 ? R"("INBOX" "Lists/dev")" : "*"));
        Program().EnConnect = kOn;
        Settle(500);
        const long before = ResidentKiB();
        TimedUi ui;
        auto checker = std::make_unique<MailChecker>(ui);
        checker->ConnectEveryAccount();
        Settle(3000);  // listed, every folder asked, NOTIFY set
        grew[k] = ResidentKiB() - before;
    }
    Print("memory_one_folder_kib", grew[0]);
    Print("memory_many_folders_kib", grew[1]);
    Print("memory_folders", kManyFolders);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (test::DovecotServer::Program().isEmpty() || test::DovecotServer::LdaProgram().isEmpty()) {
        Note(QStringLiteral("dovecot or dovecot-lda is not installed"));
        return 1;
    }
    Timed(true);
    Timed(false);
    Memory();
    return 0;
}
