#include "check/MailChecker.h"

#include <exception>
#include <map>
#include <set>
#include <vector>

#include "check/ArrivingLogCheck.h"
#include "check/CheckUi.h"
#include "check/pop3/LoginDelay.h"
#include "check/MessageFilter.h"
#include "check/NewMailItems.h"
#include "check/pop3/Pop3Session.h"
#include "check/SeenMessageLog.h"
#include "check/pop3/UidlCache.h"
#include "check/imap/ImapAccounts.h"
#include "check/signin/OnlineAccounts.h"
#include "check/signin/SecretSource.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsFile.h"

namespace sorbel {

namespace {

// What Online Accounts said of the sweep's account `i`; nullptr for an
// account of the settings file's own.
const OnlineSignIn* OnlineLookOf(const std::map<qsizetype, OnlineSignIn>& online, qsizetype i)
{
    const auto it = online.find(i);
    return it == online.end() ? nullptr : &it->second;
}

}  // namespace

struct MailChecker::Impl {
    explicit Impl(CheckUi& ui) : ui(ui), session(ui), imap(ui) {}
    CheckUi& ui;
    Pop3Session session;
    ImapAccounts imap;
    LoginDelays loginDelays;  // for the whole run
    // The UIDL cache of each account (by its file), read at the account's
    // first check and kept for the run: a big mailbox's cache is megabytes
    // that every check would otherwise read and decode again. Only this
    // program writes the files, so what is held is what they hold.
    std::map<QString, UidlCache> caches;

