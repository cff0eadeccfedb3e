#pragma once

#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <functional>

#include "RunEvents.h"
#include "ScriptedServerParts.h"

class QTcpSocket;

namespace sorbel::test {

// A scripted POP3 server on loopback, run by the test's own event loop, for
// what a real server will not do: split or merge replies, stall, close in
// the middle, send garbage. By default it serves `mailbox` like a plain
// POP3 server; `respond` replaces that for chosen commands.
class FakePop3Server : public QObject {
public:
    struct Reply {
        QByteArrayList chunks;  // written one after another
        bool close = false;     // close the connection after the chunks
    };
    using Responder = std::function<Reply(const QByteArray& command)>;

    explicit FakePop3Server(const QHostAddress& address = QHostAddress::LocalHost);
    ~FakePop3Server() override;

    quint16 port() const { return server_.serverPort(); }
    // The account's server field that reaches this server ("host:port").
    QString serverName() const;

    // The header blocks served by TOP (each line ending in CR LF).
    QByteArrayList mailbox;
    // Their unique ids for UIDL, in the same order; a message past the end
    // of this list gets an id made from its header block.
    QByteArrayList uids;
    // Lines of the CAPA reply ("PIPELINING", "UIDL", "LOGIN-DELAY 60");
    // none: CAPA is refused, as by a server older than RFC 2449.
    QByteArrayList capabilities;
    // Refuse a login sooner than this many seconds after the last one, with
    // "-ERR [LOGIN-DELAY]".
    int loginDelay = 0;
    Reply greeting{{"+OK fake POP3 ready\r\n"}};
    // Consulted first; a reply with no chunks and no close is a stall.
    Responder respond;
    // Pause between two chunks of a reply, so that each arrives by itself.
    int chunkDelayMs = 0;
    // Refuse, as the strictest real servers do, any command line with a
    // stray space: leading, trailing, doubled, or behind a command that
    // takes no argument ("STAT "). A password may hold spaces.
    bool strict = true;

    // Speak TLS with this certificate: from the first byte (implicit), or
    // after STLS.
    void UseTls(const QSslCertificate& certificate, const QSslKey& key, bool implicit);

    // What the server has seen.
    QByteArrayList commands;
    int connections = 0;
    // Most command lines that arrived in one read: above 1 only for a
    // client that sends commands ahead of the replies.
    int mostCommandsInOneRead = 0;
    // Connections the client closed while the server still held them
    // open, and those of them whose TLS the client ended with a
    // close_notify first.
    int closedByClient = 0;
    int closeNotifies = 0;
    // Bytes received from and sent to clients.
    qint64 bytesIn = 0;
    qint64 bytesOut = 0;

    // Writes `bytes` to every open connection now (a late answer).
    void SendToAll(const QByteArray& bytes);
    // Bytes queued or buffered on open connections that the client has not
    // taken from the network yet.
    qint64 BytesUnsent() const;

    // The plain POP3 answer to `command` for `mailbox`.
    Reply StandardReply(const QByteArray& command) const;
    // Whether `command` is free of stray spaces.
    static bool WellFormed(const QByteArray& command);
    // The unique id of message k (from 1).
    QByteArray UidOf(int k) const;

    // Helpers for scripts.
    static QByteArrayList OneByteChunks(const QByteArray& text);
    static QByteArray TopReply(const QByteArray& headerBlock);

private:
    struct Connection;
    void Accept();
    void Receive(Connection* c);
    void Queue(Connection* c, const Reply& reply);
    void SendNext(Connection* c);
    void StartTls(Connection* c);

    SslListener server_;
    QList<Connection*> open_;
    QSslCertificate certificate_;
    QSslKey key_;
    bool tls_ = false;
    bool implicitTls_ = false;
    mutable QDeadlineTimer nextLogin_;
};

}  // namespace sorbel::test
