#include "check/imap/ImapConnection.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <limits>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "check/HeaderSummary.h"
#include "check/MailTls.h"
#include "check/ServerAddress.h"
#include "check/imap/FolderGrammar.h"
#include "check/imap/ImapFramer.h"
#include "check/imap/ImapGrammar.h"
#include "check/signin/MechanismChoice.h"
#include "check/signin/SaslExchange.h"
#include "settings/ProgramValues.h"

namespace sorbel {

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Most bytes the socket takes in ahead of us: beyond it TCP holds the
// server back, and the framer's caps bound what we keep of it.
constexpr qint64 kReadBufferSize = 256 * 1024;
// UIDs per UID FETCH. Every batch goes out at once, so a line with a long
// round trip stays full; batching only keeps each command line short.
constexpr qsizetype kFetchBatch = 500;
// Most memory the header summaries of one search may take (as for POP3):
// a server cannot make a check grow without end by listing many messages.
constexpr qsizetype kMaxHeaderMemory = 96 * 1024 * 1024;
// What an allocation costs besides its bytes, roughly.
constexpr qsizetype kAllocationOverhead = 32;
// An AUTHENTICATE line with its initial response stays below this; a
// longer response (a big token) waits for the server's empty challenge.
constexpr qsizetype kMaxAuthenticateLine = 4096;
// Longest piece of one response shown in the transcript, and kept of the
// server's words in a failure.
constexpr qsizetype kTranscriptCut = 300;
constexpr qsizetype kMaxServerText = 1000;
constexpr milliseconds kDefaultPoll = 5min;
constexpr int kReplyDeadlineFactor = 6;
constexpr milliseconds kShortestReplyDeadline = 10s;
constexpr quint32 kMaxUid = std::numeric_limits<quint32>::max();
// Untagged responses a server may send between two tagged ones without
// answering anything we asked: beyond the allowance and a few per message
// (another device flagging the whole mailbox at once), it is talking
// without end, and the connection is cut rather than spend the processor.
constexpr qsizetype kChatterAllowance = 10000;
constexpr qsizetype kChatterPerMessage = 2;
constexpr quint32 kChatterMessages = 1000000;
// TCP keepalive under an idle connection: the kernel gives up on a dead
// link after about four minutes even where no probe of ours is out.
constexpr int kKeepIdleSeconds = 120;
constexpr int kKeepIntervalSeconds = 30;
constexpr int kKeepProbes = 4;

// New mail: not read, and not on its way out (flagged for deletion). A
// lit message that stops matching has been read, or deleted, elsewhere.
const QByteArray& kNewMail = kImapNewMail;
const QByteArray kFetchItems = "(UID FLAGS BODY.PEEK[HEADER.FIELDS (MESSAGE-ID FROM DATE SUBJECT)])";
const QString kHidden = QStringLiteral("<hidden>");

// One line for people: up to the first line break (a literal's text stays
// out), cut short.
QString Readable(QByteArrayView bytes, qsizetype cut)
{
    qsizetype end = std::min(bytes.size(), cut);
    for (qsizetype i = 0; i < end; ++i)
        if (bytes[i] == '\r' || bytes[i] == '\n') end = i;
    return QString::fromUtf8(bytes.first(end));
}

void KeepAlive(QAbstractSocket& socket)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0) return;
    // Without these the kernel waits two hours before its first probe.
    for (const auto& [option, value] : {std::pair{TCP_KEEPIDLE, kKeepIdleSeconds},
                                        std::pair{TCP_KEEPINTVL, kKeepIntervalSeconds},
                                        std::pair{TCP_KEEPCNT, kKeepProbes}})
        ::setsockopt(int(fd), IPPROTO_TCP, option, &value, sizeof value);
}

QString Duration(milliseconds ms)
{
    if (ms.count() % 1000 == 0) return QString::number(ms.count() / 1000) + QStringLiteral(" seconds");
    return QString::number(ms.count()) + QStringLiteral(" ms");
}

std::optional<quint32> Number(QByteArrayView text)
{
    bool ok = false;
    const uint n = text.trimmed().toByteArray().toUInt(&ok);
    if (!ok) return std::nullopt;
    return n;
}

bool HasFlag(const QByteArrayList& flags, QByteArrayView flag)
{
    return std::any_of(flags.begin(), flags.end(),
                       [&](const QByteArray& f) { return f.compare(flag, Qt::CaseInsensitive) == 0; });
}

}  // namespace

struct ImapConnection::Impl : ImapJobContext {
    enum class Command { Capability, StartTls, Login, Authenticate, Examine, Search, Fetch, Idle, Noop, LitSearch, Job };
    // What the connection is doing for its owner.
    enum class Job {
        None,
        Check,     // asked for by Check(): answered with checked(false) or failed(false)
        Push,      // the server told of new mail
        Reconnect  // back after a drop: search from where we were
    };
    // Where a connection with nothing to do stands.
    enum class Rest { None, IdleAsked, InIdle, DoneSent, Polling, NoopSent };

    struct Pending {
        QByteArray tag;
        Command command;
        QByteArrayList parts;  // what follows each literal, sent on the server's "+"
        bool stale = false;    // a search sent ahead whose answer no longer counts
    };
    // A search sent with EXAMINE, before INBOX's UIDVALIDITY was known.
    struct Ahead {
        bool resync;
        quint32 floor;
    };

    ImapConnection* q;
    Account account;
    ServerAddress address;
    State state = State::Closed;
    QString secret;
    QString shownStatus;

    std::unique_ptr<QSslSocket> socket;
    // Bumped whenever the socket goes: handlers still on the stack for the
    // old one see it and stop.
    quint64 epoch = 0;
    // Socket signal handlers on the stack: a socket must not be deleted in
    // its own signal.
    int inSocketSignal = 0;
    ImapFramer framer;
    QTimer clock;         // the reply awaited
    QTimer idleTimer;     // the probe of an IDLE, or the NOOP poll
    QTimer backoffTimer;  // the next reconnect
    QTimer steadyTimer;   // the back-off starts over once a connection has lasted

