// The colour choices: the General page's beside the LED device, following
// the lamp chosen, and an account's own in the account editor.
#include "OptionFormFixture.h"

namespace sorbel::test {
namespace {

// The tests plug fake lamps into the fixture's LED folder, drive the options dialog and the
// account editor, and check the result in the lamp's brightness files and the saved settings.
// Lamps are plugged before the dialog opens, and settings are read only after Apply or OK has
// written them. A lamp is looked up here by its family name, and an unknown name aborts the whole
// run, as there is no entry to return a reference to.
const FakeLampFamily& Family(const char* name)
{
    for (const FakeLampFamily& f : kLampFamilies)
        if (qstrcmp(f.family, name) == 0) return f;
    std::abort();
}

QStringList Items(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

TEST_F(OptionFormTest, TheColoursFollowTheLampAndAreStoredOnlyWhenSet)
{
    // The returned LED names are kept because the brightness check below reads one file for each.
    const QStringList riso = leds.PlugLamp(Family("riso_kagaku"), 0);
    leds.PlugLamp(Family("dream_cheeky"), 1);
    Open(Record());
    auto* device = Find<QComboBox>("LEDDeviceCombo");
    auto* colour = Find<QComboBox>("LEDColourCombo");
    EXPECT_FALSE(colour->isEnabled()) << "a mail LED has its one colour";

    device->setCurrentText("USB webmail notifier (Dream Cheeky)");
    EXPECT_TRUE(colour->isEnabled());
    EXPECT_EQ(Items(colour), (QStringList{"Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Purple", "Magenta",
                                          "White"}));
    EXPECT_EQ(colour->currentText(), "Red");
    device->setCurrentText("USB webmail notifier (Riso Kagaku)");
    // This lamp offers no Orange or Purple: three channels that are each on or off give 2 x 2 x 2
    // - 1 = 7 lit colours.
    EXPECT_EQ(Items(colour), (QStringList{"Red", "Yellow", "Green", "Cyan", "Blue", "Magenta", "White"}));

    // Test shows the page's colour before anything is saved.
    colour->setCurrentText("Cyan");
    Click("TestCommand");
    // Cyan is green and blue without red, hence 0, 1, 1 over the three channels.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(FakeLeds::Read(leds.root() + "/" + riso[i], "brightness"), QByteArrayList({"0", "1", "1"})[i]);
    Click("OffCommand");

    Click("ApplyCommand");
    EXPECT_TRUE(home.readSettings().contains("LEDDevice=usb:riso_kagaku\r\nLEDColour=cyan\r\n"));
    colour->setCurrentText("Red");
    Click("ApplyCommand");
    // Red is the default, so choosing it again removes the line instead of writing it.
    EXPECT_FALSE(home.readSettings().contains("LEDColour"));
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

TEST_F(OptionFormTest, AnAccountsColourIsKeptWithTheAccount)
{
    leds.PlugLamp(Family("dream_cheeky"), 0);
    OptionsRecord r = Record();
    r.LEDDevice = "usb:dream_cheeky";
    r.Accounts[0].Colour = "blue";
    Open(r);
    Find<QTabWidget>("OptionTab")->setCurrentIndex(1);
    // The edit button works on the current row, so the account is selected first.
    Grid("AccountMSFlexGrid")->setCurrentCell(0, 1);
    const EditorRun run = InEditor("EditCommand", "AccountForm", [](QWidget* editor) {
        auto* colour = editor->findChild<QComboBox*>("AccountColourCombo");
        // A failed assertion leaves only this lambda; InEditor then cancels the editor that is
        // still open.
        ASSERT_NE(colour, nullptr);
        EXPECT_EQ(colour->itemText(0), "As on the Desktop page");
        EXPECT_EQ(colour->currentText(), "Blue");
        colour->setCurrentText("Green");
        editor->findChild<QPushButton*>("OKCommand")->click();
    });
    EXPECT_FALSE(run.stayedOpen);
    Click("OKCommand");
    // Accounts are numbered from 1 in the file, so Accounts[0] is stored as LEDColour1.
    EXPECT_TRUE(home.readSettings().contains("LEDColour1=green\r\n"));
}

}  // namespace
}  // namespace sorbel::test
