// The four readers of the settings file, each against real files in a
// temporary settings folder.
#include <gtest/gtest.h>

#include <optional>

#include "CrLfFile.h"
#include "ScriptedBoxes.h"
#include "TempHome.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsFile.h"

namespace sorbel {
namespace {

using test::CrLf;
using test::TempHome;

// ---- start-up reader ------------------------------------------------------

struct StartupCase {
    // Also becomes the test's name through the lambda at the end of the suite, so it must be
    // unique and made of letters and digits.
    const char* name;
    QByteArray file;  // empty: no file at all
    bool usable;
    // The values expected in Program() after the read. Where usable is false they are the
    // defaults: 30, on, off, off, on.
    std::int16_t interTime;
    Flag enOutlook, enCheckGroup, enCheckDate, enConnect;
};

class StartupRead : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupRead, SetsValuesOrFallsBackToDefaults)
{
    TempHome home;
    const StartupCase& c = GetParam();
    // Empty bytes mean that no file is written, so this struct cannot describe a file that exists
    // but is empty.
    if (!c.file.isEmpty()) home.writeSettings(c.file);
    EXPECT_EQ(ReadStartupSettings(), c.usable);
    // Several cases expect 0 or off for values the file does not set, so Program() has to start
    // out fresh for each case.
    const ProgramValues& p = Program();
    EXPECT_EQ(p.InterTime, c.interTime);
    EXPECT_EQ(p.EnOutlook, c.enOutlook);
    EXPECT_EQ(p.EnCheckGroup, c.enCheckGroup);
    EXPECT_EQ(p.EnCheckDate, c.enCheckDate);
    EXPECT_EQ(p.EnConnect, c.enConnect);
}

// One bad value gives up the whole file: 40000 does not fit the 16-bit InterTime, whose limit is
// 32767, and yes is no number, so all five values fall back. A key that is merely absent or
// misspelt is no failure: the file stays usable and the value stays 0. Any number other than 0
// turns a flag on, as -1 and 2 show.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupRead,
    ::testing::Values(
        StartupCase{"NoFile", {}, false, 30, kOn, kOff, kOff, kOn},
        StartupCase{"FullFile", test::kFullFile, true, 45, kOff, kOn, kOn, kOff},
        StartupCase{"HeaderVersionDiffers",
                    CrLf({"@Dovra Velko 2.02", "[Timer]", "InterTime=5"}), false, 30, kOn, kOff,
                    kOff, kOn},
        StartupCase{"HeaderCaseDiffers", CrLf({"@dovra velko 2.03", "[Timer]", "InterTime=5"}),
                    false, 30, kOn, kOff, kOff, kOn},
        // A blank before "=" makes the key "InterTime ": the value keeps
        // what it had, which is 0 right after start.
        StartupCase{"BlanksAroundEquals",
                    CrLf({"@Dovra Velko 2.03", "[Timer]", "InterTime = 5", "[Connect]",
                          "EnConnect=1"}),
                    true, 0, kOff, kOff, kOff, kOn},
        StartupCase{"FlagMinusOneAndTwoAreOn",
                    CrLf({"@Dovra Velko 2.03", "[Method]", "EnOutlook=-1", "[Group]",
                          "EnCheckGroup=2"}),
                    true, 0, kOn, kOn, kOff, kOff},
        StartupCase{"FlagNotANumber", CrLf({"@Dovra Velko 2.03", "[Method]", "EnOutlook=yes"}),
                    false, 30, kOn, kOff, kOff, kOn},
        StartupCase{"NumberOutOfRange", CrLf({"@Dovra Velko 2.03", "[Timer]", "InterTime=40000"}),
                    false, 30, kOn, kOff, kOff, kOn},
        StartupCase{"EndsRightAfterHeader", CrLf({"@Dovra Velko 2.03", "[Timer]"}), false, 30,
                    kOn, kOff, kOff, kOn},
        // An empty section right before a later one: the later header is
        // tested on the line the first section consumed.
        StartupCase{"EmptySectionThenLaterSection",
                    CrLf({"@Dovra Velko 2.03", "[Timer]", "[Date]", "EnCheckDate=1"}), true, 0,
                    kOff, kOff, kOn, kOff},
        // ...but an earlier header is not tested again on that line.
        StartupCase{"EmptySectionThenEarlierSection",
                    CrLf({"@Dovra Velko 2.03", "[Method]", "[Timer]", "InterTime=5"}), true, 0,
                    kOff, kOff, kOff, kOff},
        StartupCase{"SectionsInAnyOrder",
                    CrLf({"@Dovra Velko 2.03", "[Connect]", "EnConnect=1", "[Timer]",
                          "InterTime=7"}),
                    true, 7, kOff, kOff, kOff, kOn}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- sweep reader ---------------------------------------------------------

TEST(SweepRead, ReadsTimesAccountsMembersAndDay)
{
    TempHome home;
    // The sweep goes by the filter flags in Program(), not by those in the file, so they must be
    // on for the [Group] and [Date] sections to be read.
    Program().EnCheckGroup = kOn;
    Program().EnCheckDate = kOn;
    // AccountItem9 is read as the second account: the order of the lines counts, not the number in
    // the key. Pieces after the third in an account, or after the second in a group member, are
    // dropped.
    home.writeSettings(CrLf({"@Dovra Velko 2.03", "[LED]", "LightDelay=5", "DarkDelay=7", "",
                             "[Account]", "AccountCount=2", "AccountItem1=pop.a,ann,pw1",
                             "AccountItem9=pop.b,bob,pw2,extra", "", "[Group]", "EnCheckGroup=1",
                             "GroupCount=1", "GroupMember1=Ann,ann@x.org,extra", "", "[Date]",
                             "EnCheckDate=1", "Day=4"}));
    const SweepSettings s = ReadSweepSettings();
    ASSERT_TRUE(s.Usable);
    EXPECT_EQ(s.LightDelay, 5);
    EXPECT_EQ(s.DarkDelay, 7);
    const QVector<AccountRecord> accounts{{"pop.a", "ann", "pw1"}, {"pop.b", "bob", "pw2"}};
    EXPECT_EQ(s.Accounts, accounts);
    const QVector<GroupMemberRecord> members{{"Ann", "ann@x.org"}};
    EXPECT_EQ(s.Members, members);
    EXPECT_EQ(s.Day, 4);
    // The group has a member, so the filter stays on; an empty group would turn it off.
    EXPECT_EQ(Program().EnCheckGroup, kOn);
}

TEST(SweepRead, FiltersOffMeansTheirSectionsAreNotRead)
{
    TempHome home;
    home.writeSettings(test::kFullFile);
    // The file itself has EnCheckGroup=1 and EnCheckDate=1 with Day=3. Nothing is taken from those
    // sections because both flags in Program() are off.
    const SweepSettings s = ReadSweepSettings();
    ASSERT_TRUE(s.Usable);
    EXPECT_TRUE(s.Members.isEmpty());
    EXPECT_EQ(s.Day, 0);
}

// Each case is a file from which the sweep must get nothing; empty bytes again mean no file at
// all.
struct EmptyDataCase {
    const char* name;
    QByteArray file;
};

class SweepEmptyData : public ::testing::TestWithParam<EmptyDataCase> {};

TEST_P(SweepEmptyData, EndsTheSweep)
{
    TempHome home;
    if (!GetParam().file.isEmpty()) home.writeSettings(GetParam().file);
    const SweepSettings s = ReadSweepSettings();
    EXPECT_FALSE(s.Usable);
    // Accounts read before the failure are not handed out. FewerLinesThanCount holds one good
    // account where two are promised, and the list still comes back empty.
    EXPECT_TRUE(s.Accounts.isEmpty());
}

// LightDelay=300 is above 255, the most a byte holds, and that alone rejects a file whose account
// is fine. An account line needs an equals sign and at least three pieces, so a,b fails. The
// first-run file is well formed but has no [Account] section, which ends the sweep just like a
// count of 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SweepEmptyData,
    ::testing::Values(
        EmptyDataCase{"NoFile", {}},
        EmptyDataCase{"WrongHeader", CrLf({"@Dovra Velko 2.0", "[Account]", "AccountCount=1",
                                           "AccountItem1=a,b,c"})},
        EmptyDataCase{"LightDelayOutOfByteRange",
                      CrLf({"@Dovra Velko 2.03", "[LED]", "LightDelay=300", "DarkDelay=3",
                            "[Account]", "AccountCount=1", "AccountItem1=a,b,c"})},
        EmptyDataCase{"AccountCountZero",
                      CrLf({"@Dovra Velko 2.03", "[Account]", "AccountCount=0"})},
        EmptyDataCase{"NoAccountSection", CrLf({"@Dovra Velko 2.03", "[LED]", "LightDelay=3",
                                                "DarkDelay=3"})},
        EmptyDataCase{"FewerLinesThanCount",
                      CrLf({"@Dovra Velko 2.03", "[Account]", "AccountCount=2",
                            "AccountItem1=a,b,c"})},
        EmptyDataCase{"AccountWithTwoPieces",
                      CrLf({"@Dovra Velko 2.03", "[Account]", "AccountCount=1",
                            "AccountItem1=a,b"})},
        EmptyDataCase{"AccountLineWithoutEquals",
                      CrLf({"@Dovra Velko 2.03", "[Account]", "AccountCount=1", "a,b,c"})},
        EmptyDataCase{"FirstRunLocalStoreFile", test::kFirstRunLocalStoreFile}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SweepRead, EmptyGroupTurnsTheGroupFilterOffButLeavesTheFile)
{
    TempHome home;
    Program().EnCheckGroup = kOn;
    // The file asks for the group filter but lists no members, which leaves it nothing to compare
    // with.
    const QByteArray file = CrLf({"@Dovra Velko 2.03", "[Account]", "AccountCount=1",
                                  "AccountItem1=a,b,c", "[Group]", "EnCheckGroup=1",
                                  "GroupCount=0"});
    home.writeSettings(file);
    EXPECT_TRUE(ReadSweepSettings().Usable);
    // The flag is switched off in the running program alone. The file keeps EnCheckGroup=1, as the
    // byte comparison below shows.
    EXPECT_EQ(Program().EnCheckGroup, kOff);
    EXPECT_EQ(home.readSettings(), file);
}

// ---- options dialog reader ------------------------------------------------

OptionsRecord Initial()
{
    // The delays and the interval are 1, unlike the defaults of 3, 3 and 30 and unlike the values
    // in the test files. A result therefore shows whether it came from here, from the defaults or
    // from the file.
    OptionsRecord r;
    r.LightDelay = 1;
    r.DarkDelay = 1;
    r.InterTime = 1;
    r.EnOutlook = 0;
    // A row that must not survive a read: whatever the file holds, the dialog may not show it
    // beside or instead of the file's accounts.
    r.Accounts = {{"left", "over", "row"}};
    return r;
}

TEST(OptionsRead, ReadsEveryValueOfTheFile)
{
    TempHome home;
    home.writeSettings(test::kFullFile);
    const OptionsRecord r = ReadOptionsSettings(Initial());
    EXPECT_EQ(r.LightDelay, 4);
    EXPECT_EQ(r.DarkDelay, 6);
    EXPECT_EQ(r.InterTime, 45);
    EXPECT_EQ(r.EnOutlook, 0);
    const QVector<AccountRecord> accounts{{"pop.example.org", "ann", "secret"}};
    // The file's account replaces the initial row; it is not appended to it.
    EXPECT_EQ(r.Accounts, accounts);
    EXPECT_EQ(r.EnCheckGroup, 1);
    const QVector<GroupMemberRecord> members{{"Bob", "bob@example.org"}};
    EXPECT_EQ(r.Members, members);
    EXPECT_EQ(r.EnCheckDate, 1);
    EXPECT_EQ(r.Day, 3);
}

TEST(OptionsRead, FailureRules)
{
    OptionsRecord defaults;  // light 3, dark 3, interval 30, local store, empty
    defaults.EnOutlook = 1;
    // With a wrong header the initial delays, interval and flags stay, but the account list is
    // cleared all the same.
    OptionsRecord initialEmptied = Initial();
    initialEmptied.Accounts.clear();

    // Under a wrong header LightDelay=9 is ignored and the initial values stay. The other failures
    // give the full defaults: 21 lies outside the scroll bar, 3 is not one of a check box's states
    // 0 to 2, and an item without commas cannot be split into an account.
    struct Case {
        const char* name;
        QByteArray file;
        OptionsRecord expected;
    } cases[] = {
        {"NoFile", {}, defaults},
        {"WrongHeaderKeepsInitialValues", CrLf({"@Dovra Velko 2.0", "[LED]", "LightDelay=9"}),
         initialEmptied},
        {"LightOutsideScrollBar", CrLf({"@Dovra Velko 2.03", "[LED]", "LightDelay=21"}),
         defaults},
        {"CheckBoxStateThree", CrLf({"@Dovra Velko 2.03", "[Method]", "EnOutlook=3"}), defaults},
        {"ItemWithoutCommas", CrLf({"@Dovra Velko 2.03", "[Account]", "AccountCount=1",
                                    "AccountItem1=server"}),
         defaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, so that no file is left over for NoFile or any later one.
        TempHome home;
        if (!c.file.isEmpty()) home.writeSettings(c.file);
        EXPECT_EQ(ReadOptionsSettings(Initial()), c.expected);
    }
}

TEST(OptionsRead, MismatchedCountKeyLoadsNoAccountsAndPassesOverTheItems)
{
    TempHome home;
    // Count stands where AccountCount is expected. That is no failure: the section loads nothing,
    // its item line is skipped, and reading goes on with [Timer], so InterTime still becomes 9.
    home.writeSettings(CrLf({"@Dovra Velko 2.03", "[Account]", "Count=1", "AccountItem1=a,b,c",
                             "[Timer]", "InterTime=9"}));
    const OptionsRecord r = ReadOptionsSettings(Initial());
    EXPECT_TRUE(r.Accounts.isEmpty());
    EXPECT_EQ(r.InterTime, 9);
}

// ---- local-store check reader ---------------------------------------------

TEST(LocalStoreRead, Rules)
{
    struct Case {
        const char* name;
        // An optional, because a missing file and an empty one are separate cases here.
        std::optional<QByteArray> file;  // nothing: no file at all
        // 3 and 3 are the fallback after a failed read, while 0 and 0 mean that reading stopped at
        // a wrong header without setting anything. In BadNumberTurnsFiltersOff the LightDelay of 9
        // is read before the bad DarkDelay and still gives way to 3.
        int light, dark;
        Flag group, date;
        std::int16_t day;
    } cases[] = {
        {"NoFileTurnsFiltersOff", std::nullopt, 3, 3, kOff, kOff, 0},
        // Not even a first line to read: a read failure, not a wrong header.
        {"EmptyFileTurnsFiltersOff", QByteArray(), 3, 3, kOff, kOff, 0},
        {"WrongHeaderReadsNothing", CrLf({"@Dovra", "[LED]", "LightDelay=9", "DarkDelay=9"}), 0,
         0, kOn, kOn, 0},
        {"EmptyFirstLineReadsNothing", CrLf({""}), 0, 0, kOn, kOn, 0},
        {"BadNumberTurnsFiltersOff",
         CrLf({"@Dovra Velko 2.03", "[LED]", "LightDelay=9", "DarkDelay=x"}), 3, 3, kOff, kOff, 0},
        {"FullFile", test::kFullFile, 4, 6, kOn, kOn, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        // Both filters start on, so an off afterwards must be the reader's doing, and an on after
        // a wrong header shows that it left them alone.
        Program().EnCheckGroup = kOn;
        Program().EnCheckDate = kOn;
        if (c.file) home.writeSettings(*c.file);
        const LocalStoreSettings s = ReadLocalStoreSettings();
        EXPECT_EQ(s.LightDelay, c.light);
        EXPECT_EQ(s.DarkDelay, c.dark);
        EXPECT_EQ(Program().EnCheckGroup, c.group);
        EXPECT_EQ(Program().EnCheckDate, c.date);
        // Day comes from the file in the FullFile case; the failures leave it at 0.
        EXPECT_EQ(s.Day, c.day);
    }
}

TEST(DeviceRead, ReadsTheDeviceSectionWhereverItStands)
{
    TempHome home;
    // Without a file the answer is an empty name, the same as for a file that sets no lamp.
    EXPECT_EQ(ReadLEDDevice(), QString());
    // [Device] comes first here, with none of the sections that a full file has before it. The
    // value is kept whole, colons included.
    home.writeSettings(CrLf({"@Dovra Velko 2.03", "[Device]", "LEDDevice=input3::mail", "",
                             "[Connect]", "EnConnect=1"}));
    EXPECT_EQ(ReadLEDDevice(), "input3::mail");
}

}  // namespace
}  // namespace sorbel