    milliseconds replyDeadline{-1};  // -1: from ReplyTimeout
    milliseconds probeInterval = kProbeInterval;
    milliseconds pollInterval = kDefaultPoll;
    milliseconds firstBackoff = kFirstBackoff;
    milliseconds longestBackoff = kLongestBackoff;
    milliseconds nextBackoff = kFirstBackoff;

    // The session.
    quint64 tagCounter = 0;
    std::deque<Pending> pending;
    bool awaitingGreeting = false;
    bool handshaking = false;  // STARTTLS's handshake
    bool preauth = false;
    bool signedIn = false;
    bool examined = false;
    bool idleRefused = false;
    // The sign-in went out whole (no literal, no challenge to answer):
    // what follows it goes out behind it without waiting.
    bool signInInOneLine = false;
    // Idling waits for the server's capabilities, asked behind the sign-in.
    bool idleWaitsForCaps = false;
    std::optional<Ahead> searchAhead;
    // Idled since the last Close or refused sign-in: a failure then redials.
    bool pushing = false;
    // Untagged responses since the last one that answered something.
    qsizetype chatter = 0;
    QByteArrayList caps;
    bool capsKnown = false;
    std::unique_ptr<SaslExchange> sasl;
    QString signInWhy;  // our side's reason when the sign-in ends badly
    QString tlsWhy;     // the certificate's trouble, told before the handshake fails
    Rest rest = Rest::None;

    // INBOX as this session sees it.
    quint32 serverValidity = 0;
    quint32 uidNext = 0;
    quint32 exists = 0;
    // What has been handed out: every UID up to highestUid of knownValidity.
    quint32 knownValidity = 0;
    quint32 highestUid = 0;

    // The job.
    Job job = Job::None;
    quint32 askedValidity = 0;
    quint32 askedSince = 0;
    bool checkWanted = false;  // a Check that waits for the running job
    quint32 wantedValidity = 0;
    quint32 wantedSince = 0;
    quint32 floor = 0;  // the search is for UIDs above this
    bool resync = false;
    QVector<quint32> searchResult;
    QVector<quint32> wanted;     // ascending
    QVector<QString> summaries;  // per wanted UID; null until fetched
    qsizetype headerMemory = 0;
    int fetchesOut = 0;

    // Jobs of other folders: waiting, and the one under way.
    std::deque<ImapJob*> jobQueue;
    ImapJob* jobRunning = nullptr;

    // What the server told unasked.
    bool newMail = false;
    bool litChanged = false;
    QVector<quint32> lit;  // ascending

    Impl(ImapConnection* owner, Account a) : q(owner), account(std::move(a))
    {
        clock.setSingleShot(true);
        idleTimer.setSingleShot(true);
        backoffTimer.setSingleShot(true);
        steadyTimer.setSingleShot(true);
        QObject::connect(&steadyTimer, &QTimer::timeout, q, [this] { nextBackoff = firstBackoff; });
        QObject::connect(&clock, &QTimer::timeout, q, [this] { OnDeadline(); });
        QObject::connect(&idleTimer, &QTimer::timeout, q, [this] { OnIdleTimer(); });
        QObject::connect(&backoffTimer, &QTimer::timeout, q, [this] { Reconnect(); });
    }

    ~Impl() { DropSocket(); }

    // --- Status and transcript -------------------------------------------

    void Status(const QString& text)
    {
        if (text == shownStatus) return;
        shownStatus = text;
        emit q->statusChanged(text);
    }

    void Transcript(const QString& line) { emit q->transcript(line); }

    milliseconds ReplyDeadline() const
    {
        if (replyDeadline.count() >= 0) return replyDeadline;
        return std::max<milliseconds>(std::chrono::seconds(qint64{Program().ReplyTimeout} * kReplyDeadlineFactor),
                                      kShortestReplyDeadline);
    }

    // --- The socket --------------------------------------------------------

    void DropSocket()
    {
        ++epoch;
        clock.stop();
        idleTimer.stop();
        steadyTimer.stop();
        chatter = 0;
        if (socket) {
            socket->disconnect();
            socket->abort();
            // A socket delivering one of its signals is deleted once that is over.
            if (inSocketSignal > 0) socket.release()->deleteLater();
            else socket.reset();
        }
        pending.clear();
        framer.Clear();
        rest = Rest::None;
        awaitingGreeting = false;
        handshaking = false;
        sasl.reset();
        fetchesOut = 0;
        jobQueue.clear();
        jobRunning = nullptr;
    }

    // The owner may delete the connection in a handler of a signal sent
    // from here: nothing of it is touched once it is gone.
    template <typename F>
    void FromSocket(F f)
    {
        const QPointer<ImapConnection> alive(q);
        ++inSocketSignal;
        f();
        if (alive) --inSocketSignal;
    }

