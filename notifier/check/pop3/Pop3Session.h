#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSslSocket>
#include <QString>
#include <QTimer>
#include <QVector>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "check/MailTls.h"
#include "check/pop3/ReplyFramer.h"
#include "check/ServerAddress.h"
#include "check/signin/SaslExchange.h"

namespace sorbel {

class CheckUi;
class UidlCache;

// What a server said it can do in its CAPA reply (RFC 2449).
struct ServerCapabilities {
    bool pipelining = false;
    bool uidl = false;
    std::optional<int> loginDelay;  // seconds it wants between two logins
    bool loginDelayPerUser = false;  // the value may change once logged in
    QByteArrayList sasl;  // mechanisms for AUTH (RFC 5034)

    static ServerCapabilities Parse(const QByteArray& capaReply);
};

// One POP3 dialogue at a time over one socket: TLS when the account asks
// for it, CAPA, USER, PASS, STAT, the header block of every message with
// TOP, QUIT. A server that pipelines gets its commands in batches; one
// that lists unique ids (UIDL) is asked only for the headers a cache does
// not hold. Waits run a nested event loop, so the window stays alive.
class Pop3Session {
public:
    // Largest mailbox size taken from STAT; a larger one reads as 0.
    static constexpr std::int32_t kMaxMessages = 1000000;
    // Most memory the header slots of one session may take (the slots, the
    // summaries in them and the unique ids): about 250,000 messages of
    // ordinary mail. A mailbox that needs more fails the session, so a
    // server cannot make a check grow without end.
    static constexpr qsizetype kMaxHeaderMemory = 96 * 1024 * 1024;
    // Most bytes of commands sent ahead of their replies to a server that
    // pipelines: about 20,000 TOP commands, enough to keep a line with a
    // long round trip full, however fast the server answers. We read
    // replies the whole time we send, so a server that stops reading until
    // its replies are taken is never stuck; what it does not read waits in
    // the socket buffers and, for at most this much, in ours.
    static constexpr qint64 kPipelineBytes = 256 * 1024;
    // The longest one reply may take, however steadily its bytes come, is
    // this many times ReplyTimeout (a minute at the usual 10 seconds): long
    // enough for a slow line to bring a big listing, short enough that a
    // server dripping a byte now and then cannot hold a check for ever.
    static constexpr int kReplyDeadlineFactor = 6;

    explicit Pop3Session(CheckUi& ui);
    ~Pop3Session();
    Pop3Session(const Pop3Session&) = delete;
    Pop3Session& operator=(const Pop3Session&) = delete;

    // Returns the number of messages after a complete dialogue, 0 after any
    // failure (which it reports itself).
    std::int32_t Connect_Action(QString serverName, QString userName, QString passWord);

    // The cache of header summaries of the account of the next session (not
    // owned; nullptr for none). A complete session that could use it leaves
    // in it exactly the messages the server lists now.
    void UseCache(UidlCache* cache) { cache_ = cache; }

    // How the next session signs in: the account's Mechanism setting (see
    // check/signin/MechanismChoice.h); empty for automatic.
    void UseMechanism(const QString& setting) { mechanism_ = setting; }

    // Told, while the session runs, how many of the first header slots
    // now hold what it will leave in them (they fill in order), and the
    // identifier of the last of them (see SummarizeTopReply), so that a
    // check can judge them while the session still waits on the network;
    // empty for none.
    using FiledWatcher = std::function<void(std::int32_t filled, const QString& identifier)>;
    void WatchFiledHeaders(FiledWatcher watcher) { filedWatcher_ = std::move(watcher); }

    // Lowers the header memory limit (kMaxHeaderMemory), for tests.
    void SetHeaderMemoryLimit(qsizetype bytes) { headerMemoryLimit_ = bytes; }
    // Replaces kPipelineBytes, for tests and for measuring against a client
    // that sends everything at once.
    void SetPipelineBytes(qint64 bytes) { pipelineBytes_ = bytes; }
    // Replaces the deadline of one reply (kReplyDeadlineFactor times
    // ReplyTimeout), for tests.
    void SetReplyDeadline(qint64 milliseconds) { replyDeadlineMs_ = milliseconds; }

    // What the last session learnt about the server's minimum time between
    // logins, and when it logged in (forever when it did not).
    std::optional<int> LoginDelay() const { return capabilities_.loginDelay; }
    QDeadlineTimer LoggedInAt() const { return loggedIn_; }
    // The server refused the login because the last one was too recent.
    bool RefusedForLoginDelay() const { return refusedForDelay_; }

