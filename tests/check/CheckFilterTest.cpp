/*
 * Tests that CheckFilter returns true as soon as one message's headers satisfy the enabled
 * filters, by sender, by age or both. Each test first sets the two switches in the global
 * Program() through Filters, then passes hand-built headers through Filter, which adds the group
 * members, a fixed day and the scripted boxes. Warnings collect in those boxes, so a test can also
 * check that the scan stayed silent.
 */
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include "ScriptedBoxes.h"
#include "TempHome.h"
#include "check/MessageFilter.h"
#include "settings/ProgramValues.h"

using namespace sorbel;

namespace {

// A fixed day is passed in place of the real date, so the expected ages hold whenever the tests
// run.
const QDate kToday(2024, 3, 10);

QString Top(const char* from, const char* date)
{
    return QStringLiteral("+OK\r\nFrom: %1\r\nDate: %2\r\nSubject: s\r\n\r\n.\r\n").arg(from, date);
}

class CheckFilterTest : public ::testing::Test {
protected:
    bool Filter(const QVector<QString>& headers, std::int16_t day = 0, std::int16_t groupCount = -1)
    {
        // A negative count stands for the whole group; zero is passed on unchanged, since an empty
        // group is a case of its own.
        if (groupCount < 0) groupCount = static_cast<std::int16_t>(members.size());
        return CheckFilter(headers, static_cast<std::int32_t>(headers.size()), members, groupCount, day,
                           boxes, kToday);
    }
    void Filters(bool group, bool date)
    {
        Program().EnCheckGroup = ToFlag(group);
        Program().EnCheckDate = ToFlag(date);
    }

    test::TempHome home;
    test::ScriptedBoxes boxes;
    // Order matters: a groupCount of 1 leaves only Bob in the group.
    QVector<GroupMemberRecord> members{{"Bob", "bob@example.org"}, {"Ann", "ann@example.org"}};
};

}  // namespace

TEST_F(CheckFilterTest, SenderFilter)
{
    Filters(true, false);
    EXPECT_TRUE(Filter({Top("Ann <ann@example.org>", "1 Jan 1990")}));
    EXPECT_FALSE(Filter({Top("Ann <Ann@example.org>", "1 Jan 1990")}));  // case differs
    EXPECT_FALSE(Filter({Top("eve@example.org", "1 Jan 1990")}));
    EXPECT_FALSE(Filter({Top("ann@example.org", "1 Jan 1990")}, 0, 0));  // no members
    EXPECT_FALSE(Filter({Top("ann@example.org", "1 Jan 1990")}, 0, 1));  // only Bob counts
    // Seen messages (empty headers) are skipped; a later one can still pass.
    EXPECT_TRUE(Filter({QString(), Top("eve@x", "1 Jan 1990"), Top("bob@example.org", "x")}));
    EXPECT_FALSE(Filter({QString(), QString()}));
    // Every address of the field counts, a group's members too; a comment
    // or a quoted name is no address.
    EXPECT_TRUE(Filter({Top("friends: eve@example.org, ann@example.org;", "1 Jan 1990")}));
    EXPECT_TRUE(Filter({Top("eve@example.org, bob@example.org", "1 Jan 1990")}));
    EXPECT_TRUE(Filter({Top("bob@example.org (Bob)", "1 Jan 1990")}));
    EXPECT_FALSE(Filter({Top("\"ann@example.org\" <eve@example.org>", "1 Jan 1990")}));
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

TEST_F(CheckFilterTest, AgeFilter)
{
    Filters(false, true);
    // The date counts as written, without conversion to UTC, where this one would already be 11
    // March.
    EXPECT_TRUE(Filter({Top("x@y", "Sun, 10 Mar 2024 23:59:00 -1200")}, 0));
    EXPECT_FALSE(Filter({Top("x@y", "Mon, 11 Mar 2024 00:01:00 +1400")}, 0));  // clock skew
    // Distance counts in both directions: tomorrow is one day off and passes with a limit of 1.
    EXPECT_TRUE(Filter({Top("x@y", "11 Mar 2024")}, 1));
    EXPECT_TRUE(Filter({Top("x@y", "1 Mar 2024")}, 9));
    // 2024 is a leap year, so 29 February lies 10 days back, one past the limit.
    EXPECT_FALSE(Filter({Top("x@y", "29 Feb 2024")}, 9));
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

TEST_F(CheckFilterTest, BothFiltersMustPass)
{
    Filters(true, true);
    // One message must pass both filters itself: Bob's is 69 days old, and the recent one is from
    // a stranger.
    EXPECT_FALSE(Filter({Top("bob@example.org", "1 Jan 2024"), Top("eve@x", "10 Mar 2024")}, 3));
    EXPECT_TRUE(Filter({Top("eve@x", "10 Mar 2024"), Top("bob@example.org", "9 Mar 2024")}, 3));
}

TEST_F(CheckFilterTest, UnreadableDateFailsOnlyItsMessage)
{
    Filters(false, true);
    // The first message's date cannot be read: one box, and the scan goes on.
    EXPECT_TRUE(Filter({Top("x@y", "yesterday"), "+OK\r\nSubject: no date\r\n\r\n.\r\n",
                        Top("x@y", "10 Mar 2024")}));
    EXPECT_EQ(boxes.warnings, QStringList{"Check filter error."});

    // Warnings accumulate across calls, so the list is emptied before the next exact comparison.
    boxes.warnings.clear();
    EXPECT_FALSE(Filter({Top("x@y", "yesterday"), Top("x@y", "1 Jan 1800")}));
    EXPECT_EQ(boxes.warnings, QStringList{"Check filter error."});

    // A sender that fails first never gets its date read.
    boxes.warnings.clear();
    Filters(true, true);
    EXPECT_FALSE(Filter({Top("eve@x", "yesterday")}));
    EXPECT_TRUE(boxes.warnings.isEmpty());
}
