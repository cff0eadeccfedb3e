#include "check/imap/ImapAccounts.h"

#include <QDate>
#include <QNetworkInformation>
#include <algorithm>
#include <set>

#include "check/CheckUi.h"
#include "check/MessageFilter.h"
#include "check/NewMailItems.h"
#include "check/EncodedWords.h"
#include "check/SeenMessageLog.h"
#include "check/imap/FolderWatch.h"
#include "check/imap/ImapMark.h"
#include "check/signin/OnlineAccounts.h"
#include "check/signin/PasswordCommand.h"
#include "check/signin/SignInWait.h"
#include "platform/ResumeWatch.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsFile.h"

namespace sorbel {

namespace {

// The longest a sweep waits for one IMAP account: the connection ends
// every command itself well before this; the bound only guards the sweep.
constexpr std::chrono::minutes kLongestSweepWait{15};

}  // namespace

struct ImapAccounts::Account {
    AccountRecord record;
    std::unique_ptr<ImapConnection> connection;
    std::unique_ptr<ImapMark> mark;
    // The folders other than INBOX, on the same connection.
    std::unique_ptr<FolderWatch> folders;
    // The answer to the sweep's check, while the sweep waits for it.
    std::optional<ImapConnection::Found> answer;
    std::optional<ImapConnection::Failure> failure;
    bool awaited = false;
    // Opened by Watch: a failure of that first check, short of a refused
    // sign-in, is only shown in the status line.
    bool quietOpen = false;
    // What the server pushed, not taken up yet.
    std::vector<ImapConnection::Found> pushed;
    std::optional<ImapConnection::Failure> refused;
    // The messages of this account that lit the LED, by UID, under `litValidity`.
    std::set<quint32> lit;
    quint32 litValidity = 0;
    // What the account signed in with, for a check of a connection that
    // is still signed in (the sweep then gets no secret anew).
    QString secret;
    // A token helper run anew after a reconnect's sign-in was refused, and
    // whether that fresh secret has been tried.
    std::unique_ptr<PasswordCommand> command;
    bool freshTried = false;
    // An account of Online Accounts: its object, and whether it signs in
    // with a token; and whether it is being asked for a fresh secret.
    QString onlinePath;
    bool onlineOAuth2 = false;
    bool onlineAsked = false;
    // The last answer of the sweep, until Judged.
    std::optional<ImapConnection::Found> judging;
};

ImapAccounts::ImapAccounts(CheckUi& ui, QObject* parent) : QObject(parent), ui_(ui)
{
    takeUpRetry_.setInterval(500);
    connect(&takeUpRetry_, &QTimer::timeout, this, &ImapAccounts::TakeUp);
    // After a suspend, or on a network that came back or changed, the
    // links under the connections may be gone without a word: they are
    // dialled again at once, not at their next probe or back-off.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        if (QNetworkInformation* info = QNetworkInformation::instance())
            connect(info, &QNetworkInformation::reachabilityChanged, this, &ImapAccounts::NetworkChanged);
    }
    connect(new ResumeWatch(this), &ResumeWatch::resumed, this, &ImapAccounts::RedialAll);
}

ImapAccounts::~ImapAccounts()
{
    CloseAll();
    accounts_.clear();
}

QString ImapAccounts::KeyOf(const AccountRecord& record)
{
    // An account of Online Accounts stays the same account when its server
    // or user name changes there.
    if (!record.Source.isEmpty()) return record.Source;
    return record.ServerName + u'\n' + record.UserName + u'\n' + record.Mechanism;
}

ImapAccounts::Account* ImapAccounts::Find(const QString& key) const
{
    const auto it = accounts_.find(key);
    return it == accounts_.end() ? nullptr : it->second.get();
}

