/*
 * Plays an IMAP server inside the test process, driven by the Qt event loop and serving one INBOX
 * from a list of messages held in memory. Accept gives each client a Connection; Receive turns its
 * bytes into complete commands, literals included, and Handle offers each to the test's responder
 * before StandardReply answers. FollowState then reads the reply's text to update the login,
 * mailbox and IDLE state, and Queue and SendNext write it out in chunks, optionally with pauses.
 * The connections share the messages, the record of received commands and the byte counters.
 */
#include "FakeImapServer.h"

#include <QPointer>
#include <QSet>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>

namespace sorbel::test {

// The state of one client. It stays in open_ after the client has gone, until the server's
// destructor, because signal handlers and timers hold a plain pointer to it. The socket can be
// deleted earlier, and the QPointer then reads as null, so methods test it before use.
struct FakeImapServer::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray input;
    QByteArray partial;      // a command waiting for the rest of its literal
    qint64 literalLeft = 0;  // bytes of that literal still to come
    QByteArrayList pending;
    // Set when a reply asks for a close. It also tells the disconnected handler that the server
    // ended the connection, so that closedByClient does not count it.
    bool closeWhenSent = false;
    // True while a timer is due to send the next chunk; Queue then only appends, which keeps the
    // chunks in order and apart.
    bool sending = false;
    // Lines are still recorded but no new reply is queued. Chunks already waiting in pending still
    // go out.
    bool silenced = false;
    bool loggedIn = false;
    bool selected = false;
    QByteArray idleTag;  // set while in IDLE
    QByteArray authTag;  // set while an AUTHENTICATE waits for the client's answer
};

namespace {

// Arguments of LOGIN: atoms, quoted strings and literals, in order.
QByteArrayList Strings(const QByteArray& text)
{
    QByteArrayList out;
    qsizetype at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
        } else if (text[at] == '"') {
            QByteArray s;
            for (++at; at < text.size() && text[at] != '"'; ++at) {
                // A backslash makes the next character literal, so \" does not end the string.
                if (text[at] == '\\' && at + 1 < text.size()) ++at;
                s += text[at];
            }
            ++at;
            out.append(s);
        } else if (text[at] == '{') {
            const qsizetype close = text.indexOf('}', at);
            // An unclosed brace ends the scan with the arguments found so far.
            if (close < 0) break;
            // Dropping the plus lets {5+} and {5} both read as 5.
            const qint64 n = text.mid(at + 1, close - at - 1).replace("+", "").toLongLong();
            // For {5}\r\nalice the brace closes at 2, so the text starts at 5 and scanning goes on
            // at 10. Receive has put the CR LF back after the brace, which this offset counts on.
            out.append(text.mid(close + 3, n));  // past "}\r\n"
            at = close + 3 + n;
        } else {
            qsizetype end = text.indexOf(' ', at);
            if (end < 0) end = text.size();
            out.append(text.mid(at, end - at));
            at = end;
        }
    }
    return out;
}

// Splits at spaces outside brackets and parentheses.
QByteArrayList Items(const QByteArray& text)
{
    // Brackets stay in the item: "1:2 (FLAGS BODY[HEADER])" gives "1:2" and "(FLAGS
    // BODY[HEADER])". Fetch strips the outer parentheses and calls this again for the single
    // items. Runs of spaces give no empty items.
    QByteArrayList out;
    QByteArray item;
    int depth = 0;
    for (char ch : text) {
        if (ch == '[' || ch == '(') ++depth;
        if (ch == ']' || ch == ')') --depth;
        if (ch == ' ' && depth == 0) {
            if (!item.isEmpty()) out.append(item);
            item.clear();
        } else {
            item += ch;
        }
    }
    if (!item.isEmpty()) out.append(item);
    return out;
}

QByteArray Tagged(const QByteArray& tag, const QByteArray& text) { return tag + ' ' + text + "\r\n"; }

}  // namespace

