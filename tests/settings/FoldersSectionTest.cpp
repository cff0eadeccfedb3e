// The [Folders] section: which IMAP folders each account watches, after
// [Auth], written only when some account watches more than INBOX.
#include <gtest/gtest.h>

#include "ScriptedBoxes.h"
#include "TempHome.h"
#include "settings/SettingsFile.h"
#include "settings/WatchLine.h"

namespace sorbel {
namespace {

using test::CrLf;
using test::ScriptedBoxes;
using test::TempHome;

// Names a server can give, as the user sees them.
const QStringList kHostileNames = {
    QStringLiteral("Lists/dev"),
    QStringLiteral("Kunden \"A\""),
    QStringLiteral("back\\slash\\"),
    QStringLiteral("with  two spaces "),
    QStringLiteral("a,b=c;d"),
    QStringLiteral("Entwürfe"),
    QStringLiteral("日本語.メール"),
    QStringLiteral("Корзина"),
    QStringLiteral("INBOX.Sub.Deeper"),  // a "." separator
    QStringLiteral("&-Amp&AOk-"),        // what modified UTF-7 on the wire looks like
    QStringLiteral("\"\""),
    QStringLiteral("*"),
    QStringLiteral("[Group]"),
};

// One account of each sort: the first watches all but the usual folders, the second keeps the
// default of INBOX alone, the third lists names. Watch lines count from 1, so these are Watch1, no
// line at all, and Watch3.
OptionsRecord ImapAccounts()
{
    OptionsRecord o;
    o.EnOutlook = 0;
    o.Accounts = {{"imaps://mail.example.org", "ann", "pw1"},
                  {"imaps://mail.example.com", "bob", "pw2"},
                  {"imap://10.0.0.1", "cy", "pw3"}};
    o.Accounts[0].Folders.AllButUsual = true;
    o.Accounts[2].Folders.Names = QStringList{"INBOX"} + kHostileNames;
    return o;
}

TEST(FoldersSection, HostileNamesSurviveASaveAndBothReaders)
{
    TempHome home;
    ScriptedBoxes boxes;
    const OptionsRecord o = ImapAccounts();
    ASSERT_TRUE(SaveINIFile(o, boxes));
    EXPECT_TRUE(boxes.warnings.isEmpty());
    const QByteArray file = home.readSettings();
    // The bare star stands for AllButUsual. A folder really named * is written in quotes, so the
    // two cannot be confused.
    EXPECT_TRUE(file.contains(CrLf({"[Folders]", "Watch1=*"}))) << file.toStdString();
    // Names are quoted and parted by one blank; a quote or backslash inside a name gets a
    // backslash before it.
    EXPECT_TRUE(file.contains(R"(Watch3="INBOX" "Lists/dev" "Kunden \"A\"" "back\\slash\\" )"));
    EXPECT_LT(file.indexOf("[Folders]"), file.indexOf("[Group]"));
    // The initial record is empty, so whatever matches here came from the file.
    EXPECT_EQ(ReadOptionsSettings(OptionsRecord{}), o);
    EXPECT_EQ(ReadSweepSettings().Accounts, o.Accounts);
}

TEST(FoldersSection, FollowsTheAccountsWhenTheyAreAddedDeletedOrReordered)
{
    TempHome home;
    ScriptedBoxes boxes;
    OptionsRecord o = ImapAccounts();
    ASSERT_TRUE(SaveINIFile(o, boxes));
    // Load, edit and save again, so the Watch numbers must be worked out afresh from the new list.
    o = ReadOptionsSettings(OptionsRecord{});
    o.Accounts.removeFirst();
    // After the removal the list is bob, cy; the swap makes it cy, bob, and dee is appended as the
    // third. The list of cy therefore moves from Watch3 to Watch1, bob needs no line, and dee gets
    // Watch3.
    std::swap(o.Accounts[0], o.Accounts[1]);
    o.Accounts.append({"imaps://new.example.net", "dee", "pw4"});
    o.Accounts.last().Folders.Names = {"Work"};
    ASSERT_TRUE(SaveINIFile(o, boxes));
    const QByteArray file = home.readSettings();
    EXPECT_TRUE(file.contains("\r\nWatch1=\"INBOX\" \"Lists/dev\""));
    EXPECT_FALSE(file.contains("Watch2="));
    EXPECT_TRUE(file.contains("\r\nWatch3=\"Work\"\r\n"));
    EXPECT_EQ(ReadSweepSettings().Accounts, o.Accounts);
}

TEST(FoldersSection, AbsentWhileEveryAccountWatchesInboxAlone)
{
    TempHome home;
    ScriptedBoxes boxes;
    OptionsRecord o = ImapAccounts();
    o.Accounts[0].Folders = {};
    // INBOX counts in any letter case, so this list is the same as the default and needs no line.
    o.Accounts[2].Folders.Names = {"inbox"};
    ASSERT_TRUE(SaveINIFile(o, boxes));
    EXPECT_FALSE(home.readSettings().contains("[Folders]"));
}

TEST(FoldersSection, AValueThatDoesNotReadLeavesTheAccountOnInbox)
{
    TempHome home;
    // Watch2 has an unquoted name and Watch3 two blanks between names, so neither reads. Watch9
    // has no account and is passed over. Watch1 stands last and still reaches the first account.
    home.writeSettings(CrLf({"@Dovra Velko 2.03", "[Method]", "EnOutlook=0", "", "[Account]", "AccountCount=3",
                             "AccountItem1=h,u,", "AccountItem2=h2,u,", "AccountItem3=h3,u,", "", "[Folders]",
                             "Watch2=\"Work\" Lists", "Watch3=\"a=b\"  \"c\"", "Watch9=*", "Watch1=\"x\" \"y\\\"\"",
                             "", "[Connect]", "EnConnect=1"}));
    const SweepSettings s = ReadSweepSettings();
    ASSERT_EQ(s.Accounts.size(), 3);
    EXPECT_EQ(s.Accounts[0].Folders.Names, (QStringList{"x", "y\""}));
    EXPECT_TRUE(s.Accounts[1].Folders.InboxAlone());
    EXPECT_TRUE(s.Accounts[2].Folders.InboxAlone());
}

TEST(FoldersSection, ANameWithALineBreakIsNotWritten)
{
    TempHome home;
    ScriptedBoxes boxes;
    ASSERT_TRUE(SaveINIFile(ImapAccounts(), boxes));
    const QByteArray before = home.readSettings();
    OptionsRecord o = ImapAccounts();
    // Written as it is, this name would put a line into the file that reads as a [Connect] header.
    o.Accounts[1].Folders.Names = {"Work\r\n[Connect]"};
    EXPECT_FALSE(SaveINIFile(o, boxes));
    // The refusal comes before the file is touched, so the earlier settings stay whole.
    EXPECT_EQ(home.readSettings(), before);
    EXPECT_FALSE(WatchValue({false, {QStringLiteral("a") + QChar(0) + QStringLiteral("b")}}).has_value());
}

TEST(WatchLine, ReadsBackWhatItWritesAndNothingElse)
{
    for (const QString& name : kHostileNames) {
        // The same name twice shows that the list is kept as given, without merging duplicates.
        const WatchedFolders one{false, {name, name}};
        EXPECT_EQ(ReadWatchValue(WatchValue(one).value()), one) << name.toStdString();
    }
    // In order: no blank between names, no closing quote, an unknown escape, a blank in front, a
    // blank behind, two stars, and an empty name.
    for (const char* bad : {"\"a\"\"b\"", "\"a", "\"a\\x\"", " \"a\"", "\"a\" ", "**", "\"\""})
        EXPECT_FALSE(ReadWatchValue(QString::fromUtf8(bad))) << bad;
}

}  // namespace
}  // namespace sorbel