    void Connect()
    {
        DropSocket();
        preauth = false;
        signedIn = false;
        examined = false;
        idleRefused = false;
        signInInOneLine = false;
        idleWaitsForCaps = false;
        searchAhead.reset();
        caps.clear();
        capsKnown = false;
        signInWhy.clear();
        tlsWhy.clear();
        newMail = false;
        litChanged = false;
        address = ParseServerAddress(account.serverName);
        state = State::Working;
        Status(QStringLiteral("Connecting ") + account.serverName);
        if (address.protocol != Protocol::Imap) {
            Break(QStringLiteral("the server text does not name an IMAP server"));
            return;
        }

        socket = std::make_unique<QSslSocket>();
        QSslSocket* s = socket.get();
        s->setReadBufferSize(kReadBufferSize);
        QObject::connect(s, &QSslSocket::readyRead, s, [this] { FromSocket([this] { OnData(); }); });
        QObject::connect(s, &QSslSocket::encrypted, s, [this] { FromSocket([this] { OnEncrypted(); }); });
        QObject::connect(s, &QSslSocket::connected, s, [this] {
            // Commands are small and wait for their replies: no delay.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            KeepAlive(*socket);
        });
        QObject::connect(s, &QSslSocket::sslErrors, s, [this](const QList<QSslError>& errors) {
            if (tlsWhy.isEmpty()) tlsWhy = DescribeSslErrors(errors);
        });
        QObject::connect(s, &QSslSocket::errorOccurred, s, [this](QAbstractSocket::SocketError error) {
            FromSocket([this, error] { OnSocketError(error); });
        });
        QObject::connect(s, &QSslSocket::disconnected, s, [this] { FromSocket([this] { OnLost(); }); });

        if (address.security != Security::None) {
            if (!QSslSocket::supportsSsl()) {
                FailTls(QStringLiteral("TLS is not available on this system"));
                return;
            }
            QString why;
            const QSslConfiguration tls = MailTlsConfiguration(&why);
            if (!why.isEmpty()) {
                FailTls(why);
                return;
            }
            s->setSslConfiguration(tls);
            s->setPeerVerifyName(address.Host);
        }
        awaitingGreeting = true;
        Reclock();
        if (address.security == Security::Tls)
            s->connectToHostEncrypted(address.Host, address.Port, address.Host);
        else
            s->connectToHost(address.Host, address.Port);
    }

    bool HandshakeStalled() const
    {
        return socket && (handshaking || (address.security != Security::None &&
                                          socket->state() == QAbstractSocket::ConnectedState &&
                                          socket->mode() != QSslSocket::UnencryptedMode && !socket->isEncrypted()));
    }

    // The one clock runs while we wait for the server: a greeting, a
    // handshake, or a reply to any command but an IDLE under way.
    void Reclock()
    {
        const bool waiting = awaitingGreeting || handshaking || (!pending.empty() && rest != Rest::InIdle);
        if (waiting) clock.start(ReplyDeadline());
        else clock.stop();
    }

    void OnDeadline()
    {
        if (HandshakeStalled()) FailTls(QStringLiteral("the TLS handshake did not complete"));
        else Fail({{}, QStringLiteral("no reply within ") + Duration(ReplyDeadline()), false, false});
    }

    void OnSocketError(QAbstractSocket::SocketError error)
    {
        if (!socket) return;
        switch (error) {
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
            FailTls(!tlsWhy.isEmpty() ? tlsWhy
                                      : QStringLiteral("the TLS handshake failed (") + socket->errorString() +
                                            QStringLiteral(")"));
            return;
        case QAbstractSocket::RemoteHostClosedError:
            OnLost();
            return;
        default:
            Fail({{}, QStringLiteral("the connection failed (") + socket->errorString() + QStringLiteral(")"), false,
                  false});
        }
    }

    void OnLost()
    {
        if (!socket) return;
        // What came before the close may say why (a BYE) or finish a reply.
        const QPointer<ImapConnection> alive(q);
        const quint64 e = epoch;
        OnData();
        if (!alive || e != epoch || !socket) return;
        Fail({{}, QStringLiteral("the server closed the connection"), false, false});
    }

    void OnEncrypted()
    {
        if (!handshaking) return;  // imaps: the greeting comes next
        handshaking = false;
        // What the server said it can do in the clear no longer counts.
        caps.clear();
        capsKnown = false;
        Reclock();
        Advance();
    }

    void OnData()
    {
        if (!socket) return;
        const QPointer<ImapConnection> alive(q);
        const quint64 e = epoch;
        framer.Append(socket->readAll());
        while (e == epoch) {
            std::optional<QByteArray> raw = framer.Next();
            if (!raw) break;
            Handle(*raw);
            if (!alive) return;
        }
        if (e == epoch && framer.Broken()) Break(framer.Why());
    }

    // --- Sending -----------------------------------------------------------

    bool Write(const QByteArray& bytes, const QString& shown)
    {
        Transcript(shown);
        if (socket->write(bytes) != bytes.size()) {
            Break(QStringLiteral("the command could not be sent"));
            return false;
        }
        return true;
    }

    QByteArray NextTag() { return "A" + QByteArray::number(++tagCounter); }

    // `line` goes up to its first literal; `parts` are what follows each
    // literal, sent when the server asks for it.
    void Send(Command command, const QByteArray& line, const QString& shown = {}, QByteArrayList parts = {})
    {
        const QByteArray tag = NextTag();
        const bool first = pending.empty();
        pending.push_back({tag, command, std::move(parts)});
        if (first) Reclock();
        Write(tag + ' ' + line + "\r\n", QString::fromLatin1(tag) + u' ' + (shown.isNull() ? QString::fromUtf8(line) : shown));
    }

    // --- Jobs --------------------------------------------------------------

    QByteArray Send(const QByteArray& command) override
    {
        // A job that opens INBOX again had another folder open: what
        // changed in INBOX meanwhile was not told, and lit mail may be read.
        if (command == "EXAMINE INBOX") litChanged = !lit.isEmpty();
        Send(Command::Job, command);
        return pending.empty() ? QByteArray() : pending.back().tag;
    }

    bool HasCapability(QByteArrayView name) const override { return caps.contains(name.toByteArray()); }

    // A response for the job under way: true when it was the job's.
    bool ToJob(const ImapResponse& r, const QByteArray& raw)
    {
        if (!jobRunning || r.kind == ImapResponse::Kind::Continuation) return false;
        const QPointer<ImapConnection> alive(q);
        const quint64 e = epoch;
        ImapJob* job = jobRunning;
        if (!job->Handle(r)) return false;
        if (!alive || e != epoch) return true;
        if (r.kind == ImapResponse::Kind::Tagged) {
            const auto it = std::find_if(pending.begin(), pending.end(), [&](const auto& p) { return p.tag == r.tag; });
            if (it != pending.end()) pending.erase(it);
            Transcript(Readable(raw, kTranscriptCut));
            Reclock();
        }
        if (job == jobRunning && job->Finished()) {
            jobRunning = nullptr;
            GoIdle();
        }
        return true;
    }