    UidlCache& CacheOf(const AccountRecord& account);
    void ForgetCachesBut(const QVector<AccountRecord>& accounts);
};

UidlCache& MailChecker::Impl::CacheOf(const AccountRecord& account)
{
    UidlCache cache(account.ServerName, account.UserName);
    auto it = caches.find(cache.FilePath());
    if (it == caches.end()) {
        cache.Load();
        it = caches.emplace(cache.FilePath(), std::move(cache)).first;
    }
    return it->second;
}

void MailChecker::Impl::ForgetCachesBut(const QVector<AccountRecord>& accounts)
{
    std::set<QString> kept;
    for (const AccountRecord& account : accounts)
        kept.insert(UidlCache(account.ServerName, account.UserName).FilePath());
    std::erase_if(caches, [&](const auto& entry) { return !kept.contains(entry.first); });
}

MailChecker::MailChecker(CheckUi& ui) : d(std::make_unique<Impl>(ui)) {}

MailChecker::~MailChecker() = default;

std::int32_t MailChecker::Connect_Action(const QString& serverName, const QString& userName,
                                         const QString& passWord)
{
    d->session.UseMechanism({});  // automatic, whatever the last sweep's account wanted
    return d->session.Connect_Action(serverName, userName, passWord);
}

std::int32_t MailChecker::MessageCount() const { return d->session.MessageCount; }

const QVector<QString>& MailChecker::MessageHeaders() const { return d->session.MessageHeaders; }

ImapAccounts& MailChecker::Imap() { return d->imap; }

bool MailChecker::WatchUnreached(const AccountRecord& account, const OnlineSignIn* fromDesktop)
{
    if (ProtocolOf(account.ServerName) != Protocol::Imap || d->imap.Watching(account)) return true;
    // One that Online Accounts will not let us use is not watched either.
    if (fromDesktop && !fromDesktop->problem.isEmpty()) return true;
    if (!fromDesktop && !account.PassWordProblem.isEmpty() && account.PasswordCommand.isEmpty()) return true;
    if (fromDesktop) d->imap.UsesOnlineAccount(account, fromDesktop->path, fromDesktop->oauth2);
    AccountSecret secret = fromDesktop ? SecretSource::For(*fromDesktop) : SecretSource::For(account);
    if (secret.exiting) return false;
    // The sweep did not reach it: a secret it cannot have waits for a
    // sweep that does, and says so then.
    if (secret.problem.isEmpty()) d->imap.Watch(account, secret.secret);
    secret.secret.fill(QChar(u'\0'));
    return true;
}

void MailChecker::ConnectEveryAccount()
{
    CheckUi& ui = d->ui;
    Pop3Session& session = d->session;
    ui.ClearTranscript();
    ui.ClearHostTrace();
    session.MessageCount = 0;
    bool newMail = false;
    // The header blocks that lit the LED, and their account: made into
    // items for the report once the LED is on.
    QVector<QString> litHeaders;
    QString litAccount;

    const SweepSettings settings = ReadSweepSettings();
    // Whatever way the sweep ends, what the IMAP servers pushed meanwhile
    // is taken up after it.
    struct SweepEnd {
        ImapAccounts& imap;
        ~SweepEnd() { imap.SweepEnded(); }
    } sweepEnd{d->imap};
    // The UIDL caches are written once the LED shows what the sweep found
    // (or however the sweep ends): the user waits for the LED, not for the
    // disk.
    struct CacheWrites {
        CheckUi& ui;
        std::vector<UidlCache*> due;
        void Save()
        {
            // Only a complete session changes a cache; a failed write keeps
            // the old file, and the next check fetches what it lacks.
            for (UidlCache* cache : due) {
                QString why;
                if (!cache->Save(&why))
                    ui.AppendTranscript(QStringLiteral("The UIDL cache was not saved: %1\r\n").arg(why));
            }
            due.clear();
        }
        ~CacheWrites() { Save(); }
    } cacheWrites{ui, {}};
    SeenMessageLog::StartSweep();
    SecretSource::StartCheck();
    // Options saved while the sweep waits for a server apply from the next
    // sweep: the filters stay as the settings were read.
    const FilterSwitches filters = FilterSwitches::Now();
    bool usable = settings.Usable;
    if (usable) {
        // An account taken out of the settings takes its cache along.
        d->ForgetCachesBut(settings.Accounts);
        // Accounts of Online Accounts are checked with the server and user
        // name it gives now, so that a change there applies at once.
        QVector<AccountRecord> accounts = settings.Accounts;
        std::map<qsizetype, OnlineSignIn> online;
        for (qsizetype i = 0; i < accounts.size(); ++i) {
            if (accounts[i].Source.isEmpty()) continue;
            OnlineSignIn look = OnlineAccountSignIn::Look(accounts[i]);
            if (look.exiting) return;
            accounts[i] = look.record;
            online.emplace(i, std::move(look));
        }
        // One that Online Accounts will not let us use stops pushing too.
        QVector<AccountRecord> connectable;
        for (qsizetype i = 0; i < accounts.size(); ++i)
            if (const auto it = online.find(i); it == online.end() || it->second.problem.isEmpty())
                connectable << accounts[i];
        d->imap.SweepStarted(connectable);
        try {
            qsizetype reached = 0;
            for (qsizetype i = 0; i < accounts.size(); ++i) {
                reached = i + 1;
                const AccountRecord& account = accounts[i];
                const OnlineSignIn* fromDesktop = OnlineLookOf(online, i);
                if (fromDesktop && fromDesktop->problem.isEmpty() && ProtocolOf(account.ServerName) == Protocol::Imap)
                    d->imap.UsesOnlineAccount(account, fromDesktop->path, fromDesktop->oauth2);
                // A password that cannot be opened is never sent as an empty
                // one: the account is passed over, and the user told why.
                // (A password command needs no stored password.)
                if (!account.PassWordProblem.isEmpty() && account.PasswordCommand.isEmpty() && !fromDesktop) {
                    ui.ShowWarning(QStringLiteral("Account \"%1\" on \"%2\" was not checked.\r\n%3")
                                       .arg(account.UserName, account.ServerName,
                                            account.PassWordProblem));
                    continue;
                }
                ui.AppendHostTrace(QStringLiteral("->") + account.ServerName);
                // A server that wants time between logins is left alone until
                // then, rather than asked and made to refuse.
                const QString key = LoginDelays::AccountOf(account.ServerName, account.UserName);
                if (const int left = d->loginDelays.SecondsLeft(key); left > 0) {
                    ui.SetStatusText(QStringLiteral("Skip %1: the server allows the next login in %2 seconds")
                                         .arg(account.ServerName)
                                         .arg(left));
                    continue;
                }
                const bool isImap = ProtocolOf(account.ServerName) == Protocol::Imap;
                // The password command, Online Accounts or the keyring, at every sign-in (an
                // IMAP account still signed in needs neither).
                AccountSecret secret;
                // Online Accounts is asked even then: an account it no longer
                // lets us use is passed over.
                if (fromDesktop && !fromDesktop->problem.isEmpty()) secret = SecretSource::For(*fromDesktop);
                else if (!isImap || !d->imap.SignedIn(account))
                    secret = fromDesktop ? SecretSource::For(*fromDesktop) : SecretSource::For(account);
                if (secret.exiting) return;
                if (!secret.problem.isEmpty()) {
                    const QString skip = QStringLiteral("Skip %1: %2").arg(account.ServerName, secret.problem);
                    ui.SetStatusText(skip);
                    ui.AppendTranscript(skip + QStringLiteral("\r\n"));
                    if (secret.fromCommand)
                        ui.ShowWarning(QStringLiteral("Account \"%1\" on \"%2\" was not checked.\r\n%3")
                                           .arg(account.UserName, account.ServerName, secret.problem));
                    continue;
                }
                // What the account's check left: the header slots of its
                // messages, of which the first `logged` are judged.
                QVector<QString>* headers = &session.MessageHeaders;
                std::int32_t n = 0;
                std::int32_t logged = 0;
                // A POP3 session's slots meet the seen log as they fill.
                ArrivingLogCheck logCheck;
                ImapAccounts::SweepCheck imapCheck;
                if (isImap) {
                    imapCheck = d->imap.CheckInSweep(account, secret.secret);
                    secret.secret.fill(QChar(u'\0'));
                    if (IsOn(Program().Exiting)) return;
                    n = logged = std::int32_t(imapCheck.headers.size());
                    imapCheck.headers.append(QString());  // no QUIT reply, but the same shape
                    headers = &imapCheck.headers;
                } else {
                    UidlCache& cache = d->CacheOf(account);
                    session.UseCache(&cache);
                    session.UseMechanism(account.Mechanism);
                    logCheck.Start();
                    session.WatchFiledHeaders([&](std::int32_t filled, const QString& identifier) {
                        logCheck.MeetFiled(filled, session.MessageHeaders, identifier);
                    });
                    n = session.Connect_Action(account.ServerName, account.UserName, secret.secret);
                    secret.secret.fill(QChar(u'\0'));
                    session.WatchFiledHeaders({});
                    session.UseCache(nullptr);
                    if (!session.LoggedInAt().isForever())
                        d->loginDelays.NoteLogin(key, session.LoggedInAt(), session.LoginDelay());
                    else if (session.RefusedForLoginDelay())
                        d->loginDelays.NoteLogin(key, QDeadlineTimer::current(), session.LoginDelay());
                    cacheWrites.due.push_back(&cache);
                    // A session that failed after STAT has fetched only part of the
                    // mailbox and reports none of it; logging what it fetched would
                    // hide that mail from every later check.
                    logged = n == session.MessageCount ? n : 0;
                }
                const MailboxVerdict verdict =
                    isImap ? JudgeMailbox(n, logged, *headers, settings, filters, ui, QDate::currentDate())
                           : JudgeLoggedMailbox(n, logged > 0 ? logCheck.Finish(logged, *headers, ui) : 0, *headers,
                                                settings, filters, ui, QDate::currentDate());
                if (verdict.exiting) return;
                newMail = verdict.newMail;
                if (isImap && imapCheck.ok) d->imap.Judged(account, verdict.litSlots);
                else if (newMail) d->imap.LitByOtherMail();
                if (newMail) {
                    litHeaders.reserve(verdict.litSlots.size());
                    for (const qsizetype slot : verdict.litSlots) litHeaders << (*headers)[slot];
                    litAccount = account.ServerName;
                    ui.SetLEDColour(account.Colour);
                    break;
                }
            }
            // The sweep ends at the first account with new mail; the IMAP
            // accounts after it still get (or keep) their push connections.
            for (qsizetype i = reached; i < accounts.size(); ++i)
                if (!WatchUnreached(accounts[i], OnlineLookOf(online, i))) return;
        } catch (const std::exception&) {
            usable = false;
            newMail = false;
        }
    }
    if (!usable) {
        ui.ShowWarning(QStringLiteral("Connecting data is empty.\r\nPlease setup in options."));
        newMail = false;
    }
    SetLEDAfterCheck(ui, newMail, settings.LightDelay, settings.DarkDelay);
    cacheWrites.Save();
    d->imap.SaveMarks();
    if (IsOn(Program().NoDevice) || !newMail) return;
    QVector<NewMailItem> litBy;
    litBy.reserve(litHeaders.size());
    for (const QString& header : litHeaders) litBy << MailItem(header, litAccount);
    ui.ReportNewMail(litBy);
    ui.ShowAlert();
}

}  // namespace sorbel