FakeImapServer::FakeImapServer(const QHostAddress& address)
{
    // Port 0 lets the system pick a free port; serverName() reports the one it chose.
    server_.listen(address, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { Accept(); });
}

FakeImapServer::~FakeImapServer()
{
    for (Connection* c : open_) {
        // abort() can emit disconnected at once, and that handler reads c, so the delete has to
        // come after it.
        if (c->socket) c->socket->abort();
        delete c;
    }
}

QString FakeImapServer::serverName(bool startTls) const
{
    // Implicit TLS wins over startTls, since such a server never speaks in the clear.
    const QString scheme = tls_ && implicitTls_ ? QStringLiteral("imaps://")
                           : startTls           ? QStringLiteral("imap+starttls://")
                                                : QStringLiteral("imap://");
    return scheme + HostAndPortOf(server_);
}

quint32 FakeImapServer::Add(const QByteArray& header, bool seen)
{
    // New messages go at the end with a rising UID, so the list stays in ascending UID order.
    // InSet needs that order to resolve "*".
    messages.append({uidNext, header, seen});
    return uidNext++;
}

void FakeImapServer::UseTls(const QSslCertificate& certificate, const QSslKey& key, bool implicit)
{
    // Accept reads these settings for each new socket, so implicit TLS applies only to connections
    // accepted after this call.
    certificate_ = certificate;
    key_ = key;
    tls_ = true;
    implicitTls_ = implicit;
}

void FakeImapServer::StartTls(Connection* c) { StartServerTls(c->socket.data(), certificate_, key_); }

void FakeImapServer::Accept()
{
    // One newConnection signal may stand for several waiting sockets, so the queue is drained.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections;
        auto* c = new Connection;
        c->socket = socket;
        open_.append(c);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, c] { Receive(c); });
        if (auto* ssl = qobject_cast<QSslSocket*>(socket))
            QObject::connect(ssl, &QSslSocket::sslErrors, ssl, [] {});
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, c] {
            if (!c->closeWhenSent) ++closedByClient;
        });
        // TLS starts before the greeting is queued, so that the greeting travels encrypted.
        if (tls_ && implicitTls_) StartTls(c);
        Queue(c, greeting);
    }
}

void FakeImapServer::Receive(Connection* c)
{
    if (!c->socket) return;
    const QByteArray data = c->socket->readAll();
    bytesIn += data.size();
    c->input += data;
    // Each turn takes either literal bytes or one line, so commands sent together in one packet
    // are handled in order. An incomplete piece stays in input or partial until the next
    // readyRead.
    for (;;) {
        if (c->literalLeft > 0) {
            // Literal bytes are moved by count and not searched for CR LF, as they may contain it.
            // With 5 due and 2 received, literalLeft becomes 3 and the method waits. After the
            // last byte, the rest of the command line is added to the same partial.
            const qint64 n = std::min<qint64>(c->literalLeft, c->input.size());
            c->partial += c->input.left(n);
            c->input.remove(0, n);
            c->literalLeft -= n;
            if (c->literalLeft > 0) return;
        }
        const qsizetype end = c->input.indexOf("\r\n");
        if (end < 0) return;
        c->partial += c->input.left(end);
        c->input.remove(0, end + 2);

        // A line ending in {n} or {n+} is followed by n bytes of literal.
        if (c->idleTag.isEmpty() && c->authTag.isEmpty() && c->partial.endsWith('}')) {
            // For "a1 LOGIN {5+}" the brace is at 9 and count is "5+". The plus means the client
            // sends the bytes without waiting for leave. While IDLE or AUTHENTICATE waits for its
            // line, a closing brace has no such meaning.
            const qsizetype open = c->partial.lastIndexOf('{');
            QByteArray count = c->partial.mid(open + 1, c->partial.size() - open - 2);
            const bool synchronising = !count.endsWith('+');
            if (!synchronising) count.chop(1);
            bool ok = false;
            // Without an opening brace or a valid number, ok stays false and the text is handled
            // as an ordinary line.
            const qint64 n = open >= 0 ? count.toLongLong(&ok) : 0;
            if (ok && n >= 0) {
                // The CR LF cut off above is put back, because Strings looks for the literal's
                // text behind it.
                c->partial += "\r\n";
                c->literalLeft = n;
                // The client holds back the literal until it sees this line, so without it both
                // sides would wait.
                if (synchronising) Queue(c, {{"+ Ready for literal data\r\n"}});
                continue;
            }
        }
        const QByteArray line = c->partial;
        // Cleared before the line is handled, so that the next command starts empty.
        c->partial.clear();
        if (c->silenced)
            commands.append(line);  // seen, never answered
        else if (!c->idleTag.isEmpty() || !c->authTag.isEmpty())
            Continue(c, line);
        else if (!Handle(c, line))
            return;  // turned to TLS
        // Handling the line may have cost the connection its socket; the remaining input is then
        // dropped.
        if (!c->socket) return;
    }
}

