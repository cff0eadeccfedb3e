// The lamp colours in the [Device] section: the general LEDColour and an
// account's LEDColour<n>, written only when set and kept by every writer.
#include <gtest/gtest.h>

#include "ScriptedBoxes.h"
#include "TempHome.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsFile.h"

namespace sorbel {
namespace {

using test::CrLf;
using test::ScriptedBoxes;
using test::TempHome;

// Only the second account has a colour, so a saved file must hold LEDColour2 and no LEDColour1.
OptionsRecord WithColours()
{
    OptionsRecord o;
    o.EnOutlook = 0;
    o.Accounts = {{"pop.example.org", "ann", "pw1"}, {"imaps://imap.example.com", "bob", "pw2"}};
    o.Accounts[1].Colour = "green";
    o.LEDColour = "blue";
    return o;
}

TEST(LampColourSettings, WrittenOnlyWhenSetAndReadBackByEveryReader)
{
    TempHome home;
    ScriptedBoxes boxes;
    // With neither lamp nor colour set, the whole section is left out, not written with empty
    // values.
    ASSERT_TRUE(SaveINIFile(OptionsRecord{}, boxes));
    EXPECT_FALSE(home.readSettings().contains("[Device]"));
    EXPECT_EQ(ReadLEDColour(), "");

    const OptionsRecord o = WithColours();
    ASSERT_TRUE(SaveINIFile(o, boxes));
    // Once a colour is set, LEDDevice is written too, even when empty. The general colour comes
    // before the account's, and the section stands right before [Connect].
    EXPECT_TRUE(home.readSettings().contains(
        CrLf({"[Device]", "LEDDevice=", "LEDColour=blue", "LEDColour2=green", "", "[Connect]"})))
        << home.readSettings().toStdString();
    EXPECT_EQ(ReadOptionsSettings(OptionsRecord{}), o);
    EXPECT_EQ(ReadSweepSettings().Accounts, o.Accounts);
    EXPECT_EQ(ReadLEDColour(), "blue");
    EXPECT_EQ(ReadLEDDevice(), "");
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

TEST(LampColourSettings, EveryWriterKeepsThem)
{
    TempHome home;
    ScriptedBoxes boxes;
    OptionsRecord o = WithColours();
    o.LEDDevice = "usb:dream_cheeky";
    ASSERT_TRUE(SaveINIFile(o, boxes));

    // Saving the connect flag has to carry over the colours, which are no part of that change.
    Program().EnConnect = kOff;
    SaveConnect();
    EXPECT_EQ(ReadOptionsSettings(OptionsRecord{}).Accounts, o.Accounts);
    EXPECT_EQ(ReadLEDColour(), "blue");

    // The first-run window starts a new account list: the general colour
    // and the lamp stay, the old accounts' colours go with them.
    ASSERT_TRUE(SaveSetup(true, {"pop.example.net", "cy", "pw3"}, boxes));
    // LEDColour2 is gone: its number would otherwise refer to a place in the new list that has
    // nothing to do with the old account.
    EXPECT_TRUE(home.readSettings().contains(
        CrLf({"[Device]", "LEDDevice=usb:dream_cheeky", "LEDColour=blue", "", "[Connect]"})))
        << home.readSettings().toStdString();
    EXPECT_EQ(ReadSweepSettings().Accounts.value(0).Colour, "");
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

TEST(LampColourSettings, LinesInAnyOrderAndColoursOfAccountsTheFileLacks)
{
    TempHome home;
    // LEDColour7 points past the single account and is dropped without making the file unusable.
    // The blanks around Cyan are trimmed and its capital is lowered, so cyan comes out. LEDDevice
    // is found although it follows the colours.
    home.writeSettings(CrLf({"@Dovra Velko 2.03", "[Account]", "AccountCount=1", "AccountItem1=pop.example.org,ann,pw",
                             "", "[Device]", "LEDColour7=red", "LEDColour1= Cyan ", "LEDDevice=thingm", "", "[Connect]",
                             "EnConnect=1"}));
    const SweepSettings s = ReadSweepSettings();
    ASSERT_EQ(s.Accounts.size(), 1);
    EXPECT_EQ(s.Accounts[0].Colour, "cyan");
    EXPECT_EQ(ReadLEDDevice(), "thingm");
}

}  // namespace
}  // namespace sorbel
