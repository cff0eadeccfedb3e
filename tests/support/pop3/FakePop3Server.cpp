/*
 * Answers POP3 commands from a mailbox in memory, or from a script, on the event loop of the
 * thread that owns it. A new socket gets a Connection record and the greeting; its input is cut
 * into CR LF lines, each line but an accepted STLS yields one Reply, and the reply's chunks are
 * written in order, with pauses where asked. The records stay in open_ until the destructor, so
 * the signal and timer lambdas can hold bare pointers to them, and a null socket marks one whose
 * socket is gone. UseTls has to come before the client connects.
 */
#include "FakePop3Server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>

namespace sorbel::test {

struct FakePop3Server::Connection {
    QPointer<QTcpSocket> socket;
    // Bytes after the last complete line; "CAPA\r\nUI" leaves "UI" here until the next read.
    QByteArray input;
    QByteArrayList pending;
    // Once set it stays set. It also tells the disconnected handler in Accept that the server
    // began the close, so a client that sent QUIT is not counted in closedByClient.
    bool closeWhenSent = false;
    // True while a timer for the next chunk runs; Queue then only appends, so there is one chain
    // of timers per connection.
    bool sending = false;
};

FakePop3Server::FakePop3Server(const QHostAddress& address)
{
    server_.listen(address, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { Accept(); });
}

FakePop3Server::~FakePop3Server()
{
    for (Connection* c : open_) {
        // Aborting can emit disconnected at once, and that handler reads c, so the record is
        // deleted only afterwards.
        if (c->socket) c->socket->abort();
        delete c;
    }
}

QString FakePop3Server::serverName() const { return HostAndPortOf(server_); }

void FakePop3Server::UseTls(const QSslCertificate& certificate, const QSslKey& key, bool implicit)
{
    certificate_ = certificate;
    key_ = key;
    tls_ = true;
    implicitTls_ = implicit;
}

void FakePop3Server::StartTls(Connection* c) { StartServerTls(c->socket.data(), certificate_, key_); }

void FakePop3Server::Accept()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections;
        auto* c = new Connection;
        c->socket = socket;
        open_.append(c);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, c] { Receive(c); });
        // A client that gives up on the certificate just goes away.
        if (auto* ssl = qobject_cast<QSslSocket*>(socket)) {
            QObject::connect(ssl, &QSslSocket::sslErrors, ssl, [] {});
            // Qt tells a close_notify from a bare end of the connection only
            // by its text.
            QObject::connect(ssl, &QSslSocket::errorOccurred, this, [this, ssl](QAbstractSocket::SocketError e) {
                if (e == QAbstractSocket::RemoteHostClosedError &&
                    ssl->errorString() == QLatin1String("The TLS/SSL connection has been closed"))
                    ++closeNotifies;
            });
        }
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, c] {
            if (!c->closeWhenSent) ++closedByClient;
        });
        // Implicit TLS has to start before the greeting is queued, or the greeting would leave in
        // the clear.
        if (tls_ && implicitTls_) StartTls(c);
        Queue(c, greeting);
    }
}

void FakePop3Server::Receive(Connection* c)
{
    if (!c->socket) return;
    const QByteArray data = c->socket->readAll();
    bytesIn += data.size();
    c->input += data;
    int inThisRead = 0;
    for (qsizetype end; (end = c->input.indexOf("\r\n")) >= 0;) {
        const QByteArray command = c->input.left(end);
        c->input.remove(0, end + 2);
        commands.append(command);
        mostCommandsInOneRead = std::max(mostCommandsInOneRead, ++inThisRead);
        auto* ssl = qobject_cast<QSslSocket*>(c->socket.data());
        if (command == "STLS" && tls_ && !implicitTls_ && ssl && !ssl->isEncrypted()) {
            // Written past Queue because this line must leave unencrypted before the handshake
            // begins; the 15 added below is its length. The script in respond does not see this
            // command.
            c->socket->write("+OK Begin TLS\r\n");
            c->socket->flush();
            bytesOut += 15;
            // What a client sends in the clear after STLS is not read.
            c->input.clear();
            StartTls(c);
            return;
        }
        Queue(c, respond ? respond(command) : StandardReply(command));
    }
}

void FakePop3Server::Queue(Connection* c, const Reply& reply)
{
    c->pending += reply.chunks;
    c->closeWhenSent = c->closeWhenSent || reply.close;
    // With a timer running the new chunks wait behind the old ones, so replies to commands sent
    // ahead keep their order. A reply with neither chunks nor close writes nothing and leaves the
    // client waiting.
    if (!c->sending) SendNext(c);
}

void FakePop3Server::SendNext(Connection* c)
{
    c->sending = false;
    if (!c->socket) return;
    while (!c->pending.isEmpty()) {
        const QByteArray chunk = c->pending.takeFirst();
        bytesOut += chunk.size();
        c->socket->write(chunk);
        c->socket->flush();
        // Three chunks at a delay of 50 go out at about 0, 50 and 100 ms; no pause follows the
        // last, so a requested close comes right after it.
        if (chunkDelayMs > 0 && !c->pending.isEmpty()) {
            c->sending = true;
            QTimer::singleShot(chunkDelayMs, this, [this, c] { SendNext(c); });
            return;
        }
    }
    if (c->closeWhenSent) c->socket->disconnectFromHost();
}

void FakePop3Server::SendToAll(const QByteArray& bytes)
{
    for (Connection* c : open_) Queue(c, {{bytes}});
}

