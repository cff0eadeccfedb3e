#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <map>
#include <memory>
#include <set>
#include <utility>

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
//
// It also watches the messages of these folders that lit the LED, and
// asks which of them are still unseen (LitCheckJob) whenever a folder
// holding some may have changed: when NOTIFY's word or a STATUS round tells
// other counts than before, and at every timed check (a message only
// marked deleted changes no count).
class FolderWatch : public QObject {
    Q_OBJECT
public:
    // The most lit messages watched in one folder.
    static constexpr qsizetype kMaxLitPerFolder = 1000;

    FolderWatch(ImapJobRunner& runner, const ImapMark& mark, WatchedFolders watched, QObject* parent = nullptr);
    ~FolderWatch() override;

    // Whether anything but INBOX is watched.
    bool WatchesOthers() const;
    // The connection is (again) signed in with INBOX open.
    void Start();
    // A timed check (timed) or an IDLE wake-up.
    void Poll(bool timed);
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

    // These messages of a watched folder lit the LED (UIDs under the
    // folder's `validity`). False when the folder would hold more lit
    // messages than are watched: the rest are not.
    bool WatchLit(const QByteArray& wireName, quint32 validity, const QVector<quint32>& uids);
    // The LED was switched off: nothing lit is watched any more.
    void ForgetLit();
    // Whether some watched lit message is still unseen, as far as known.
    bool HasLit() const { return !lit_.empty(); }

signals:
    void found(const QByteArray& wireName, const QString& shownName, const sorbel::FolderCheckJob::Result& result);
    // For the status line: a missing folder, NOTIFY refused, a job's failure.
    void statusChanged(const QString& text);
    // Some lit messages were read or removed (HasLit tells if any are left).
    void litRead();

private:
    void Listed();
    void AskStatus();
    void StatusAnswered();
    void CheckNext();
    void Checked();
    void JobFailed(const QString& why);
    void NoteLitStatus(const ImapStatus& status, bool ask);
    void AskLit(const QByteArray& wireName);
    void LitChecked();
    void DropLit(const QByteArray& wireName);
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
    bool timedWanted_ = false;  // the wanted round is a timed check's
    bool timedRound_ = false;   // the running round is
    QByteArrayList toCheck_;
    QSet<QByteArray> queued_;
    std::unique_ptr<ImapJob> running_;
    struct Lit {
        quint32 validity = 0;
        std::set<quint32> uids;
    };
    std::map<QByteArray, Lit> lit_;              // by wire name; no empty entries
    using Counts = std::pair<qint64, qint64>;  // MESSAGES and UNSEEN; -1: not told
    QHash<QByteArray, Counts> counts_;         // of folders holding lit mail, at the last STATUS
    QByteArrayList litToAsk_;
    QSet<QByteArray> litQueued_;
};

}  // namespace sorbel
