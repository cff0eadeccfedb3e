#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QDBusMessage;

namespace sorbel {

// The desktop's notification (org.freedesktop.Notifications on the session
// bus). One at a time: each Show replaces the one shown before. Every call
// is asynchronous, so a bus without a notification service (or with a slow
// one) costs nothing and shows nothing.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

    // summary: plain text. bodyLines: plain text, escaped here for servers
    // that read the body as markup. Offers "Open mail" and "Dismiss" where
    // the server shows actions.
    void Show(const QString& summary, const QStringList& bodyLines);
    // Takes the notification away (nothing when none is shown).
    void Close();

    // What the server calls the notification on the screen; 0 for none.
    uint ShownId() const { return id_; }

    static const QString kOpenMailAction;
    static const QString kDismissAction;

signals:
    // "Open mail" was chosen. activationToken: the XDG activation token the
    // server handed over with it, for the window that opens next (may be
    // empty).
    void openMailChosen(const QString& activationToken);
    // The user is done with it: clicked it, chose "Dismiss", or closed it.
    void dismissed();

private slots:
    void OnActionInvoked(uint id, const QString& actionKey);
    void OnNotificationClosed(uint id, uint reason);
    void OnActivationToken(uint id, const QString& token);

private:
    void SendNotify(const QStringList& capabilities, const QString& summary,
                    const QStringList& bodyLines);
    void CallAsync(const QDBusMessage& call, std::function<void(const QDBusMessage&)> onReply);
    void Forget();

    QDBusConnection bus_;
    uint id_ = 0;
    quint64 generation_ = 0;  // which Show (or Close) was last asked for
    bool closeWhenShown_ = false;
    QString activationToken_;
};

}  // namespace sorbel
