/*
 * Reads the mail accounts of GNOME Online Accounts over D-Bus and obtains their passwords or
 * tokens. AccountsFrom turns a GetManagedObjects reply into plain records for two users:
 * OnlineAccounts keeps a list that bus signals refresh, while OnlineAccountSignIn::Look asks
 * afresh each time. Look comes before Fetch, which needs the object path and the `oauth2` flag
 * that Look fills in. Both wait through Await and report a closing program apart from a failure;
 * FetchLater returns at once and answers through its callback.
 */
#include "check/signin/OnlineAccounts.h"

#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>

#include "check/ServerAddress.h"
#include "check/signin/MechanismChoice.h"
#include "check/signin/SignInWait.h"
#include "settings/SettingsFile.h"

namespace sorbel {

namespace {

const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kFix = QStringLiteral("sign in again in Settings › Online Accounts");
// What of GOA's error text reaches the status line.
constexpr qsizetype kMaxErrorText = 200;

// A missing key and a value of another type both give an empty string; nothing is converted, so a
// number never turns up as text.
QString Text(const QVariantMap& map, const QString& key)
{
    const QVariant v = map.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

bool Truth(const QVariantMap& map, const QString& key)
{
    const QVariant v = map.value(key);
    return v.typeId() == QMetaType::Bool && v.toBool();
}

QString ErrorText(const QDBusError& error)
{
    // Where an error carries no message, its name stands in. The text is cut first, then line
    // breaks and other unprintable characters become spaces one for one, so the result is a single
    // line of at most 200 characters.
    QString text = error.message().isEmpty() ? error.name() : error.message();
    text.truncate(kMaxErrorText);
    for (QChar& c : text)
        if (!c.isPrint()) c = u' ';
    return text;
}

QDBusMessage Call(const QString& path, const QString& interface, const QString& method)
{
    return QDBusMessage::createMethodCall(goa::kService, path, interface, method);
}

QDBusPendingCall ManagedObjectsCall(QDBusConnection& bus, int timeLimitMs)
{
    // Qt D-Bus can unpack the nested maps of the reply only once their types are registered.
    goa::RegisterTypes();
    return bus.asyncCall(Call(goa::kRoot, kObjectManager, QStringLiteral("GetManagedObjects")), timeLimitMs);
}

// Waits for a call's answer; false when the time ran out or the program closes.
WaitEnd Await(QDBusPendingCall& call, QDeadlineTimer deadline)
{
    return WaitForSignIn([&] { return call.isFinished(); }, deadline);
}

QDBusPendingCall SecretCall(QDBusConnection& bus, const QString& path, bool oauth2, int timeLimitMs)
{
    QDBusMessage m = oauth2 ? Call(path, goa::kOAuth2Based, QStringLiteral("GetAccessToken"))
                            : Call(path, goa::kPasswordBased, QStringLiteral("GetPassword"));
    if (!oauth2) m << goa::kImapPasswordId;
    return bus.asyncCall(m, timeLimitMs);
}

// Expects a finished call. Either `secret` or `problem` is filled, never both: an error reply, a
// reply without arguments, a first argument that is not a string and an empty string all end as a
// problem.
OnlineAccountSignIn::Secret SecretFrom(const QDBusPendingCall& call)
{
    OnlineAccountSignIn::Secret s;
    const QDBusMessage reply = call.reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        s.problem = QStringLiteral("Online Accounts gave no password or token (%1); ").arg(ErrorText(call.error())) + kFix;
        return s;
    }
    const QVariantList args = reply.arguments();
    if (!args.isEmpty() && args.first().typeId() == QMetaType::QString) s.secret = args.first().toString();
    if (s.secret.isEmpty()) s.problem = QStringLiteral("Online Accounts gave an empty password or token; ") + kFix;
    return s;
}

}  // namespace

void goa::RegisterTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<goa::Interfaces>();
        qDBusRegisterMetaType<goa::ManagedObjects>();
        return true;
    }();
    (void)registered;
}

bool OnlineAccount::Offered() const
{
    // A text the settings file cannot hold (a comma in a host) is no use.
    return !id.isEmpty() && hasMail && imapSupported && !mailDisabled && (passwordBased || oauth2Based) &&
           !imapHost.isEmpty() && IsStorableField(imapHost) && IsStorableField(imapUserName) &&
           IsStorableField(Source());
}

QString OnlineAccount::Presentation() const
{
    const QString who = presentationIdentity.isEmpty() ? emailAddress : presentationIdentity;
    return providerName.isEmpty() ? who : providerName + QStringLiteral(" — ") + who;
}

QString OnlineAccount::ServerText() const
{
    // With both flags set the SSL one wins, so the host gets kImapTlsScheme in front; with neither
    // it gets kImapScheme.
    const QString scheme = imapUseSsl ? kImapTlsScheme : imapUseTls ? kImapStartTlsScheme : kImapScheme;
    return scheme + imapHost;
}