    // Starts the next job; false when none waits.
    bool StartJob()
    {
        if (jobRunning || jobQueue.empty()) return false;
        jobRunning = jobQueue.front();
        jobQueue.pop_front();
        state = State::Working;
        const QPointer<ImapConnection> alive(q);
        const quint64 e = epoch;
        ImapJob* job = jobRunning;
        job->Perform(*this);
        if (!alive || e != epoch) return true;
        // A job with nothing to ask ends at once.
        if (job == jobRunning && job->Finished()) {
            jobRunning = nullptr;
            GoIdle();
        }
        return true;
    }

    bool Awaiting(Command command) const
    {
        return std::any_of(pending.begin(), pending.end(), [&](const auto& p) { return p.command == command; });
    }

    // --- Responses ---------------------------------------------------------

    void Handle(const QByteArray& raw)
    {
        const std::optional<ImapResponse> r = ParseImapResponse(raw);
        if (!r) {
            Break(QStringLiteral("the server sent something that is not IMAP"));
            return;
        }
        if (awaitingGreeting) {
            OnGreeting(*r, raw);
            return;
        }
        if (r->kind == ImapResponse::Kind::Tagged) chatter = 0;
        // A job's responses are bounded by the job itself and by the reply
        // deadline of its command (a listing of thousands of folders is
        // that many untagged responses).
        if (ToJob(*r, raw)) return;
        if (r->kind != ImapResponse::Kind::Tagged &&
            ++chatter > kChatterAllowance + kChatterPerMessage * std::min(exists, kChatterMessages)) {
            Break(QStringLiteral("the server sent untagged responses without end"));
            return;
        }
        switch (r->kind) {
        case ImapResponse::Kind::Continuation:
            OnContinuation(*r, raw);
            return;
        case ImapResponse::Kind::Untagged:
            OnUntagged(*r, raw);
            return;
        case ImapResponse::Kind::Tagged:
            OnTagged(*r, raw);
            return;
        }
    }

    static QString ServerText(const QByteArray& raw, qsizetype skip)
    {
        return Readable(QByteArrayView(raw).sliced(std::min(skip, raw.size())), kMaxServerText);
    }

    void OnGreeting(const ImapResponse& r, const QByteArray& raw)
    {
        const bool status = r.kind == ImapResponse::Kind::Untagged &&
                            (r.status == "OK" || r.status == "PREAUTH" || r.status == "BYE");
        if (!status) {
            Break(QStringLiteral("the server did not greet as an IMAP server"));
            return;
        }
        Transcript(Readable(raw, kTranscriptCut));
        awaitingGreeting = false;
        if (r.status == "BYE") {
            Fail({ServerText(raw, 2), QStringLiteral("the server closed the connection"), false, false});
            return;
        }
        preauth = r.status == "PREAUTH";
        if (r.code == "CAPABILITY") {
            caps = ParseImapCapabilities(r.codeData);
            capsKnown = true;
        }
        Reclock();
        Advance();
    }

    void OnContinuation(const ImapResponse& r, const QByteArray& raw)
    {
        if (pending.empty()) {
            Break(QStringLiteral("the server asked for more when no command was waiting"));
            return;
        }
        Impl::Pending& p = pending.back();
        switch (p.command) {
        case Command::Idle:
            if (rest != Rest::IdleAsked) return;  // a second "+" changes nothing
            Transcript(Readable(raw, kTranscriptCut));
            rest = Rest::InIdle;
            Reclock();
            if (checkWanted || newMail || litChanged || !jobQueue.empty()) SendDone();
            return;
        case Command::Authenticate: {
            // The challenges stay out of the transcript; after our "*" the
            // server owes its no, and more questions would go on for ever.
            if (!sasl || sasl->Cancelled()) {
                Break(QStringLiteral("the server went on with a sign-in that was cancelled"));
                return;
            }
            const QByteArray answer = sasl->Answer(r.text);
            if (sasl->Cancelled() || sasl->TokenRefused()) signInWhy = sasl->ErrorText();
            Reclock();
            Write(answer + "\r\n", kHidden);
            return;
        }
        case Command::Login:
            if (!p.parts.isEmpty()) {
                const QByteArray next = p.parts.takeFirst();
                Reclock();
                Write(next + "\r\n", kHidden);
                return;
            }
            break;
        default:
            break;
        }
        Break(QStringLiteral("the server asked for more than the command holds"));
    }

    void OnUntagged(const ImapResponse& r, const QByteArray& raw)
    {
        if (!r.status.isEmpty()) {
            Transcript(Readable(raw, kTranscriptCut));
            if (r.status == "BYE") {
                Fail({ServerText(raw, 2), QStringLiteral("the server closed the connection"), false, false});
                return;
            }
            if (r.code == "CAPABILITY") {
                caps = ParseImapCapabilities(r.codeData);
                capsKnown = true;
            } else if (Awaiting(Command::Examine) && (r.code == "UIDVALIDITY" || r.code == "UIDNEXT")) {
                const std::optional<quint32> n = Number(r.codeData);
                if (!n) {
                    Break(QStringLiteral("the server sent a UID value that cannot be read"));
                    return;
                }
                (r.code == "UIDVALIDITY" ? serverValidity : uidNext) = *n;
            }
            return;
        }
        if (r.name == "EXISTS") {
            if (!r.number) return;
            if (examined && *r.number > exists) newMail = true;
            exists = *r.number;
            Wake();
            return;
        }
        if (r.name == "EXPUNGE") {
            if (exists > 0) --exists;
            NoteLitChange();
            return;
        }
        if (r.name == "FETCH") {
            OnFetch(r);
            return;
        }
        if (r.name == "RECENT") return;
        Transcript(Readable(raw, kTranscriptCut));
        if (r.name == "STATUS") {
            if (const std::optional<ImapStatus> status = ParseImapStatus(r.data)) emit q->statusReported(*status);
            return;
        }
        if (r.name == "CAPABILITY") {
            caps = ParseImapCapabilities(r.data);
            capsKnown = true;
        } else if (r.name == "SEARCH") {
            OnSearch(r);
        }
    }

