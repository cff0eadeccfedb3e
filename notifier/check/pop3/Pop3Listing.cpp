#include "check/pop3/Pop3Listing.h"

#include <QSet>

namespace sorbel {

namespace {

// "n value" with n a message number from 1 to count.
bool SplitListingLine(QByteArrayView line, std::int32_t count, std::int32_t& message, QByteArrayView& value)
{
    const qsizetype space = line.indexOf(' ');
    if (space <= 0) return false;
    bool ok = false;
    const qlonglong n = line.first(space).toLongLong(&ok);
    if (!ok || n < 1 || n > count) return false;
    message = static_cast<std::int32_t>(n);
    value = line.sliced(space + 1).trimmed();
    return true;
}

// A unique id as RFC 1939 allows it: 1 to 70 printable characters.
bool IsUid(QByteArrayView uid)
{
    if (uid.isEmpty() || uid.size() > 70) return false;
    for (char c : uid)
        if (c < 0x21 || c > 0x7e) return false;
    return true;
}

// The ids of listing lines already found well-formed and all different.
QSet<QByteArrayView> SetOfUids(QList<QByteArrayView> lines, std::int32_t count)
{
    QSet<QByteArrayView> uids;
    uids.reserve(count);
    for (QByteArrayView line : lines) {
        std::int32_t message = 0;
        QByteArrayView uid;
        SplitListingLine(line, count, message, uid);
        uids.insert(uid);
    }
    return uids;
}

}  // namespace

QList<QByteArrayView> ListingLines(const QByteArray& reply)
{
    QList<QByteArrayView> lines;
    QByteArrayView rest(reply);
    const qsizetype statusEnd = rest.indexOf("\r\n");
    if (statusEnd < 0) return lines;
    rest = rest.sliced(statusEnd + 2);
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf("\r\n");
        if (end < 0) break;
        const QByteArrayView line = rest.first(end);
        rest = rest.sliced(end + 2);
        if (line == ".") break;
        lines.append(line);
    }
    return lines;
}

std::optional<QVector<QByteArray>> ParseUidlListing(const QByteArray& reply, std::int32_t count)
{
    if (count < 0) return std::nullopt;
    QVector<QByteArray> uids(count);
    // Most servers list ids that rise with the message number: while each id
    // sorts after the one before, none can repeat, and one comparison a line
    // shows it. The set of views into the reply is built only once an id
    // breaks that order.
    const QList<QByteArrayView> lines = ListingLines(reply);
    QSet<QByteArrayView> seen;
    QByteArrayView previous;
    std::int32_t listed = 0;
    for (QByteArrayView line : lines) {
        std::int32_t message = 0;
        QByteArrayView uid;
        if (!SplitListingLine(line, count, message, uid) || !IsUid(uid) || !uids[message - 1].isNull())
            return std::nullopt;
        if (seen.isEmpty() && previous < uid) {
            previous = uid;
        } else {
            if (seen.isEmpty()) seen = SetOfUids(lines.first(listed), count);
            const qsizetype before = seen.size();
            seen.insert(uid);
            if (seen.size() == before) return std::nullopt;
        }
        uids[message - 1] = uid.toByteArray();
        ++listed;
    }
    if (listed != count) return std::nullopt;
    return uids;
}

std::optional<QVector<qint64>> ParseListListing(const QByteArray& reply, std::int32_t count)
{
    if (count < 0) return std::nullopt;
    QVector<qint64> sizes(count, -1);
    std::int32_t listed = 0;
    for (QByteArrayView line : ListingLines(reply)) {
        std::int32_t message = 0;
        QByteArrayView value;
        bool ok = false;
        if (!SplitListingLine(line, count, message, value) || sizes[message - 1] >= 0) return std::nullopt;
        const qint64 size = value.toLongLong(&ok);
        if (!ok || size < 0) return std::nullopt;
        sizes[message - 1] = size;
        ++listed;
    }
    if (listed != count) return std::nullopt;
    return sizes;
}

}  // namespace sorbel
