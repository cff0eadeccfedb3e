#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QPair>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace sorbel::test {

// A notification service of the tests' own on a bus: it records every
// notification it was sent and every close, answers as a desktop's service
// would, and lets the test act as the user (click, choose an action,
// close).
class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Sent {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        uint id = 0;  // what the service answered
    };

    // Takes the service's name on `bus`; false when another holds it.
    bool Register(QDBusConnection bus);

    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body"),
                             QStringLiteral("body-markup")};
    QList<Sent> sent;
    QList<uint> closed;  // CloseNotification calls
    // How many notifications are on the "screen" now.
    int Showing() const { return int(showing_.size()); }

    // Answers to Notify wait until released (the notification shows at
    // once): a service that is slow to answer.
    bool holdNotifyReplies = false;
    void ReleaseNotifyReplies();

    // The user at work: an action chosen (with the token a desktop hands
    // over), or the notification closed (reason 2: by the user).
    void Invoke(uint id, const QString& action, const QString& token = {});
    void CloseByUser(uint id);
    // The notification's time ran out (reason 1).
    void Expire(uint id);

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

signals:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString& actionKey);
    void ActivationToken(uint id, const QString& token);

private:
    QList<uint> showing_;
    QList<QDBusMessage> heldReplies_;
    QDBusConnection bus_{QString()};
    uint nextId_ = 1;
};

// Records the launcher-count signals sent on a bus.
class LauncherCountRecorder : public QObject {
    Q_OBJECT
public:
    bool Listen(QDBusConnection bus);
    QList<QPair<QString, QVariantMap>> updates;
public slots:
    void Update(const QString& appUri, const QVariantMap& properties);
};

// A desktop's tray host as Qt finds one over D-Bus (the
// StatusNotifierItem protocol): it says a host is there and records the
// items that register with it.
class FakeStatusNotifierWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
public:
    bool Register(QDBusConnection bus);
    bool IsStatusNotifierHostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }
    QStringList RegisteredStatusNotifierItems() const { return items; }
    QStringList items;  // the services that registered an item

    // The tooltip title an item shows now, read over `bus`.
    static QString ToolTipTitle(QDBusConnection bus, const QString& item);

    // An item's menu as a panel reads it (com.canonical.dbusmenu): the path
    // its Menu property names, and every entry below the root, depth first,
    // as id and label ("-" for a separator). Empty entries when the path
    // exports no menu.
    struct Menu {
        QString path;
        QList<QPair<int, QString>> entries;
        int IdOf(const QString& label) const;
    };
    static Menu ReadMenu(QDBusConnection bus, const QString& item);
    // What a panel sends when the user chooses an entry.
    static bool ClickMenuEntry(QDBusConnection bus, const QString& item, const Menu& menu, int id);

public slots:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString& service);

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();
};

}  // namespace sorbel::test