// Returns false only when STARTTLS has switched the connection to TLS, which tells Receive to stop
// reading the clear text it had buffered.
bool FakeImapServer::Handle(Connection* c, const QByteArray& line)
{
    commands.append(line);
    Command command;
    command.line = line;
    const QByteArrayList words = line.split(' ');
    command.tag = words.value(0);
    command.name = words.value(1).toUpper();
    // Counts the words with the space after each. In "a1 UID FETCH 1:* FLAGS" the tag and UID take
    // 7 and FETCH brings it to 13, where "1:* FLAGS" begins. For "a1 NOOP" the offset lies past
    // the end and the arguments are empty.
    qsizetype skip = command.tag.size() + 1 + words.value(1).size() + 1;
    if (command.name == "UID") {
        command.name += ' ' + words.value(2).toUpper();
        skip += words.value(2).size() + 1;
    }
    command.arguments = line.mid(skip);

    // StandardReply gets only the command and learns the connection from current_, so this is set
    // first and cleared on both ways out.
    current_ = c;
    // An empty optional from the responder means that the built-in answer applies, including the
    // built-in STARTTLS.
    std::optional<Reply> reply = respond ? respond(command) : std::nullopt;
    auto* ssl = qobject_cast<QSslSocket*>(c->socket.data());
    if (!reply && command.name == "STARTTLS" && tls_ && !implicitTls_ && ssl && !ssl->isEncrypted()) {
        const QByteArray ok = Tagged(command.tag, "OK Begin TLS negotiation now.");
        // Written straight to the socket instead of through Queue, as the OK has to leave in the
        // clear before the handshake starts.
        c->socket->write(ok);
        c->socket->flush();
        bytesOut += ok.size();
        // What a client sends in the clear after STARTTLS is not read.
        c->input.clear();
        StartTls(c);
        current_ = nullptr;
        return false;
    }
    if (!reply) reply = StandardReply(command);
    current_ = nullptr;
    FollowState(c, command, *reply);
    Queue(c, *reply);
    // A server stuck in one command answers none of those behind it.
    if (reply->chunks.isEmpty() && !reply->close) c->silenced = true;
    return true;
}

// The connection's state follows the answers, whoever wrote them: a
// responder's OK to LOGIN signs in just as the standard one does.
void FakeImapServer::FollowState(Connection* c, const Command& command, const Reply& reply)
{
    // Joined first, so that a tagged OK is found even when the reply is cut into single bytes.
    const QByteArray text = reply.chunks.join();
    const bool ok = text.startsWith(command.tag + " OK") || text.contains("\n" + command.tag + " OK");
    if ((command.name == "LOGIN" || command.name == "AUTHENTICATE") && ok) c->loggedIn = true;
    // A failed SELECT or EXAMINE also leaves the mailbox that was selected before.
    if (command.name == "EXAMINE" || command.name == "SELECT") c->selected = ok;
    if (command.name == "CLOSE" || command.name == "UNSELECT") c->selected = c->selected && !ok;
    // A "+" answer means the command is still open. The stored tag makes Receive send the next
    // line to Continue, which needs the tag for the final reply.
    if (command.name == "IDLE" && text.startsWith('+')) c->idleTag = command.tag;
    if (command.name == "AUTHENTICATE" && text.startsWith('+')) c->authTag = command.tag;
}

