#include "check/imap/ImapFramer.h"

#include <QLocale>
#include <cstring>

namespace sorbel {

namespace {

QString Size(qsizetype bytes)
{
    return QLocale::c().formattedDataSize(bytes, 0, QLocale::DataSizeTraditionalFormat);
}

// The literal a line part announces at its end, "{n}" or "{n+}": its size,
// -1 when there is none, or a number past `limit` (clamped) when larger.
qsizetype AnnouncedLiteral(QByteArrayView part, qsizetype limit)
{
    if (!part.endsWith('}')) return -1;
    qsizetype i = part.size() - 2;
    if (i >= 0 && part[i] == '+') --i;
    const qsizetype lastDigit = i;
    while (i >= 0 && part[i] >= '0' && part[i] <= '9') --i;
    if (i < 0 || part[i] != '{' || i == lastDigit) return -1;
    qsizetype n = 0;
    for (qsizetype d = i + 1; d <= lastDigit; ++d) {
        n = n * 10 + (part[d] - '0');
        // Stop before it can overflow: the caller only needs "too large".
        if (n > limit) return limit + 1;
    }
    return n;
}

}  // namespace

ImapFramer::ImapFramer(qsizetype maxLine, qsizetype maxLiteral, qsizetype maxResponse)
    : maxLine_(maxLine), maxLiteral_(maxLiteral), maxResponse_(maxResponse)
{
}

void ImapFramer::Append(QByteArrayView bytes)
{
    if (Broken() || bytes.isEmpty()) return;
    Compact();
    buffer_.append(bytes);
    // A whole response waiting to be taken is scanned past only by Next(), so
    // that what comes out does not depend on how the bytes were cut.
    if (ready_ < 0) Scan();
}

std::optional<QByteArray> ImapFramer::Next()
{
    if (Broken()) return std::nullopt;
    if (ready_ < 0) Scan();
    if (Broken() || ready_ < 0) return std::nullopt;
    QByteArray response = buffer_.sliced(start_, ready_ - start_);
    start_ = segment_ = pos_;
    ready_ = -1;
    Compact();
    return response;
}

void ImapFramer::Scan()
{
    const char* data = buffer_.constData();
    const qsizetype size = buffer_.size();
    while (ready_ < 0 && pos_ < size) {
        if (literalLeft_ > 0) {
            const qsizetype take = std::min(literalLeft_, size - pos_);
            pos_ += take;
            literalLeft_ -= take;
            if (literalLeft_ == 0) segment_ = pos_;
            continue;
        }
        // A cap is passed at a byte of the stream, wherever the reads cut
        // it: a line part may hold its cap plus CR LF, a response its cap
        // plus the final CR LF. The end of a line is looked for only up to
        // there, so lone LFs cannot carry a line past its cap.
        const qsizetype lineEdge = segment_ + maxLine_ + 2;
        const qsizetype responseEdge = start_ + maxResponse_ + 2;
        const qsizetype edge = std::min(lineEdge, responseEdge);
        const qsizetype searchEnd = std::min(size, edge);
        const auto* lf = static_cast<const char*>(std::memchr(data + pos_, '\n', size_t(searchEnd - pos_)));
        if (!lf) {
            pos_ = searchEnd;
            if (searchEnd < edge) return;
            if (edge == lineEdge)
                return Break(QStringLiteral("the server sent a line longer than %1").arg(Size(maxLine_)));
            return Break(QStringLiteral("the server sent a response longer than %1").arg(Size(maxResponse_)));
        }
        const qsizetype at = lf - data;
        pos_ = at + 1;
        // Only CR LF ends a line; a lone LF is a byte of the line.
        if (at == segment_ || data[at - 1] != '\r') continue;
        // Within both caps: the search stopped short of their edges.
        const qsizetype end = at - 1;
        const qsizetype literal =
            AnnouncedLiteral(QByteArrayView(data + segment_, end - segment_), std::max(maxLiteral_, maxResponse_));
        if (literal < 0) {
            ready_ = end;
            return;
        }
        // Refused on the announcement: the bytes are never waited for.
        if (literal > maxLiteral_)
            return Break(QStringLiteral("the server announced a literal larger than %1").arg(Size(maxLiteral_)));
        if (pos_ - start_ + literal > maxResponse_)
            return Break(QStringLiteral("the server sent a response longer than %1").arg(Size(maxResponse_)));
        literalLeft_ = literal;
        segment_ = pos_;
    }
}

void ImapFramer::Break(const QString& why)
{
    Clear();
    why_ = why;
}

void ImapFramer::Compact()
{
    // Dropping taken bytes only now and then keeps small arrivals linear.
    if (start_ == 0) return;
    if (start_ < buffer_.size() && (start_ < 64 * 1024 || start_ < buffer_.size() - start_)) return;
    buffer_.remove(0, start_);
    pos_ -= start_;
    segment_ -= start_;
    if (ready_ >= 0) ready_ -= start_;
    start_ = 0;
}

bool ImapFramer::Broken() const { return !why_.isEmpty(); }

QString ImapFramer::Why() const { return why_; }

void ImapFramer::Clear()
{
    buffer_.clear();
    why_.clear();
    start_ = segment_ = pos_ = literalLeft_ = 0;
    ready_ = -1;
}

bool ImapFramer::IsEmpty() const { return start_ == buffer_.size(); }

}  // namespace sorbel
