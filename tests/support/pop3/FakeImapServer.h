#pragma once

#include <QByteArrayList>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <functional>
#include <optional>

#include "ScriptedServerParts.h"

namespace sorbel::test {

// A scripted IMAP server on loopback, run by the test's own event loop, for
// what a real server will not do: split or merge responses, stall, close
// in the middle, send garbage, hostile literals, BYE while idling. By
// default it serves `messages` as a small plain IMAP server would (INBOX
// only); `respond` replaces that for chosen commands.
class FakeImapServer : public QObject {
public:
    struct Reply {
        QByteArrayList chunks;  // written one after another
        bool close = false;     // close the connection after the chunks
    };

    // One command as the client sent it, literals included.
    struct Command {
        QByteArray tag;
        QByteArray name;       // upper case; "UID FETCH", "UID SEARCH" for UID commands
        QByteArray arguments;  // the rest, as sent
        QByteArray line;       // the whole command
    };
    // Returns the reply for a command it takes over, nothing to leave the
    // command to the standard server. A reply with no chunks and no close
    // is a stall: the connection answers nothing more, as a server stuck in
    // that command.
    using Responder = std::function<std::optional<Reply>(const Command& command)>;

    struct Message {
        quint32 uid = 0;
        QByteArray header;  // the header block, CR LF lines, ending in an empty line
        bool seen = false;
        bool deleted = false;
    };

    explicit FakeImapServer(const QHostAddress& address = QHostAddress::LocalHost);
    ~FakeImapServer() override;

    quint16 port() const { return server_.serverPort(); }
    // The account's server text that reaches this server: "imap://host:port",
    // or "imaps://" once UseTls made TLS implicit, "imap+starttls://" with
    // `startTls`.
    QString serverName(bool startTls = false) const;

    // INBOX. Add with Add() so that UIDs ascend.
    QList<Message> messages;
    quint32 uidValidity = 1;
    // The next UID Add() hands out (and EXAMINE reports as UIDNEXT).
    quint32 uidNext = 1;
    // Appends a message under the next UID; returns that UID.
    quint32 Add(const QByteArray& header, bool seen = false);

    QByteArray user = "alice";
    QByteArray password = "secret";
    // The CAPABILITY list. STARTTLS is added while the connection is plain
    // and UseTls offers it; LOGINDISABLED is not simulated.
    QByteArrayList capabilities{"IMAP4rev1", "IDLE", "SASL-IR", "LITERAL+", "AUTH=PLAIN"};
    Reply greeting{{"* OK fake IMAP ready\r\n"}};
    // Consulted first for every command (not for DONE or a SASL answer).
    Responder respond;
    // Pause between two chunks of a reply, so that each arrives by itself.
    int chunkDelayMs = 0;

    // Speak TLS with this certificate: from the first byte (implicit), or
    // after STARTTLS.
    void UseTls(const QSslCertificate& certificate, const QSslKey& key, bool implicit);

    // What the server has seen: every command line (literals inlined), and
    // the client's other lines (DONE, SASL answers) in order.
    QByteArrayList commands;
    int connections = 0;
    // Connections the client closed while the server still held them open.
    int closedByClient = 0;
    qint64 bytesIn = 0;
    qint64 bytesOut = 0;

    // Writes `bytes` to every open connection now (untagged news, a BYE),
    // and with `close` closes them after.
    void SendToAll(const QByteArray& bytes, bool close = false);
    // The open connections go silent, as over a link that died without a
    // word: what the client sends is only noted in `commands`, nothing is
    // answered, nothing closes. Later connections are served as usual.
    void Silence();
    // Open connections now in IDLE.
    int Idling() const;
    // Open connections.
    int OpenConnections() const;
    // Bytes queued or buffered on open connections that the client has not
    // taken from the network yet.
    qint64 BytesUnsent() const;
    // Whether any command so far starts with `prefix` after its tag
    // ("EXAMINE", "UID FETCH"); case-insensitive.
    bool Received(const QByteArray& prefix) const;

    // The standard answer to `command` on the connection it came from (for
    // a responder that changes only how the answer arrives). A non-peeking
    // BODY[] marks messages seen, as a real server would.
    Reply StandardReply(const Command& command);

    // Helpers for scripts.
    static QByteArrayList OneByteChunks(const QByteArray& text);
    static QByteArray Literal(const QByteArray& bytes);  // "{n}\r\n" + bytes
    // The lines of `header` whose field names are in `fields` (upper case),
    // folded lines kept, then the empty line: BODY[HEADER.FIELDS (...)].
    static QByteArray HeaderFields(const QByteArray& header, const QByteArrayList& fields);
    // The UIDs of `set` ("1:3,7,9:*") among `uids` (ascending); `*` is the
    // largest of them, and a range may run either way (RFC 3501).
    static QList<quint32> InSet(const QByteArray& set, const QList<quint32>& uids, bool* ok = nullptr);

private:
    struct Connection;
    void Accept();
    void Receive(Connection* c);
    bool Handle(Connection* c, const QByteArray& line);  // false: turned to TLS
    void Continue(Connection* c, const QByteArray& line);
    void Queue(Connection* c, const Reply& reply);
    void SendNext(Connection* c);
    void StartTls(Connection* c);
    QByteArrayList CapabilitiesFor(const Connection* c) const;
    bool CheckPlain(const QByteArray& base64) const;

    Reply Search(const Command& command, bool byUid) const;
    Reply Fetch(const Command& command, bool byUid);
    void FollowState(Connection* c, const Command& command, const Reply& reply);

    Connection* current_ = nullptr;  // the connection whose command is handled

    SslListener server_;
    QList<Connection*> open_;
    QSslCertificate certificate_;
    QSslKey key_;
    bool tls_ = false;
    bool implicitTls_ = false;
};

}  // namespace sorbel::test
