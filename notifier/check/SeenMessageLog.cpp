#include "check/SeenMessageLog.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/PlainFile.h"
#include "settings/ProgramValues.h"

namespace sorbel {

struct SeenMessageLog::FileText {
    QString path;
    QByteArray bytes;
    QList<QByteArrayView> lines;  // into bytes
    QHash<QByteArrayView, qsizetype> firstAt;  // each line's first place in lines
    bool repeats = false;  // some line stands in the file more than once
};

std::shared_ptr<const SeenMessageLog::FileText> SeenMessageLog::Parse(const QString& path, QByteArray bytes)
{
    auto text = std::make_shared<FileText>();
    text->path = path;
    text->bytes = std::move(bytes);
    const QByteArrayView all(text->bytes);
    for (qsizetype at = 0; at < all.size();) {
        qsizetype end = all.indexOf('\n', at);
        if (end < 0) end = all.size();
        QByteArrayView line = all.sliced(at, end - at);
        if (line.endsWith('\r')) line.chop(1);
        if (!line.isEmpty()) text->lines.append(line);
        at = end + 1;
    }
    text->firstAt.reserve(text->lines.size());
    for (qsizetype i = text->lines.size(); i-- > 0;) text->firstAt.insert(text->lines[i], i);  // the first wins
    text->repeats = text->firstAt.size() < text->lines.size();
    return text;
}

SeenMessageLog::SeenMessageLog() : file_(std::make_shared<FileText>()) {}

void SeenMessageLog::Load()
{
    file_ = std::make_shared<FileText>();
    read_ = false;
    metLines_.clear();
    nextGuess_ = 0;
    met_.clear();
    metNew_.clear();
    newLines_.clear();
    RestoreStartDir();
    const QString path = LogFilePath();
    QFile file;
    if (!OpenPlainFile(path, file) || file.size() > kMaxFileBytes) return;
    // Asking for no more than the file holds keeps the buffer its size.
    QByteArray bytes = file.read(std::min(file.size(), kMaxFileBytes) + 1);
    // A log that cannot be read whole is not used (and is rewritten).
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxFileBytes) return;
    read_ = true;
    // Only this copy of the program writes the file, but anyone may change
    // it between checks: the parse of the last check is taken again only
    // when the bytes read now are the same.
    static std::shared_ptr<const FileText> last;
    if (!last || last->path != path || last->bytes != bytes) last = Parse(path, std::move(bytes));
    file_ = last;
    metLines_.assign(static_cast<std::size_t>(file_->lines.size()), 0);
}

void SeenMessageLog::Reserve(qsizetype count)
{
    met_.reserve(count);
    metNew_.reserve(count);
}

namespace {

// Each line of the log holds one identifier. One that holds a line break or
// any other control character (a server that passes a bare LF through, a
// file name) is kept as a digest, which is one printable line and stays the
// same from check to check. Written into `buffer`, which keeps its room
// from one identifier to the next.
QByteArrayView LogLine(QStringView identifier, QByteArray& buffer)
{
    // Most identifiers are ASCII, copied as they are.
    buffer.resize(identifier.size());
    char* out = buffer.data();
    bool ascii = true;
    bool control = false;
    for (const QChar c : identifier) {
        const char16_t u = c.unicode();
        ascii = ascii && u < 0x80;
        control = control || u < 0x20 || u == 0x7f;
        *out++ = static_cast<char>(u);
    }
    if (!ascii) buffer = identifier.toUtf8();
    if (control) {
        const QByteArray digest = QCryptographicHash::hash(buffer, QCryptographicHash::Sha256);
        buffer = "sha256-" + digest.toHex();
    }
    return buffer;
}

}  // namespace

bool SeenMessageLog::Meet(const QString& identifier)
{
    const QByteArrayView line = LogLine(identifier, lineBuffer_);
    const FileText& file = *file_;
    // A mailbox checked again meets its identifiers in the order the last
    // check wrote them: the line after the last one met is tried before the
    // table, whose look-ups in a big log wait on memory.
    qsizetype at = nextGuess_;
    if (file.repeats || at >= file.lines.size() || file.lines[at] != line) {
        const auto it = file.firstAt.constFind(line);
        at = it == file.firstAt.constEnd() ? -1 : *it;
    }
    if (at >= 0) {
        nextGuess_ = at + 1;
        char& met = metLines_[static_cast<std::size_t>(at)];
        if (!met) met_.append(file.lines[at]);
        met = 1;
        return true;
    }
    if (metNew_.contains(line)) return true;
    newLines_.push_back(line.toByteArray());
    met_.append(newLines_.back());
    metNew_.insert(newLines_.back());
    return false;
}

namespace {

// What one program run knows about the mailboxes that share the log.
struct RunMemory {
    std::optional<qsizetype> round;  // the last round found, or a sweep's total if larger
    qsizetype metInSweep = 0;
};

RunMemory& Memory()
{
    static RunMemory memory;
    return memory;
}

}  // namespace

void SeenMessageLog::StartSweep() { Memory().metInSweep = 0; }

void SeenMessageLog::ForgetMailboxes() { Memory() = RunMemory{}; }

bool SeenMessageLog::Save() const
{
    const FileText& file = *file_;
    std::vector<char> keep(static_cast<std::size_t>(file.lines.size()));
    const qsizetype met = met_.size();
    qsizetype total = met;
    qsizetype firstMet = -1;  // the file's first line that this check met
    qsizetype keptSinceFirstMet = 0;
    for (qsizetype i = 0; i < file.lines.size(); ++i) {
        // A line that stands twice goes with its first.
        const qsizetype first = file.repeats ? file.firstAt.value(file.lines[i]) : i;
        const bool kept = !metLines_[static_cast<std::size_t>(first)];
        keep[static_cast<std::size_t>(i)] = kept;
        total += kept;
        if (!kept && firstMet < 0) firstMet = i;
        if (kept && firstMet >= 0) ++keptSinceFirstMet;
    }

    RunMemory& memory = Memory();
    memory.metInSweep += met;
    qsizetype cap = total;  // drop nothing
    if (firstMet >= 0) {
        // Everything met since this mailbox's previous check lies after its
        // first identifier, the sweep's earlier mailboxes included.
        const qsizetype round = keptSinceFirstMet + met;
        memory.round = round;
        cap = std::max(kBaseLines, 2 * round);
    } else if (met > 0) {
        // None of this mailbox's identifiers in the log: a new mailbox, or
        // one whose mail is all new. Before the run knows any round, that
        // cannot be told from the others' lines, so nothing is dropped.
        if (memory.round) cap = std::max(kBaseLines, 2 * std::max(*memory.round, memory.metInSweep));
        memory.round = std::max(memory.round.value_or(0), memory.metInSweep);
    }
    qsizetype skip = std::max<qsizetype>(total - cap, 0);

    QByteArray bytes;
    bytes.reserve(file.bytes.size() + met * 48);
    const auto write = [&](QByteArrayView line) {
        if (skip > 0) {
            --skip;
            return;
        }
        bytes.append(line);
        bytes.append("\r\n", 2);
    };
    for (qsizetype i = 0; i < file.lines.size(); ++i)
        if (keep[static_cast<std::size_t>(i)]) write(file.lines[i]);
    for (const QByteArrayView line : met_) write(line);

    // A check that found nothing new mostly leaves the log as it was; a
    // big log rewritten and synced at every check is a lot of writing for
    // nothing.
    if (read_ && bytes == file.bytes) return true;
    RestoreStartDir();
    return WriteFileAtomically(LogFilePath(), bytes);
}

}  // namespace sorbel
