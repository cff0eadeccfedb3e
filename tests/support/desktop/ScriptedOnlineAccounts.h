#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QString>
#include <QVector>

namespace sorbel::test {

// A scripted org.gnome.OnlineAccounts service on a private bus, for what a
// real goa-daemon will not do here (OAuth 2.0 providers need the network):
// the same object paths, interfaces and properties as GOA's published
// interface description, with accounts the test sets up. It answers
// GetManagedObjects, EnsureCredentials, GetAccessToken and GetPassword, and
// sends the object manager's and the properties' change signals.
// Messages may be handled on Qt D-Bus's own thread: the state is locked.
class ScriptedOnlineAccounts : public QDBusVirtualObject {
public:
    struct Account {
        QString id;  // also the last part of its object path
        QString providerName = QStringLiteral("Google");
        QString identity = QStringLiteral("ann@example.org");
        bool oauth2 = true;
        QString imapHost;
        QString imapUserName;
        bool imapUseSsl = false;
        bool imapUseTls = false;
        bool attentionNeeded = false;
        bool mailDisabled = false;
        bool ensureFails = false;  // EnsureCredentials says NotAuthorized
        QString secret;            // the access token or password handed out
    };

    explicit ScriptedOnlineAccounts(QDBusConnection bus);
    ~ScriptedOnlineAccounts() override;

    // Takes the service's name on the bus, or gives it up (GOA ends).
    bool Register();
    void Vanish();

    // Adds or replaces an account, and says so on the bus.
    void Put(const Account& account);
    void Remove(const QString& id);
    // Changes what an account is as GOA would, with PropertiesChanged.
    void Change(const QString& id, const std::function<void(Account&)>& change);

    int secretRequests() const;
    int ensureRequests() const;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private:
    static QString PathOf(const QString& id);
    QVariant ObjectsLocked() const;

    QDBusConnection bus_;
    mutable QMutex mutex_;
    QVector<Account> accounts_;
    int secretRequests_ = 0;
    int ensureRequests_ = 0;
};

}  // namespace sorbel::test