// An account with both sign-in interfaces counts as a token account, in step with the `oauth2`
// flag that Look sets.
QString OnlineAccount::Mechanism() const { return oauth2Based ? mechanism::kOAuthBearer : QString(); }

AccountRecord OnlineAccount::Record() const
{
    AccountRecord r{ServerText(), imapUserName, {}};
    r.Mechanism = Mechanism();
    r.Source = Source();
    return r;
}

QVector<OnlineAccount> AccountsFrom(const goa::ManagedObjects& objects)
{
    QVector<OnlineAccount> accounts;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const goa::Interfaces& ifs = it.value();
        if (!ifs.contains(goa::kAccount)) continue;
        const QVariantMap& account = ifs[goa::kAccount];
        OnlineAccount a;
        a.path = it.key().path();
        a.id = Text(account, QStringLiteral("Id"));
        a.providerName = Text(account, QStringLiteral("ProviderName"));
        a.presentationIdentity = Text(account, QStringLiteral("PresentationIdentity"));
        a.attentionNeeded = Truth(account, QStringLiteral("AttentionNeeded"));
        a.mailDisabled = Truth(account, QStringLiteral("MailDisabled"));
        a.hasMail = ifs.contains(goa::kMail);
        // Without the Mail interface these fields keep their empty defaults, and Offered() then
        // turns the account down.
        if (a.hasMail) {
            const QVariantMap& mail = ifs[goa::kMail];
            a.imapSupported = Truth(mail, QStringLiteral("ImapSupported"));
            a.imapHost = Text(mail, QStringLiteral("ImapHost"));
            a.imapUserName = Text(mail, QStringLiteral("ImapUserName"));
            a.imapUseSsl = Truth(mail, QStringLiteral("ImapUseSsl"));
            a.imapUseTls = Truth(mail, QStringLiteral("ImapUseTls"));
            a.emailAddress = Text(mail, QStringLiteral("EmailAddress"));
        }
        a.passwordBased = ifs.contains(goa::kPasswordBased);
        a.oauth2Based = ifs.contains(goa::kOAuth2Based);
        accounts << a;
    }
    return accounts;
}

QString OnlineAccountIdOf(const QString& source)
{
    // "goa:account_1" gives "account_1". A bare "goa:" gives an empty id just as a foreign source
    // does, so callers need only one test.
    return source.startsWith(goa::kSourcePrefix) ? source.mid(goa::kSourcePrefix.size()) : QString();
}

const QString& OnlineAccountsSilent()
{
    static const QString text = QStringLiteral("Online Accounts is not running or did not answer; log in to the "
                                               "desktop and check the account in Settings › Online Accounts");
    return text;
}

// ---------------------------------------------------------------- the list

OnlineAccounts::OnlineAccounts(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(bus)
{
    goa::RegisterTypes();
    watcher_ = std::make_unique<QDBusServiceWatcher>(goa::kService, bus_,
                                                     QDBusServiceWatcher::WatchForOwnerChange);
    // Covers the service starting, stopping and being replaced. An empty new owner means it is
    // gone, so the list is emptied rather than left stale.
    connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (!newOwner.isEmpty()) return Refresh();
                known_ = false;
                accounts_.clear();
                emit changed();
            });
    // Any change is read back whole: GOA holds a handful of accounts.
    bus_.connect(goa::kService, goa::kRoot, kObjectManager, QStringLiteral("InterfacesAdded"), this,
                 SLOT(Refresh()));
    bus_.connect(goa::kService, goa::kRoot, kObjectManager, QStringLiteral("InterfacesRemoved"), this,
                 SLOT(Refresh()));
    // The empty path matches every object of the service, as each account's properties change on
    // its own path.
    bus_.connect(goa::kService, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("PropertiesChanged"), this, SLOT(Refresh()));
}

OnlineAccounts::~OnlineAccounts() = default;

// The pointer leads into accounts_ and holds only until that list is next replaced: by an answer
// to Refresh(), by the service going away, or by a Load() that finds no service. Do not keep it
// across a return to the event loop.
const OnlineAccount* OnlineAccounts::Find(const QString& id) const
{
    for (const OnlineAccount& a : accounts_)
        if (a.id == id) return &a;
    return nullptr;
}

void OnlineAccounts::Refresh()
{
    ++asked_;
    auto* watcher = new QDBusPendingCallWatcher(ManagedObjectsCall(bus_, OnlineAccountSignIn::kTimeLimitMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // Failed and timed-out calls count too; Load() would otherwise wait for an answer that
        // cannot come.
        ++answered_;
        const QDBusPendingReply<goa::ManagedObjects> reply = *w;
        // An error reply empties the list, so accounts from an earlier answer never stand beside a
        // false known_.
        known_ = reply.isValid();
        accounts_ = known_ ? AccountsFrom(reply.value()) : QVector<OnlineAccount>{};
        emit changed();
    });
}

