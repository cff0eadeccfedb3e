#include "check/pop3/Pop3Session.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSet>
#include <QSslConfiguration>

#include "check/CheckUi.h"
#include "check/HeaderSummary.h"
#include "check/MailTls.h"
#include "check/pop3/Pop3Listing.h"
#include "check/pop3/UidlCache.h"
#include "check/signin/MechanismChoice.h"
#include "settings/ProgramValues.h"

namespace sorbel {

namespace {

constexpr int kPollMilliseconds = 100;
// Most bytes the socket takes in ahead of the session. While the session
// does not read (a question is up) the server is held back by TCP itself.
constexpr qint64 kReadBufferSize = 256 * 1024;
// A login delay longer than this is taken as this: a server must not be
// able to keep an account from being checked for days.
constexpr int kMaxLoginDelay = 3600;
// Longest capability list taken.
constexpr qsizetype kMaxCapaReply = 64 * 1024;
// What an allocation costs besides its bytes, roughly.
constexpr qsizetype kAllocationOverhead = 32;

// CR or LF would end the command early and let the rest through as a
// command of its own; NUL is not allowed in a POP3 line at all.
bool HoldsLineBreak(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(u'\0'));
}

QString Capitalised(QString text)
{
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

}  // namespace

ServerCapabilities ServerCapabilities::Parse(const QByteArray& capaReply)
{
    ServerCapabilities caps;
    for (QByteArrayView line : ListingLines(capaReply)) {
        const QList<QByteArray> words = line.toByteArray().simplified().split(' ');
        const QByteArray tag = words.value(0).toUpper();
        if (tag == "PIPELINING") caps.pipelining = true;
        if (tag == "UIDL") caps.uidl = true;
        if (tag == "LOGIN-DELAY" && words.size() >= 2) {
            bool ok = false;
            const qlonglong seconds = words[1].toLongLong(&ok);
            if (ok && seconds >= 0) caps.loginDelay = static_cast<int>(std::min<qlonglong>(seconds, kMaxLoginDelay));
            caps.loginDelayPerUser = words.size() >= 3 && words[2].toUpper() == "USER";
        }
        if (tag == "SASL") caps.sasl = words.mid(1);
    }
    return caps;
}

Pop3Session::Pop3Session(CheckUi& ui) : ui_(ui)
{
    pollTick_.setInterval(kPollMilliseconds);
    NewSocket();
}

Pop3Session::~Pop3Session() { Winsock1->abort(); }

void Pop3Session::NewSocket()
{
    // A socket that has ended one TLS session sends no close_notify for
    // the next one: each session gets a socket of its own. The old one may
    // still be delivering the signal that started this session.
    if (Winsock1) Winsock1.release()->deleteLater();
    Winsock1 = std::make_unique<QSslSocket>();
    QSslSocket* socket = Winsock1.get();
    socket->setReadBufferSize(kReadBufferSize);
    QObject::connect(socket, &QSslSocket::readyRead, socket, [this] { DataArrival(); });
    QObject::connect(socket, &QSslSocket::sslErrors, socket,
                     [this](const QList<QSslError>& errors) { NoteSslErrors(errors); });
    QObject::connect(socket, &QSslSocket::errorOccurred, socket,
                     [this](QAbstractSocket::SocketError error) { NoteSocketError(error); });
}

std::int32_t Pop3Session::Connect_Action(QString serverName, QString userName, QString passWord)
{
    ui_.SetStatusText(QString());
    MessageCount = 0;
    MessageHeaders.clear();

    // A session already holds the socket: this one fails without touching
    // that one's state, and closing the socket makes that one give up.
    if (Winsock1->state() != QAbstractSocket::UnconnectedState) {
        if (IsOn(Program().Exiting)) return 0;
        Winsock1->abort();
        ui_.SetStatusText(QStringLiteral("Connect ") + serverName + QStringLiteral(" fail"));
        if (IsOn(Program().EnConnect)) ui_.ShowConnectionPrompt();
        return 0;
    }

    NewSocket();
    ServerError = false;
    ServerErrorText.clear();
    AbortWait = false;
    BrokenReply = false;
    brokenWhy_.clear();
    tlsFailure_.clear();
    sasl_.reset();
    signInFailure_.clear();
    signInFailed_ = false;
    refusedForDelay_ = false;
    capabilities_ = {};
    capaAnswered_ = false;
    statAnswered_ = false;
    loggedIn_ = QDeadlineTimer(QDeadlineTimer::Forever);
    uids_.clear();
    sizes_.clear();
    headerMemory_ = 0;
    framer_.Clear();
    outstanding_.clear();
    bytesInFlight_ = 0;

    if (HoldsLineBreak(userName) || HoldsLineBreak(passWord)) {
        ui_.ShowWarning(QStringLiteral("The user name or password of ") + serverName +
                        QStringLiteral(" holds a line break or NUL character.\r\n"
                                       "It was not sent. Please correct it in options."));
        return FailurePath(serverName);
    }

    const ServerAddress address = ParseServerAddress(serverName);
    security_ = address.security;
    ui_.SetStatusText(QStringLiteral("Connecting ") + serverName);
    if (!Start(address) || !LogIn(userName, passWord)) return FailurePath(serverName);

    ui_.SetStatusText(QStringLiteral("Connected ") + serverName);
    if (!ReadMailbox()) return FailurePath(serverName);

    headerMemory_ += qsizetype{MessageCount + 1} * qsizetype{sizeof(QString)};
    if (!HeaderMemoryHolds()) return FailurePath(serverName);
    MessageHeaders = QVector<QString>(MessageCount + 1);
    // Messages the cache knows by unique id and size need no TOP.
    const bool cacheUsable = cache_ && uids_.size() == MessageCount && sizes_.size() == MessageCount;
    std::vector<std::int32_t> wanted;
    fromCache_ = 0;
    for (std::int32_t k = 1; k <= MessageCount; ++k) {
        const QString* summary = cacheUsable ? cache_->Find(uids_[k - 1], sizes_[k - 1]) : nullptr;
        if (!summary) {
            wanted.push_back(k);
            continue;
        }
        MessageHeaders[k - 1] = *summary;
        ++fromCache_;
        headerMemory_ += summary->size() * qsizetype{sizeof(QChar)} + kAllocationOverhead;
    }
    if (!HeaderMemoryHolds()) return FailurePath(serverName);

    if (!FetchHeaders(wanted) || !SignOff()) return FailurePath(serverName);

    RememberInCache();
    pollTick_.stop();
    ui_.SetStatusText(QStringLiteral("Disconnecting ") + serverName);
    CloseOurSide();
    ui_.SetStatusText(QStringLiteral("Check OK"));
    return MessageCount;
}

bool Pop3Session::Start(const ServerAddress& address)
{
    if (security_ != Security::None) {
        if (!QSslSocket::supportsSsl()) {
            FailTls(QStringLiteral("TLS is not available on this system"));
            return false;
        }
        Winsock1->setSslConfiguration(TlsConfiguration());
        if (Failed()) return false;
        Winsock1->setPeerVerifyName(address.Host);
    }
    outstanding_.push_back({Command::Greeting, ReplyFramer::Kind::StatusLine});
    StartReplyClock();
    if (security_ == Security::Tls)
        Winsock1->connectToHostEncrypted(address.Host, address.Port, address.Host);
    else
        Winsock1->connectToHost(address.Host, address.Port);
    if (!WaitForReplies()) return false;
    // Commands are small and wait for their replies: send without delay.
    Winsock1->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    if (security_ == Security::StartTls && !StartTls()) return false;
    // Not one word of the account goes out in the clear on such an account.
    if (security_ != Security::None && !Winsock1->isEncrypted()) {
        FailTls(QStringLiteral("the connection is not encrypted"));
        return false;
    }
    // A server that refuses CAPA is checked one command at a time.
    return Send(Command::Capa, QStringLiteral("CAPA")) && WaitForReplies();
}

bool Pop3Session::StartTls()
{
    if (!Send(Command::Stls, QStringLiteral("STLS")) || !WaitForReplies()) return false;
    // Anything the server sent after its "+OK" in the clear has been
    // refused as a reply to no command; the handshake starts clean.
    Winsock1->startClientEncryption();
    return WaitUntil([this] { return Winsock1->isEncrypted(); });
}

bool Pop3Session::LogIn(const QString& userName, const QString& passWord)
{
    // One way in per session, chosen before anything is sent: a refusal
    // ends the session rather than try something weaker.
    const SignInChoice choice = ChooseSignIn(mechanism_, capabilities_.sasl,
                                             Winsock1->isEncrypted() || security_ == Security::None);
    if (!choice.ok) {
        signInFailure_ = choice.why;
        signInFailed_ = true;
        return false;
    }
    if (!choice.mechanism.isEmpty()) return Authenticate(choice.mechanism, userName, passWord);
    if (!Send(Command::User, QStringLiteral("USER ") + userName)) return false;
    if (!capabilities_.pipelining && !WaitForReplies()) return false;
    return Send(Command::Pass, QStringLiteral("PASS ") + passWord) && WaitForReplies();
}

bool Pop3Session::Authenticate(const QByteArray& mechanism, const QString& userName, const QString& secret)
{
    sasl_ = std::make_unique<SaslExchange>(MakeMechanism(mechanism, userName, secret));
    // RFC 5034: the whole AUTH line, CR LF included, fits in 255 octets;
    // a longer initial response (a token) answers the first challenge.
    const QString command = QStringLiteral("AUTH ") + QString::fromLatin1(mechanism);
    const QByteArray initial = sasl_->Begin(255 - 2 - command.size() - 1);
    if (sasl_->Cancelled()) {
        signInFailure_ = sasl_->ErrorText();
        signInFailed_ = true;
        return false;
    }
    const QString line = initial.isNull() ? command : command + u' ' + QString::fromLatin1(initial);
    return Send(Command::Auth, line) && WaitForReplies();
}

void Pop3Session::HandleAuthReply(const QByteArray& raw)
{
    // Continuations carry the server's challenges: kept out of the
    // transcript, answered at once, and the answer awaits its own reply.
    // After our "*" the server owes its no; more questions would go on
    // for ever.
    if (!sasl_ || sasl_->Cancelled()) {
        Break(QStringLiteral("The server went on with a sign-in that was cancelled"));
        return;
    }
    QByteArray text = raw.mid(1);
    if (text.endsWith("\r\n")) text.chop(2);
    const QByteArray answer = sasl_->Answer(text);
    if (sasl_->Cancelled() || sasl_->TokenRefused()) signInFailure_ = sasl_->ErrorText();
    Send(Command::Auth, QString::fromLatin1(answer));
}

bool Pop3Session::ReadMailbox()
{
    const bool together = capabilities_.pipelining;
    // No space after a command without argument: strict servers refuse it.
    if (!Send(Command::Stat, QStringLiteral("STAT")) || (!together && !WaitForReplies())) return false;
    // The delay may be the user's own, told only once logged in.
    if (capabilities_.loginDelayPerUser &&
        (!Send(Command::Capa, QStringLiteral("CAPA")) || (!together && !WaitForReplies())))
        return false;
    if (cache_ && capabilities_.uidl) {
        if (!Send(Command::Uidl, QStringLiteral("UIDL")) || (!together && !WaitForReplies())) return false;
        // Sizes tell a unique id that a server gave to other mail.
        if (!Send(Command::List, QStringLiteral("LIST"))) return false;
    }
    // An empty cache has no summary to give whatever the listings say: the
    // TOPs need only the count, and go out behind the listings while those
    // still come. They are read as they arrive, for the cache.
    if (together && (!cache_ || cache_->Size() == 0)) return WaitUntil([this] { return statAnswered_; });
    return WaitForReplies();
}

bool Pop3Session::FetchHeaders(const std::vector<std::int32_t>& wanted)
{
    // One command at a time, or, to a server that pipelines, as many as
    // fit in the bytes allowed ahead of their replies: each reply that
    // comes makes room for the next command, so the line stays full.
    const auto roomFor = [this](qint64 bytes) {
        return outstanding_.empty() || (capabilities_.pipelining && bytesInFlight_ + bytes <= pipelineBytes_);
    };
    for (const std::int32_t k : wanted) {
        const QString line = QStringLiteral("TOP %1 0").arg(k);
        const qint64 bytes = line.size() + 2;
        if (!roomFor(bytes) && !WaitUntil([&] { return roomFor(bytes); })) return false;
        if (!Send(Command::Top, line, k)) return false;
    }
    // A server that pipelines gets QUIT behind the last TOP.
    return capabilities_.pipelining || WaitForReplies();
}

bool Pop3Session::SignOff()
{
    if (!Send(Command::Quit, QStringLiteral("QUIT")) || !WaitForReplies()) return false;
    // Once QUIT is answered the dialogue is over: nothing the server sends
    // later is waited for. What came with the QUIT reply or before it and
    // answers no command has failed the session already (see Pump): the
    // replies were out of step with our commands, so what the session read
    // cannot be trusted.
    if (Winsock1->bytesAvailable() > 0) DataArrival();
    return !Failed();
}

void Pop3Session::CloseOurSide()
{
    // A TLS wrapper may hold the connection until it gets our close_notify
    // (disconnectFromHost sends it first); then the connection goes at
    // once, whatever the server does.
    Winsock1->disconnectFromHost();
    Winsock1->flush();
    if (Winsock1->state() != QAbstractSocket::UnconnectedState) Winsock1->abort();
}

void Pop3Session::RememberInCache()
{
    if (!cache_ || uids_.size() != MessageCount || sizes_.size() != MessageCount) return;
    // A mailbox with nothing new took every summary from the cache, which
    // holds no others (the ids are unique): it stays as it is, without
    // building it anew or looking every id up a second time.
    if (fromCache_ == MessageCount && cache_->Size() == MessageCount) return;
    QHash<QByteArray, UidlCache::Entry> entries;
    entries.reserve(MessageCount);
    for (std::int32_t k = 0; k < MessageCount; ++k)
        entries.insert(uids_[k], {sizes_[k], MessageHeaders[k]});
    cache_->Replace(std::move(entries));
}

bool Pop3Session::Send(Command command, const QString& line, std::int32_t message)
{
    const bool multiLine = command == Command::Capa || command == Command::Uidl ||
                           command == Command::List || command == Command::Top;
    const QByteArray bytes = line.toLocal8Bit() + "\r\n";
    // The reply to this command is the first one due.
    if (outstanding_.empty()) StartReplyClock();
    outstanding_.push_back({command, multiLine ? ReplyFramer::Kind::MultiLine : ReplyFramer::Kind::StatusLine,
                            message, bytes.size()});
    bytesInFlight_ += bytes.size();
    if (Winsock1->write(bytes) != bytes.size()) {
        Break(QStringLiteral("The command could not be sent"));
        return false;
    }
    return true;
}

bool Pop3Session::WaitUntil(const std::function<bool()>& done)
{
    // Out now, not at the next turn of the event loop: every wait is for
    // what was just sent.
    Winsock1->flush();
    quietFor_.start();
    for (;;) {
        if (Failed()) return false;
        if (done()) return true;
        if (IsOn(Program().Exiting)) {
            AbortWait = true;
            return false;
        }
        if (quietFor_.elapsed() > qint64{Program().ReplyTimeout} * 1000 || replyDeadline_.hasExpired()) {
            if (!AskToWait(done)) {
                AbortWait = true;
                return false;
            }
            continue;
        }
        // Sleep until an event comes: data, or the poll tick that notices
        // Exiting and the time-outs. (A session started meanwhile from an
        // event may have stopped the tick.)
        if (!pollTick_.isActive()) pollTick_.start();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

bool Pop3Session::AskToWait(const std::function<bool()>& done)
{
    // The connection stays open for a Yes, and the session goes on reading
    // while the question is up: when what it waits for comes (or the
    // server refuses, or breaks the limits), the question goes away by
    // itself, and a notifier left alone is not stuck. What arrives
    // meanwhile is held to the same bounds as at any other time: the
    // framer's caps on lines, replies and unclaimed bytes, and the header
    // memory limit.
    const MessageBoxes::Answer answer =
        ui_.AskYesNoUntil(QStringLiteral("Cant not connect POP3 server !\r\nDo you want to wait ") +
                              QString::number(Program().ReplyTimeout) + QStringLiteral(" seconds ?"),
                          [&] { return done() || Failed() || IsOn(Program().Exiting); });
    if (answer == MessageBoxes::Answer::No) return false;
    quietFor_.start();
    StartReplyClock();
    return true;
}

void Pop3Session::StartReplyClock()
{
    replyDeadline_.setRemainingTime(replyDeadlineMs_ >= 0
                                        ? replyDeadlineMs_
                                        : qint64{Program().ReplyTimeout} * 1000 * kReplyDeadlineFactor);
}

void Pop3Session::DataArrival()
{
    // A failed session reads no more: what the server still sends waits
    // in the socket's bounded buffer and in TCP until the connection goes.
    if (Failed()) return;
    framer_.Append(Winsock1->readAll());
    Pump();
    // A server still sending is alive, however long its reply takes; the
    // time spent filing what came does not count as its silence.
    quietFor_.start();
}

void Pop3Session::Pump()
{
    while (!outstanding_.empty() && !Failed()) {
        const Pending pending = outstanding_.front();
        QByteArray reply;
        // A capability list is a few lines; nothing else is that small.
        const qsizetype maxReply = pending.command == Command::Capa ? kMaxCapaReply : ReplyFramer::kMaxReply;
        const ReplyFramer::Result result = framer_.Take(pending.kind, reply, maxReply);
        if (result == ReplyFramer::Result::Incomplete) return;
        if (result == ReplyFramer::Result::Broken) {
            Break(QStringLiteral("A line or reply from the server is too long"));
            return;
        }
        outstanding_.pop_front();
        bytesInFlight_ -= pending.bytes;
        // The next reply's time starts now.
        StartReplyClock();
        HandleReply(pending, reply);
    }
    // Whatever is left over came before we asked for it.
    if (outstanding_.empty() && !Failed() && !framer_.IsEmpty())
        Break(QStringLiteral("The server sent a reply to no command"));
}

void Pop3Session::HandleReply(const Pending& pending, const QByteArray& raw)
{
    const bool ok = raw.startsWith("+OK");
    switch (pending.command) {
    case Command::Capa:
        // A refusal only means an older server.
        if (ok && !capaAnswered_) capabilities_ = ServerCapabilities::Parse(raw);
        else if (ok) capabilities_.loginDelay = ServerCapabilities::Parse(raw).loginDelay;
        capaAnswered_ = true;
        return;
    case Command::Stls:
        if (!ok) FailTls(QStringLiteral("the server does not offer STLS"));
        return;
    case Command::Uidl:
        if (ok) ParseUidl(raw);
        return;
    case Command::List:
        if (ok) ParseList(raw);
        return;
    case Command::Top:
        if (ok) {
            FileHeader(pending.message, raw);
            return;
        }
        break;
    case Command::Auth:
        if (!ok && raw.startsWith('+')) {
            HandleAuthReply(raw);
            return;
        }
        // A yes is believed only once our side is done: SCRAM's server
        // has proved it knows the password.
        if (ok && (!sasl_ || !sasl_->Complete())) {
            signInFailure_ = QStringLiteral("the server let us in without proving that it knows the password");
            signInFailed_ = true;
            return;
        }
        if (!ok) break;
        loggedIn_ = QDeadlineTimer::current();
        ui_.AppendTranscript(QString::fromLocal8Bit(raw));
        return;
    case Command::Greeting:
    case Command::User:
    case Command::Pass:
    case Command::Stat:
    case Command::Quit:
        if (!ok) break;
        {
            const QString text = QString::fromLocal8Bit(raw);
            if (pending.command == Command::Pass) loggedIn_ = QDeadlineTimer::current();
            if (pending.command == Command::Stat) {
                ParseMessageCount(text);
                statAnswered_ = true;
            }
            if (pending.command == Command::Quit && MessageCount < MessageHeaders.size())
                MessageHeaders[MessageCount] += text;
            ui_.AppendTranscript(text);
        }
        return;
    }
    // Anything but "+OK" is a refusal; a line that is neither "+OK" nor
    // "-ERR" is not POP3 at all and would otherwise never be answered. It is
    // shown once the connection is closed.
    ServerErrorText = QString::fromLocal8Bit(raw);
    ui_.AppendTranscript(ServerErrorText);
    const bool loggingIn =
        pending.command == Command::User || pending.command == Command::Pass || pending.command == Command::Auth;
    if (loggingIn && raw.startsWith("-ERR [LOGIN-DELAY]")) refusedForDelay_ = true;
    else ServerError = true;
}

void Pop3Session::FileHeader(std::int32_t message, const QByteArray& raw)
{
    // Only the fields a check reads are kept.
    QString identifier;
    const QString summary = SummarizeTopReply(raw, identifier);
    headerMemory_ += summary.size() * qsizetype{sizeof(QChar)} + kAllocationOverhead;
    if (!HeaderMemoryHolds()) return;
    // A session started meanwhile may have emptied the slots.
    if (message < 1 || message > MessageHeaders.size()) return;
    MessageHeaders[message - 1] = summary;
    // The slots before it hold the cache's summaries or came by earlier
    // TOPs: the replies come in the order of the commands.
    if (filedWatcher_) filedWatcher_(message, identifier);
}

void Pop3Session::ParseMessageCount(const QString& statReply)
{
    // "+OK count size": the count is the text up to the first space.
    QStringView rest = QStringView(statReply).mid(3);
    while (rest.startsWith(u' ')) rest = rest.mid(1);
    const qsizetype space = rest.indexOf(u' ');
    bool ok = false;
    const long long count = space < 0 ? 0 : rest.left(space).trimmed().toLongLong(&ok);
    MessageCount = ok && count >= 0 && count <= kMaxMessages ? static_cast<std::int32_t>(count) : 0;
}

void Pop3Session::ParseUidl(const QByteArray& reply)
{
    // Usable only when every message has an id of its own.
    std::optional<QVector<QByteArray>> uids = ParseUidlListing(reply, MessageCount);
    if (!uids) return;
    for (const QByteArray& uid : *uids) headerMemory_ += uid.size() + 2 * kAllocationOverhead;
    uids_ = std::move(*uids);
    // The listing may come while the headers do.
    HeaderMemoryHolds();
}

void Pop3Session::ParseList(const QByteArray& reply)
{
    if (std::optional<QVector<qint64>> sizes = ParseListListing(reply, MessageCount)) sizes_ = std::move(*sizes);
}

bool Pop3Session::HeaderMemoryHolds()
{
    if (headerMemory_ <= headerMemoryLimit_) return true;
    Break(QStringLiteral("The header fields of this mailbox need more memory than a check may use"));
    return false;
}

void Pop3Session::Break(const QString& why)
{
    if (BrokenReply) return;
    BrokenReply = true;
    brokenWhy_ = why;
}

void Pop3Session::FailTls(const QString& why)
{
    if (tlsFailure_.isEmpty()) tlsFailure_ = why;
}

bool Pop3Session::HandshakeStalled() const
{
    return security_ != Security::None && Winsock1->state() == QAbstractSocket::ConnectedState &&
           Winsock1->mode() != QSslSocket::UnencryptedMode && !Winsock1->isEncrypted();
}

void Pop3Session::NoteSslErrors(const QList<QSslError>& errors)
{
    const QString reason = DescribeSslErrors(errors);
    if (!reason.isEmpty()) FailTls(reason);
}

void Pop3Session::NoteSocketError(QAbstractSocket::SocketError error)
{
    // Other socket errors are left to the reply time-out, as ever.
    if (error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::SslInternalError ||
        error == QAbstractSocket::SslInvalidUserDataError)
        FailTls(QStringLiteral("the TLS handshake failed (") + Winsock1->errorString() + QStringLiteral(")"));
}

QSslConfiguration Pop3Session::TlsConfiguration()
{
    QString failure;
    QSslConfiguration tls = MailTlsConfiguration(&failure);
    if (!failure.isEmpty()) FailTls(failure);
    return tls;
}

void Pop3Session::ShowRunTimeError(const QString& serverName)
{
    ui_.ShowWarning(QStringLiteral("Connecting ") + serverName +
                    QStringLiteral(" error\r\nPlese check communication device."));
}

std::int32_t Pop3Session::FailurePath(const QString& serverName)
{
    outstanding_.clear();
    bytesInFlight_ = 0;
    pollTick_.stop();
    if (IsOn(Program().Exiting)) return 0;
    // A handshake that never ends is a TLS failure like any other, though
    // only the wait noticed it.
    if (AbortWait && HandshakeStalled()) FailTls(QStringLiteral("the TLS handshake did not complete"));
    // The connection goes first: no message box may open while the server
    // can still fill our buffers.
    Winsock1->abort();
    framer_.Clear();
    if (refusedForDelay_) {
        // Too soon after the last login: not a failure, just not now.
        ui_.SetStatusText(QStringLiteral("Skip ") + serverName +
                          QStringLiteral(": the server allows no new login yet"));
        return 0;
    }
    // A refused token, or why our side gave up, goes with the server's no.
    const QString signIn =
        signInFailure_.isEmpty() ? QString() : QStringLiteral("\r\n") + Capitalised(signInFailure_) + u'.';
    if (ServerError) ui_.ShowWarning(QStringLiteral("Server Response: ") + ServerErrorText + signIn);
    // A reply that could not be framed or was out of step, or a send that
    // failed.
    if (BrokenReply) {
        ui_.AppendTranscript(brokenWhy_ + QStringLiteral(".\r\n"));
        ShowRunTimeError(serverName);
    }
    BrokenReply = false;
    QString status = QStringLiteral("Connect ") + serverName + QStringLiteral(" fail");
    if (!tlsFailure_.isEmpty()) {
        ui_.AppendTranscript(Capitalised(tlsFailure_) + QStringLiteral(".\r\n"));
        status += QStringLiteral(": ") + tlsFailure_;
    } else if (!signInFailure_.isEmpty()) {
        ui_.AppendTranscript(Capitalised(signInFailure_) + QStringLiteral(".\r\n"));
        status += QStringLiteral(": ") + signInFailure_;
    }
    ui_.SetStatusText(status);
    if (IsOn(Program().EnConnect)) ui_.ShowConnectionPrompt();
    return 0;
}

}  // namespace sorbel
