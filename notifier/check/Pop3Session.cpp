#include "check/Pop3Session.h"

#include <QElapsedTimer>
#include <QCoreApplication>
#include <QEventLoop>

#include "check/CheckUi.h"
#include "check/HeaderSummary.h"
#include "check/ServerAddress.h"
#include "settings/ProgramValues.h"

namespace sorbel {

namespace {

constexpr int kPollMilliseconds = 100;
// Most bytes the socket takes in ahead of the session. While the session
// does not read (a question is up) the server is held back by TCP itself.
constexpr qint64 kReadBufferSize = 256 * 1024;

// CR or LF would end the command early and let the rest through as a
// command of its own; NUL is not allowed in a POP3 line at all.
bool HoldsLineBreak(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(u'\0'));
}

}  // namespace

Pop3Session::Pop3Session(CheckUi& ui) : ui_(ui)
{
    pollTick_.setInterval(kPollMilliseconds);
    Winsock1.setReadBufferSize(kReadBufferSize);
    QObject::connect(&Winsock1, &QTcpSocket::readyRead, &Winsock1, [this] { DataArrival(); });
}

Pop3Session::~Pop3Session() { Winsock1.abort(); }

std::int32_t Pop3Session::Connect_Action(QString serverName, QString userName, QString passWord)
{
    ui_.SetStatusText(QString());
    OkCount = 0;
    MessageCount = 0;
    MessageHeaders.clear();

    // A session already holds the socket.
    if (Winsock1.state() != QAbstractSocket::UnconnectedState) return FailurePath(serverName);

    ServerError = false;
    AbortWait = false;
    BrokenReply = false;
    brokenWhy_.clear();
    headerMemory_ = 0;
    ServerErrorText.clear();
    framer_.Clear();
    expecting_ = false;
    replyIn_ = false;

    if (HoldsLineBreak(userName) || HoldsLineBreak(passWord)) {
        ui_.ShowWarning(QStringLiteral("The user name or password of ") + serverName +
                        QStringLiteral(" holds a line break or NUL character.\r\n"
                                       "It was not sent. Please correct it in options."));
        return FailurePath(serverName);
    }

    const ServerAddress address = ParseServerAddress(serverName);
    ui_.SetStatusText(QStringLiteral("Connecting ") + serverName);
    expected_ = ReplyFramer::Kind::StatusLine;
    expecting_ = true;
    Winsock1.connectToHost(address.Host, address.Port);
    if (!WaitForOk()) return FailurePath(serverName);
    // Commands are small and each waits for its reply: send without delay.
    Winsock1.setSocketOption(QAbstractSocket::LowDelayOption, 1);

    if (!Send(QStringLiteral("USER ") + userName, ReplyFramer::Kind::StatusLine) || !WaitForOk())
        return FailurePath(serverName);
    if (!Send(QStringLiteral("PASS ") + passWord, ReplyFramer::Kind::StatusLine) || !WaitForOk())
        return FailurePath(serverName);

    ui_.SetStatusText(QStringLiteral("Connected ") + serverName);
    // No space after a command without argument: strict servers refuse it.
    if (!Send(QStringLiteral("STAT"), ReplyFramer::Kind::StatusLine) || !WaitForOk())
        return FailurePath(serverName);

    headerMemory_ = qsizetype{MessageCount + 1} * qsizetype{sizeof(QString)};
    if (headerMemory_ > kMaxHeaderMemory) {
        Break(QStringLiteral("The header fields of this mailbox need more memory than a check may use"));
        return FailurePath(serverName);
    }
    MessageHeaders = QVector<QString>(MessageCount + 1);
    const std::int32_t last = MessageCount;
    for (std::int32_t k = 1; k <= last; ++k) {
        if (!Send(QStringLiteral("TOP %1 0").arg(k), ReplyFramer::Kind::MultiLine) || !WaitForOk())
            return FailurePath(serverName);
    }

    if (!Send(QStringLiteral("QUIT"), ReplyFramer::Kind::StatusLine) || !WaitForOk() ||
        !WaitForClose())
        return FailurePath(serverName);

    pollTick_.stop();
    ui_.SetStatusText(QStringLiteral("Disconnecting ") + serverName);
    ui_.SetStatusText(QStringLiteral("Check OK"));
    Winsock1.close();
    return MessageCount;
}

bool Pop3Session::Send(const QString& line, ReplyFramer::Kind reply)
{
    expected_ = reply;
    expecting_ = true;
    replyIn_ = false;
    const QByteArray bytes = line.toLocal8Bit() + "\r\n";
    if (Winsock1.write(bytes) != bytes.size()) {
        Break(QStringLiteral("The command could not be sent"));
        return false;
    }
    // Out now, not at the next turn of the event loop: a check is a long
    // row of small request-reply turns.
    Winsock1.flush();
    return true;
}

