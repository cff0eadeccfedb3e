/*
 * Speaks IMAP over one socket, turning the asynchronous traffic into calls that return a bool. A
 * command goes out through Run with a fresh tag, and the event loop then runs until Read has cut
 * the incoming bytes into responses and Dispatch has filed the tagged answer. waitingTag_ is the
 * shared switch: while it is set, untagged lines belong to the running command; while it is empty,
 * Read also notes them as news. Connect must come first, then Login and a Select before the calls
 * that work on messages.
 */
#include "ImapPeer.h"

#include <QSslSocket>

#include "RunEvents.h"
#include "check/ServerAddress.h"

namespace sorbel::test {

ImapPeer::ImapPeer() = default;

ImapPeer::~ImapPeer()
{
    if (socket_) socket_->abort();
}

bool ImapPeer::WaitFor(const std::function<bool()>& done) const { return RunEventsUntil(done, limitMs); }

bool ImapPeer::connected() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

bool ImapPeer::Fail(const QString& why)
{
    // Returns false so that a caller can record the reason and give up in one return statement.
    error_ = why;
    return false;
}

bool ImapPeer::Connect(const QString& serverName)
{
    const ServerAddress address = ParseServerAddress(serverName);
    socket_ = std::make_unique<QSslSocket>();
    socket_->setPeerVerifyMode(QSslSocket::VerifyNone);
    QObject::connect(socket_.get(), &QSslSocket::readyRead, this, [this] { Read(); });
    // A peer may be connected again, so half a line or a greeting from an earlier connection must
    // not count for this one.
    buffer_.clear();
    scanned_ = 0;
    greeted_ = false;
    if (address.security == Security::Tls)
        socket_->connectToHostEncrypted(address.Host, address.Port);
    else
        socket_->connectToHost(address.Host, address.Port);
    // The unconnected state ends the wait early when the connection is refused or dropped;
    // greeted_ is tested again because the wait can end for that reason or by time.
    if (!WaitFor([this] { return greeted_ || socket_->state() == QAbstractSocket::UnconnectedState; }) || !greeted_)
        return Fail(QStringLiteral("no greeting from %1: %2").arg(serverName, socket_->errorString()));
    if (address.security != Security::StartTls) return true;
    if (!Run("STARTTLS")) return false;
    // The handshake may start only after the server's tagged OK to STARTTLS, which Run has just
    // seen.
    socket_->startClientEncryption();
    if (!WaitFor([this] { return socket_->isEncrypted() || !connected(); }) || !socket_->isEncrypted())
        return Fail(QStringLiteral("the TLS handshake did not complete: ") + socket_->errorString());
    return true;
}

bool ImapPeer::Login(const QString& user, const QString& password)
{
    const auto quoted = [](const QString& s) {
        QByteArray q = s.toUtf8();
        // Backslashes are doubled first; the other way round, those put before the quotes would be
        // doubled too. The text a"b\c goes out as "a\"b\\c".
        q.replace('\\', "\\\\").replace('"', "\\\"");
        return '"' + q + '"';
    };
    return Run("LOGIN " + quoted(user) + ' ' + quoted(password));
}

bool ImapPeer::Select(const QByteArray& folder, bool readOnly)
{
    QByteArrayList lines;
    if (!Run((readOnly ? "EXAMINE " : "SELECT ") + folder, &lines)) return false;
    for (const QByteArray& line : lines) {
        const auto number = [&](const QByteArray& code) {
            const qsizetype at = line.indexOf(code);
            // Takes what stands between the code and the next bracket: "* OK [UIDNEXT 45] Next"
            // gives "45] Next", then 45. Callers check first that the line holds the code. A value
            // the server doesn't send keeps what it had before.
            return line.mid(at + code.size()).split(']').value(0).toUInt();
        };
        if (line.contains("[UIDVALIDITY ")) uidValidity = number("[UIDVALIDITY ");
        if (line.contains("[UIDNEXT ")) uidNext = number("[UIDNEXT ");
        if (line.endsWith(" EXISTS")) exists = line.split(' ').value(1).toUInt();
    }
    return true;
}

// A session knows only the messages it has been told of: a UID STORE on a
// newer one does nothing. NOOP first brings its view up to date.
bool ImapPeer::MarkSeen(quint32 uid)
{
    return Run("NOOP") && Run("UID STORE " + QByteArray::number(uid) + " +FLAGS.SILENT (\\Seen)");
}

bool ImapPeer::Expunge(quint32 uid)
{
    // Each step runs only if the one before got its OK. EXPUNGE names no UID, so it removes every
    // message in the folder that carries \Deleted, not just this one.
    return Run("NOOP") && Run("UID STORE " + QByteArray::number(uid) + " +FLAGS.SILENT (\\Deleted)") &&
           Run("EXPUNGE");
}

QList<quint32> ImapPeer::SearchUnseen()
{
    QByteArrayList lines;
    QList<quint32> uids;
    if (!Run("UID SEARCH UNSEEN", &lines)) return uids;
    for (const QByteArray& line : lines)
        if (line.startsWith("* SEARCH"))
            for (const QByteArray& word : line.mid(8).split(' '))
                if (!word.isEmpty()) uids.append(word.toUInt());
    return uids;
}

bool ImapPeer::StartIdle()
{
    if (!connected()) return Fail(QStringLiteral("not connected"));
    // The tag is kept in idleTag_ and not in waitingTag_, which stays empty so that Read notes
    // what arrives during IDLE as news.
    idleTag_ = "p" + QByteArray::number(++nextTag_);
    continued_ = false;
    socket_->write(idleTag_ + " IDLE\r\n");
    if (!WaitFor([this] { return continued_ || !connected(); }) || !continued_)
        return Fail(QStringLiteral("IDLE was not accepted"));
    return true;
}

bool ImapPeer::StopIdle()
{
    if (idleTag_.isEmpty() || !connected()) return Fail(QStringLiteral("not idling"));
    // The IDLE command gets its tagged answer only after DONE, so its tag becomes the awaited one
    // now. Emptying idleTag_ makes a second StopIdle fail without sending anything.
    const QByteArray tag = std::exchange(idleTag_, {});
    waitingTag_ = tag;
    tagged_.clear();
    socket_->write("DONE\r\n");
    const bool answered = WaitFor([this] { return !tagged_.isEmpty() || !connected(); }) && !tagged_.isEmpty();
    waitingTag_.clear();
    if (!answered) return Fail(QStringLiteral("no answer to DONE"));
    return tagged_.startsWith(tag + " OK") || Fail(QString::fromUtf8(tagged_));
}

bool ImapPeer::Logout() { return !connected() || Run("LOGOUT"); }

bool ImapPeer::Run(const QByteArray& command, QByteArrayList* untagged)
{
    if (!connected()) return Fail(QStringLiteral("not connected"));
    const QByteArray tag = "p" + QByteArray::number(++nextTag_);
    waitingTag_ = tag;
    tagged_.clear();
    untagged_.clear();
    socket_->write(tag + ' ' + command + "\r\n");
    // The second look at tagged_ tells an answer from a timeout or a lost connection, and still
    // accepts an answer that came just before the server closed, as after LOGOUT.
    const bool answered = WaitFor([this] { return !tagged_.isEmpty() || !connected(); }) && !tagged_.isEmpty();
    waitingTag_.clear();
    if (untagged) *untagged = untagged_;
    if (!answered)
        return Fail(QStringLiteral("no answer to %1 (%2)")
                        .arg(QString::fromUtf8(command.split(' ').value(0)), socket_->errorString()));
    if (!tagged_.startsWith(tag + " OK")) return Fail(QString::fromUtf8(tagged_));
    return true;
}

void ImapPeer::Read()
{
    // One time is taken per call, so responses that arrive in the same read share it.
    const Clock::time_point now = Clock::now();
    buffer_ += socket_->readAll();
    // One response is a line, or several joined by literals ("{n}" at the
    // end of a line, then n bytes).
    for (;;) {
        // Without a line end nothing is consumed, and the next call searches again from scanned_.
        const qsizetype end = buffer_.indexOf("\r\n", scanned_);
        if (end < 0) return;
        const QByteArray line = buffer_.left(end);
        if (line.endsWith('}') && line.lastIndexOf('{') >= 0) {
            const qsizetype open = line.lastIndexOf('{');
            bool ok = false;
            const qint64 n = line.mid(open + 1, line.size() - open - 2).toLongLong(&ok);
            if (ok) {
                if (buffer_.size() < end + 2 + n) return;  // the literal is still coming
                // Moves the search past the literal, so line ends inside it don't split the
                // response. For "* 1 FETCH (BODY[] {5}", end is 21 and the search resumes at 28,
                // behind the five bytes; the next line found still starts at the buffer's
                // beginning.
                scanned_ = end + 2 + n;
                continue;
            }
        }
        buffer_.remove(0, end + 2);
        scanned_ = 0;
        if (line.startsWith("* ") && waitingTag_.isEmpty()) {
            const QByteArrayList words = line.split(' ');
            const QByteArray kind = words.value(2).toUpper();
            // A kind that matches is the third word, so words[1] exists here.
            if (kind == "EXISTS") existsNews.append({now, words[1].toUInt(), line});
            if (kind == "FETCH") fetchNews.append({now, words[1].toUInt(), line});
            if (words.value(1).toUpper() == "STATUS") statusNews.append({now, 0, line});
        }
        Dispatch(line);
    }
}

void ImapPeer::Dispatch(const QByteArray& response)
{
    // Until the greeting is accepted, responses are used for nothing else; one that is neither OK
    // nor PREAUTH leaves Connect waiting.
    if (!greeted_) {
        greeted_ = response.startsWith("* OK") || response.startsWith("* PREAUTH");
        return;
    }
    if (response.startsWith('+')) {
        continued_ = true;
    } else if (response.startsWith("* ")) {
        // The list also grows between commands; Run empties it before sending, so its caller gets
        // only lines read since then.
        untagged_.append(response);
    } else if (!waitingTag_.isEmpty() && response.startsWith(waitingTag_ + ' ')) {
        tagged_ = response;
    }
}

}  // namespace sorbel::test