void FakeImapServer::Continue(Connection* c, const QByteArray& line)
{
    commands.append(line);
    if (!c->idleTag.isEmpty()) {
        // Taking the tag also clears it, so the line after this one is read as a command again,
        // whether or not this one was DONE.
        const QByteArray tag = std::exchange(c->idleTag, {});
        Queue(c, {{Tagged(tag, line.toUpper() == "DONE" ? "OK Idle completed." : "BAD Expected DONE.")}});
        return;
    }
    const QByteArray tag = std::exchange(c->authTag, {});
    if (line == "*") {
        Queue(c, {{Tagged(tag, "BAD Authentication aborted by client.")}});
    } else if (CheckPlain(line)) {
        // Set here directly, since this reply does not pass through FollowState.
        c->loggedIn = true;
        Queue(c, {{Tagged(tag, "OK Logged in")}});
    } else {
        Queue(c, {{Tagged(tag, "NO [AUTHENTICATIONFAILED] Authentication failed.")}});
    }
}

bool FakeImapServer::CheckPlain(const QByteArray& base64) const
{
    // authzid NUL authcid NUL password; an authzid other than the user is refused.
    const QByteArrayList parts = QByteArray::fromBase64(base64 == "=" ? QByteArray() : base64).split('\0');
    // "\0alice\0pw" splits into "", "alice" and "pw". An empty answer gives one part and a
    // password with a NUL gives four, so both are refused.
    return parts.size() == 3 && (parts[0].isEmpty() || parts[0] == user) && parts[1] == user &&
           parts[2] == password;
}

QByteArrayList FakeImapServer::CapabilitiesFor(const Connection* c) const
{
    QByteArrayList list = capabilities;
    const auto* ssl = c ? qobject_cast<const QSslSocket*>(c->socket.data()) : nullptr;
    // The same condition under which Handle accepts STARTTLS, so the offer disappears once the
    // connection is encrypted.
    if (tls_ && !implicitTls_ && ssl && !ssl->isEncrypted()) list.append("STARTTLS");
    return list;
}

