/*
 * Plays the GNOME Online Accounts service from a list of accounts in memory. The test edits the
 * list with Put, Change and Remove, which also send the matching D-Bus signals, while incoming
 * calls reach handleMessage, which answers from the same list. One mutex guards the list and the
 * request counters. Properties are not stored separately: InterfacesOf derives them from an
 * account when a signal or reply needs them. The objects are exported on construction, but clients
 * find the service by its name only after Register.
 */
#include "ScriptedOnlineAccounts.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include "check/signin/OnlineAccounts.h"

namespace sorbel::test {

namespace {

const QString kName = QStringLiteral("org.gnome.OnlineAccounts");
const QString kRoot = QStringLiteral("/org/gnome/OnlineAccounts");
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The set of interfaces is itself information: an account with mail disabled has no Mail interface
// at all, and it has either the OAuth2 or the password interface, not both. handleMessage follows
// the same split when it hands out secrets.
goa::Interfaces InterfacesOf(const ScriptedOnlineAccounts::Account& a)
{
    goa::Interfaces ifs;
    ifs[goa::kAccount] = QVariantMap{{"ProviderType", a.oauth2 ? "google" : "imap_smtp"},
                                     {"ProviderName", a.providerName},
                                     {"Id", a.id},
                                     {"IsLocked", false},
                                     {"IsTemporary", false},
                                     {"AttentionNeeded", a.attentionNeeded},
                                     {"Identity", a.identity},
                                     {"PresentationIdentity", a.identity},
                                     {"MailDisabled", a.mailDisabled},
                                     {"CalendarDisabled", false}};
    if (!a.mailDisabled) {
        ifs[goa::kMail] = QVariantMap{{"EmailAddress", a.identity},       {"Name", "Ann"},
                                      {"ImapSupported", true},            {"ImapHost", a.imapHost},
                                      {"ImapUserName", a.imapUserName},   {"ImapUseSsl", a.imapUseSsl},
                                      {"ImapUseTls", a.imapUseTls},       {"ImapAcceptSslErrors", false},
                                      {"SmtpSupported", false}};
    }
    if (a.oauth2) ifs[goa::kOAuth2Based] = QVariantMap{{"ClientId", "client"}, {"ClientSecret", ""}};
    else ifs[goa::kPasswordBased] = QVariantMap{};
    return ifs;
}

}  // namespace

ScriptedOnlineAccounts::ScriptedOnlineAccounts(QDBusConnection bus) : bus_(bus)
{
    // QtDBus must know the nested map types before a message can carry them.
    goa::RegisterTypes();
    // SubPath sends calls for the root and for every path below it to handleMessage, so accounts
    // can come and go without being registered one by one.
    bus_.registerVirtualObject(kRoot, this, QDBusConnection::SubPath);
}

ScriptedOnlineAccounts::~ScriptedOnlineAccounts()
{
    // The object tree goes before the name, so that no further call is routed to an object being
    // destroyed.
    bus_.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
    Vanish();
}

bool ScriptedOnlineAccounts::Register() { return bus_.registerService(kName); }

// Only the name goes; accounts and counters stay, so a later Register brings the service back as
// it was.
void ScriptedOnlineAccounts::Vanish() { bus_.unregisterService(kName); }

// Id "7" gives /org/gnome/OnlineAccounts/Accounts/7. An id may hold only letters, digits and
// underscores, as D-Bus allows nothing else in a path element.
QString ScriptedOnlineAccounts::PathOf(const QString& id) { return kRoot + QStringLiteral("/Accounts/") + id; }

// An account with a known id is replaced, another is appended; InterfacesAdded is sent in both
// cases.
void ScriptedOnlineAccounts::Put(const Account& account)
{
    goa::Interfaces ifs;
    {
        QMutexLocker lock(&mutex_);
        auto it = std::find_if(accounts_.begin(), accounts_.end(), [&](const Account& a) { return a.id == account.id; });
        if (it != accounts_.end()) *it = account;
        else accounts_ << account;
        ifs = InterfacesOf(account);
    }
    // Sent after the lock is released, so that a client reacting with a call does not find the
    // mutex held.
    QDBusMessage added = QDBusMessage::createSignal(kRoot, kObjectManager, QStringLiteral("InterfacesAdded"));
    added << QVariant::fromValue(QDBusObjectPath(PathOf(account.id))) << QVariant::fromValue(ifs);
    bus_.send(added);
}

// The signal goes out even when no account had this id.
void ScriptedOnlineAccounts::Remove(const QString& id)
{
    {
        QMutexLocker lock(&mutex_);
        accounts_.removeIf([&](const Account& a) { return a.id == id; });
    }
    QDBusMessage removed = QDBusMessage::createSignal(kRoot, kObjectManager, QStringLiteral("InterfacesRemoved"));
    removed << QVariant::fromValue(QDBusObjectPath(PathOf(id)))
            << QStringList{goa::kAccount, goa::kMail, goa::kOAuth2Based};
    bus_.send(removed);
}

// `change` runs with the mutex held, so it must not call back into methods that lock it, such as
// Put or secretRequests: the mutex is not recursive and the call would hang.
void ScriptedOnlineAccounts::Change(const QString& id, const std::function<void(Account&)>& change)
{
    QVariantMap changed;
    {
        QMutexLocker lock(&mutex_);
        for (Account& a : accounts_) {
            if (a.id != id) continue;
            change(a);
            // The whole Account interface is sent, not just what differs. Mail settings and the
            // secret are not part of it; a change to them shows only in later replies. For an
            // unknown id the map stays empty.
            changed = InterfacesOf(a)[goa::kAccount];
        }
    }
    QDBusMessage signal = QDBusMessage::createSignal(PathOf(id), kProperties, QStringLiteral("PropertiesChanged"));
    signal << goa::kAccount << changed << QStringList();
    bus_.send(signal);
}

int ScriptedOnlineAccounts::secretRequests() const
{
    QMutexLocker lock(&mutex_);
    return secretRequests_;
}

int ScriptedOnlineAccounts::ensureRequests() const
{
    QMutexLocker lock(&mutex_);
    return ensureRequests_;
}

// The caller must already hold the mutex, as handleMessage does; locking here again would
// deadlock.
QVariant ScriptedOnlineAccounts::ObjectsLocked() const
{
    goa::ManagedObjects objects;
    for (const Account& a : accounts_) objects[QDBusObjectPath(PathOf(a.id))] = InterfacesOf(a);
    return QVariant::fromValue(objects);
}

bool ScriptedOnlineAccounts::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    QMutexLocker lock(&mutex_);
    const QString member = message.member();
    QDBusMessage reply;
    if (message.path() == kRoot && message.interface() == kObjectManager && member == "GetManagedObjects") {
        reply = message.createReply(ObjectsLocked());
    } else {
        // For account calls only the path and the method name decide; the interface is not
        // compared.
        auto it = std::find_if(accounts_.begin(), accounts_.end(),
                               [&](const Account& a) { return PathOf(a.id) == message.path(); });
        if (it == accounts_.end()) {
            reply = message.createErrorReply(QDBusError::UnknownObject, QStringLiteral("No such account"));
        } else if (member == "EnsureCredentials") {
            // Counted before the outcome is known, so failed attempts are included.
            ++ensureRequests_;
            if (it->ensureFails) {
                reply = message.createErrorReply(QStringLiteral("org.gnome.OnlineAccounts.Error.NotAuthorized"),
                                                 QStringLiteral("Refresh token is expired"));
            } else {
                // Success clears the flag without a signal; a client sees it on its next
                // GetManagedObjects.
                it->attentionNeeded = false;
                reply = message.createReply(QVariant(3600));
            }
        } else if (member == "GetAccessToken" && it->oauth2) {
            ++secretRequests_;
            // A list becomes two separate return values, the token and the number, where a single
            // QVariant becomes one.
            reply = message.createReply(QVariantList{it->secret, 3600});
        } else if (member == "GetPassword" && !it->oauth2 && message.arguments().value(0).toString() == "imap-password") {
            // Another key, such as "smtp-password", or a missing argument falls through to the
            // UnknownMethod error and is not counted.
            ++secretRequests_;
            reply = message.createReply(QVariant(it->secret));
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, member);
        }
    }
    // The reply is complete by now, so the lock need not be held while it is sent.
    lock.unlock();
    connection.send(reply);
    // True tells QtDBus that the call has been answered, error replies included, so it adds none
    // of its own.
    return true;
}

// Offers no description of the objects, so clients have to know the interfaces beforehand.
QString ScriptedOnlineAccounts::introspect(const QString&) const { return {}; }

}  // namespace sorbel::test