bool OnlineAccounts::Load(int timeLimitMs)
{
    // Not even asked where nothing owns the name: no wait for a desktop
    // without GOA.
    if (!bus_.isConnected() || !bus_.interface() || !bus_.interface()->isServiceRegistered(goa::kService)) {
        known_ = false;
        accounts_.clear();
        return false;
    }
    // Earlier refreshes may still be under way. With asked_ at 3 and answered_ at 1, `wanted` is
    // 4, so the two answers still due do not end the wait.
    const int wanted = asked_ + 1;
    Refresh();
    WaitForSignIn([&] { return answered_ >= wanted; }, QDeadlineTimer(timeLimitMs));
    return known_;
}

// ---------------------------------------------------------------- sign-in

OnlineSignIn OnlineAccountSignIn::Look(const AccountRecord& account, int timeLimitMs, QDBusConnection bus)
{
    OnlineSignIn result;
    result.record = account;
    // One deadline spans both waits: if the account list takes 10 of 30 seconds, EnsureCredentials
    // has 20 left.
    const QDeadlineTimer deadline(timeLimitMs);
    QDBusPendingCall call = ManagedObjectsCall(bus, timeLimitMs);
    const WaitEnd end = Await(call, deadline);
    if (end == WaitEnd::Exiting) {
        result.exiting = true;
        return result;
    }
    const QDBusPendingReply<goa::ManagedObjects> reply = call;
    if (end == WaitEnd::TimedOut || !reply.isValid()) {
        result.problem = OnlineAccountsSilent();
        return result;
    }
    const QString id = OnlineAccountIdOf(account.Source);
    const QVector<OnlineAccount> accounts = AccountsFrom(reply.value());
    const auto it = std::find_if(accounts.begin(), accounts.end(), [&](const OnlineAccount& a) { return a.id == id; });
    // The empty id is tested apart from the search, because an account whose Id is missing or of a
    // wrong type reads as an empty id and would match it.
    if (id.isEmpty() || it == accounts.end()) {
        result.problem = QStringLiteral("the account was removed from Online Accounts; add it again in Settings › "
                                        "Online Accounts, or choose another one in Options");
        return result;
    }
    const OnlineAccount& found = *it;
    if (!found.Offered()) {
        result.problem = QStringLiteral("mail (IMAP) is switched off for this account in Online Accounts; switch "
                                        "it on in Settings › Online Accounts");
        return result;
    }
    // Comes after Offered(), so no credentials are checked for an account that cannot be used for
    // mail. When the call succeeds the sign-in goes on, although `found` still says attention is
    // needed.
    if (found.attentionNeeded) {
        QDBusPendingCall ensure = bus.asyncCall(Call(found.path, goa::kAccount, QStringLiteral("EnsureCredentials")),
                                                timeLimitMs);
        const WaitEnd ensured = Await(ensure, deadline);
        if (ensured == WaitEnd::Exiting) {
            result.exiting = true;
            return result;
        }
        if (ensured == WaitEnd::TimedOut || ensure.isError()) {
            result.problem = QStringLiteral("Online Accounts needs you to sign in to this account again; ") + kFix;
            return result;
        }
    }
    // Only the server, user name and mechanism are taken from GOA; the record's other fields, such
    // as Source, stay as the caller gave them.
    const AccountRecord now = found.Record();
    result.record.ServerName = now.ServerName;
    result.record.UserName = now.UserName;
    result.record.Mechanism = now.Mechanism;
    result.path = found.path;
    result.oauth2 = found.oauth2Based;
    return result;
}

OnlineAccountSignIn::Secret OnlineAccountSignIn::Fetch(const OnlineSignIn& account, int timeLimitMs,
                                                       QDBusConnection bus)
{
    QDBusPendingCall call = SecretCall(bus, account.path, account.oauth2, timeLimitMs);
    const WaitEnd end = Await(call, QDeadlineTimer(timeLimitMs));
    Secret s;
    if (end == WaitEnd::Exiting) s.exiting = true;
    else if (end == WaitEnd::TimedOut) s.problem = OnlineAccountsSilent();
    else s = SecretFrom(call);
    return s;
}

void OnlineAccountSignIn::FetchLater(QObject* context, const QString& path, bool oauth2,
                                     std::function<void(Secret)> done, QDBusConnection bus)
{
    // Parented to `context`, whose destruction deletes the watcher and with it the connection, so
    // `done` is then not called. The time limit here is the bus call's own: running out arrives as
    // an error reply and becomes a `problem`. `exiting` is never set on this path.
    auto* watcher = new QDBusPendingCallWatcher(SecretCall(bus, path, oauth2, kTimeLimitMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         Secret s = SecretFrom(*w);
                         done(s);
                         // Wiped once the callback has returned. A copy that `done` kept is not
                         // touched, because writing to a shared QString detaches it first.
                         s.secret.fill(QChar(u'\0'));
                     });
}

}  // namespace sorbel