ImapAccounts::Account& ImapAccounts::AccountOf(const AccountRecord& record)
{
    const QString key = KeyOf(record);
    if (Account* known = Find(key)) return *known;
    auto account = std::make_unique<Account>();
    account->record = record;
    account->mark = std::make_unique<ImapMark>(record.ServerName, record.UserName);
    account->mark->Load();
    account->connection = std::make_unique<ImapConnection>(
        ImapConnection::Account{record.ServerName, record.UserName, record.Mechanism});
    ImapConnection& connection = *account->connection;
    // Without IDLE, the server is asked as often as the timer checks.
    connection.SetPollInterval(pollInterval_.count() > 0
                                   ? pollInterval_
                                   : std::chrono::minutes(std::max<int>(Program().InterTime, 1)));
    if (replyDeadline_.count() > 0) connection.SetReplyDeadline(replyDeadline_);
    if (firstBackoff_.count() > 0) connection.SetBackoff(firstBackoff_, longestBackoff_);
    Account* raw = account.get();
    // Handlers only record: they may run inside a POP3 wait or a box.
    connect(&connection, &ImapConnection::checked, this,
            [this, raw, key](const ImapConnection::Found& found, bool pushed) {
                raw->quietOpen = false;
                if (pushed || !raw->awaited) Pushed(key, found);
                else raw->answer = found;
            });
    connect(&connection, &ImapConnection::failed, this,
            [this, raw, key](const ImapConnection::Failure& failure, bool pushed) {
                const bool quiet = std::exchange(raw->quietOpen, false) && !pushed && !failure.loginRefused;
                if (!pushed && raw->awaited) raw->failure = failure;
                else if (!quiet) PushFailed(key, failure);
            });
    connect(&connection, &ImapConnection::litStillUnseen, this,
            [this, key](const QVector<quint32>& uids) { StillUnseen(key, uids); });
    connect(&connection, &ImapConnection::statusChanged, this, [this, raw](const QString& text) {
        // A sweep's status belongs to the account it is checking.
        if (!sweeping_ || raw->awaited) ui_.SetStatusText(text);
    });
    connect(&connection, &ImapConnection::transcript, this,
            [this](const QString& line) { ui_.AppendTranscript(line + QStringLiteral("\r\n")); });
    WatchFolders(*raw, key);
    return *accounts_.emplace(key, std::move(account)).first->second;
}

// Mail in the other folders is found between sweeps, as pushed INBOX mail
// is, and taken up the same way.
void ImapAccounts::WatchFolders(Account& account, const QString& key)
{
    ImapConnection& connection = *account.connection;
    account.folders = std::make_unique<FolderWatch>(connection, *account.mark, account.record.Folders);
    FolderWatch* folders = account.folders.get();
    if (!folders->WatchesOthers()) return;
    connect(&connection, &ImapConnection::opened, folders, &FolderWatch::Start);
    connect(&connection, &ImapConnection::statusReported, folders, &FolderWatch::OnStatus);
    // Without NOTIFY, every word from INBOX's IDLE asks the folders too.
    connect(&connection, &ImapConnection::checked, folders, [folders](const ImapConnection::Found&, bool pushed) {
        if (pushed) folders->Poll(false);
    });
    connect(folders, &FolderWatch::litRead, this, &ImapAccounts::SwitchOffIfAllRead);
    connect(folders, &FolderWatch::found, this,
            [this, key](const QByteArray& wire, const QString& shown, const FolderCheckJob::Result& r) {
                ImapConnection::Found found;
                found.validity = r.validity;
                found.highestUid = r.highestUid;
                found.uids = r.uids;
                found.headers = r.headers;
                found.resynchronised = r.resynchronised;
                found.folder = wire;
                found.folderName = shown;
                Pushed(key, found);
            });
    connect(folders, &FolderWatch::statusChanged, this, [this](const QString& text) {
        if (!sweeping_) ui_.SetStatusText(text);
        ui_.AppendTranscript(text + QStringLiteral("\r\n"));
    });
}

void ImapAccounts::SweepStarted(const QVector<AccountRecord>& accounts)
{
    sweeping_ = true;
    // An account taken out goes, and so does one whose password or
    // password command changed: its connection would go on with the old
    // secret, and sign in with it again after a drop.
    std::map<QString, AccountRecord> now;
    for (const AccountRecord& account : accounts) now.emplace(KeyOf(account), account);
    std::erase_if(accounts_, [&](const auto& entry) {
        const auto it = now.find(entry.first);
        return it == now.end() || it->second != entry.second->record;
    });
}

void ImapAccounts::SweepEnded()
{
    sweeping_ = false;
    TakeUpLater();
}

void ImapAccounts::UsesOnlineAccount(const AccountRecord& record, const QString& path, bool oauth2)
{
    if (Account* account = Find(KeyOf(record))) {
        account->onlinePath = path;
        account->onlineOAuth2 = oauth2;
        return;
    }
    Account& account = AccountOf(record);
    account.onlinePath = path;
    account.onlineOAuth2 = oauth2;
}

bool ImapAccounts::SignedIn(const AccountRecord& record) const
{
    const Account* account = Find(KeyOf(record));
    return account && account->connection->state() == ImapConnection::State::Idling;
}

bool ImapAccounts::Watching(const AccountRecord& record) const
{
    const Account* account = Find(KeyOf(record));
    return account && account->connection->state() != ImapConnection::State::Closed;
}

