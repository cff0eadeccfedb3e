#include "check/imap/ImapMark.h"

#include <QFile>

#include "check/AccountFiles.h"
#include "platform/PlainFile.h"
#include "settings/ProgramValues.h"

namespace sorbel {

namespace {

constexpr QByteArrayView kFirstLine = "Sorbel IMAP mark 1";
constexpr qint64 kMaxFileSize = 4096;

std::optional<quint32> ReadNumber(const QByteArray& line, QByteArrayView name)
{
    if (!line.startsWith(name) || line.size() <= name.size() || line[name.size()] != ' ') return std::nullopt;
    bool ok = false;
    const QByteArray digits = line.mid(name.size() + 1);
    const qulonglong n = digits.toULongLong(&ok);
    if (!ok || n > 0xFFFFFFFFull || digits.startsWith('+') || digits.startsWith('-')) return std::nullopt;
    return quint32(n);
}

}  // namespace

ImapMark::ImapMark(const QString& serverName, const QString& userName)
{
    // Beside the account's UIDL cache, under the same digest.
    const AccountFile file = AccountFileOf(serverName, userName, u".imap");
    account_ = file.digest;
    path_ = file.path;
}

void ImapMark::Load()
{
    validity_ = 0;
    highest_ = 0;
    changed_ = false;
    RestoreStartDir();
    QFile file;
    if (!OpenPlainFile(path_, file) || file.size() > kMaxFileSize) return;
    const QList<QByteArray> lines = file.read(kMaxFileSize + 1).split('\n');
    // The first line, the account, validity, highest, and the empty rest
    // after the last line end.
    if (lines.size() != 5 || lines[0] != kFirstLine || lines[1] != "account " + account_ || !lines[4].isEmpty())
        return;
    const auto validity = ReadNumber(lines[2], "validity");
    const auto highest = ReadNumber(lines[3], "highest");
    if (!validity || !highest) return;
    validity_ = *validity;
    highest_ = *highest;
}

void ImapMark::Advance(quint32 validity, quint32 highest)
{
    if (validity == validity_ && highest <= highest_) return;
    if (validity != validity_) highest_ = 0;
    validity_ = validity;
    highest_ = std::max(highest_, highest);
    changed_ = true;
}

bool ImapMark::Save()
{
    if (!changed_) return true;
    const QByteArray bytes = kFirstLine.toByteArray() + "\naccount " + account_ + "\nvalidity " +
                             QByteArray::number(validity_) + "\nhighest " + QByteArray::number(highest_) + '\n';
    if (!WriteAccountFile(path_, bytes)) return false;
    changed_ = false;
    return true;
}

}  // namespace sorbel