void Pop3Session::WaitForReply()
{
    ReplyText.clear();
    quietFor_.start();
    for (;;) {
        if (replyIn_) {
            replyIn_ = false;
            return;
        }
        if (IsOn(Program().Exiting) || ServerError || BrokenReply) {
            AbortWait = true;
            return;
        }
        if (quietFor_.elapsed() > qint64{Program().ReplyTimeout} * 1000) {
            // The question keeps the connection for a Yes, but nothing is
            // read while it is up: whatever the server sends meanwhile
            // waits in the socket's bounded buffer and in TCP.
            readingPaused_ = true;
            const bool wait = ui_.AskYesNo(QStringLiteral("Cant not connect POP3 server !\r\nDo you want to wait ") +
                                           QString::number(Program().ReplyTimeout) +
                                           QStringLiteral(" seconds ?"));
            readingPaused_ = false;
            if (!wait) {
                AbortWait = true;
                return;
            }
            quietFor_.start();
            if (Winsock1.bytesAvailable() > 0) DataArrival();
            continue;
        }
        // Sleep until an event comes: data, or the poll tick that notices
        // Exiting and the time-out. (A session started meanwhile from an
        // event may have stopped the tick.)
        if (!pollTick_.isActive()) pollTick_.start();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

bool Pop3Session::WaitForOk()
{
    WaitForReply();
    return !(ServerError || AbortWait || BrokenReply) && ReplyText.startsWith(QLatin1String("+OK"));
}

bool Pop3Session::WaitForClose()
{
    // The server closes the connection after its QUIT reply. Anything it
    // sends before that answers no command of ours: its replies were out of
    // step with our commands (an extra line before the greeting shifts
    // every later one), so what the session read cannot be trusted.
    quietFor_.start();
    while (Winsock1.state() != QAbstractSocket::UnconnectedState && !BrokenReply) {
        if (IsOn(Program().Exiting)) {
            AbortWait = true;
            return false;
        }
        // A server that keeps the connection open has still said goodbye.
        if (quietFor_.elapsed() > qint64{Program().ReplyTimeout} * 1000) break;
        if (!pollTick_.isActive()) pollTick_.start();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return !BrokenReply;
}

void Pop3Session::Break(const QString& why)
{
    if (BrokenReply) return;
    BrokenReply = true;
    brokenWhy_ = why;
    expecting_ = false;
}

void Pop3Session::DataArrival()
{
    if (readingPaused_) return;
    framer_.Append(Winsock1.readAll());
    Pump();
    // A server still sending is alive, however long its reply takes; the
    // time spent filing what came does not count as its silence.
    quietFor_.start();
}

void Pop3Session::Pump()
{
    while (expecting_ && !replyIn_ && !BrokenReply) {
        QByteArray reply;
        switch (framer_.Take(expected_, reply)) {
        case ReplyFramer::Result::Incomplete:
            return;
        case ReplyFramer::Result::Broken:
            Break(QStringLiteral("A line or reply from the server is too long"));
            break;
        case ReplyFramer::Result::Complete:
            expecting_ = false;
            replyIn_ = true;
            FileReply(reply);
            break;
        }
    }
    // Whatever is left over came before we asked for it.
    if (!expecting_ && !ServerError && !framer_.IsEmpty())
        Break(QStringLiteral("The server sent a reply to no command"));
}

void Pop3Session::FileReply(const QByteArray& raw)
{
    // Anything but "+OK" is a refusal; a line that is neither "+OK" nor
    // "-ERR" is not POP3 at all and would otherwise never be answered. It is
    // shown once the connection is closed.
    if (!raw.startsWith("+OK")) {
        ServerError = true;
        ServerErrorText = QString::fromLocal8Bit(raw);
        ui_.AppendTranscript(ServerErrorText);
        return;
    }
    ++OkCount;
    if (OkCount <= 4) {
        const QString chunk = QString::fromLocal8Bit(raw);
        ReplyText += chunk;
        if (OkCount == 4) ParseMessageCount(chunk);
        ui_.AppendTranscript(chunk);
        return;
    }
    const qsizetype slot = OkCount - 5;
    if (slot > MessageCount || slot >= MessageHeaders.size()) {
        MessageCount = 0;
        return;
    }
    if (slot == MessageCount) {
        const QString chunk = QString::fromLocal8Bit(raw);
        MessageHeaders[slot] += chunk;
        ReplyText += chunk;
        ui_.AppendTranscript(chunk);
        return;
    }
    // A header block: only the fields a check reads are kept.
    const QString summary = SummarizeTopReply(raw);
    // The text, and what its allocation costs besides.
    headerMemory_ += summary.size() * qsizetype{sizeof(QChar)} + 32;
    if (headerMemory_ > kMaxHeaderMemory) {
        Break(QStringLiteral("The header fields of this mailbox need more memory than a check may use"));
        return;
    }
    MessageHeaders[slot] += summary;
    ReplyText += summary;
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

void Pop3Session::ShowRunTimeError(const QString& serverName)
{
    ui_.ShowWarning(QStringLiteral("Connecting ") + serverName +
                    QStringLiteral(" error\r\nPlese check communication device."));
}

std::int32_t Pop3Session::FailurePath(const QString& serverName)
{
    expecting_ = false;
    readingPaused_ = false;
    pollTick_.stop();
    if (IsOn(Program().Exiting)) return 0;
    // The connection goes first: no message box may open while the server
    // can still fill our buffers.
    Winsock1.abort();
    framer_.Clear();
    if (ServerError) ui_.ShowWarning(QStringLiteral("Server Response: ") + ServerErrorText);
    // A reply that could not be framed or was out of step, or a send that
    // failed.
    if (BrokenReply) {
        ui_.AppendTranscript(brokenWhy_ + QStringLiteral(".\r\n"));
        ShowRunTimeError(serverName);
    }
    BrokenReply = false;
    ui_.SetStatusText(QStringLiteral("Connect ") + serverName + QStringLiteral(" fail"));
    if (IsOn(Program().EnConnect)) ui_.ShowConnectionPrompt();
    return 0;
}

}  // namespace sorbel
