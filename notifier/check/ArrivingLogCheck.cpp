#include "check/ArrivingLogCheck.h"

#include "check/HeaderFields.h"
#include "platform/MessageBoxes.h"

namespace sorbel {

void ArrivingLogCheck::Start()
{
    log_.Load();
    seen_.clear();
    met_ = 0;
}

void ArrivingLogCheck::MeetNext(const QVector<QString>& messageHeaders, const QString* identifier)
{
    // The slots are there from STAT on: as many identifiers will come.
    if (met_ == 0) {
        log_.Reserve(messageHeaders.size());
        seen_.reserve(static_cast<std::size_t>(messageHeaders.size()));
    }
    // A slot that is missing or empty needs no alert and meets nothing.
    const bool filled = met_ < messageHeaders.size() && !messageHeaders[met_].isEmpty();
    seen_.push_back(!filled || log_.Meet(identifier ? *identifier : MessageIdentifier(messageHeaders[met_])));
    ++met_;
}

void ArrivingLogCheck::MeetUpTo(std::int32_t upTo, const QVector<QString>& messageHeaders)
{
    while (met_ < upTo) MeetNext(messageHeaders, nullptr);
}

void ArrivingLogCheck::MeetFiled(std::int32_t filled, const QVector<QString>& messageHeaders,
                                 const QString& identifier)
{
    MeetUpTo(filled - 1, messageHeaders);
    if (met_ == filled - 1) MeetNext(messageHeaders, &identifier);
}

int ArrivingLogCheck::Finish(std::int32_t messageCount, QVector<QString>& messageHeaders, MessageBoxes& boxes)
{
    MeetUpTo(messageCount, messageHeaders);
    int seenCount = 0;
    for (std::int32_t k = 0; k < messageCount; ++k) {
        if (!seen_[static_cast<std::size_t>(k)]) continue;
        if (k < messageHeaders.size()) messageHeaders[k].clear();
        ++seenCount;
    }
    if (!log_.Save()) boxes.ShowWarning(QStringLiteral("Check Log file error."));
    return seenCount;
}

// The whole check at once, for slots filled without it (IMAP, the tests).
int CheckLog(std::int32_t messageCount, QVector<QString>& messageHeaders, MessageBoxes& boxes)
{
    ArrivingLogCheck check;
    check.Start();
    return check.Finish(messageCount, messageHeaders, boxes);
}

}  // namespace sorbel
