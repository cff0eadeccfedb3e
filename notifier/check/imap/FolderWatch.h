#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <memory>

#include "check/imap/FolderJobs.h"
#include "settings/Records.h"

namespace sorbel {

class ImapMark;

// What a signed-in connection offers the jobs of one account's folders.
class ImapJobRunner {
public:
    virtual ~ImapJobRunner() = default;
    // Performs `job` between the connection's own commands, with INBOX
    // open; the job's responses go to it until it ends.
    virtual void Run(ImapJob& job) = 0;
    virtual bool HasCapability(QByteArrayView name) const = 0;
};

// Watches an account's folders other than INBOX on its one connection.
// Once the connection is signed in: the folders are listed and the chosen
// ones picked out; each is asked for its STATUS in one pipelined round,
// and those holding UIDs above the handled one are checked (FolderCheckJob)
// one after another. Where the server offers NOTIFY it then tells of new
// mail itself (STATUS responses unasked); elsewhere another STATUS round
// runs at every timed check and IDLE wake-up (Poll).
class FolderWatch : public QObject {
    Q_OBJECT
public:
    FolderWatch(ImapJobRunner& runner, const ImapMark& mark, WatchedFolders watched, QObject* parent = nullptr);
    ~FolderWatch() override;

    // Whether anything but INBOX is watched.
    bool WatchesOthers() const;
    // The connection is (again) signed in with INBOX open.
    void Start();
    // A timed check or an IDLE wake-up.
    void Poll();
    // An untagged STATUS no command of the connection claimed: NOTIFY's
    // word of a watched folder. False when it is not one.
    bool OnStatus(const ImapStatus& status);
    // The connection dropped: every job with it.
    void Stop();

    bool UsingNotify() const { return notifying_; }
    // Chosen folders the server does not have (names as the user sees them).
    const QStringList& Missing() const { return missing_; }
    // The watched folders other than INBOX: wire name and shown name.
    QHash<QByteArray, QString> Watched() const { return shown_; }

signals:
    void found(const QByteArray& wireName, const QString& shownName, const sorbel::FolderCheckJob::Result& result);
    // For the status line: a missing folder, NOTIFY refused, a job's failure.
    void statusChanged(const QString& text);

private:
    void Listed();
    void AskStatus();
    void StatusAnswered();
    void CheckNext();
    void Checked();
    void JobFailed(const QString& why);
    template <typename Job> Job& Begin(std::unique_ptr<Job> job);

    ImapJobRunner& runner_;
    const ImapMark& mark_;
    WatchedFolders watched_;
    QHash<QByteArray, QString> shown_;  // wire name -> name as the user sees it
    QByteArrayList order_;              // wire names in the server's order
    QStringList missing_;
    bool listed_ = false;
    bool notifying_ = false;
    bool notifyRefused_ = false;
    bool pollWanted_ = false;
    QByteArrayList toCheck_;
    QSet<QByteArray> queued_;
    std::unique_ptr<ImapJob> running_;
};

}  // namespace sorbel
