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
    entries_.clear();
    changed_ = false;
    RestoreStartDir();
    QFile file;
    if (!OpenPlainFile(path_, file) || file.size() > kMaxFileSize) return;
    // Asking for no more than the file holds keeps the buffer its size.
    const QByteArray bytes = file.read(std::min(file.size(), kMaxFileSize) + 1);
    if (bytes.size() > kMaxFileSize || !bytes.endsWith('\n')) return;

    QHash<QByteArray, Entry> entries;
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();  // after the last line end
    if (lines.size() < 3 || lines.first() != kFirstLine || lines[1] != "account " + account_) return;
    const QList<QByteArray> end = lines.last().split(' ');
    bool ok = false;
    if (end.size() != 2 || end[0] != "end" || end[1].toLongLong(&ok) != lines.size() - 3 || !ok) return;
    entries.reserve(lines.size() - 3);
    for (qsizetype i = 2; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(' ');
        if (fields.size() != 3 || fields[0].isEmpty() || entries.contains(fields[0])) return;
        Entry entry;
        entry.size = fields[1].toLongLong(&ok);
        entry.summary = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[2]));
        if (!ok || entry.size < 0 || !LooksLikeSummary(entry.summary)) return;
        entries.insert(fields[0], entry);
    }
    entries_ = std::move(entries);
}

const QString* UidlCache::Find(const QByteArray& uid, qint64 size) const
{
    const auto it = entries_.constFind(uid);
    return it != entries_.constEnd() && it->size == size ? &it->summary : nullptr;
}

void UidlCache::Replace(QHash<QByteArray, Entry> entries)
{
    if (entries == entries_) return;
    entries_ = std::move(entries);
    changed_ = true;
}

bool UidlCache::Save(QString* why)
{
    if (!changed_) return true;
    // In order of id, so that an unchanged mailbox writes the same file.
    QList<QByteArray> uids = entries_.keys();
    std::sort(uids.begin(), uids.end());
    QByteArray bytes = kFirstLine.toByteArray() + "\naccount " + account_ + "\n";
    for (const QByteArray& uid : uids) {
        const Entry& entry = entries_[uid];
        bytes += uid + ' ' + QByteArray::number(entry.size) + ' ' +
                 entry.summary.toUtf8().toPercentEncoding(kPlain) + '\n';
    }
    bytes += "end " + QByteArray::number(uids.size()) + '\n';

    if (!WriteAccountFile(path_, bytes, why)) return false;
    changed_ = false;
    return true;
}

}  // namespace sorbel
