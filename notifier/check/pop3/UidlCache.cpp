#include "check/pop3/UidlCache.h"

#include <QFile>
#include <algorithm>

#include "check/AccountFiles.h"
#include "platform/PlainFile.h"
#include "settings/ProgramValues.h"

namespace sorbel {

namespace {

// Version 2 summaries keep an identifier that is no UTF-8, or too long to
// keep, as a digest; a version 1 file may hold merged ones and is not read.
constexpr QByteArrayView kFirstLine = "Sorbel UIDL cache 2";

// Characters kept as they are in a stored summary; the rest (line breaks,
// spaces, "%", anything not ASCII) are written as %XX.
const QByteArray kPlain = QByteArrayLiteral("!\"#$&'()*+,-./:;<=>?@[\\]^_`{|}~");

bool LooksLikeSummary(const QString& summary)
{
    return summary.startsWith(QLatin1String("+OK\r\n")) && summary.endsWith(QLatin1String("\r\n.\r\n"));
}

}  // namespace

UidlCache::UidlCache(const QString& serverName, const QString& userName)
{
    const AccountFile file = AccountFileOf(serverName, userName, u".cache");
    account_ = file.digest;
    path_ = file.path;
}

void UidlCache::Load()
{
    SetItems({});
    changed_ = false;
    RestoreStartDir();
    QFile file;
    if (!OpenPlainFile(path_, file) || file.size() > kMaxFileSize) return;
    // Asking for no more than the file holds keeps the buffer its size.
    const QByteArray bytes = file.read(std::min(file.size(), kMaxFileSize) + 1);
    if (bytes.size() > kMaxFileSize || !bytes.endsWith('\n')) return;

    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();  // after the last line end
    if (lines.size() < 3 || lines.first() != kFirstLine || lines[1] != "account " + account_) return;
    const QList<QByteArray> end = lines.last().split(' ');
    bool ok = false;
    if (end.size() != 2 || end[0] != "end" || end[1].toLongLong(&ok) != lines.size() - 3 || !ok) return;
    QVector<Item> items;
    items.reserve(lines.size() - 3);
    for (qsizetype i = 2; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(' ');
        if (fields.size() != 3 || fields[0].isEmpty()) return;
        Item item{fields[0], {}};
        item.entry.size = fields[1].toLongLong(&ok);
        item.entry.summary = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[2]));
        if (!ok || item.entry.size < 0 || !LooksLikeSummary(item.entry.summary)) return;
        items.append(std::move(item));
    }
    SetItems(std::move(items));
    // An id listed twice makes the file damaged.
    if (index_.size() != items_.size()) SetItems({});
}

void UidlCache::SetItems(QVector<Item> items)
{
    items_ = std::move(items);
    index_.clear();
    index_.reserve(items_.size());
    for (qsizetype i = 0; i < items_.size(); ++i) index_.insert(items_[i].uid, i);
    next_ = 0;
}

const QString* UidlCache::Find(const QByteArray& uid, qint64 size) const
{
    qsizetype at = next_;
    if (at >= items_.size() || items_[at].uid != uid) {
        const auto it = index_.constFind(uid);
        if (it == index_.constEnd()) return nullptr;
        at = *it;
    }
    next_ = at + 1;
    const Entry& entry = items_[at].entry;
    return entry.size == size ? &entry.summary : nullptr;
}

void UidlCache::Replace(QHash<QByteArray, Entry> entries)
{
    const auto same = [&] {
        if (entries.size() != items_.size()) return false;
        for (const Item& item : std::as_const(items_)) {
            const auto it = entries.constFind(item.uid);
            if (it == entries.constEnd() || *it != item.entry) return false;
        }
        return true;
    };
    if (same()) return;
    // In order of id, so that an unchanged mailbox writes the same file.
    QVector<Item> items;
    items.reserve(entries.size());
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) items.append({it.key(), it.value()});
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.uid < b.uid; });
    SetItems(std::move(items));
    changed_ = true;
}

bool UidlCache::Save(QString* why)
{
    if (!changed_) return true;
    // Each line is made once, and the file's bytes gathered into room
    // taken once for them all.
    QList<QByteArray> lines;
    lines.reserve(items_.size());
    QByteArray bytes = kFirstLine.toByteArray() + "\naccount " + account_ + "\n";
    const QByteArray end = "end " + QByteArray::number(items_.size()) + '\n';
    qsizetype total = bytes.size() + end.size();
    for (const Item& item : std::as_const(items_)) {
        lines.append(item.uid + ' ' + QByteArray::number(item.entry.size) + ' ' +
                     item.entry.summary.toUtf8().toPercentEncoding(kPlain) + '\n');
        total += lines.last().size();
    }
    bytes.reserve(total);
    for (const QByteArray& line : std::as_const(lines)) bytes += line;
    bytes += end;

    if (!WriteAccountFile(path_, bytes, why)) return false;
    changed_ = false;
    return true;
}

}  // namespace sorbel
