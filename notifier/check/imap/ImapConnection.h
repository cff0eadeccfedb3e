#pragma once

#include <QObject>
#include <QString>
#include <QVector>
#include <chrono>
#include <memory>

#include "check/imap/FolderWatch.h"

namespace sorbel {

// One IMAP account's connection, open for as long as the program runs: a
// check when asked, then push (IDLE, or NOOP at the check interval where
// the server has no IDLE) until it is closed. A plain state machine driven
// by the socket's signals and its own timers: it never waits in a loop and
// never opens a box; what it finds and what goes wrong leave through its
// signals, and its handlers may run inside another window's event loop.
//
// It never changes a flag on the server: INBOX is opened with EXAMINE and
// header fields are fetched with BODY.PEEK.
class ImapConnection : public QObject, public ImapJobRunner {
    Q_OBJECT
public:
    struct Account {
        QString serverName;  // the stored text: imap://, imap+starttls://, imaps://
        QString userName;
        QString mechanism;   // the account's Mechanism setting; empty: automatic
    };

    // What a check (or the server, unasked) brought.
    struct Found {
        quint32 validity = 0;    // INBOX's UIDVALIDITY
        quint32 highestUid = 0;  // every UID up to this one is handled now
        // Unseen messages above the UID the check started from (every
        // unseen one when the validity changed), ascending, and for each a
        // header summary as SummarizeTopReply makes one (Message-ID, From,
        // Date, Subject), so the seen log and the filters read them as they
        // read POP3's.
        QVector<quint32> uids;
        QVector<QString> headers;
        bool resynchronised = false;  // the validity was not the one given
        // The folder it came from, on the wire and as the user sees it;
        // empty for INBOX.
        QByteArray folder = {};
        QString folderName = {};
    };

    struct Failure {
        // The server's own words when it refused (a tagged NO or BAD, or a
        // BYE), as sent; empty when it said nothing.
        QString serverText;
        // Ours, for the status line and the transcript: "the TLS handshake
        // did not complete", "no reply within 60 seconds", "the server
        // closed the connection", "the server refused the token
        // (invalid_token)", ... Empty when serverText says it all.
        QString reason;
        bool loginRefused = false;  // sign-in refused: no retry until the next Check
        bool broken = false;        // not IMAP, out of step, or past a cap
    };

    enum class State {
        Closed,       // nothing open; a Check starts afresh
        Working,      // connecting, signing in, or a check under way
        Idling,       // open, waiting for the server (IDLE or NOOP polling)
        Reconnecting  // dropped while idling: back-off until the next try
    };

    // Default limits; the setters below replace them (tests, benchmarks).
    // An idle connection proves it is alive this often: its IDLE ends and
    // begins again (or a NOOP goes out), under the reply deadline. Well
    // within the 29 minutes after which a server may end an IDLE.
    static constexpr std::chrono::minutes kProbeInterval{3};
    static constexpr std::chrono::seconds kFirstBackoff{1};
    static constexpr std::chrono::minutes kLongestBackoff{5};

    explicit ImapConnection(Account account, QObject* parent = nullptr);
    // Aborts the socket at once.
    ~ImapConnection() override;

    const Account& account() const;
    State state() const;

    // A check: connects and signs in with `secret` unless signed in
    // already (the secret is kept for reconnecting), EXAMINE INBOX, finds
    // the unseen messages above `sinceUid` (every unseen one when the
    // server's UIDVALIDITY is not `validity`, or `validity` is 0), and
    // fetches their header fields. Ends with exactly one checked() or
    // failed(). A check asked for while one runs is folded into it.
    // After a successful check the connection stays open and idles.
    void Check(const QString& secret, quint32 validity, quint32 sinceUid);

    // The check interval, for servers without IDLE (NOOP that often).
    void SetPollInterval(std::chrono::milliseconds interval);

    // The messages that lit the LED (UIDs of the current validity). While
    // idling, after a flag change or an expunge, the connection asks the
    // server which of them are still there and unseen, and says so with
    // litStillUnseen(). An empty list stops that.
    void WatchLit(const QVector<quint32>& uids);

    // Jobs of other folders (listing, STATUS, a folder's check): each runs
    // between the connection's own commands, with INBOX open, one at a
    // time in the order given. A job queued while idling ends the IDLE.
    // Jobs are dropped, never ended, when the connection drops: opened()
    // tells when they may start again.
    void Run(ImapJob& job) override;
    bool HasCapability(QByteArrayView name) const override;
    // Connects and signs in without a check (the folder list's own
    // connection); opened() follows.
    void Open(const QString& secret);

    // The machine woke, or the network changed: the link under an open
    // connection may be gone without a word. One that idles or waits to
    // reconnect dials again now; a check under way keeps its deadline.
    void Redial();

    // Ends at once: LOGOUT is sent where the socket can take it, and the
    // socket closed without waiting for an answer. A later Check opens
    // it again.
    void Close();

    // Replaces the longest wait for one response (by default six times the
    // ReplyTimeout setting, a minute at the usual 10 seconds).
    void SetReplyDeadline(std::chrono::milliseconds deadline);
    void SetProbeInterval(std::chrono::milliseconds interval);
    // The first and the longest wait before a redial. Each drop doubles the
    // wait; it starts over once a connection has idled for the longest.
    void SetBackoff(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    // The wait before the next redial.
    std::chrono::milliseconds NextBackoff() const;

signals:
    // pushed: the server told us of new mail while idling (or after a
    // reconnect); otherwise the answer to Check().
    void checked(const sorbel::ImapConnection::Found& found, bool pushed);
    // pushed: a reconnect's sign-in was refused (the only failure a push
    // reports; other push troubles only change the status). Emitted once
    // the socket is closed.
    void failed(const sorbel::ImapConnection::Failure& failure, bool pushed);
    // The answer to a flag change or expunge while WatchLit holds UIDs:
    // those of them still there and unseen.
    void litStillUnseen(const QVector<quint32>& uids);
    // Signed in with INBOX open, at the start of every session.
    void opened();
    // An untagged STATUS no job claimed: NOTIFY's word of another folder.
    void statusReported(const sorbel::ImapStatus& status);
    // For the status bar: "Connecting imaps://host", "Connected ...",
    // "Idle on ...", "Reconnecting to ... in 4 s".
    void statusChanged(const QString& text);
    // One line of the dialogue for the transcript; secrets never appear.
    void transcript(const QString& line);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace sorbel