    // What the last session left: the STAT count (0 until STAT was
    // answered), one header summary per message (see HeaderSummary.h) and
    // the QUIT reply.
    std::int32_t MessageCount = 0;
    QVector<QString> MessageHeaders;

    QAbstractSocket::SocketState SocketState() const { return Winsock1->state(); }

private:
    enum class Command { Greeting, Capa, Stls, User, Pass, Auth, Stat, Uidl, List, Top, Quit };
    struct Pending {
        Command command;
        ReplyFramer::Kind kind;
        std::int32_t message = 0;  // for TOP
        qint64 bytes = 0;          // of the command line sent
    };

    void NewSocket();
    bool Start(const ServerAddress& address);
    bool StartTls();
    bool LogIn(const QString& userName, const QString& passWord);
    bool Authenticate(const QByteArray& mechanism, const QString& userName, const QString& secret);
    void HandleAuthReply(const QByteArray& raw);
    bool ReadMailbox();
    bool FetchHeaders(const std::vector<std::int32_t>& wanted);
    bool SignOff();
    void RememberInCache();

    bool Send(Command command, const QString& line, std::int32_t message = 0);
    bool WaitUntil(const std::function<bool()>& done);
    bool WaitForReplies() { return WaitUntil([this] { return outstanding_.empty(); }); }
    bool AskToWait(const std::function<bool()>& done);
    void StartReplyClock();
    void CloseOurSide();
    bool HandshakeStalled() const;
    bool Failed() const
    {
        return ServerError || BrokenReply || !tlsFailure_.isEmpty() || refusedForDelay_ || signInFailed_;
    }

    void DataArrival();
    void Pump();
    void HandleReply(const Pending& pending, const QByteArray& raw);
    void FileHeader(std::int32_t message, const QByteArray& raw);
    void ParseMessageCount(const QString& statReply);
    void ParseUidl(const QByteArray& reply);
    void ParseList(const QByteArray& reply);

    // Fails the session when the header slots have outgrown their limit.
    bool HeaderMemoryHolds();
    void Break(const QString& why);
    void FailTls(const QString& why);
    void NoteSslErrors(const QList<QSslError>& errors);
    void NoteSocketError(QAbstractSocket::SocketError error);
    QSslConfiguration TlsConfiguration();

    void ShowRunTimeError(const QString& serverName);
    std::int32_t FailurePath(const QString& serverName);

    CheckUi& ui_;
    std::unique_ptr<QSslSocket> Winsock1;
    ReplyFramer framer_;
    std::deque<Pending> outstanding_;  // commands sent, oldest first
    QTimer pollTick_;  // wakes a waiting session now and then
    // Time since the server last sent anything while a reply was awaited:
    // the wait question is about a silent server...
    QElapsedTimer quietFor_;
    // ...and about a reply that does not end: since the reply now awaited
    // became the first one due.
    QDeadlineTimer replyDeadline_;
    qint64 replyDeadlineMs_ = -1;  // -1: from ReplyTimeout
    qint64 pipelineBytes_ = kPipelineBytes;
    qint64 bytesInFlight_ = 0;  // of the commands in outstanding_

    Security security_ = Security::None;
    ServerCapabilities capabilities_;
    bool capaAnswered_ = false;
    bool statAnswered_ = false;
    QDeadlineTimer loggedIn_{QDeadlineTimer::Forever};
    bool refusedForDelay_ = false;

    UidlCache* cache_ = nullptr;
    std::int32_t fromCache_ = 0;  // summaries this session took from the cache
    QVector<QByteArray> uids_;    // per message, from UIDL; empty when unusable
    QVector<qint64> sizes_;       // per message, from LIST; empty when unusable
    qsizetype headerMemory_ = 0;  // counted against the limit
    FiledWatcher filedWatcher_;
    qsizetype headerMemoryLimit_ = kMaxHeaderMemory;

    bool ServerError = false;
    QString ServerErrorText;
    bool AbortWait = false;
    bool BrokenReply = false;
    QString brokenWhy_;   // for the transcript: what made the reply unusable
    QString tlsFailure_;  // why the connection could not be protected

    QString mechanism_;                  // the account's setting
    std::unique_ptr<SaslExchange> sasl_;  // the AUTH exchange under way
    QString signInFailure_;  // why signing in failed on our side, or the token's refusal
    bool signInFailed_ = false;  // our side ended the sign-in
};

}  // namespace sorbel