    void OnTagged(const ImapResponse& r, const QByteArray& raw)
    {
        const auto it = std::find_if(pending.begin(), pending.end(), [&](const auto& p) { return p.tag == r.tag; });
        if (it == pending.end()) {
            Break(QStringLiteral("the server answered a command that was not sent"));
            return;
        }
        const Command command = it->command;
        const bool stale = it->stale;
        pending.erase(it);
        Transcript(Readable(raw, kTranscriptCut));
        Reclock();
        const bool ok = r.status == "OK";
        const QString refusal = ServerText(raw, r.tag.size() + 1);
        switch (command) {
        case Command::Capability:
            // A server that will not say is taken as one that can do nothing special.
            capsKnown = true;
            // Asked behind the sign-in, they matter only to idling.
            if (std::exchange(idleWaitsForCaps, false)) GoIdle();
            else if (!signedIn) Advance();
            return;
        case Command::StartTls:
            if (!ok) {
                FailTls(QStringLiteral("the server does not offer STARTTLS"));
                return;
            }
            // Anything sent in the clear behind the yes would pass for what
            // the server said under TLS.
            if (!framer.IsEmpty() || socket->bytesAvailable() > 0) {
                Break(QStringLiteral("the server sent more in the clear after agreeing to STARTTLS"));
                return;
            }
            handshaking = true;
            Reclock();
            socket->startClientEncryption();
            return;
        case Command::Login:
        case Command::Authenticate:
            if (!ok) {
                FailSignIn(refusal, signInWhy);
                return;
            }
            // A yes is believed only once our side is done: SCRAM's server
            // has proved it knows the password.
            if (command == Command::Authenticate && !(sasl && sasl->Complete())) {
                FailSignIn({}, QStringLiteral("the server let us in without proving that it knows the password"));
                return;
            }
            sasl.reset();
            signedIn = true;
            if (r.code == "CAPABILITY") {
                caps = ParseImapCapabilities(r.codeData);
                capsKnown = true;
            }
            Status(QStringLiteral("Connected ") + account.serverName);
            Advance();
            return;
        case Command::Examine:
            if (!ok) {
                Fail({refusal, QString(), false, false});
                return;
            }
            if (serverValidity == 0) {
                Break(QStringLiteral("the server did not tell INBOX's UIDVALIDITY"));
                return;
            }
            examined = true;
            {
                const QPointer<ImapConnection> alive(q);
                const quint64 e = epoch;
                emit q->opened();
                if (!alive || e != epoch) return;
            }
            Advance();
            return;
        case Command::Search:
            if (stale) return;
            if (!ok) {
                Fail({refusal, QString(), false, false});
                return;
            }
            AfterSearch();
            return;
        case Command::Fetch:
            if (!ok) {
                Fail({refusal, QString(), false, false});
                return;
            }
            if (--fetchesOut == 0) Finish();
            return;
        case Command::Idle:
            // Refused before it began: this server is polled instead.
            if (!ok && rest == Rest::IdleAsked) idleRefused = true;
            rest = Rest::None;
            GoIdle();
            return;
        case Command::Noop:
            if (!ok) {
                Fail({refusal, QString(), false, false});
                return;
            }
            rest = Rest::None;
            GoIdle();
            return;
        case Command::LitSearch:
            if (!ok) {
                Fail({refusal, QString(), false, false});
                return;
            }
            AfterLitSearch();
            return;
        case Command::Job:
            // A job's answer after the job was let go.
            return;
        }
    }

    // --- Signing in and opening INBOX ----------------------------------------

    // Takes the session one step further, from whatever it knows now.
    void Advance()
    {
        if (!socket) return;
        const bool encrypted = socket->isEncrypted();
        if (address.security == Security::StartTls && !encrypted) {
            // Signed in already, in the clear: STARTTLS is too late.
            if (preauth) return FailTls(QStringLiteral("the connection is not encrypted"));
            if (!capsKnown) return Send(Command::Capability, "CAPABILITY");
            if (!caps.contains("STARTTLS")) return FailTls(QStringLiteral("the server does not offer STARTTLS"));
            return Send(Command::StartTls, "STARTTLS");
        }
        // Not one word of the account goes out in the clear on such an account.
        if (address.security != Security::None && !encrypted)
            return FailTls(QStringLiteral("the connection is not encrypted"));
        if (!signedIn) {
            if (!preauth) {
                if (!capsKnown) return Send(Command::Capability, "CAPABILITY");
                if (!Awaiting(Command::Login) && !Awaiting(Command::Authenticate)) SignIn();
                // A server takes commands in order, and refuses what follows
                // a refused sign-in: EXAMINE and the search need not wait.
                if (!socket || !signInInOneLine) return;
            } else {
                signedIn = true;
                Status(QStringLiteral("Connected ") + account.serverName);
            }
        }
        // Only idling needs them: they are asked for without waiting.
        if (signedIn && !capsKnown && !Awaiting(Command::Capability)) Send(Command::Capability, "CAPABILITY");
        if (!examined) {
            if (!Awaiting(Command::Examine)) {
                serverValidity = 0;
                uidNext = 0;
                exists = 0;
                Send(Command::Examine, "EXAMINE INBOX");
                SearchAhead();
            }
            return;
        }
        RunJob();
    }

    // The search a job will want, sent behind EXAMINE on the expectation
    // that INBOX keeps the UIDVALIDITY we know; when it does not, RunJob
    // sends another and this one's answer is dropped.
    void SearchAhead()
    {
        if (!socket || (job != Job::Check && job != Job::Reconnect)) return;
        const auto [validity, since] = BasisOfJob();
        // No UIDVALIDITY is 0: a search of every unseen message.
        const Ahead ahead{validity == 0, validity == 0 ? 0 : since};
        if (ahead.floor == kMaxUid) return;
        searchAhead = ahead;
        SendSearch(ahead);
    }

