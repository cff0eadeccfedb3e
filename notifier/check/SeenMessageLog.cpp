#include "check/SeenMessageLog.h"

#include <QFile>
#include <QSaveFile>

#include "check/HeaderFields.h"
#include "platform/MessageBoxes.h"
#include "settings/ProgramValues.h"

namespace sorbel {

void SeenMessageLog::Load()
{
    fileLines_.clear();
    known_.clear();
    met_.clear();
    metSet_.clear();
    RestoreStartDir();
    QFile file(LogFilePath());
    if (!file.open(QIODevice::ReadOnly)) return;
    const QString text = QString::fromLocal8Bit(file.readAll());
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.isEmpty()) continue;
        fileLines_.append(line.toString());
    }
    known_ = QSet<QString>(fileLines_.cbegin(), fileLines_.cend());
}

bool SeenMessageLog::Meet(const QString& identifier)
{
    if (metSet_.contains(identifier)) return true;
    metSet_.insert(identifier);
    met_.append(identifier);
    return known_.contains(identifier);
}

bool SeenMessageLog::Save() const
{
    QStringList lines;
    lines.reserve(fileLines_.size() + met_.size());
    for (const QString& line : fileLines_)
        if (!metSet_.contains(line)) lines.append(line);
    lines += met_;
    const qsizetype first = std::max<qsizetype>(0, lines.size() - kMaxLines);

    QByteArray bytes;
    for (qsizetype i = first; i < lines.size(); ++i) {
        bytes += lines[i].toLocal8Bit();
        bytes += "\r\n";
    }
    RestoreStartDir();
    QSaveFile file(LogFilePath());
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

int CheckLog(std::int32_t messageCount, QVector<QString>& messageHeaders, MessageBoxes& boxes)
{
    SeenMessageLog log;
    log.Load();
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
