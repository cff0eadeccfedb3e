#include "check/SeenMessageLog.h"

#include <QCryptographicHash>
#include <QFile>
#include <algorithm>
#include <optional>
#include <vector>

#include "check/HeaderFields.h"
#include "platform/AtomicFile.h"
#include "platform/MessageBoxes.h"
#include "platform/PlainFile.h"
#include "settings/ProgramValues.h"

namespace sorbel {

void SeenMessageLog::Load()
{
    file_.clear();
    read_ = false;
    fileLines_.clear();
    known_.clear();
    met_.clear();
    metSet_.clear();
    RestoreStartDir();
    QFile file;
    if (!OpenPlainFile(LogFilePath(), file) || file.size() > kMaxFileBytes) return;
    // Asking for no more than the file holds keeps the buffer its size.
    file_ = file.read(std::min(file.size(), kMaxFileBytes) + 1);
    // A log that cannot be read whole is not used (and is rewritten).
    if (file.error() != QFileDevice::NoError || file_.size() > kMaxFileBytes) {
        file_.clear();
        return;
    }
    read_ = true;
    const QByteArrayView text(file_);
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0) end = text.size();
        QByteArrayView line = text.sliced(at, end - at);
        if (line.endsWith('\r')) line.chop(1);
        if (!line.isEmpty()) fileLines_.append(line);
        at = end + 1;
    }
    known_.reserve(fileLines_.size());
    for (QByteArrayView line : fileLines_) known_.insert(line);
}

namespace {

// Each line of the log holds one identifier. One that holds a line break or
// any other control character (a server that passes a bare LF through, a
// file name) is kept as a digest, which is one printable line and stays the
// same from check to check.
QByteArray LogLine(const QString& identifier)
{
    QByteArray bytes = identifier.toUtf8();
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
            return "sha256-" + digest.toHex();
        }
    }
    return bytes;
}

}  // namespace

bool SeenMessageLog::Meet(const QString& identifier)
{
    // One hash of the line to record it and learn whether it was met
    // before, one to look it up in the file: a check of a big mailbox
    // meets every one of its identifiers.
    met_.push_back(LogLine(identifier));
    const QByteArrayView key(met_.back());
    const qsizetype before = metSet_.size();
    metSet_.insert(key);
    if (metSet_.size() == before) {
        met_.pop_back();
        return true;
    }
    return known_.contains(key);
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
    std::vector<char> keep(static_cast<std::size_t>(fileLines_.size()));
    const qsizetype met = static_cast<qsizetype>(met_.size());
    qsizetype total = met;
    qsizetype firstMet = -1;  // the file's first line that this check met
    qsizetype keptSinceFirstMet = 0;
    for (qsizetype i = 0; i < fileLines_.size(); ++i) {
        const bool kept = !metSet_.contains(fileLines_[i]);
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
    bytes.reserve(file_.size() + met * 48);
    const auto write = [&](QByteArrayView line) {
        if (skip > 0) {
            --skip;
            return;
        }
        bytes.append(line);
        bytes.append("\r\n", 2);
    };
    for (qsizetype i = 0; i < fileLines_.size(); ++i)
        if (keep[static_cast<std::size_t>(i)]) write(fileLines_[i]);
    for (const QByteArray& id : met_) write(id);

    // A check that found nothing new mostly leaves the log as it was; a
    // big log rewritten and synced at every check is a lot of writing for
    // nothing.
    if (read_ && bytes == file_) return true;
    RestoreStartDir();
    return WriteFileAtomically(LogFilePath(), bytes);
}

int CheckLog(std::int32_t messageCount, QVector<QString>& messageHeaders, MessageBoxes& boxes)
{
    SeenMessageLog log;
    log.Load();
    log.Reserve(messageCount);
    int seenCount = 0;
    for (std::int32_t k = 0; k < messageCount; ++k) {
        if (k >= messageHeaders.size() || messageHeaders[k].isEmpty()) {
            ++seenCount;
            continue;
        }
        if (log.Meet(MessageIdentifier(messageHeaders[k]))) {
            messageHeaders[k].clear();
            ++seenCount;
        }
    }
    if (!log.Save()) boxes.ShowWarning(QStringLiteral("Check Log file error."));
    return seenCount;
}

}  // namespace sorbel