FakeImapServer::Reply FakeImapServer::StandardReply(const Command& command)
{
    // Without a current connection the client counts as neither logged in nor selected.
    const Connection* c = current_;
    const bool loggedIn = c && c->loggedIn;
    const bool selected = c && c->selected;
    const QByteArray& tag = command.tag;
    const QByteArray& name = command.name;
    // With no complete tag and command there is no tag to answer to, so the BAD is untagged.
    if (tag.isEmpty() || name.isEmpty()) return {{"* BAD Error in IMAP command received by server.\r\n"}};
    if (name == "CAPABILITY")
        return {{"* CAPABILITY " + CapabilitiesFor(c).join(' ') + "\r\n" + Tagged(tag, "OK Capability completed.")}};
    if (name == "NOOP") return {{Tagged(tag, "OK NOOP completed.")}};
    if (name == "LOGOUT") return {{"* BYE Logging out\r\n" + Tagged(tag, "OK Logout completed.")}, true};
    if (name == "LOGIN") {
        const QByteArrayList args = Strings(command.arguments);
        if (args.size() == 2 && args[0] == user && args[1] == password) return {{Tagged(tag, "OK Logged in")}};
        return {{Tagged(tag, "NO [AUTHENTICATIONFAILED] Authentication failed.")}};
    }
    if (name == "AUTHENTICATE") {
        const QByteArrayList args = command.arguments.split(' ');
        if (args[0].toUpper() != "PLAIN") return {{Tagged(tag, "NO Unsupported authentication mechanism.")}};
        // PLAIN without an initial response gets a bare continuation; FollowState stores the tag
        // and the credentials arrive through Continue.
        if (args.size() < 2) return {{"+ \r\n"}};
        if (CheckPlain(args[1])) return {{Tagged(tag, "OK Logged in")}};
        return {{Tagged(tag, "NO [AUTHENTICATIONFAILED] Authentication failed.")}};
    }
    // The order of the tests sets the rules: commands above this line work before login, those
    // below need it, and those after the next such test need a mailbox too.
    if (!loggedIn) return {{Tagged(tag, "BAD Please log in first.")}};
    if (name == "EXAMINE" || name == "SELECT") {
        QByteArray box = command.arguments;
        if (box.size() >= 2 && box.startsWith('"') && box.endsWith('"')) box = box.mid(1, box.size() - 2);
        if (box.toUpper() != "INBOX") return {{Tagged(tag, "NO Mailbox doesn't exist: " + box)}};
        QByteArray r = "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n";
        r += name == "EXAMINE" ? "* OK [PERMANENTFLAGS ()] Read-only mailbox.\r\n"
                               : "* OK [PERMANENTFLAGS (\\Seen \\Deleted \\*)] Flags permitted.\r\n";
        r += "* " + QByteArray::number(messages.size()) + " EXISTS\r\n* 0 RECENT\r\n";
        r += "* OK [UIDVALIDITY " + QByteArray::number(uidValidity) + "] UIDs valid\r\n";
        r += "* OK [UIDNEXT " + QByteArray::number(uidNext) + "] Predicted next UID\r\n";
        r += Tagged(tag, name == "EXAMINE" ? "OK [READ-ONLY] Examine completed." : "OK [READ-WRITE] Select completed.");
        return {{r}};
    }
    // Only the continuation is sent now. The tagged OK follows from Continue when the client sends
    // DONE.
    if (name == "IDLE") return {{"+ idling\r\n"}};
    if (!selected) return {{Tagged(tag, "BAD No mailbox selected.")}};
    if (name == "UID SEARCH" || name == "SEARCH") return Search(command, name == "UID SEARCH");
    if (name == "UID FETCH" || name == "FETCH") return Fetch(command, name == "UID FETCH");
    if (name == "CLOSE" || name == "UNSELECT") return {{Tagged(tag, "OK Closed.")}};
    return {{Tagged(tag, "BAD Unknown command.")}};
}

FakeImapServer::Reply FakeImapServer::Search(const Command& command, bool byUid) const
{
    QList<quint32> uids, numbers;
    for (int k = 0; k < messages.size(); ++k) {
        uids.append(messages[k].uid);
        numbers.append(k + 1);
    }
    // Every message starts as a match and each key can only clear it, so the keys combine as AND.
    // With UIDs 5, 7 and 9 and only 7 seen, "UNSEEN UID 6:*" leaves the last: UID SEARCH answers
    // 9, SEARCH answers 3.
    QList<bool> match(messages.size(), true);
    QSet<quint32> in;
    const QByteArrayList keys = Items(command.arguments);
    for (int i = 0; i < keys.size(); ++i) {
        const QByteArray key = keys[i].toUpper();
        bool ok = true;
        if (key == "ALL") continue;
        if (key == "CHARSET") {
            // Skips the charset's name, which would otherwise be taken for a key.
            ++i;
            continue;
        }
        if (key == "UNSEEN" || key == "SEEN") {
            for (int k = 0; k < messages.size(); ++k)
                if (messages[k].seen != (key == "SEEN")) match[k] = false;
            continue;
        }
        if (key == "UNDELETED" || key == "DELETED") {
            for (int k = 0; k < messages.size(); ++k)
                if (messages[k].deleted != (key == "DELETED")) match[k] = false;
            continue;
        }
        // Advances i to the set, so an error below names the set. A UID with nothing after it
        // falls to the other branch and fails there.
        if (key == "UID" && i + 1 < keys.size()) {
            const QList<quint32> list = InSet(keys[++i], uids, &ok);
            in = QSet<quint32>(list.begin(), list.end());
            for (int k = 0; k < messages.size(); ++k)
                if (!in.contains(messages[k].uid)) match[k] = false;
        } else {
            // Whatever is not a known key is tried as a set of sequence numbers; an unsupported
            // word fails to parse and gives BAD.
            const QList<quint32> list = InSet(key, numbers, &ok);
            in = QSet<quint32>(list.begin(), list.end());
            for (int k = 0; k < messages.size(); ++k)
                if (!in.contains(quint32(k + 1))) match[k] = false;
        }
        if (!ok) return {{Tagged(command.tag, "BAD Error in IMAP command SEARCH: Unknown argument " + keys[i])}};
    }
    QByteArray r = "* SEARCH";
    for (int k = 0; k < messages.size(); ++k)
        if (match[k]) r += ' ' + QByteArray::number(byUid ? messages[k].uid : quint32(k + 1));
    return {{r + "\r\n" + Tagged(command.tag, "OK Search completed.")}};
}

