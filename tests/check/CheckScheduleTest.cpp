#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include "check/CheckSchedule.h"

using sorbel::CheckSchedule;
using sorbel::IsCheckDue;
using sorbel::MsecsUntilCheckDue;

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

TEST(CheckSchedule, WakesWhenTheClockMinuteMakesTheCheckDue)
{
    const auto at = [](const char* time) { return QTime::fromString(time, "HH:mm:ss.zzz"); };
    constexpr qint64 kMinute = 60 * 1000;
    const struct {
        const char* last;
        const char* now;
        std::int16_t interTime;
        qint64 wait;
    } cases[] = {
        // At 00:20:00 sharp, across midnight.
        {"23:50:10.000", "23:50:10.000", 30, 29 * kMinute + 50 * 1000},
        {"23:50:10.000", "00:19:59.500", 30, 500},
        {"23:50:10.000", "00:20:00.000", 30, 0},
        // Due already (an alarm that came late, after a sleep): at once.
        {"10:00:00.000", "11:15:00.000", 30, 0},
        // Seconds ignored, but never sooner than 30 s after the last check.
        {"10:00:10.000", "10:00:10.000", 1, 50 * 1000},
        {"10:00:59.000", "10:00:59.000", 1, 30 * 1000},
        {"10:00:59.000", "10:01:20.000", 1, 9 * 1000},
        // An interval of 0: every 30 seconds.
        {"10:00:00.000", "10:00:00.000", 0, 30 * 1000},
        {"10:00:00.000", "10:00:45.000", 0, 0},
        // A clock set back before the last check reads as a day later.
        {"10:00:00.000", "09:59:00.000", 30, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MsecsUntilCheckDue(at(c.last), at(c.now), c.interTime), c.wait)
            << c.last << " -> " << c.now << " every " << c.interTime;
        // Where it wakes, the check is due.
        const QTime wake = at(c.now).addMSecs(MsecsUntilCheckDue(at(c.last), at(c.now), c.interTime));
        EXPECT_TRUE(IsCheckDue(at(c.last), wake, c.interTime)) << c.last << " -> " << c.now;
    }
}

TEST(CheckSchedule, GoesOffOnTheWallClockAndStopsForGood)
{
    CheckSchedule schedule;
    QSignalSpy wentOff(&schedule, &CheckSchedule::timeout);
    EXPECT_FALSE(schedule.isActive());
    // Every 0 minutes: due 30 s after the last check, which was 40 s ago.
    schedule.Arm(QTime::currentTime().addSecs(-40), 0);
    EXPECT_TRUE(schedule.isActive());
    EXPECT_TRUE(wentOff.wait(30000));
    EXPECT_FALSE(schedule.isActive());

    // Stopped when its moment has come already: says nothing.
    schedule.Arm(QTime::currentTime().addSecs(-40), 0);
    schedule.stop();
    QCoreApplication::processEvents();
    EXPECT_FALSE(schedule.isActive());
    EXPECT_EQ(wentOff.size(), 1);
}

}  // namespace
