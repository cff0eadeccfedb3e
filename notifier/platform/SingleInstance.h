#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace sorbel {

// One running copy per settings folder. The first copy holds a lock file in
// the folder and listens on a local socket whose name is derived from the
// folder's path, so two users (or two test homes) never meet. A later copy
// finds the lock taken, knocks on the first copy's socket and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& settingsFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Claim {
        First,           // the lock is ours and we listen
        AnotherRunning,  // a live copy holds the lock
        Failed,          // no lock file can be made; see FailureReason()
    };
    Claim TryBecomeFirst();
    // Why the lock file could not be made, in the system's words.
    QString FailureReason() const { return failureReason_; }

    // Tells the running copy that another start was attempted, handing
    // on this start's XDG_ACTIVATION_TOKEN. Returns whether it answered
    // within a short time.
    bool NotifyFirst();

    QString ServerName() const { return serverName_; }

signals:
    // A later copy knocked (the running copy is asked to come forward).
    // activationToken: the XDG activation token the desktop gave the later
    // copy, for the window that comes forward; empty when it had none.
    void activationRequested(const QString& activationToken);

private:
    void AcceptKnocks();
    bool HeldByEndedCopy();

    QString folder_;
    QString serverName_;
    QString failureReason_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace sorbel
