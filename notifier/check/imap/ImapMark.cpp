/*
 * Remembers, for one account, the highest UID reached in INBOX and in other folders, each with the
 * validity number it belongs to, and keeps this in a small text file. Load() replaces the state
 * with the file's content or leaves it empty, the two Advance() methods move it forward through
 * the shared rule in Move(), and Save() writes it back if something changed. INBOX has its own two
 * fields; the other folders live in a map capped at kMaxFolders.
 */
#include "check/imap/ImapMark.h"

#include <QFile>

#include "check/AccountFiles.h"
#include "platform/PlainFile.h"
#include "settings/ProgramValues.h"

namespace sorbel {

namespace {

constexpr QByteArrayView kFirstLine = "Sorbel IMAP mark 1";
// INBOX's lines, then one line per folder, each name at most a line.
constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

// The name must be followed by exactly one space and then the number. Signs are refused
// separately, as Qt's conversion may accept them.
std::optional<quint32> ReadNumber(const QByteArray& line, QByteArrayView name)
{
    if (!line.startsWith(name) || line.size() <= name.size() || line[name.size()] != ' ') return std::nullopt;
    bool ok = false;
    const QByteArray digits = line.mid(name.size() + 1);
    const qulonglong n = digits.toULongLong(&ok);
    if (!ok || n > 0xFFFFFFFFull || digits.startsWith('+') || digits.startsWith('-')) return std::nullopt;
    return quint32(n);
}

// "folder <validity> <highest> <name>": the name last, as it may hold
// spaces.
bool ReadFolderLine(const QByteArray& line, QByteArray& name, quint32& validity, quint32& highest)
{
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() < 4 || parts[0] != "folder") return false;
    // Puts a made-up name in front so that ReadNumber applies the same checks to a bare number.
    const auto v = ReadNumber("v " + parts[1], "v");
    const auto h = ReadNumber("h " + parts[2], "h");
    if (!v || !h) return false;
    // The 3 stands for the spaces after the first three parts: in "folder 7 42 My Mail" the name
    // starts at 6 + 1 + 2 + 3 = 12.
    name = line.mid(parts[0].size() + parts[1].size() + parts[2].size() + 3);
    validity = *v;
    highest = *h;
    return !name.isEmpty() && !name.contains('\r');
}

}  // namespace

ImapMark::ImapMark(const QString& serverName, const QString& userName)
{
    // Beside the account's UIDL cache, under the same digest.
    const AccountFile file = AccountFileOf(serverName, userName, u".imap");
    // The digest is also written inside the file, so Load() can refuse one that belongs to another
    // account.
    account_ = file.digest;
    path_ = file.path;
}

void ImapMark::Load()
{
    // Reset first: each early return below then leaves an empty mark, not the values from before.
    validity_ = 0;
    highest_ = 0;
    folders_.clear();
    changed_ = false;
    RestoreStartDir();
    QFile file;
    if (!OpenPlainFile(path_, file) || file.size() > kMaxFileSize) return;
    const QList<QByteArray> lines = file.read(kMaxFileSize + 1).split('\n');
    // The first line, the account, validity, highest, the folders, and the
    // empty rest after the last line end.
    if (lines.size() < 5 || lines[0] != kFirstLine || lines[1] != "account " + account_ || !lines.last().isEmpty())
        return;
    const auto validity = ReadNumber(lines[2], "validity");
    const auto highest = ReadNumber(lines[3], "highest");
    if (!validity || !highest) return;
    // Collected aside and taken over at the end, so a bad line cannot leave half of the folders
    // loaded.
    std::map<QByteArray, Mark> folders;
    for (qsizetype i = 4; i + 1 < lines.size(); ++i) {
        QByteArray name;
        Mark mark;
        if (!ReadFolderLine(lines[i], name, mark.validity, mark.highest) || folders.size() >= kMaxFolders) return;
        folders[name] = mark;
    }
    validity_ = *validity;
    highest_ = *highest;
    folders_ = std::move(folders);
}

bool ImapMark::Move(Mark& mark, quint32 validity, quint32 highest)
{
    // UIDs compare only under the same validity. From validity 7, highest 100: (7, 90) changes
    // nothing, (7, 120) raises it to 120, and (8, 5) starts over at 5. Without the reset below,
    // the old 100 would win.
    if (validity == mark.validity && highest <= mark.highest) return false;
    if (validity != mark.validity) mark.highest = 0;
    mark.validity = validity;
    mark.highest = std::max(mark.highest, highest);
    return true;
}

void ImapMark::Advance(quint32 validity, quint32 highest)
{
    Mark inbox{validity_, highest_};
    if (!Move(inbox, validity, highest)) return;
    validity_ = inbox.validity;
    highest_ = inbox.highest;
    changed_ = true;
}

quint32 ImapMark::Validity(const QByteArray& folder) const
{
    // Zero is the answer for a folder that has no mark yet.
    if (folder == "INBOX") return validity_;
    const auto it = folders_.find(folder);
    return it == folders_.end() ? 0 : it->second.validity;
}

quint32 ImapMark::HighestUid(const QByteArray& folder) const
{
    if (folder == "INBOX") return highest_;
    const auto it = folders_.find(folder);
    return it == folders_.end() ? 0 : it->second.highest;
}

void ImapMark::Advance(const QByteArray& folder, quint32 validity, quint32 highest)
{
    if (folder == "INBOX") return Advance(validity, highest);
    // The file holds one folder per line, so a name with a line end in it could not be read back.
    if (folder.isEmpty() || folder.contains('\n') || folder.contains('\r')) return;
    const auto it = folders_.find(folder);
    // At the cap new folders are ignored, while known ones still advance. This has to come before
    // folders_[folder], which adds a missing entry.
    if (it == folders_.end() && folders_.size() >= kMaxFolders) return;
    if (Move(folders_[folder], validity, highest)) changed_ = true;
}

bool ImapMark::Save(QString* why)
{
    if (!changed_) return true;
    // The order and the line ends must match what Load() expects, down to the final '\n'.
    QByteArray bytes = kFirstLine.toByteArray() + "\naccount " + account_ + "\nvalidity " +
                       QByteArray::number(validity_) + "\nhighest " + QByteArray::number(highest_) + '\n';
    for (const auto& [name, mark] : folders_)
        bytes += "folder " + QByteArray::number(mark.validity) + ' ' + QByteArray::number(mark.highest) + ' ' + name +
                 '\n';
    // changed_ stays set after a failed write, so the next Save() tries again.
    if (!WriteAccountFile(path_, bytes, why)) return false;
    changed_ = false;
    return true;
}

}  // namespace sorbel