    // What a check or a reconnect searches from: the UIDVALIDITY it knows
    // and the UID up to which that mailbox is handled.
    struct Basis {
        quint32 validity;
        quint32 since;
    };
    Basis BasisOfJob() const
    {
        if (job == Job::Check) return {askedValidity, askedSince};
        return {knownValidity, highestUid};
    }

    void SendSearch(const Ahead& search)
    {
        if (search.resync) return Send(Command::Search, "UID SEARCH " + kNewMail);
        Send(Command::Search, "UID SEARCH " + kNewMail + " UID " + QByteArray::number(search.floor + 1) + ":*");
    }

    void SignIn()
    {
        QByteArrayList offered;
        for (const QByteArray& c : caps)
            if (c.startsWith("AUTH=")) offered << c.mid(5);
        // One way in per session, chosen before anything is sent: a refusal
        // ends the session rather than try something weaker.
        const SignInChoice choice = ChooseSignIn(account.mechanism, offered,
                                                 socket->isEncrypted() || address.security == Security::None);
        if (!choice.ok) return FailSignIn({}, choice.why);
        QByteArray mechanism = choice.mechanism;
        if (mechanism.isEmpty() && caps.contains("LOGINDISABLED")) mechanism = "PLAIN";
        // What the server can do once we are in is asked anew, unless it says.
        capsKnown = false;
        if (!mechanism.isEmpty()) Authenticate(mechanism);
        else Login();
    }

    void Authenticate(const QByteArray& mechanism)
    {
        std::unique_ptr<SaslMechanism> m = MakeMechanism(mechanism, account.userName, secret);
        if (!m) return FailSignIn({}, QStringLiteral("this program cannot sign in with ") + QString::fromLatin1(mechanism));
        sasl = std::make_unique<SaslExchange>(std::move(m));
        QByteArray line = "AUTHENTICATE " + sasl->Name();
        // RFC 4959: the first response rides on the command when the server
        // takes it there.
        const qsizetype room = caps.contains("SASL-IR") ? kMaxAuthenticateLine - line.size() - 16 : 0;
        const QByteArray initial = sasl->Begin(room);
        if (sasl->Cancelled()) return FailSignIn({}, sasl->ErrorText());
        QString shown = QString::fromLatin1(line);
        if (!initial.isNull()) {
            line += ' ' + initial;
            shown += u' ' + kHidden;
        }
        // PLAIN is done once its answer is on the line; other mechanisms
        // may be asked more (a refused token's error, SCRAM's proof).
        signInInOneLine = !initial.isNull() && sasl->Name() == "PLAIN";
        Send(Command::Authenticate, line, shown);
    }

    void Login()
    {
        const QByteArray user = account.userName.toUtf8();
        const QByteArray password = secret.toUtf8();
        // A literal carries any byte but NUL.
        if (user.contains('\0') || password.contains('\0'))
            return FailSignIn({}, QStringLiteral("the user name or password holds a NUL character"));
        // Each argument that cannot be quoted goes as a literal: the line
        // so far ends with its size, and the rest waits for the server's "+".
        QByteArrayList pieces{"LOGIN"};
        for (const QByteArray& arg : {user, password}) {
            if (const std::optional<QByteArray> quoted = ImapQuoted(arg)) {
                pieces.last() += ' ' + *quoted;
                continue;
            }
            pieces.last() += " {" + QByteArray::number(arg.size()) + '}';
            pieces << arg;
        }
        const QByteArray line = pieces.takeFirst();
        const QByteArrayList& parts = pieces;
        signInInOneLine = parts.isEmpty();
        Send(Command::Login, line, QStringLiteral("LOGIN ") + kHidden, parts);
    }

    // --- Searching and fetching ------------------------------------------------

    void RunJob()
    {
        state = State::Working;
        switch (job) {
        case Job::None:
            GoIdle();
            return;
        case Job::Check:
        case Job::Reconnect: {
            const Basis basis = BasisOfJob();
            resync = basis.validity != serverValidity;
            floor = resync ? 0 : basis.since;
            break;
        }
        case Job::Push:
            resync = false;
            floor = highestUid;
            break;
        }
        searchResult.clear();
        if (const std::optional<Ahead> ahead = std::exchange(searchAhead, std::nullopt)) {
            // Its answer is on its way.
            if (ahead->resync == resync && ahead->floor == floor) return;
            for (Pending& p : pending)
                if (p.command == Command::Search) p.stale = true;
        }
        if (!resync && floor == kMaxUid) return AfterSearch();
        SendSearch({resync, floor});
    }

    void OnSearch(const ImapResponse& r)
    {
        // The answer belongs to the oldest search still out.
        const auto asked = std::find_if(pending.begin(), pending.end(), [](const Pending& p) {
            return p.command == Command::Search || p.command == Command::LitSearch;
        });
        if (asked == pending.end() || asked->stale) return;
        const std::optional<QVector<quint32>> uids = ParseImapSearch(r.data);
        if (!uids) return Break(QStringLiteral("the server sent a SEARCH response that cannot be read"));
        if (searchResult.size() + uids->size() > qsizetype{exists})
            return Break(QStringLiteral("the server listed more messages than the mailbox holds"));
        searchResult += *uids;
        chatter = 0;
    }

