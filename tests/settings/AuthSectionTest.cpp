// The [Auth] section: how each account signs in and its password command,
// written after [Account] only when some account differs from the default.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "ScriptedBoxes.h"
#include "TempHome.h"
#include "settings/KeyringPasswords.h"
#include "settings/ProgramValues.h"
#include "settings/ProtectedPassword.h"
#include "settings/SettingsFile.h"

namespace sorbel {
namespace {

using test::CrLf;
using test::ScriptedBoxes;
using test::TempHome;

QByteArray WithPasswordsMasked(QByteArray bytes)
{
    static const QRegularExpression sealed(QStringLiteral("~S1~[A-Za-z0-9_-]+"));
    return QString::fromUtf8(bytes).replace(sealed, QStringLiteral("<sealed>")).toUtf8();
}

OptionsRecord ThreeAccounts()
{
    OptionsRecord o;
    o.EnOutlook = 0;
    o.Accounts = {{"pop.example.org", "ann", "pw1"},
                  {"pop3s://mail.example.com", "bob@example.com", "", {}, "oauthbearer",
                   "oauth-helper --account=bob,work 'x=1'"},
                  {"10.0.0.1", "cy", "pw3", {}, "scram-sha-256"}};
    return o;
}

TEST(AuthSection, WrittenAfterTheAccountsAndReadBackByBothReaders)
{
    TempHome home;
    ScriptedBoxes boxes;
    const OptionsRecord o = ThreeAccounts();
    ASSERT_TRUE(SaveINIFile(o, boxes));
    EXPECT_TRUE(boxes.warnings.isEmpty());
    EXPECT_TRUE(WithPasswordsMasked(home.readSettings())
                    .contains(CrLf({"[Account]", "AccountCount=3", "AccountItem1=pop.example.org,ann,<sealed>",
                                    "AccountItem2=pop3s://mail.example.com,bob@example.com,",
                                    "AccountItem3=10.0.0.1,cy,<sealed>", "", "[Auth]", "Mechanism2=oauthbearer",
                                    "PasswordCommand2=oauth-helper --account=bob,work 'x=1'",
                                    "Mechanism3=scram-sha-256", "", "[Group]"})))
        << home.readSettings().toStdString();
    EXPECT_EQ(ReadOptionsSettings(OptionsRecord{}), o);
    EXPECT_EQ(ReadSweepSettings().Accounts, o.Accounts);
}

TEST(AuthSection, AbsentWhileEveryAccountSignsInByDefault)
{
    TempHome home;
    ScriptedBoxes boxes;
    OptionsRecord o = ThreeAccounts();
    o.Accounts[1] = {"pop.example.net", "bob", "pw2", {}, "auto"};
    o.Accounts[2].Mechanism.clear();
    ASSERT_TRUE(SaveINIFile(o, boxes));
    EXPECT_FALSE(home.readSettings().contains("[Auth]"));
    const OptionsRecord back = ReadOptionsSettings(OptionsRecord{});
    EXPECT_EQ(back.Accounts[1].Mechanism, "");
}

TEST(AuthSection, FollowsTheAccountsWhenTheyAreDeletedOrReordered)
{
    TempHome home;
    ScriptedBoxes boxes;
    OptionsRecord o = ThreeAccounts();
    ASSERT_TRUE(SaveINIFile(o, boxes));
    o = ReadOptionsSettings(OptionsRecord{});
    o.Accounts.removeFirst();
    std::swap(o.Accounts[0], o.Accounts[1]);
    ASSERT_TRUE(SaveINIFile(o, boxes));
    EXPECT_TRUE(home.readSettings().contains(
        CrLf({"[Auth]", "Mechanism1=scram-sha-256", "Mechanism2=oauthbearer",
              "PasswordCommand2=oauth-helper --account=bob,work 'x=1'", ""})));
    EXPECT_EQ(ReadSweepSettings().Accounts, o.Accounts);
}

TEST(AuthSection, WithACommandThePasswordFieldStaysEmpty)
{
    TempHome home;
    ScriptedBoxes boxes;
    OptionsRecord o = ThreeAccounts();
    o.Accounts[0].PasswordCommand = "pass show mail/ann";
    ASSERT_TRUE(SaveINIFile(o, boxes));
    EXPECT_TRUE(home.readSettings().contains("AccountItem1=pop.example.org,ann,\r\n"));
    EXPECT_EQ(ReadSweepSettings().Accounts[0].PassWord, "");
    // The first-run window's account too.
    ASSERT_TRUE(SaveSetup(true, {"pop.example.org", "ann", "typed", {}, "plain", "secret-tool lookup a b"}, boxes));
    EXPECT_TRUE(home.readSettings().contains(
        CrLf({"AccountItem1=pop.example.org,ann,", "", "[Auth]", "Mechanism1=plain",
              "PasswordCommand1=secret-tool lookup a b", "", "[Group]"})));
}

TEST(AuthSection, ReadersTakeLinesInAnyOrderAndPassOverStrangers)
{
    TempHome home;
    home.writeSettings(CrLf({"@Dovra Velko 2.03", "[Method]", "EnOutlook=0", "", "[Auth]",
                             "PasswordCommand1=cmd a=b,c", "Mechanism7=plain", "Mechanism1=XOAUTH2", "",
                             "[Account]", "AccountCount=1", "AccountItem1=h,u,", "", "[Connect]",
                             "EnConnect=1"}));
    const SweepSettings s = ReadSweepSettings();
    ASSERT_TRUE(s.Usable);
    ASSERT_EQ(s.Accounts.size(), 1);
    EXPECT_EQ(s.Accounts[0].PasswordCommand, "cmd a=b,c");
    EXPECT_EQ(s.Accounts[0].Mechanism, "xoauth2");
    EXPECT_EQ(ReadOptionsSettings(OptionsRecord{}).Accounts, s.Accounts);
}

TEST(AuthSection, ACommandWithALineBreakIsNotWritten)
{
    TempHome home;
    ScriptedBoxes boxes;
    ASSERT_TRUE(SaveINIFile(ThreeAccounts(), boxes));
    const QByteArray before = home.readSettings();
    OptionsRecord o = ThreeAccounts();
    o.Accounts[1].PasswordCommand = "helper\r\nAccountCount=9";
    EXPECT_FALSE(SaveINIFile(o, boxes));
    EXPECT_EQ(home.readSettings(), before);
}

TEST(KeyringMarker, PassesThroughReadersAndWritersUnchanged)
{
    TempHome home;
    ScriptedBoxes boxes;
    const QString marker = QStringLiteral("~K1~AbCdEfGhIjKl-_09");
    EXPECT_TRUE(IsKeyringMarker(marker));
    EXPECT_EQ(KeyringIdOf(marker), "AbCdEfGhIjKl-_09");
    for (const char* notMarker : {"~K1~short", "~K1~AbCdEfGhIjKl-_0!", "~S1~AbCdEfGhIjKl-_09", "AbCdEfGhIjKl-_09"})
        EXPECT_FALSE(IsKeyringMarker(QString::fromLatin1(notMarker))) << notMarker;
    OptionsRecord o;
    o.EnOutlook = 0;
    o.Accounts = {{"h", "u", marker}};
    ASSERT_TRUE(SaveINIFile(o, boxes));
    EXPECT_TRUE(home.readSettings().contains("AccountItem1=h,u," + marker.toLatin1() + "\r\n"));
    EXPECT_EQ(ReadSweepSettings().Accounts[0].PassWord, marker);
    EXPECT_EQ(ReadSweepSettings().Accounts[0].PassWordProblem, "");
}

TEST(AuthSection, OnlineAccountsReferenceKeepsNoPasswordAndReadsBack)
{
    TempHome home;
    ScriptedBoxes boxes;
    OptionsRecord o = ThreeAccounts();
    // A password left in the record (typed before the account was chosen)
    // is not kept: the secret comes from Online Accounts.
    o.Accounts << AccountRecord{"imaps://imap.gmail.com:993", "ann@gmail.com", "left over", {}, "oauthbearer", {},
                                "goa:account_1700000000_0"};
    ASSERT_TRUE(SaveINIFile(o, boxes));
    const QByteArray file = WithPasswordsMasked(home.readSettings());
    EXPECT_TRUE(file.contains(CrLf({"AccountItem4=imaps://imap.gmail.com:993,ann@gmail.com,", "", "[Auth]"})))
        << file.toStdString();
    EXPECT_TRUE(file.contains(CrLf({"Mechanism4=oauthbearer", "Source4=goa:account_1700000000_0", "", "[Group]"})))
        << file.toStdString();
    EXPECT_FALSE(file.contains("left over"));
    o.Accounts[3].PassWord.clear();
    EXPECT_EQ(ReadOptionsSettings(OptionsRecord{}), o);
    EXPECT_EQ(ReadSweepSettings().Accounts, o.Accounts);

    // The first-run window stores the same; a Source line in any place of
    // the section is read, one for an account the file lacks is passed over.
    ASSERT_TRUE(SaveSetup(true, {"imap://127.0.0.1:1143", "ann", "", {}, {}, {}, "goa:account_1_0"}, boxes));
    EXPECT_EQ(ReadSweepSettings().Accounts.value(0).Source, "goa:account_1_0");
    home.writeSettings(CrLf({"@Dovra Velko 2.03", "[Method]", "EnOutlook=0", "", "[Account]", "AccountCount=1",
                             "AccountItem1=imap://h,ann,", "", "[Auth]", "Source2=goa:b", "Source1= goa:a ",
                             "Mechanism1=auto", "", "[Connect]", "EnConnect=1"}));
    const QVector<AccountRecord> read = ReadSweepSettings().Accounts;
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].Source, "goa:a");
}

}  // namespace
}  // namespace sorbel