void ImapAccounts::Watch(const AccountRecord& record, const QString& secret)
{
    Account& account = AccountOf(record);
    if (account.connection->state() != ImapConnection::State::Closed) return;
    account.secret = secret;
    account.quietOpen = true;
    account.connection->Check(account.secret, account.mark->Validity(), account.mark->HighestUid());
}

ImapAccounts::SweepCheck ImapAccounts::CheckInSweep(const AccountRecord& record, const QString& secret)
{
    Account& account = AccountOf(record);
    account.answer.reset();
    account.failure.reset();
    account.judging.reset();
    account.freshTried = false;
    account.command.reset();
    account.awaited = true;
    if (!secret.isEmpty() || account.connection->state() != ImapConnection::State::Idling) account.secret = secret;
    account.connection->Check(account.secret, account.mark->Validity(), account.mark->HighestUid());
    account.folders->Poll(true);
    const WaitEnd end = WaitForSignIn([&] { return account.answer || account.failure; },
                                      QDeadlineTimer(kLongestSweepWait));
    account.awaited = false;
    SweepCheck result;
    if (end == WaitEnd::Exiting) return result;
    if (end == WaitEnd::TimedOut) {
        account.connection->Close();
        account.failure =
            ImapConnection::Failure{{}, QStringLiteral("the server did not finish the check"), false, true};
    }
    if (account.failure) {
        FailurePath(record.ServerName, *account.failure);
        return result;
    }
    ImapConnection::Found& found = *account.answer;
    ui_.SetStatusText(QStringLiteral("Check OK"));
    result.ok = true;
    result.headers = found.headers;
    result.uids = found.uids;
    account.judging = std::move(found);
    account.answer.reset();
    return result;
}

void ImapAccounts::Judged(const AccountRecord& record, const QVector<qsizetype>& litSlots)
{
    Account* account = Find(KeyOf(record));
    if (!account || !account->judging) return;
    Settle(*account, *account->judging, litSlots);
    account->judging.reset();
}

// What was found has been judged: the mark moves on (written by SaveMarks),
// and the messages of these slots are watched, as they lit the LED.
void ImapAccounts::Settle(Account& account, const ImapConnection::Found& found, const QVector<qsizetype>& litSlots)
{
    if (!found.folder.isEmpty()) {
        account.mark->Advance(found.folder, found.validity, found.highestUid);
    } else {
        if (found.resynchronised) account.lit.clear();
        account.mark->Advance(found.validity, found.highestUid);
    }
    QVector<quint32> lit;
    for (const qsizetype slot : litSlots)
        if (slot >= 0 && slot < found.uids.size()) lit << found.uids[slot];
    if (lit.isEmpty()) return;
    if (!found.folder.isEmpty()) {
        // Past what a folder's watch holds, the LED stays on until the user
        // switches it off, as for mail that cannot be watched.
        if (!account.folders->WatchLit(found.folder, found.validity, lit)) otherLit_ = true;
        return;
    }
    if (account.litValidity != found.validity) account.lit.clear();
    account.litValidity = found.validity;
    WatchLit(account, lit);
}

// A mark that could not be written costs only a few headers fetched again
// at the next check: told in the transcript, as a UIDL cache's is, never
// in a box at every check. One not written stays due for the next call.
void ImapAccounts::SaveMarks()
{
    for (auto& [key, account] : accounts_) {
        QString why;
        if (!account->mark->Save(&why))
            ui_.AppendTranscript(
                QStringLiteral("The IMAP mark %1 was not saved: %2\r\n").arg(account->mark->FilePath(), why));
    }
}

void ImapAccounts::WatchLit(Account& account, const QVector<quint32>& uids)
{
    account.lit.insert(uids.begin(), uids.end());
    account.connection->WatchLit(QVector<quint32>(account.lit.begin(), account.lit.end()));
}

void ImapAccounts::ForgetLit()
{
    otherLit_ = false;
    for (auto& [key, account] : accounts_) {
        account->folders->ForgetLit();
        if (account->lit.empty()) continue;
        account->lit.clear();
        account->connection->WatchLit({});
    }
}

// The accounts themselves stay: a sweep may be waiting for one of them,
// and ends its wait with this failure.
void ImapAccounts::CloseAll()
{
    for (auto& [key, account] : accounts_) {
        account->connection->Close();
        account->pushed.clear();
        account->refused.reset();
        account->command.reset();
        if (account->awaited && !account->answer && !account->failure)
            account->failure = ImapConnection::Failure{{}, QStringLiteral("the check was stopped"), false, false};
    }
    takeUpRetry_.stop();
}

void ImapAccounts::SetPollInterval(std::chrono::milliseconds interval)
{
    pollInterval_ = interval;
    for (auto& [key, account] : accounts_) account->connection->SetPollInterval(interval);
}

