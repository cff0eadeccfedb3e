#include "check/CheckSchedule.h"

namespace sorbel {

bool IsCheckDue(const QTime& last, const QTime& now, std::int16_t interTime)
{
    constexpr int kMinutesPerDay = 24 * 60;
    const int lastMinute = last.hour() * 60 + last.minute();
    const int nowMinute = now.hour() * 60 + now.minute();
    // A clock that reads earlier than the last check has gone past midnight.
    int elapsed = nowMinute - lastMinute;
    if (elapsed < 0) elapsed += kMinutesPerDay;
    return elapsed >= interTime;
}

}  // namespace sorbel
