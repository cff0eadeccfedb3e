// The three writers, byte for byte, and the round trip through the options
// reader.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <functional>

#include "CrLfFile.h"
#include "ScriptedBoxes.h"
#include "SmallDisk.h"
#include "TempHome.h"
#include "settings/ProgramValues.h"
#include "settings/ProtectedPassword.h"
#include "settings/SettingsFile.h"

namespace sorbel {
namespace {

using test::CrLf;
using test::ScriptedBoxes;
using test::TempHome;

// Server and user names here stay clear of commas and equals signs, which SaveINIFile refuses in
// them. The second password holds both and must still be accepted. LEDDevice and Desktop keep
// their defaults, so a test that needs those sections sets them itself.
OptionsRecord SampleOptions()
{
    OptionsRecord o;
    o.LightDelay = 20;
    o.DarkDelay = 1;
    o.InterTime = 480;
    o.EnOutlook = 0;
    o.Accounts = {{"pop.example.org", "ann", "pa ss"}, {"10.0.0.1:1110", "bob", "p,w=1"}};
    o.EnCheckGroup = 1;
    o.Members = {{"Ann", "ann@example.org"}, {"Bob", "bob@example.org"}};
    o.EnCheckDate = 1;
    o.Day = 30;
    return o;
}

// The sealed passwords differ at every write; everything else is fixed.
QByteArray WithPasswordsMasked(QByteArray bytes)
{
    // The character class holds neither CR nor LF, so a match stops where the line ends and the
    // byte comparison still covers the line ends. Nor does it hold a comma: the mask swallows just
    // the password field.
    static const QRegularExpression sealed(QStringLiteral("~S1~[A-Za-z0-9_-]+"));
    return QString::fromUtf8(bytes).replace(sealed, QStringLiteral("<sealed>")).toUtf8();
}

// The masked file must match in full, so the order of sections, the blank line between them and
// the CR LF after the last line all count. A change to the layout has to be repeated in the
// expected lists of this file.
TEST(SaveINIFile, WritesTheLayoutByteForByte)
{
    TempHome home;
    ScriptedBoxes boxes;
    OptionsRecord o = SampleOptions();
    // A device other than the default brings in the [Device] section, between [Date] and
    // [Connect]. The colons in the value go out as they are.
    o.LEDDevice = "/sys/class/leds/input3::mail";
    ASSERT_TRUE(SaveINIFile(o, boxes));
    EXPECT_TRUE(boxes.warnings.isEmpty());
    EXPECT_EQ(WithPasswordsMasked(home.readSettings()),
              CrLf({"@Dovra Velko 2.03", "[LED]", "LightDelay=20", "DarkDelay=1", "", "[Timer]",
                    "InterTime=480", "", "[Method]", "EnOutlook=0", "", "[Account]",
                    "AccountCount=2", "AccountItem1=pop.example.org,ann,<sealed>",
                    "AccountItem2=10.0.0.1:1110,bob,<sealed>", "", "[Group]", "EnCheckGroup=1",
                    "GroupCount=2", "GroupMember1=Ann,ann@example.org",
                    "GroupMember2=Bob,bob@example.org", "", "[Date]", "EnCheckDate=1", "Day=30",
                    "", "[Device]", "LEDDevice=/sys/class/leds/input3::mail", "", "[Connect]",
                    "EnConnect=1"}));
    // Looks at the unmasked bytes, since the masked comparison would not say what stood behind the
    // mask. The first account's password must not be found in plain form anywhere in the file.
    EXPECT_FALSE(home.readSettings().contains("pa ss"));
}

// A default record still writes its counts: AccountCount=0 and GroupCount=0 appear with no item
// lines after them. Just the [Device] section goes missing altogether. With no account there is no
// sealed password, so the bytes can be compared without the mask.
TEST(SaveINIFile, NoDeviceSectionWhenAutomaticAndNoAccountLines)
{
    TempHome home;
    ScriptedBoxes boxes;
    OptionsRecord o;  // local store, no accounts, no members
    ASSERT_TRUE(SaveINIFile(o, boxes));
    EXPECT_EQ(home.readSettings(),
              CrLf({"@Dovra Velko 2.03", "[LED]", "LightDelay=3", "DarkDelay=3", "", "[Timer]",
                    "InterTime=30", "", "[Method]", "EnOutlook=1", "", "[Account]",
                    "AccountCount=0", "", "[Group]", "EnCheckGroup=0", "GroupCount=0", "",
                    "[Date]", "EnCheckDate=0", "Day=0", "", "[Connect]", "EnConnect=1"}));
}

TEST(SaveINIFile, RoundTripThroughTheOptionsReader)
{
    TempHome home;
    ScriptedBoxes boxes;
    OptionsRecord o = SampleOptions();
    o.LEDDevice = "screen";
    ASSERT_TRUE(SaveINIFile(o, boxes));
    // The reader is handed a default record, so the sample's delays, accounts and members cannot
    // have come from the argument. Equality also needs each sealed password to open to the text
    // that went in, "p,w=1" with its comma included.
    EXPECT_EQ(ReadOptionsSettings(OptionsRecord{}), o);
    // The sweep sees the same accounts, passwords included.
    EXPECT_EQ(ReadSweepSettings().Accounts, o.Accounts);
}

// One file is rewritten step by step, and each step starts from what the step before left on disk.
// The order of the blocks therefore matters: a refused save, for instance, is checked against the
// command saved earlier.
TEST(SaveINIFile, DesktopSectionOnlyWhenChangedAndKeptByTheFirstRunWriter)
{
    TempHome home;
    ScriptedBoxes boxes;
    OptionsRecord o;
    o.Desktop.SwitchOffReadElsewhere = kOff;
    o.Desktop.Notify = NotifyMode::On;
    o.Desktop.MailCommand = "thunderbird -mail --x=1";
    o.Desktop.KeepLightUntilSeen = kOn;
    ASSERT_TRUE(SaveINIFile(o, boxes));
    // Compares the tail alone, which places [Desktop] directly before [Connect]. The command
    // contains an equals sign of its own, and the reads below must return it whole, not cut at
    // "--x".
    EXPECT_TRUE(home.readSettings().endsWith(
        CrLf({"[Desktop]", "ReadElsewhereOff=0", "Notify=1", "MailCommand=thunderbird -mail --x=1",
              "KeepLight=1", "", "[Connect]", "EnConnect=1"})));
    EXPECT_EQ(ReadOptionsSettings(OptionsRecord{}).Desktop, o.Desktop);
    EXPECT_EQ(ReadDesktopSettings(), o.Desktop);
    // SaveSetup has no parameter for desktop settings, yet it writes the whole file. Reading the
    // same values back shows that the [Desktop] section outlives such a rewrite.
    ASSERT_TRUE(SaveSetup(false, {}, boxes));
    EXPECT_EQ(ReadDesktopSettings(), o.Desktop);

    o.Desktop.MailCommand = "a\nb";  // a line break would start a line of its own
    EXPECT_FALSE(SaveINIFile(o, boxes));
    // The refused save must leave the file alone, so the reader still finds the command from the
    // first save and not a part of "a\nb".
    EXPECT_EQ(ReadDesktopSettings().MailCommand, "thunderbird -mail --x=1");

    o.Desktop.MailCommand = "thunderbird -mail --x=1";
    SaveConnect();
    EXPECT_EQ(ReadDesktopSettings(), o.Desktop);
    // Off, the option leaves no line of its own.
    o.Desktop.KeepLightUntilSeen = kOff;
    // The other desktop values still differ from their defaults, so the section stays and loses
    // just its KeepLight line. Reading must then give kOff for the absent line.
    ASSERT_TRUE(SaveINIFile(o, boxes));
    EXPECT_FALSE(home.readSettings().contains("KeepLight"));
    EXPECT_EQ(ReadDesktopSettings(), o.Desktop);

    // With all the desktop values back at their defaults the section itself goes, and a file
    // without it must read back as those same defaults.
    o.Desktop = DesktopSettings{};
    ASSERT_TRUE(SaveINIFile(o, boxes));
    EXPECT_FALSE(home.readSettings().contains("[Desktop]"));
    EXPECT_EQ(ReadDesktopSettings(), DesktopSettings{});
}

TEST(SaveINIFile, UpdatesTheProgramValues)
{
    TempHome home;
    ScriptedBoxes boxes;
    // Starts from kOff so that the kOn checked at the end can only have been set by the save.
    // OptionsRecord is not given a connect value here; saving the options switches it on.
    Program().EnConnect = kOff;
    SaveINIFile(SampleOptions(), boxes);
    EXPECT_EQ(Program().InterTime, 480);
    EXPECT_EQ(Program().EnOutlook, kOff);
    EXPECT_EQ(Program().EnCheckGroup, kOn);
    EXPECT_EQ(Program().EnCheckDate, kOn);
    EXPECT_EQ(Program().EnConnect, kOn);
}

TEST(SaveINIFile, FailedWriteShowsTheMessageAndStillUpdatesValues)
{
    TempHome home;
    ScriptedBoxes boxes;
    // A folder at the file's own path makes the write fail even for root, whom file permissions
    // would not stop.
    ASSERT_TRUE(QDir().mkpath(home.settingsFile()));  // a folder where the file should be
    EXPECT_FALSE(SaveINIFile(SampleOptions(), boxes));
    EXPECT_EQ(boxes.warnings, QStringList{"Save INI file error : Check your disk !"});
    // The values are applied although nothing reached the disk: the running program uses the new
    // interval of 480 while the caller gets false and one warning.
    EXPECT_EQ(Program().InterTime, 480);
    EXPECT_EQ(Program().EnConnect, kOn);
}

TEST(SettingsWriters, FullDiskKeepsTheOldFile)
{
    // Each writer on a settings folder whose disk is full: the file keeps
    // every byte, the whole-file writers say so and still apply the values.
    struct Case {
        // `save` returns what the writer returned, and `warnings` is the exact list of boxes
        // expected. SaveConnect gives no result to pass on, so its entry returns false to satisfy
        // the common check, and its empty list demands that it fail without a box.
        const char* name;
        std::function<bool(test::ScriptedBoxes&)> save;
        QStringList warnings;
    } cases[] = {
        {"SaveINIFile", [](auto& boxes) { return SaveINIFile(SampleOptions(), boxes); },
         {"Save INI file error : Check your disk !"}},
        {"SaveSetup",
         [](auto& boxes) { return SaveSetup(true, {"pop.example.org", "ann", "pw"}, boxes); },
         {"Save INI file error : Check your disk !"}},
        {"SaveConnect",
         [](auto&) {
             // SaveConnect takes its value from Program(), so it is set here, after TempHome has
             // reset the values. The other two writers set EnConnect themselves, which the last
             // check of the loop relies on.
             Program().EnConnect = kOn;
             SaveConnect();
             return false;
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        test::SmallDisk disk;
        SORBEL_REQUIRE_SMALL_DISK(disk);
        // The order of these steps matters. TempHome resets Program(), so WinDir is pointed at the
        // small disk after it, and the old file must be written before Fill() leaves no room for
        // it.
        Program().WinDir = disk.path();
        home.writeSettings(test::kFullFile);
        KeyForSealing();  // the key is made now, on a roomy disk
        disk.Fill();
        ScriptedBoxes boxes;
        EXPECT_FALSE(c.save(boxes));
        EXPECT_EQ(boxes.warnings, c.warnings);
        EXPECT_EQ(home.readSettings(), test::kFullFile);
        // Entries() leaves the filler out, so the settings file alone may remain. A half-written
        // temporary file left by a failed save would show up here.
        EXPECT_EQ(disk.Entries(disk.path()), QStringList{"Dovra.ini"});
        EXPECT_EQ(Program().EnConnect, kOn);
    }
}

TEST(SaveINIFile, RefusesFieldsTheFileCannotHoldAndKeepsTheOldFile)
{
    // Each entry breaks the file in one place: a comma would split the server field of
    // "server,user,password", the equals sign is refused in a user name, and CR or LF would end
    // the line early. The password is the same harmless one throughout, so the names alone cause
    // the refusal.
    const AccountRecord badAccounts[] = {
        {"pop,example", "ann", "pw"}, {"pop", "an=n", "pw"}, {"pop\r", "ann", "pw"},
        {"pop", "ann\n", "pw"}};
    for (const AccountRecord& bad : badAccounts) {
        SCOPED_TRACE(bad.ServerName.toStdString() + "|" + bad.UserName.toStdString());
        TempHome home;
        home.writeSettings(test::kFullFile);
        ScriptedBoxes boxes;
        OptionsRecord o = SampleOptions();
        o.Accounts = {bad};
        EXPECT_FALSE(SaveINIFile(o, boxes));
        EXPECT_EQ(boxes.warnings.size(), 1);
        // The check comes before any writing: the earlier file is still there byte for byte, not
        // emptied or cut short.
        EXPECT_EQ(home.readSettings(), test::kFullFile);
    }
    TempHome home;
    ScriptedBoxes boxes;
    OptionsRecord o = SampleOptions();
    // Member names obey the same rule, because "Ann, Jr" would add a third field to a GroupMember
    // line.
    o.Members = {{"Ann, Jr", "ann@example.org"}};
    EXPECT_FALSE(SaveINIFile(o, boxes));
    // readSettings() gives empty bytes for a missing file as well as an empty one, so this shows
    // that nothing was written, not which of the two is there.
    EXPECT_TRUE(home.readSettings().isEmpty());
}

// The first argument picks the method: false ends with EnOutlook on, true with EnOutlook off and
// one account. The inner block ends the first TempHome before the second starts, so the second
// half begins with reset values and an empty folder.
TEST(SaveSetup, WritesEitherMethod)
{
    {
        TempHome home;
        ScriptedBoxes boxes;
        ASSERT_TRUE(SaveSetup(false, {"ignored", "ignored", "ignored"}, boxes));
        EXPECT_EQ(home.readSettings(), test::kFirstRunLocalStoreFile);
        EXPECT_EQ(Program().EnOutlook, kOn);
        EXPECT_EQ(Program().EnConnect, kOn);
        EXPECT_EQ(Program().InterTime, 30);
    }
    TempHome home;
    ScriptedBoxes boxes;
    // The spaces around the server and user names are written as given: AccountItem1 holds "
    // pop.example.org " and " ann" untrimmed.
    ASSERT_TRUE(SaveSetup(true, {" pop.example.org ", " ann", "pw"}, boxes));
    EXPECT_EQ(WithPasswordsMasked(home.readSettings()),
              CrLf({"@Dovra Velko 2.03", "[LED]", "LightDelay=3", "DarkDelay=3", "", "[Timer]",
                    "InterTime=30", "", "[Method]", "EnOutlook=0", "", "[Account]",
                    "AccountCount=1", "AccountItem1= pop.example.org , ann,<sealed>", "",
                    "[Group]", "EnCheckGroup=0", "GroupCount=0", "", "[Date]", "EnCheckDate=0",
                    "Day=0", "", "[Connect]", "EnConnect=1"}));
    EXPECT_EQ(Program().EnOutlook, kOff);
    const SweepSettings s = ReadSweepSettings();
    ASSERT_EQ(s.Accounts.size(), 1);
    // The mask hid the password in the comparison above, so its content is checked by reading it
    // back through the sweep reader.
    EXPECT_EQ(s.Accounts[0].PassWord, "pw");
}

TEST(SaveConnect, ChangesOnlyTheEnConnectLine)
{
    TempHome home;
    home.writeSettings(test::kFullFile);
    Program().EnConnect = kOn;
    SaveConnect();
    QByteArray expected = test::kFullFile;
    // QByteArray::replace changes each occurrence, so this expectation is right only while
    // kFullFile holds "EnConnect=0" on the connect line alone. Saving kOff afterwards must lead
    // back to the original bytes, which also needs the file to start with 0.
    expected.replace("EnConnect=0", "EnConnect=1");
    EXPECT_EQ(home.readSettings(), expected);
    Program().EnConnect = kOff;
    SaveConnect();
    EXPECT_EQ(home.readSettings(), test::kFullFile);
}

TEST(SaveConnect, Rules)
{
    // In each case kOn is saved over `before`. Where the value line is missing, it goes right
    // after "[Connect]" with the line end the file uses: the "\n" file gains "EnConnect=1\n" ahead
    // of "[Other]". When "[Connect]" is the unfinished last line, that line is ended first and the
    // new one gets a line end too.
    struct Case {
        const char* name;
        QByteArray before;  // empty: no file
        QByteArray after;
    } cases[] = {
        {"NoFileStaysMissing", {}, {}},
        {"WrongHeaderUnchanged", CrLf({"@Dovra", "[Connect]", "EnConnect=0"}),
         CrLf({"@Dovra", "[Connect]", "EnConnect=0"})},
        {"NoConnectSectionUnchanged", CrLf({"@Dovra Velko 2.03", "[Timer]", "InterTime=3"}),
         CrLf({"@Dovra Velko 2.03", "[Timer]", "InterTime=3"})},
        {"LinesAfterTheValueAreKept",
         CrLf({"@Dovra Velko 2.03", "[Connect]", "EnConnect=0", "", "[Extra]", "Key=v"}),
         CrLf({"@Dovra Velko 2.03", "[Connect]", "EnConnect=1", "", "[Extra]", "Key=v"})},
        {"MissingValueLineIsAdded", CrLf({"@Dovra Velko 2.03", "[Connect]"}),
         CrLf({"@Dovra Velko 2.03", "[Connect]", "EnConnect=1"})},
        // Every byte but the value line's passes through as it was: line
        // ends of any kind, a missing last line end, text in a legacy code
        // page (a Latin-1 name, a plain-form password) that is not UTF-8.
        {"LfOnlyFileKeepsItsLineEnds", "@Dovra Velko 2.03\n[Connect]\nEnConnect=0\n",
         "@Dovra Velko 2.03\n[Connect]\nEnConnect=1\n"},
        {"LegacyBytesPassThrough",
         "@Dovra Velko 2.03\r\n[Account]\r\nAccountCount=1\r\nAccountItem1=pop,j\xf6rg,p\xe9\xff\n"
         "[Group]\rGroupMember1=J\xf6rg \x80,j@x\r\n[Connect]\r\nEnConnect=0\r\n\xa0\xfe",
         "@Dovra Velko 2.03\r\n[Account]\r\nAccountCount=1\r\nAccountItem1=pop,j\xf6rg,p\xe9\xff\n"
         "[Group]\rGroupMember1=J\xf6rg \x80,j@x\r\n[Connect]\r\nEnConnect=1\r\n\xa0\xfe"},
        {"ValueLineWithoutLineEnd", "@Dovra Velko 2.03\r\n[Connect]\r\nEnConnect=0",
         "@Dovra Velko 2.03\r\n[Connect]\r\nEnConnect=1"},
        {"MissingValueLineTakesTheFilesLineEnd", "@Dovra Velko 2.03\n[Connect]\n[Other]\n",
         "@Dovra Velko 2.03\n[Connect]\nEnConnect=1\n[Other]\n"},
        {"ConnectAtTheVeryEnd", "@Dovra Velko 2.03\r\n[Connect]",
         "@Dovra Velko 2.03\r\n[Connect]\r\nEnConnect=1\r\n"},
        {"OnlyTheFirstConnectSection",
         CrLf({"@Dovra Velko 2.03", "[Connect]", "EnConnect=0", "[Connect]", "EnConnect=0"}),
         CrLf({"@Dovra Velko 2.03", "[Connect]", "EnConnect=1", "[Connect]", "EnConnect=0"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        // An empty `before` leaves the file out altogether, and the empty `after` then matches
        // because readSettings() gives empty bytes for a missing file.
        if (!c.before.isEmpty()) home.writeSettings(c.before);
        // Has to follow the TempHome above, whose constructor resets Program() and would wipe the
        // value.
        Program().EnConnect = kOn;
        SaveConnect();
        EXPECT_EQ(home.readSettings(), c.after);
    }
}

}  // namespace
}  // namespace sorbel