FakeImapServer::Reply FakeImapServer::Fetch(const Command& command, bool byUid)
{
    const QByteArrayList args = Items(command.arguments);
    if (args.size() != 2) return {{Tagged(command.tag, "BAD Error in IMAP command FETCH: Invalid arguments.")}};
    QByteArray list = args[1];
    if (list.startsWith('(') && list.endsWith(')')) list = list.mid(1, list.size() - 2);
    QByteArrayList items = Items(list);
    const bool asksUid = std::any_of(items.begin(), items.end(), [](const QByteArray& i) { return i.toUpper() == "UID"; });
    // A UID FETCH reply carries the UID even when the client did not list it.
    if (byUid && !asksUid) items.prepend("UID");

    QList<quint32> keys;
    // keys[k] belongs to messages[k], in UIDs or in sequence numbers counted from 1.
    for (int k = 0; k < messages.size(); ++k) keys.append(byUid ? messages[k].uid : quint32(k + 1));
    bool ok = true;
    const QList<quint32> inSet = InSet(args[0], keys, &ok);
    const QSet<quint32> chosen(inSet.begin(), inSet.end());
    if (!ok) return {{Tagged(command.tag, "BAD Error in IMAP command FETCH: Invalid messageset")}};

    QByteArray r;
    for (int k = 0; k < messages.size(); ++k) {
        if (!chosen.contains(keys[k])) continue;
        // A reference, so that marking the message seen below lasts beyond this command.
        Message& m = messages[k];
        QByteArrayList parts;
        for (const QByteArray& item : items) {
            const QByteArray upper = item.toUpper();
            if (upper == "UID") {
                parts.append("UID " + QByteArray::number(m.uid));
            } else if (upper == "FLAGS") {
                QByteArrayList flags;
                if (m.seen) flags << "\\Seen";
                if (m.deleted) flags << "\\Deleted";
                parts.append("FLAGS (" + flags.join(' ') + ")");
            } else if (upper == "RFC822.SIZE") {
                parts.append("RFC822.SIZE " + QByteArray::number(m.header.size()));
            } else if (upper == "INTERNALDATE") {
                parts.append("INTERNALDATE \"17-Dec-2026 10:00:00 +0000\"");
            } else if (upper.startsWith("BODY.PEEK[") || upper.startsWith("BODY[")) {
                // The upper-case copy has the same length as the item, so positions found in it
                // also fit the client's own spelling.
                const qsizetype open = upper.indexOf('[');
                const QByteArray section = upper.mid(open + 1, upper.size() - open - 2);
                QByteArray bytes;
                if (section.startsWith("HEADER.FIELDS (") && section.endsWith(')')) {
                    // "HEADER.FIELDS (" is 15 characters long and the closing parenthesis makes
                    // 16. From "HEADER.FIELDS (FROM TO)", 23 long, this takes the 7 characters
                    // "FROM TO".
                    bytes = HeaderFields(m.header, section.mid(15, section.size() - 16).split(' '));
                } else if (section == "HEADER" || section.isEmpty()) {
                    bytes = m.header;
                } else {
                    return {{Tagged(command.tag, "BAD Error in IMAP command FETCH: Unknown section")}};
                }
                // Items are answered in the order asked, so FLAGS listed before BODY[] still shows
                // the old state and FLAGS listed after it shows \Seen.
                if (!upper.startsWith("BODY.PEEK")) m.seen = true;
                parts.append("BODY[" + item.mid(open + 1, item.size() - open - 2) + "] " + Literal(bytes));
            } else {
                // The BAD goes out alone, without the lines already built. Items are looked at
                // only for chosen messages, so a set that matches none gives OK whatever the items
                // are.
                return {{Tagged(command.tag, "BAD Error in IMAP command FETCH: Unknown parameter " + item)}};
            }
        }
        // The line starts with the sequence number, for UID FETCH too.
        r += "* " + QByteArray::number(k + 1) + " FETCH (" + parts.join(' ') + ")\r\n";
    }
    return {{r + Tagged(command.tag, "OK Fetch completed.")}};
}

