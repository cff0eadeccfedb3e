#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QVector>
#include <chrono>
#include <optional>

#include "check/imap/ImapGrammar.h"
#include "check/imap/ImapJob.h"

namespace sorbel::bench {

// The least a first IMAP check needs, pipelined as far as the protocol
// allows: after the greeting, LOGIN, EXAMINE INBOX and the search of new
// mail go out together; the search's answer names the messages, and every
// UID FETCH of their header fields (in the program's batches and with its
// items) goes out at once. No capabilities asked, nothing parsed beyond
// what ends a command. The floor the program's first check is set against.
class ImapFloorClient {
public:
    // Reads `user`'s new messages through 127.0.0.1:`port`, from the
    // connection's start to the last FETCH's tagged OK; the number of FETCH
    // responses, or -1 (with `why`) when it failed or passed `limitMs`.
    int FirstCheck(quint16 port, const QByteArray& user, const QByteArray& password, int limitMs)
    {
        deadline_ = QDeadlineTimer(limitMs);
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket_.waitForConnected(int(deadline_.remainingTime()))) return Failed("no connection");
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const std::optional<QByteArray> greeting = Next();
        if (!greeting || !greeting->startsWith("* OK")) return Failed("no greeting");
        greetedAt = std::chrono::steady_clock::now();

        socket_.write("a1 LOGIN " + user + ' ' + password + "\r\na2 EXAMINE INBOX\r\na3 UID SEARCH " +
                      kImapNewMail + "\r\n");
        QVector<quint32> uids;
        for (;;) {
            const std::optional<QByteArray> line = Next();
            if (!line) return Failed("no answer to the search");
            if (line->startsWith("* SEARCH")) {
                const std::optional<QVector<quint32>> found = ParseImapSearch(line->mid(9));
                if (found) uids += *found;
            } else if (line->startsWith("a1 ") || line->startsWith("a2 ") || line->startsWith("a3 ")) {
                if (line->mid(3, 2) != "OK") return Failed(*line);
                if (line->startsWith("a3 ")) break;
            }
        }
        searchedAt = std::chrono::steady_clock::now();
        if (uids.isEmpty()) return 0;

        constexpr qsizetype kBatch = 500;  // as the program batches them
        QByteArray fetches;
        int out = 0;
        for (qsizetype i = 0; i < uids.size(); i += kBatch, ++out)
            fetches += "f" + QByteArray::number(out) + " UID FETCH " + ImapUidSet(uids.mid(i, kBatch)) +
                       " (UID FLAGS BODY.PEEK[HEADER.FIELDS (MESSAGE-ID FROM DATE SUBJECT)])\r\n";
        socket_.write(fetches);
        int responses = 0;
        while (out > 0) {
            const std::optional<QByteArray> line = Next();
            if (!line) return Failed("no answer to the fetches");
            if (line->startsWith("* ") && line->contains(" FETCH (")) {
                ++responses;
            } else if (line->startsWith('f')) {
                if (!line->contains(" OK ")) return Failed(*line);
                --out;
            }
        }
        return responses;
    }

    // Not timed: the server is let go.
    void Logout()
    {
        socket_.write("z LOGOUT\r\n");
        socket_.waitForBytesWritten(1000);
        socket_.abort();
    }

    QString why;
    // When the greeting came, and the search's answer: the phases.
    std::chrono::steady_clock::time_point greetedAt, searchedAt;

private:
    int Failed(const QByteArray& what)
    {
        why = QString::fromUtf8(what.left(200));
        return -1;
    }

    // The next response, its literals included; nothing at the deadline.
    std::optional<QByteArray> Next()
    {
        qsizetype from = at_;
        for (;;) {
            const qsizetype eol = buffer_.indexOf("\r\n", from);
            if (eol >= 0) {
                // A line that ends in {n} goes on after n bytes of literal.
                const qsizetype open = eol > from && buffer_[eol - 1] == '}' ? buffer_.lastIndexOf('{', eol - 1) : -1;
                if (open < from) {
                    QByteArray response = buffer_.mid(at_, eol - at_);
                    at_ = eol + 2;
                    return response;
                }
                const qsizetype size = buffer_.mid(open + 1, eol - open - 2).toLongLong();
                if (buffer_.size() >= eol + 2 + size) {
                    from = eol + 2 + size;
                    continue;
                }
            }
            if (deadline_.hasExpired() || !socket_.waitForReadyRead(int(deadline_.remainingTime())))
                return std::nullopt;
            // What was read is dropped now and then, not at every line.
            if (at_ > buffer_.size() / 2) {
                buffer_.remove(0, at_);
                from -= at_;
                at_ = 0;
            }
            buffer_ += socket_.readAll();
        }
    }

    QTcpSocket socket_;
    QByteArray buffer_;
    qsizetype at_ = 0;  // where the next response starts
    QDeadlineTimer deadline_;
};

}  // namespace sorbel::bench