    void AfterSearch()
    {
        // "n:*" takes in the highest UID even when it is below n.
        QVector<quint32> found;
        found.reserve(searchResult.size());
        for (const quint32 uid : std::as_const(searchResult))
            if (uid > floor) found << uid;
        searchResult.clear();
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        // The slots are counted before they are made.
        headerMemory = found.size() * qsizetype{sizeof(quint32) + sizeof(QString)};
        if (headerMemory > kMaxHeaderMemory)
            return Break(QStringLiteral("the header fields of this mailbox need more memory than a check may use"));
        wanted = std::move(found);
        summaries = QVector<QString>(wanted.size());
        if (wanted.isEmpty()) return Finish();
        fetchesOut = 0;
        for (qsizetype i = 0; i < wanted.size(); i += kFetchBatch) {
            Send(Command::Fetch, "UID FETCH " + ImapUidSet(wanted.mid(i, kFetchBatch)) + ' ' + kFetchItems);
            ++fetchesOut;
            if (!socket) return;
        }
    }

    void OnFetch(const ImapResponse& r)
    {
        const bool fetching = fetchesOut > 0;
        // A flag change we did not ask about needs no reading unless the
        // lit messages may be among it.
        if (!fetching) return NoteLitChange();
        const std::optional<ImapFetch> f = ParseImapFetch(r.data);
        if (!f) return Break(QStringLiteral("the server sent a FETCH response that cannot be read"));
        if (!f->headerFields || !f->uid) return NoteLitChange();
        const auto at = std::lower_bound(wanted.begin(), wanted.end(), *f->uid);
        if (at == wanted.end() || *at != *f->uid) return;
        QString& summary = summaries[at - wanted.begin()];
        if (!summary.isNull()) return;
        // Read or deleted elsewhere since the search: no longer news.
        if (f->flags && (HasFlag(*f->flags, "\\Seen") || HasFlag(*f->flags, "\\Deleted"))) return;
        summary = SummarizeTopReply("+OK\r\n" + *f->headerFields + ".\r\n");
        chatter = 0;
        headerMemory += summary.size() * qsizetype{sizeof(QChar)} + kAllocationOverhead;
        if (headerMemory > kMaxHeaderMemory)
            Break(QStringLiteral("the header fields of this mailbox need more memory than a check may use"));
    }

    void Finish()
    {
        Found found;
        found.validity = serverValidity;
        found.resynchronised = resync;
        quint32 highest = uidNext > 0 ? uidNext - 1 : 0;
        if (!wanted.isEmpty()) highest = std::max(highest, wanted.last());
        if (!resync) highest = std::max(highest, floor);
        if (knownValidity == serverValidity) highest = std::max(highest, highestUid);
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            if (summaries[i].isNull()) continue;
            found.uids << wanted[i];
            found.headers << summaries[i];
        }
        found.highestUid = highest;
        knownValidity = serverValidity;
        highestUid = highest;
        wanted.clear();
        summaries.clear();
        headerMemory = 0;