void FakeImapServer::Silence()
{
    // Affects the connections known now; one accepted later is answered as usual.
    for (Connection* c : std::as_const(open_)) c->silenced = true;
}

void FakeImapServer::Queue(Connection* c, const Reply& reply)
{
    if (c->silenced) return;
    c->pending += reply.chunks;
    // Once asked for, the close stands, even if later replies do not ask for it.
    c->closeWhenSent = c->closeWhenSent || reply.close;
    if (!c->sending) SendNext(c);
}

void FakeImapServer::SendNext(Connection* c)
{
    // The timer that led here, if any, has fired; the flag is set again only if another pause
    // follows.
    c->sending = false;
    if (!c->socket) return;
    while (!c->pending.isEmpty()) {
        const QByteArray chunk = c->pending.takeFirst();
        bytesOut += chunk.size();
        c->socket->write(chunk);
        c->socket->flush();
        // The pause falls only between chunks. Three chunks with a delay of 10 ms leave at about
        // 0, 10 and 20 ms.
        if (chunkDelayMs > 0 && !c->pending.isEmpty()) {
            c->sending = true;
            QTimer::singleShot(chunkDelayMs, this, [this, c] { SendNext(c); });
            return;
        }
    }
    // disconnectFromHost() lets the socket write out its buffered bytes before it closes, so the
    // last reply is not cut off.
    if (c->closeWhenSent) c->socket->disconnectFromHost();
}

void FakeImapServer::SendToAll(const QByteArray& bytes, bool close)
{
    // Goes to every connected client, idling or not, except that Queue drops it for silenced ones.
    // It lines up behind chunks still waiting.
    for (Connection* c : open_)
        if (c->socket && c->socket->state() == QAbstractSocket::ConnectedState) Queue(c, {{bytes}, close});
}

int FakeImapServer::Idling() const
{
    return int(std::count_if(open_.begin(), open_.end(), [](const Connection* c) {
        // A silenced connection may keep its IDLE tag but would get no news, so it is not counted.
        return c->socket && c->socket->state() == QAbstractSocket::ConnectedState && !c->idleTag.isEmpty() &&
               !c->silenced;
    }));
}

int FakeImapServer::OpenConnections() const
{
    return int(std::count_if(open_.begin(), open_.end(), [](const Connection* c) {
        return c->socket && c->socket->state() == QAbstractSocket::ConnectedState;
    }));
}

qint64 FakeImapServer::BytesUnsent() const
{
    qint64 unsent = 0;
    for (const Connection* c : open_) {
        if (!c->socket || c->socket->state() != QAbstractSocket::ConnectedState) continue;
        // Adds what Qt still buffers to the chunks not yet written; bytes already passed to the
        // system are not included.
        unsent += c->socket->bytesToWrite();
        for (const QByteArray& chunk : c->pending) unsent += chunk.size();
    }
    return unsent;
}

