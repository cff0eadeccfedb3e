/*
 * Plays the desktop's side of D-Bus for tests: a notification server, a listener for launcher
 * counts and a tray watcher. Each records what the program sends. The notification server can also
 * act as the user, closing or invoking a notification by signal, and the watcher's helpers call
 * back into a tray item to read its tooltip and menu or click an entry. Register() or Listen() has
 * to succeed before anything arrives over the bus.
 */
#include "FakeNotifications.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace sorbel::test {

bool FakeNotifications::Register(QDBusConnection bus)
{
    bus_ = bus;
    // The object goes up before the name is claimed, so a client that sees the name appear finds
    // something to answer it. If the object is refused, the name is not requested.
    return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
           bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

QStringList FakeNotifications::GetCapabilities() { return capabilities; }

uint FakeNotifications::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                               const QString& summary, const QString& body,
                               const QStringList& actions, const QVariantMap& hints, int timeout)
{
    uint id = replacesId;
    // A replaced notification keeps its id only while it is showing. With 5 on screen, replacesId
    // 5 returns 5; once 5 has been closed, the same call gets a fresh id, and `sent` records both
    // numbers.
    if (id == 0 || !showing_.contains(id)) {
        id = nextId_++;
        showing_ << id;
    }
    sent << Sent{appName, replacesId, appIcon, summary, body, actions, hints, timeout, id};
    // A delayed reply tells Qt to ignore the return value, and the prepared message carries the id
    // later. message() is valid only during a D-Bus call, so a direct call from a test gets its id
    // at once even while replies are held.
    if (holdNotifyReplies && calledFromDBus()) {
        setDelayedReply(true);
        heldReplies_ << message().createReply(QVariant::fromValue(id));
    }
    return id;
}

void FakeNotifications::ReleaseNotifyReplies()
{
    // Replies leave in the order the calls came, over the connection kept by Register(). The
    // notifications themselves were recorded when they arrived, so signals about them can overtake
    // the reply.
    for (const QDBusMessage& reply : std::as_const(heldReplies_)) bus_.send(reply);
    heldReplies_.clear();
}

void FakeNotifications::CloseNotification(uint id)
{
    closed << id;
    // The reason codes are those of the notification specification: 3 for closed by a call, 2 for
    // dismissed by the user, 1 for expired. The signal goes out only if the id was still showing,
    // so closing twice signals once, though `closed` lists both requests.
    if (showing_.removeAll(id) > 0) emit NotificationClosed(id, 3);
}

QString FakeNotifications::GetServerInformation(QString& vendor, QString& version,
                                                QString& specVersion)
{
    vendor = QStringLiteral("tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
}

void FakeNotifications::Invoke(uint id, const QString& action, const QString& token)
{
    // The token goes first, so that the program already has it when the action arrives. The
    // notification stays in showing_ afterwards; a test that wants it gone closes it as well.
    if (!token.isEmpty()) emit ActivationToken(id, token);
    emit ActionInvoked(id, action);
}

void FakeNotifications::CloseByUser(uint id)
{
    if (showing_.removeAll(id) > 0) emit NotificationClosed(id, 2);
}

void FakeNotifications::Expire(uint id)
{
    if (showing_.removeAll(id) > 0) emit NotificationClosed(id, 1);
}

bool LauncherCountRecorder::Listen(QDBusConnection bus)
{
    // The empty service and path match a signal from any sender and any object, so the program
    // needs no known name. Both argument types must fit the slot for the signal to be delivered.
    return bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                       QStringLiteral("Update"), this, SLOT(Update(QString, QVariantMap)));
}

void LauncherCountRecorder::Update(const QString& appUri, const QVariantMap& properties)
{
    updates << qMakePair(appUri, properties);
}