qint64 FakePop3Server::BytesUnsent() const
{
    qint64 unsent = 0;
    for (const Connection* c : open_) {
        if (!c->socket || c->socket->state() != QAbstractSocket::ConnectedState) continue;
        unsent += c->socket->bytesToWrite();
        for (const QByteArray& chunk : c->pending) unsent += chunk.size();
    }
    return unsent;
}

bool FakePop3Server::WellFormed(const QByteArray& command)
{
    const qsizetype space = command.indexOf(' ');
    const QByteArray keyword = command.left(space < 0 ? command.size() : space).toUpper();
    if (space < 0) return !keyword.isEmpty();
    const QByteArray argument = command.mid(space + 1);
    if (argument.isEmpty()) return false;  // "STAT ", "USER "
    // Tested after the empty argument but before the space checks: "PASS " is refused while "PASS
    // a  b " passes.
    if (keyword == "PASS") return true;
    if (argument.startsWith(' ') || argument.endsWith(' ') || argument.contains("  ")) return false;
    if (keyword == "USER") return true;
    // The rest take numbers only.
    for (const QByteArray& number : argument.split(' ')) {
        bool ok = false;
        number.toUInt(&ok);
        // toUInt accepts a leading plus sign, so "TOP +1 0" needs this extra test. " STAT" fails
        // here too: its keyword is empty and "STAT" is no number.
        if (!ok || number.startsWith('+')) return false;
    }
    return true;
}

QByteArray FakePop3Server::UidOf(int k) const
{
    if (k <= uids.size()) return uids[k - 1];
    // Depends on the content alone: a message keeps its id when its position changes, and two
    // equal header blocks share one. k must lie within the mailbox.
    return "h" + QCryptographicHash::hash(mailbox[k - 1], QCryptographicHash::Sha1).toHex().left(20);
}

FakePop3Server::Reply FakePop3Server::StandardReply(const QByteArray& command) const
{
    if (strict && !WellFormed(command)) return {{"-ERR Syntax error\r\n"}};
    if (command == "CAPA") {
        if (capabilities.isEmpty()) return {{"-ERR Unknown command\r\n"}};
        return {{"+OK Capability list follows\r\n" + capabilities.join("\r\n") + "\r\n.\r\n"}};
    }
    if (command.startsWith("USER ")) return {{"+OK\r\n"}};
    if (command.startsWith("PASS ")) {
        // A default QDeadlineTimer has expired, so the first login passes. The timer is shared by
        // all connections, and a refused attempt does not extend it.
        if (loginDelay > 0 && !nextLogin_.hasExpired())
            return {{"-ERR [LOGIN-DELAY] Too soon after the last login\r\n"}};
        if (loginDelay > 0) nextLogin_ = QDeadlineTimer(qint64{loginDelay} * 1000);
        return {{"+OK Logged in.\r\n"}};
    }
    if (command == "UIDL" || command == "LIST") {
        QByteArray listing = "+OK\r\n";
        for (int k = 1; k <= mailbox.size(); ++k)
            listing += QByteArray::number(k) + ' ' +
                       (command == "UIDL" ? UidOf(k) : QByteArray::number(mailbox[k - 1].size())) + "\r\n";
        return {{listing + ".\r\n"}};
    }
    // The form with the trailing space gets this far only when strict is off.
    if (command == "STAT " || command == "STAT") {
        qsizetype size = 0;
        for (const QByteArray& m : mailbox) size += m.size();
        return {{"+OK " + QByteArray::number(mailbox.size()) + ' ' + QByteArray::number(size) + "\r\n"}};
    }
    if (command.startsWith("TOP ")) {
        const QByteArrayList parts = command.split(' ');
        bool ok = false;
        // With a wrong number of words ok stays false, so the next line stops before it reads
        // parts[2].
        const int k = parts.size() == 3 ? parts[1].toInt(&ok) : 0;
        if (!ok || parts[2] != "0") return {{"-ERR Noise after size\r\n"}};
        if (k < 1 || k > mailbox.size()) return {{"-ERR No such message\r\n"}};
        return {{TopReply(mailbox[k - 1])}};
    }
    if (command == "QUIT") return {{"+OK Logging out.\r\n"}, true};
    return {{"-ERR Unknown command\r\n"}};
}

QByteArrayList FakePop3Server::OneByteChunks(const QByteArray& text)
{
    QByteArrayList chunks;
    for (char c : text) chunks.append(QByteArray(1, c));
    return chunks;
}

QByteArray FakePop3Server::TopReply(const QByteArray& headerBlock)
{
    // One pass without a list of lines: the server runs in the test's own
    // thread, and a slow reply here would read as a silent server.
    QByteArray reply;
    reply.reserve(headerBlock.size() + headerBlock.size() / 64 + 16);
    reply += "+OK\r\n";
    for (qsizetype at = 0; at < headerBlock.size();) {
        qsizetype end = headerBlock.indexOf('\n', at);
        end = end < 0 ? headerBlock.size() : end + 1;
        if (end - at > 1 || headerBlock[at] != '\n') {  // skips empty lines
            // A leading dot is doubled, ".x" becoming "..x", so that no header line can pass for
            // the lone dot that ends the reply.
            if (headerBlock[at] == '.') reply += '.';
            reply.append(headerBlock.constData() + at, end - at);
            if (headerBlock[end - 1] != '\n') reply += '\n';
        }
        at = end;
    }
    return reply + "\r\n.\r\n";
}

}  // namespace sorbel::test
