#include "platform/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace sorbel {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Why the server closed a notification (the protocol's numbers).
constexpr uint kDismissedByUser = 2;

QDBusMessage Call(const QString& method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

}  // namespace

const QString DesktopNotifier::kOpenMailAction = QStringLiteral("open-mail");
const QString DesktopNotifier::kDismissAction = QStringLiteral("dismiss");

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus)
{
    if (!bus_.isConnected()) return;
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(OnActionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(OnNotificationClosed(uint, uint)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActivationToken"), this,
                 SLOT(OnActivationToken(uint, QString)));
}

void DesktopNotifier::CallAsync(const QDBusMessage& call,
                                std::function<void(const QDBusMessage&)> onReply)
{
    if (!bus_.isConnected()) return;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [watcher, onReply = std::move(onReply)] {
                watcher->deleteLater();
                // No service, or one that failed: no notification, no error.
                if (watcher->isError()) return;
                onReply(watcher->reply());
            });
}

void DesktopNotifier::Show(const QString& summary, const QStringList& bodyLines)
{
    const quint64 generation = ++generation_;
    closeWhenShown_ = false;
    // Asked every time: the service may have been replaced since.
    CallAsync(Call(QStringLiteral("GetCapabilities")),
              [this, summary, bodyLines, generation](const QDBusMessage& reply) {
                  if (generation != generation_ || reply.arguments().isEmpty()) return;
                  SendNotify(reply.arguments().first().toStringList(), summary, bodyLines);
              });
}

void DesktopNotifier::SendNotify(const QStringList& capabilities, const QString& summary,
                                 const QStringList& bodyLines)
{
    QStringList body = bodyLines;
    if (capabilities.contains(QStringLiteral("body-markup")))
        for (QString& line : body) line = line.toHtmlEscaped();
    QStringList actions;
    if (capabilities.contains(QStringLiteral("actions"))) {
        // "default" is what a click on the notification itself invokes.
        actions << QStringLiteral("default") << QStringLiteral("Dismiss") << kOpenMailAction
                << QStringLiteral("Open mail") << kDismissAction << QStringLiteral("Dismiss");
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("sorbel"));
    hints.insert(QStringLiteral("category"), QStringLiteral("email.arrived"));
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));

    QDBusMessage notify = Call(QStringLiteral("Notify"));
    notify << QStringLiteral("Sorbel") << id_ << QStringLiteral("sorbel") << summary
           << body.join(u'\n') << actions << hints << -1;
    CallAsync(notify, [this](const QDBusMessage& reply) {
        if (reply.arguments().isEmpty()) return;
        // On the screen now, whatever was asked since: a later Show
        // replaces it (its own Notify follows this reply on the bus), a
        // Close meanwhile takes it away.
        id_ = reply.arguments().first().toUInt();
        if (closeWhenShown_) Close();
    });
}

void DesktopNotifier::Close()
{
    // A Show that has not sent its notification yet sends none; one that
    // has closes it as soon as the service says which it is.
    ++generation_;
    closeWhenShown_ = true;
    if (id_ == 0) return;
    QDBusMessage close = Call(QStringLiteral("CloseNotification"));
    close << id_;
    CallAsync(close, [](const QDBusMessage&) {});
    Forget();
}

void DesktopNotifier::Forget()
{
    id_ = 0;
    activationToken_.clear();
}

void DesktopNotifier::OnActivationToken(uint id, const QString& token)
{
    if (id != 0 && id == id_) activationToken_ = token;
}

void DesktopNotifier::OnActionInvoked(uint id, const QString& actionKey)
{
    if (id == 0 || id != id_) return;
    const QString token = activationToken_;
    // Done with: a server that keeps notifications must not keep this one.
    Close();
    closeWhenShown_ = false;
    if (actionKey == kOpenMailAction) {
        emit openMailChosen(token);
    } else {
        emit dismissed();
    }
}

void DesktopNotifier::OnNotificationClosed(uint id, uint reason)
{
    if (id == 0 || id != id_) return;
    Forget();
    if (reason == kDismissedByUser) emit dismissed();
}

}  // namespace sorbel