void ImapAccounts::SetBackoff(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    firstBackoff_ = first;
    longestBackoff_ = longest;
}

void ImapAccounts::NetworkChanged()
{
    const QNetworkInformation* info = QNetworkInformation::instance();
    if (!info || info->reachability() != QNetworkInformation::Reachability::Online) return;
    RedialAll();
}

void ImapAccounts::RedialAll()
{
    for (auto& [key, account] : accounts_) account->connection->Redial();
}

// ---------------------------------------------------------------- push

void ImapAccounts::Pushed(const QString& key, const ImapConnection::Found& found)
{
    Account* account = Find(key);
    if (!account) return;
    account->freshTried = false;
    // Nothing new still moves the mark (a resynchronised mailbox, or
    // messages that arrived already read).
    account->pushed.push_back(found);
    TakeUpLater();
}

void ImapAccounts::PushFailed(const QString& key, const ImapConnection::Failure& failure)
{
    Account* account = Find(key);
    if (!account) return;
    // A token helper's token may simply have expired while the connection
    // idled: it is asked for a fresh one, and that is tried once before
    // anyone is bothered.
    if (failure.loginRefused && !account->record.PasswordCommand.isEmpty() && !account->freshTried &&
        !account->command) {
        account->freshTried = true;
        account->command = std::make_unique<PasswordCommand>(
            account->record.PasswordCommand, [this, key, failure](CommandSecret fresh) {
                Account* account = Find(key);
                if (!account) return;
                // Not destroyed inside its own callback.
                account->command.release()->deleteLater();
                SignInAfresh(*account, failure, fresh.exiting ? QStringLiteral("closing") : fresh.problem, fresh.secret);
            });
        return;
    }
    // Online Accounts refreshes a token that expired meanwhile: asked
    // once, as a token helper is.
    if (failure.loginRefused && !account->onlinePath.isEmpty() && !account->freshTried && !account->onlineAsked) {
        account->freshTried = true;
        account->onlineAsked = true;
        OnlineAccountSignIn::FetchLater(
            this, account->onlinePath, account->onlineOAuth2,
            [this, key, failure](OnlineAccountSignIn::Secret fresh) {
                Account* account = Find(key);
                if (!account) return;
                account->onlineAsked = false;
                SignInAfresh(*account, failure, fresh.problem, fresh.secret);
            });
        return;
    }
    // A sign-in refused on a reconnect (a changed password, a revoked
    // token) wants the user: it takes the usual failure path once, from
    // the event loop like any pushed finding, and the account waits for
    // the next timed check.
    account->refused = failure;
    TakeUpLater();
}

// A fresh secret after a refused reconnect: tried at once; without one,
// the refusal takes the failure path.
void ImapAccounts::SignInAfresh(Account& account, const ImapConnection::Failure& failure, const QString& problem,
                                QString& secret)
{
    if (!problem.isEmpty()) {
        account.refused = failure;
        TakeUpLater();
        return;
    }
    account.secret = secret;
    secret.fill(QChar(u'\0'));
    account.connection->Check(account.secret, account.mark->Validity(), account.mark->HighestUid());
}

void ImapAccounts::TakeUpLater()
{
    if (sweeping_) return;
    QTimer::singleShot(0, this, &ImapAccounts::TakeUp);
}