bool FakeStatusNotifierWatcher::Register(QDBusConnection bus)
{
    return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                  QDBusConnection::ExportAllProperties) &&
           bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service)
{
    // An item may give its object path instead of a name: then it is the
    // caller's unique name that serves it.
    QString name = service;
    // For example, "/StatusNotifierItem" sent by ":1.42" is stored as ":1.42". The result can then
    // be used as the address in ToolTipTitle() and ReadMenu().
    if (name.startsWith(u'/') && calledFromDBus()) name = message().service();
    items << name;
    emit StatusNotifierItemRegistered(name);
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierHost(const QString&) {}

QString FakeStatusNotifierWatcher::ToolTipTitle(QDBusConnection bus, const QString& item)
{
    QDBusMessage get = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("ToolTip");
    // Blocks for up to 10 seconds without running this thread's event loop, so the item has to be
    // served from elsewhere. A failed call gives an empty title, the same as an item without one.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    const QDBusArgument tip =
        reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>();
    // (icon name, [(width, height, pixels)], title, text)
    QString icon, title, text;
    // A D-Bus structure can only be read front to back, so the icon name and each picture are
    // taken out and dropped just to reach the title.
    tip.beginStructure();
    tip >> icon;
    tip.beginArray();
    while (!tip.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        tip.beginStructure();
        tip >> width >> height >> pixels;
        tip.endStructure();
    }
    tip.endArray();
    tip >> title >> text;
    tip.endStructure();
    return title;
}

namespace {

const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// One (ia{sv}av) layout node and its children.
void ReadLayout(const QDBusArgument& node, bool root, QList<QPair<int, QString>>& entries)
{
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    // The root is the menu itself and not an entry, so only its children are listed.
    if (!root) {
        const bool separator = properties.value(QStringLiteral("type")).toString() == QLatin1String("separator");
        entries << qMakePair(id, separator ? QStringLiteral("-") : properties.value(QStringLiteral("label")).toString());
    }
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        // Children arrive wrapped in variants. An entry is added before its own children, so a
        // submenu's title comes directly ahead of its contents in one flat list.
        ReadLayout(child.variant().value<QDBusArgument>(), false, entries);
    }
    node.endArray();
    node.endStructure();
}

}  // namespace

int FakeStatusNotifierWatcher::Menu::IdOf(const QString& label) const
{
    // With equal labels the first one wins; for "-" that is the first separator. No match gives
    // -1.
    for (const auto& entry : entries)
        if (entry.second == label) return entry.first;
    return -1;
}

FakeStatusNotifierWatcher::Menu FakeStatusNotifierWatcher::ReadMenu(QDBusConnection bus, const QString& item)
{
    Menu menu;
    QDBusMessage get = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    const QDBusMessage path = bus.call(get, QDBus::Block, 10000);
    if (path.type() != QDBusMessage::ReplyMessage || path.arguments().isEmpty()) return menu;
    menu.path = path.arguments().first().value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    // On each early return the menu has no entries, which a caller cannot tell from a menu that is
    // really empty.
    if (!menu.path.startsWith(u'/')) return menu;

    QDBusMessage layout =
        QDBusMessage::createMethodCall(item, menu.path, kMenuInterface, QStringLiteral("GetLayout"));
    // Asks from the root, id 0, to unlimited depth, -1, with an empty name list meaning all
    // properties. The reply holds a revision number first and the layout second, hence the index 1
    // below.
    layout << 0 << -1 << QStringList();
    const QDBusMessage reply = bus.call(layout, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return menu;
    ReadLayout(reply.arguments().at(1).value<QDBusArgument>(), true, menu.entries);
    return menu;
}

bool FakeStatusNotifierWatcher::ClickMenuEntry(QDBusConnection bus, const QString& item, const Menu& menu,
                                               int id)
{
    QDBusMessage event = QDBusMessage::createMethodCall(item, menu.path, kMenuInterface, QStringLiteral("Event"));
    // The four arguments are entry id, event name, data in a variant and a timestamp. The u suffix
    // matters, since the timestamp travels as an unsigned number. A true result says that the item
    // replied, not that the entry's action has finished.
    event << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << 0u;
    return bus.call(event, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
}

}  // namespace sorbel::test
