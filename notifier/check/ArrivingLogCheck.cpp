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

void ArrivingLogCheck::MeetUpTo(std::int32_t upTo, const QVector<QString>& messageHeaders)
{
    // The slots are there from STAT on: as many identifiers will come.
    if (met_ == 0 && upTo > 0) {
        log_.Reserve(messageHeaders.size());
        seen_.reserve(static_cast<std::size_t>(messageHeaders.size()));
    }
    for (; met_ < upTo; ++met_) {
        // A slot that is missing or empty needs no alert and meets nothing.
        const bool filled = met_ < messageHeaders.size() && !messageHeaders[met_].isEmpty();
        seen_.push_back(!filled || log_.Meet(MessageIdentifier(messageHeaders[met_])));
    }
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

}  // namespace sorbel
