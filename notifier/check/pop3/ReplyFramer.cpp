#include "check/pop3/ReplyFramer.h"

#include <algorithm>

namespace sorbel {

void ReplyFramer::Append(const QByteArray& data)
{
    Compact();
    if (overflow_ || buffer_.size() - start_ + data.size() > kMaxBuffered) {
        overflow_ = true;
        return;
    }
    buffer_.append(data);
}

void ReplyFramer::Clear()
{
    buffer_.clear();
    start_ = 0;
    scan_ = 0;
    reply_.clear();
    inReply_ = false;
    overflow_ = false;
}

void ReplyFramer::Compact()
{
    // Dropping taken bytes only now and then keeps one-byte arrivals linear.
    if (start_ > 0 && (start_ == buffer_.size() || start_ >= 4096)) {
        buffer_.remove(0, start_);
        scan_ -= start_;
        start_ = 0;
    }
}

bool ReplyFramer::NextLine(QByteArrayView& line, bool& tooLong)
{
    tooLong = false;
    // A CR at the end of what was scanned may pair with an LF that came later.
    const qsizetype from = std::max(start_, scan_ - 1);
    const qsizetype end = buffer_.indexOf("\r\n", from);
    if (end < 0) {
        scan_ = buffer_.size();
        tooLong = buffer_.size() - start_ > kMaxLine + 1;
        return false;
    }
    if (end - start_ > kMaxLine) {
        tooLong = true;
        return false;
    }
    line = QByteArrayView(buffer_).sliced(start_, end - start_);
    start_ = end + 2;
    scan_ = start_;
    return true;
}

ReplyFramer::Result ReplyFramer::Take(Kind kind, QByteArray& reply, qsizetype maxReply)
{
    if (overflow_) return Result::Broken;
    // Lines are views into buffer_, valid until the next Append.
    QByteArrayView line;
    bool tooLong = false;
    // The reply's bytes from `run` up to start_ are still in buffer_ as they
    // are to be taken: they are copied in one go, when a stuffed line or the
    // end of what arrived breaks the run, rather than line by line.
    qsizetype run = start_;
    const auto flushRun = [&] {
        reply_.append(QByteArrayView(buffer_).sliced(run, start_ - run));
        run = start_;
    };
    if (kind == Kind::StatusLine || !inReply_) {
        if (!NextLine(line, tooLong)) return tooLong ? Result::Broken : Result::Incomplete;
        // Only a positive answer to a multi-line command carries more lines.
        if (kind == Kind::StatusLine || !line.startsWith("+OK")) {
            reply = line.toByteArray() + "\r\n";
            return Result::Complete;
        }
        reply_.clear();
        inReply_ = true;
    }
    while (NextLine(line, tooLong)) {
        if (line == ".") {
            flushRun();
            reply = std::move(reply_);
            reply_.clear();
            inReply_ = false;
            return Result::Complete;
        }
        if (line.startsWith('.')) {
            // Un-stuffing: the run ends before the dot and goes on after it.
            const qsizetype dot = line.data() - buffer_.constData();
            reply_.append(QByteArrayView(buffer_).sliced(run, dot - run));
            run = dot + 1;
        }
        if (reply_.size() + (start_ - run) > std::min(maxReply, kMaxReply)) {
            flushRun();
            return Result::Broken;
        }
    }
    flushRun();
    return tooLong ? Result::Broken : Result::Incomplete;
}

}  // namespace sorbel
