#pragma once

#include <QByteArrayList>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class QSslSocket;

namespace sorbel::test {

// The test's "other device": a small IMAP client that signs in beside the
// program, opens INBOX read-write and changes it (\Seen, expunge), or idles
// and notes when the server's news arrives. Every call runs the event loop
// until its answer is in, bounded by `limitMs` overall; the program's own
// connection in the same thread keeps running meanwhile.
class ImapPeer : public QObject {
public:
    using Clock = std::chrono::steady_clock;
    // An untagged "* n EXISTS" or "* n FETCH (...)" and when it was read.
    struct News {
        Clock::time_point at;
        quint32 number = 0;
        QByteArray line;
    };

    ImapPeer();
    ~ImapPeer() override;

    // Connects to "imap://", "imap+starttls://" or "imaps://host:port" and
    // reads the greeting. The server's certificate is not checked: the
    // peer is the test's own.
    bool Connect(const QString& serverName);
    bool Login(const QString& user, const QString& password);
    // SELECT INBOX (EXAMINE with `readOnly`); fills uidValidity, uidNext
    // and exists.
    bool SelectInbox(bool readOnly = false) { return Select("INBOX", readOnly); }
    // The same for any folder, named as on the wire (quoted as needed).
    bool Select(const QByteArray& folder, bool readOnly = false);
    bool MarkSeen(quint32 uid);
    // Marks the message \Deleted and expunges it.
    bool Expunge(quint32 uid);
    // UID SEARCH UNSEEN; empty on failure (see error()).
    QList<quint32> SearchUnseen();
    // IDLE until StopIdle; news is noted all the while.
    bool StartIdle();
    bool StopIdle();
    bool Logout();

    // Sends one command (without tag) and waits for its tagged answer;
    // true on OK. The untagged lines that came meanwhile go to `untagged`.
    bool Run(const QByteArray& command, QByteArrayList* untagged = nullptr);

    // Runs the event loop until `done` holds, at most limitMs.
    bool WaitFor(const std::function<bool()>& done) const;
    bool connected() const;
    // What went wrong last, with the server's words.
    const QString& error() const { return error_; }

    quint32 uidValidity = 0;
    quint32 uidNext = 0;
    quint32 exists = 0;
    // The server's news of others' changes (what arrives while idling or
    // between commands, not in answer to one of the peer's own), noted at
    // the moment each response is read.
    QList<News> existsNews;
    QList<News> fetchNews;
    QList<News> statusNews;  // NOTIFY's word of other folders
    int limitMs = 30000;

private:
    void Read();
    void Dispatch(const QByteArray& response);
    bool Fail(const QString& why);

    std::unique_ptr<QSslSocket> socket_;
    QByteArray buffer_;
    qsizetype scanned_ = 0;  // buffer_ bytes already known to hold no complete response
    QByteArrayList untagged_;
    QByteArray waitingTag_;  // set while a command of ours runs
    QByteArray tagged_;  // the tagged answer to waitingTag_, once in
    bool greeted_ = false;
    bool continued_ = false;  // a "+" arrived
    QByteArray idleTag_;
    int nextTag_ = 0;
    QString error_;
};

}  // namespace sorbel::test
