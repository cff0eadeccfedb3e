#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QVector>
#include <functional>
#include <memory>

#include "settings/Records.h"

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace sorbel {

// The accounts of GNOME Online Accounts, read over D-Bus from its service
// on the session bus (its object manager, as its published interface
// description has it). Only the mail part of an account is used.
namespace goa {
inline const QString kService = QStringLiteral("org.gnome.OnlineAccounts");
inline const QString kRoot = QStringLiteral("/org/gnome/OnlineAccounts");
inline const QString kAccount = QStringLiteral("org.gnome.OnlineAccounts.Account");
inline const QString kMail = QStringLiteral("org.gnome.OnlineAccounts.Mail");
inline const QString kPasswordBased = QStringLiteral("org.gnome.OnlineAccounts.PasswordBased");
inline const QString kOAuth2Based = QStringLiteral("org.gnome.OnlineAccounts.OAuth2Based");
// The id under which GOA keeps an account's IMAP password.
inline const QString kImapPasswordId = QStringLiteral("imap-password");
// The [Auth] Source value of an account: "goa:" and GOA's account id.
inline const QString kSourcePrefix = QStringLiteral("goa:");

using Interfaces = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, Interfaces>;
// Makes the types above known to Qt D-Bus; called by everything here.
void RegisterTypes();
}  // namespace goa

struct OnlineAccount {
    QString path;  // the object's path
    QString id;    // the Account interface's Id
    QString providerName;
    QString presentationIdentity;
    bool attentionNeeded = false;
    bool mailDisabled = false;
    bool hasMail = false;  // the Mail interface is there
    bool imapSupported = false;
    QString imapHost;  // "host" or "host:port"
    QString imapUserName;
    bool imapUseSsl = false;
    bool imapUseTls = false;
    QString emailAddress;
    bool passwordBased = false;
    bool oauth2Based = false;

    // Offered in the editors: mail on, with IMAP, and a way to sign in.
    bool Offered() const;
    // As the desktop shows it: "Google — ann@example.org".
    QString Presentation() const;
    QString Source() const { return goa::kSourcePrefix + id; }
    // The account's server text and user name as the settings keep them,
    // and how it signs in ("oauthbearer" for a token, else automatic).
    QString ServerText() const;
    QString Mechanism() const;
    // What the editors store for this account.
    AccountRecord Record() const;
};

// GOA's accounts from the reply to GetManagedObjects; objects without the
// Account interface are passed over. Values of a wrong type read as empty.
QVector<OnlineAccount> AccountsFrom(const goa::ManagedObjects& objects);
// The account id of an [Auth] Source value, or empty when it names none.
QString OnlineAccountIdOf(const QString& source);
// Where GOA does not answer or was never there: the account's status text.
const QString& OnlineAccountsSilent();

// The accounts GOA holds now, kept up to date from its object manager's
// signals and its coming and going on the bus: for the editors and the
// grid.
class OnlineAccounts : public QObject {
    Q_OBJECT
public:
    explicit OnlineAccounts(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~OnlineAccounts() override;

    // GOA has answered, and its accounts are known.
    bool known() const { return known_; }
    const QVector<OnlineAccount>& accounts() const { return accounts_; }
    const OnlineAccount* Find(const QString& id) const;

    // Asks again, and waits (handling events) up to `timeLimitMs` for the
    // answer. False when GOA did not answer.
    bool Load(int timeLimitMs);

signals:
    void changed();

private slots:
    // Reads every account anew (named in the bus's signal connections).
    void Refresh();

private:
    QDBusConnection bus_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    QVector<OnlineAccount> accounts_;
    bool known_ = false;
    int asked_ = 0;     // answers asked for
    int answered_ = 0;  // of which answered (or failed)
};

// One account's look-up for a sign-in: the record as GOA gives it now, or
// why it cannot be used (removed, mail off, needs attention, GOA silent).
struct OnlineSignIn {
    AccountRecord record;  // server text and user name from GOA
    QString path;
    bool oauth2 = false;
    QString problem;  // for the status line; names the fix
    bool exiting = false;
};

// Secrets of GOA's accounts at sign-in, one call each; every wait has an
// end. `bus` is the session bus outside tests.
class OnlineAccountSignIn {
public:
    static constexpr int kTimeLimitMs = 30 * 1000;

    // Looks the account up. An account that needs attention is given one
    // EnsureCredentials, which clears that where the server only was away.
    static OnlineSignIn Look(const AccountRecord& account, int timeLimitMs = kTimeLimitMs,
                             QDBusConnection bus = QDBusConnection::sessionBus());

    struct Secret {
        QString secret;
        QString problem;
        bool exiting = false;
    };
    // The password (PasswordBased) or access token (OAuth2Based): waits
    // handling events, for the sweep.
    static Secret Fetch(const OnlineSignIn& account, int timeLimitMs = kTimeLimitMs,
                        QDBusConnection bus = QDBusConnection::sessionBus());
    // The same from the event loop: `done` is called once, later, unless
    // `context` is destroyed first.
    static void FetchLater(QObject* context, const QString& path, bool oauth2, std::function<void(Secret)> done,
                           QDBusConnection bus = QDBusConnection::sessionBus());
};

}  // namespace sorbel

Q_DECLARE_METATYPE(sorbel::goa::Interfaces)
Q_DECLARE_METATYPE(sorbel::goa::ManagedObjects)