        const Job done = job;
        job = Job::None;
        const bool tell = done != Job::Reconnect || !found.uids.isEmpty() || found.resynchronised;
        if (tell) {
            const QPointer<ImapConnection> alive(q);
            const quint64 e = epoch;
            emit q->checked(found, done != Job::Check);
            // The owner may have closed us, or gone.
            if (!alive || e != epoch) return;
        }
        GoIdle();
    }

    void AfterLitSearch()
    {
        QVector<quint32> still;
        for (const quint32 uid : std::as_const(searchResult))
            if (std::binary_search(lit.begin(), lit.end(), uid)) still << uid;
        searchResult.clear();
        std::sort(still.begin(), still.end());
        still.erase(std::unique(still.begin(), still.end()), still.end());
        const QPointer<ImapConnection> alive(q);
        const quint64 e = epoch;
        emit q->litStillUnseen(still);
        if (!alive || e != epoch) return;
        GoIdle();
    }

    // --- Push ------------------------------------------------------------------

    void NoteLitChange()
    {
        if (lit.isEmpty()) return;
        litChanged = true;
        Wake();
    }

    // Something to do while resting: end the IDLE (what else comes before
    // its end is taken in the same round), or act at once between polls.
    void Wake()
    {
        if (!checkWanted && !newMail && !litChanged && jobQueue.empty()) return;
        if (rest == Rest::InIdle) {
            SendDone();
        } else if (rest == Rest::Polling) {
            rest = Rest::None;
            idleTimer.stop();
            GoIdle();
        }
    }

    void SendDone()
    {
        if (rest != Rest::InIdle) return;
        rest = Rest::DoneSent;
        idleTimer.stop();
        Reclock();
        Write("DONE\r\n", QStringLiteral("DONE"));
    }

    // Work waiting first; then IDLE, or a NOOP now and then.
    void GoIdle()
    {
        if (!socket) return;
        if (checkWanted) {
            checkWanted = false;
            job = Job::Check;
            askedValidity = wantedValidity;
            askedSince = wantedSince;
            return RunJob();
        }
        if (newMail) {
            newMail = false;
            job = Job::Push;
            return RunJob();
        }
        if (litChanged) {
            litChanged = false;
            if (!lit.isEmpty()) {
                state = State::Working;
                searchResult.clear();
                return Send(Command::LitSearch, "UID SEARCH " + kNewMail + " UID " + ImapUidSet(lit));
            }
        }
        if (!capsKnown) {
            // Their answer is on its way; idling waits for it.
            if (!Awaiting(Command::Capability)) Send(Command::Capability, "CAPABILITY");
            idleWaitsForCaps = true;
            return;
        }
        if (StartJob()) return;
        state = State::Idling;
        pushing = true;
        // A connection that lasts earns a short wait after its next drop;
        // one that keeps dropping (or breaking the protocol) soon after it
        // is in waits longer each time.
        if (!steadyTimer.isActive()) steadyTimer.start(longestBackoff);
        Status(QStringLiteral("Idle on ") + account.serverName);
        // Either way the server is asked now and then, under the reply
        // deadline, so that a link that died without a word is found out.
        if (caps.contains("IDLE") && !idleRefused) {
            rest = Rest::IdleAsked;
            idleTimer.start(probeInterval);
            Send(Command::Idle, "IDLE");
        } else {
            rest = Rest::Polling;
            idleTimer.start(std::min(pollInterval, probeInterval));
        }
    }

    void OnIdleTimer()
    {
        if (rest == Rest::InIdle) {
            SendDone();
        } else if (rest == Rest::Polling) {
            rest = Rest::NoopSent;
            Send(Command::Noop, "NOOP");
        }
    }

    // --- Failing and reconnecting -------------------------------------------------

    void Break(const QString& why) { Fail({{}, why, false, true}); }
    void FailTls(const QString& why) { Fail({{}, why, false, false}); }
    void FailSignIn(const QString& serverText, const QString& why) { Fail({serverText, why, true, false}); }

    void Fail(const Failure& failure)
    {
        if (!failure.reason.isEmpty()) Transcript(failure.reason);
        DropSocket();
        const bool forCheck = job == Job::Check || checkWanted;
        // A refused sign-in is not tried again until asked.
        if (failure.loginRefused) pushing = false;
        job = Job::None;
        checkWanted = false;
        newMail = false;
        litChanged = false;
        wanted.clear();
        summaries.clear();
        searchResult.clear();
        if (forCheck || failure.loginRefused) {
            state = State::Closed;
            const QString why = failure.reason.isEmpty() ? failure.serverText : failure.reason;
            Status(QStringLiteral("Connect ") + account.serverName + QStringLiteral(" fail") +
                   (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
            const QPointer<ImapConnection> alive(q);
            const quint64 e = epoch;
            emit q->failed(failure, !forCheck);
            // A push connection that a check found broken comes back as a
            // dropped one does, unless its owner has closed or asked it anew.
            if (!alive || e != epoch || state != State::Closed || !pushing) return;
        }
        ScheduleReconnect();
    }

    void ScheduleReconnect()
    {
        state = State::Reconnecting;
        const milliseconds delay = nextBackoff;
        nextBackoff = std::min(nextBackoff * 2, longestBackoff);
        const qint64 seconds = (delay.count() + 999) / 1000;
        Status(QStringLiteral("Reconnecting to ") + account.serverName + QStringLiteral(" in ") +
               QString::number(seconds) + QStringLiteral(" s"));
        backoffTimer.start(delay);
    }

    void Reconnect()
    {
        backoffTimer.stop();
        job = Job::Reconnect;
        Connect();
        // The lit messages may have changed while we were away.
        if (state == State::Working) litChanged = !lit.isEmpty();
    }
};

ImapConnection::ImapConnection(Account account, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(this, std::move(account)))
{
}

ImapConnection::~ImapConnection() = default;

const ImapConnection::Account& ImapConnection::account() const { return d->account; }

ImapConnection::State ImapConnection::state() const { return d->state; }

void ImapConnection::Check(const QString& secret, quint32 validity, quint32 sinceUid)
{
    d->secret = secret;
    switch (d->state) {
    case State::Closed:
    case State::Reconnecting:
        d->backoffTimer.stop();
        d->job = Impl::Job::Check;
        d->askedValidity = validity;
        d->askedSince = sinceUid;
        d->Connect();
        return;
    case State::Working:
        // One check at a time: a second one is answered by the first.
        if (d->job == Impl::Job::Check) return;
        if (d->job == Impl::Job::Reconnect && !d->examined) {
            d->job = Impl::Job::Check;
            d->askedValidity = validity;
            d->askedSince = sinceUid;
            return;
        }
        break;
    case State::Idling:
        break;
    }
    d->checkWanted = true;
    d->wantedValidity = validity;
    d->wantedSince = sinceUid;
    d->Wake();
}

void ImapConnection::Run(ImapJob& job)
{
    d->jobQueue.push_back(&job);
    if (d->state == State::Idling) d->Wake();
}

bool ImapConnection::HasCapability(QByteArrayView name) const { return d->HasCapability(name); }

void ImapConnection::Open(const QString& secret)
{
    d->secret = secret;
    if (d->state != State::Closed) return;
    d->job = Impl::Job::None;
    d->Connect();
}

void ImapConnection::SetPollInterval(std::chrono::milliseconds interval) { d->pollInterval = interval; }

void ImapConnection::WatchLit(const QVector<quint32>& uids)
{
    QVector<quint32> sorted = uids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    d->lit = std::move(sorted);
    if (d->lit.isEmpty()) d->litChanged = false;
}

void ImapConnection::Redial()
{
    // A check under way keeps its deadline: it asked the server just now.
    if (d->state == State::Reconnecting || d->state == State::Idling) d->Reconnect();
}

void ImapConnection::Close()
{
    QSslSocket* socket = d->socket.get();
    if (socket && socket->state() == QAbstractSocket::ConnectedState && !d->HandshakeStalled() &&
        !d->awaitingGreeting) {
        QByteArray bytes;
        // An IDLE ends with DONE, even one the server has not taken up yet.
        if (d->rest == Impl::Rest::InIdle || d->rest == Impl::Rest::IdleAsked) bytes += "DONE\r\n";
        const QByteArray tag = d->NextTag();
        bytes += tag + " LOGOUT\r\n";
        emit transcript(QString::fromLatin1(tag) + QStringLiteral(" LOGOUT"));
        socket->write(bytes);
        socket->flush();
    }
    d->DropSocket();
    d->backoffTimer.stop();
    d->pushing = false;
    d->job = Impl::Job::None;
    d->checkWanted = false;
    d->newMail = false;
    d->litChanged = false;
    d->state = State::Closed;
}

void ImapConnection::SetReplyDeadline(std::chrono::milliseconds deadline) { d->replyDeadline = deadline; }

void ImapConnection::SetProbeInterval(std::chrono::milliseconds interval) { d->probeInterval = interval; }

std::chrono::milliseconds ImapConnection::NextBackoff() const { return d->nextBackoff; }

void ImapConnection::SetBackoff(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    d->firstBackoff = first;
    d->longestBackoff = std::max(first, longest);
    d->nextBackoff = first;
}

}  // namespace sorbel
