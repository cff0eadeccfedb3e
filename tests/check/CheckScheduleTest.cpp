#include <gtest/gtest.h>

#include "QtPrinters.h"

#include "check/CheckSchedule.h"

using sorbel::IsCheckDue;

namespace {

struct DueCase {
    const char* last;
    const char* now;
    std::int16_t interTime;
    bool due;
};

class CheckDue : public ::testing::TestWithParam<DueCase> {};

TEST_P(CheckDue, CountsWholeClockMinutes)
{
    const DueCase& c = GetParam();
    EXPECT_EQ(IsCheckDue(QTime::fromString(c.last, "HH:mm:ss"), QTime::fromString(c.now, "HH:mm:ss"),
                         c.interTime),
              c.due)
        << c.last << " -> " << c.now << " every " << c.interTime;
}

INSTANTIATE_TEST_SUITE_P(
    Schedule, CheckDue,
    ::testing::Values(
        // Across midnight: 23:50 + 30 is due at 00:20, not before.
        DueCase{"23:50:00", "00:19:59", 30, false}, DueCase{"23:50:00", "00:20:00", 30, true},
        DueCase{"23:50:59", "00:20:00", 30, true},
        // Seconds are ignored: one clock minute later counts as one minute.
        DueCase{"10:00:59", "10:01:00", 1, true}, DueCase{"10:00:00", "10:00:59", 1, false},
        DueCase{"10:00:00", "10:29:30", 30, false}, DueCase{"10:00:00", "10:45:00", 30, true},
        // An interval of 0 makes every tick due.
        DueCase{"10:00:00", "10:00:00", 0, true}));

}  // namespace