// What the servers pushed, judged as a sweep judges a mailbox. Runs only
// from the event loop itself, never inside a sweep or a box: the log has
// one writer at a time, and its boxes (a full disk, a date that cannot be
// read) may open.
void ImapAccounts::TakeUp()
{
    if (sweeping_) return;
    const bool waiting = std::any_of(accounts_.begin(), accounts_.end(), [](const auto& entry) {
        return !entry.second->pushed.empty() || entry.second->refused;
    });
    if (!waiting) {
        takeUpRetry_.stop();
        return;
    }
    if (IsOn(Program().Exiting)) return;
    if (!ui_.CanOpenBoxes()) {
        takeUpRetry_.start();
        return;
    }
    takeUpRetry_.stop();

    // Taken out first: a box opened below runs a loop in which a sweep
    // may start and the accounts change, so each is looked up again after
    // anything that may open one.
    struct Work {
        QString key;
        AccountRecord record;
        std::vector<ImapConnection::Found> pushed;
        std::optional<ImapConnection::Failure> refused;
    };
    std::vector<Work> work;
    for (auto& [key, account] : accounts_) {
        if (account->pushed.empty() && !account->refused) continue;
        work.push_back({key, account->record, std::move(account->pushed), std::exchange(account->refused, {})});
        account->pushed.clear();
    }

    const SweepSettings settings = ReadSweepSettings();
    const FilterSwitches filters = FilterSwitches::Now();
    QVector<NewMailItem> litBy;
    std::set<QString> litKeys;
    std::set<QString> current;
    for (const AccountRecord& record : settings.Accounts) current.insert(KeyOf(record));
    for (Work& w : work) {
        // Taken out of the settings since the last sweep: it says nothing
        // more, and goes at the next sweep.
        if (!current.contains(w.key)) {
            if (Account* gone = Find(w.key)) gone->connection->Close();
            continue;
        }
        if (w.refused) FailurePath(w.record.ServerName, *w.refused);
        for (ImapConnection::Found& found : w.pushed) {
            QVector<QString> headers = found.headers;
            headers.append(QString());  // the slot a POP3 session keeps for QUIT
            const auto count = std::int32_t(found.headers.size());
            SeenMessageLog::StartSweep();
            const MailboxVerdict verdict =
                JudgeMailbox(count, count, headers, settings, filters, ui_, QDate::currentDate());
            if (verdict.exiting) return;
            Account* account = Find(w.key);
            if (!account) break;  // it left the settings while a box was up
            Settle(*account, found, verdict.litSlots);
            for (const qsizetype slot : verdict.litSlots) {
                NewMailItem item = MailItem(headers[slot], w.record.ServerName);
                item.Folder = found.folderName;
                if (!item.Folder.isEmpty())
                    ui_.AppendTranscript(QStringLiteral("New mail: ") + DecodeEncodedWords(item.From) +
                                         QStringLiteral(" \u2014 ") + DecodeEncodedWords(item.Subject) +
                                         QStringLiteral(" (") + item.Folder + QStringLiteral(")\r\n"));
                litBy << item;
            }
            if (!verdict.litSlots.empty()) litKeys.insert(w.key);
        }
    }
    if (litBy.isEmpty() || IsOn(Program().Exiting)) return SaveMarks();
    // The colour of the first account in the sweep's order whose mail lit it.
    const auto first = std::find_if(settings.Accounts.begin(), settings.Accounts.end(),
                                    [&](const AccountRecord& record) { return litKeys.contains(KeyOf(record)); });
    if (first != settings.Accounts.end()) ui_.SetLEDColour(first->Colour);
    ui_.SetLED(kOn, settings.LightDelay, settings.DarkDelay);
    SaveMarks();
    if (IsOn(Program().NoDevice)) return;
    ui_.ReportNewMail(litBy);
    ui_.ShowAlert();
}

// ---------------------------------------------------------------- read elsewhere

void ImapAccounts::StillUnseen(const QString& key, const QVector<quint32>& uids)
{
    Account* account = Find(key);
    if (!account || account->lit.empty()) return;
    std::set<quint32> still;
    for (const quint32 uid : uids)
        if (account->lit.contains(uid)) still.insert(uid);
    account->lit = std::move(still);
    SwitchOffIfAllRead();
}

// The LED goes out once every message that lit it, in any account and
// folder, has been read or removed.
void ImapAccounts::SwitchOffIfAllRead()
{
    const bool anyLit = std::any_of(accounts_.begin(), accounts_.end(), [](const auto& entry) {
        return !entry.second->lit.empty() || entry.second->folders->HasLit();
    });
    if (anyLit || otherLit_) return;
    if (!IsOn(ReadDesktopSettings().SwitchOffReadElsewhere)) return;
    ForgetLit();
    ui_.MailReadElsewhere();
}

// ---------------------------------------------------------------- failure

// As a POP3 account's failure: the same texts, the same prompt, once the
// connection is closed.
void ImapAccounts::FailurePath(const QString& serverName, const ImapConnection::Failure& failure)
{
    if (IsOn(Program().Exiting)) return;
    if (!failure.serverText.isEmpty())
        ui_.ShowWarning(QStringLiteral("Server Response: ") + failure.serverText);
    if (failure.broken && failure.serverText.isEmpty())
        ui_.ShowWarning(QStringLiteral("Connecting ") + serverName +
                        QStringLiteral(" error\r\nPlese check communication device."));
    QString status = QStringLiteral("Connect ") + serverName + QStringLiteral(" fail");
    if (!failure.reason.isEmpty()) {
        QString reason = failure.reason;
        reason[0] = reason[0].toUpper();
        ui_.AppendTranscript(reason + QStringLiteral(".\r\n"));
        status += QStringLiteral(": ") + failure.reason;
    }
    ui_.SetStatusText(status);
    if (IsOn(Program().EnConnect)) ui_.ShowConnectionPrompt();
}

}  // namespace sorbel