bool FakeImapServer::Received(const QByteArray& prefix) const
{
    const QByteArray wanted = prefix.toUpper();
    return std::any_of(commands.begin(), commands.end(), [&](const QByteArray& line) {
        // The prefix is compared after the tag and without regard to case, so "UID FETCH" finds
        // "a7 uid fetch 1:5". A line with no space, such as DONE, is not found.
        const qsizetype space = line.indexOf(' ');
        return space > 0 && line.mid(space + 1).toUpper().startsWith(wanted);
    });
}

QByteArrayList FakeImapServer::OneByteChunks(const QByteArray& text)
{
    QByteArrayList chunks;
    // Each byte becomes its own write and flush in SendNext, which lets a test check how a client
    // copes with split input.
    for (char c : text) chunks.append(QByteArray(1, c));
    return chunks;
}

QByteArray FakeImapServer::Literal(const QByteArray& bytes)
{
    // "abc" becomes {3}, CR LF, abc. The size counts bytes, and nothing follows the text.
    return '{' + QByteArray::number(bytes.size()) + "}\r\n" + bytes;
}

QByteArray FakeImapServer::HeaderFields(const QByteArray& header, const QByteArrayList& fields)
{
    QByteArrayList wanted;
    for (const QByteArray& f : fields) wanted.append(f.trimmed().toUpper());
    QByteArray out;
    bool keep = false;
    for (qsizetype at = 0; at < header.size();) {
        qsizetype end = header.indexOf('\n', at);
        // The line keeps its newline; a last line without one runs to the end of the header.
        end = end < 0 ? header.size() : end + 1;
        const QByteArray line = header.mid(at, end - at);
        at = end;
        if (line == "\r\n" || line == "\n") break;  // end of the header
        // A line starting with a space or tab continues the field above, so it keeps that field's
        // decision.
        if (line[0] != ' ' && line[0] != '\t') {
            const qsizetype colon = line.indexOf(':');
            keep = colon > 0 && wanted.contains(line.left(colon).trimmed().toUpper());
        }
        if (keep) out += line;
    }
    // The closing blank line is added here, as the loop stops before copying it. With no matching
    // field it is the whole result.
    return out + "\r\n";
}

QList<quint32> FakeImapServer::InSet(const QByteArray& set, const QList<quint32>& uids, bool* ok)
{
    // The last entry is taken as the largest, so callers pass the list in ascending order, whether
    // of UIDs or sequence numbers. In an empty mailbox "*" becomes 0 and matches nothing.
    const quint32 largest = uids.isEmpty() ? 0 : uids.last();
    QList<std::pair<quint32, quint32>> ranges;
    bool good = !set.isEmpty();
    const auto number = [&](const QByteArray& text) -> quint32 {
        if (text == "*") return largest;
        bool fine = false;
        const quint32 n = text.toUInt(&fine);
        // toUInt() accepts a leading plus, so that is refused separately. One bad number spoils
        // the whole set, and the result is then empty.
        if (!fine || n == 0 || text.startsWith('+')) good = false;
        return n;
    };
    for (const QByteArray& part : set.split(',')) {
        const qsizetype colon = part.indexOf(':');
        const quint32 a = number(colon < 0 ? part : part.left(colon));
        const quint32 b = colon < 0 ? a : number(part.mid(colon + 1));
        // The ends may come in either order. With 9 as the largest, "12:*" becomes 9 to 12 and so
        // still finds message 9.
        ranges.append({std::min(a, b), std::max(a, b)});
    }
    if (ok) *ok = good;
    QList<quint32> out;
    if (!good) return out;
    for (quint32 uid : uids)
        for (const auto& [low, high] : ranges)
            if (uid >= low && uid <= high) {
                // Stops at the first range that fits, so "1:3,2" yields 2 once. The result follows
                // the order of the list, not of the set.
                out.append(uid);
                break;
            }
    return out;
}

}  // namespace sorbel::test
