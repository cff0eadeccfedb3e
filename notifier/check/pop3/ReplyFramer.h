#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace sorbel {

// Cuts the bytes a POP3 server sends into replies, however TCP happened to
// split or merge them. A status line ends at CR LF; a multi-line reply that
// starts with "+OK" ends at a line that is exactly "."; lines of a
// multi-line reply are un-stuffed ("..x" becomes ".x"). Bytes beyond the
// reply taken stay buffered for the next one.
class ReplyFramer {
public:
    enum class Kind { StatusLine, MultiLine };
    enum class Result { Incomplete, Complete, Broken };

    // Longest line accepted (without its CR LF), longest reply, and most
    // bytes held that no reply has taken yet. A session takes every reply
    // as soon as it is complete, so only a line in progress (or data that
    // answers nothing) waits in the buffer.
    static constexpr qsizetype kMaxLine = 64 * 1024;
    static constexpr qsizetype kMaxReply = 16 * 1024 * 1024;
    static constexpr qsizetype kMaxBuffered = 1024 * 1024;

    // Past kMaxBuffered the data is dropped and the framer is broken.
    void Append(const QByteArray& data);

    // Takes the next reply of `kind` when it is complete. A multi-line reply
    // comes back as its status line, its un-stuffed lines and the "." line,
    // each ending in CR LF. Broken: a line or the reply is too long (longer
    // than `maxReply`, at most kMaxReply); the framer must be cleared
    // before it is used again.
    Result Take(Kind kind, QByteArray& reply, qsizetype maxReply = kMaxReply);

    // Drops everything buffered and any reply in progress.
    void Clear();

    // Nothing is buffered and no reply is in progress.
    bool IsEmpty() const { return start_ == buffer_.size() && !inReply_ && !overflow_; }

private:
    bool NextLine(QByteArrayView& line, bool& tooLong);
    void Compact();

    QByteArray buffer_;
    qsizetype start_ = 0;  // first byte not yet taken
    qsizetype scan_ = 0;   // no line end before this offset after start_
    QByteArray reply_;     // the multi-line reply taken so far
    bool inReply_ = false;
    bool overflow_ = false;
};

}  // namespace sorbel
