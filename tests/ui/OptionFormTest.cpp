// The options dialog: loading, OK, Apply and Cancel, the General page, the
// Desktop page with the LED device choice, and the Filter page with its
// hidden group part.
#include <QFile>
#include <QGroupBox>
#include <QScrollArea>
#include <QTest>

#include "OptionFormFixture.h"
#include "settings/ProgramValues.h"

namespace sorbel::test {
namespace {

// ---- loading ---------------------------------------------------------------

TEST_F(OptionFormTest, LoadingShowsEveryValueOfTheFile)
{
    // The four bar values 5, 7, 45 and 12 all differ, so a value loaded into the wrong bar or
    // copied to the wrong label fails the comparison.
    OptionsRecord r = Record();
    r.LightDelay = 5;
    r.DarkDelay = 7;
    r.InterTime = 45;
    // The first password holds a comma and an equals sign, the characters that separate fields and
    // keys in the settings file, so it must survive both writing and loading. It is eight
    // characters long, which the grid shows as eight asterisks; "pw" gives two.
    r.Accounts = {{"pop3s://pop.example.org", "ann", "se,c=ret"},
                  {"mail.example.net:110", "bob", "pw"}};
    r.EnCheckGroup = 1;
    r.Members = {{"Bob", "bob@example.org"}, {"", "carol@example.org"}};
    r.EnCheckDate = 1;
    r.Day = 12;
    r.LEDDevice = "input9::mail";
    Open(r);

    EXPECT_EQ(form->windowTitle(), "Velko Options");
    const struct {
        const char* bar;
        const char* label;
        int value;
    } bars[] = {{"LightHScroll", "LightValue", 5},
                {"DarkHScroll", "DarkValue", 7},
                {"InterTimeHScroll", "InterTimeValue", 45},
                {"DayHScroll", "DayLabel", 12}};
    // Each bar is checked together with its label, because loading has to update the label text as
    // well as the bar.
    for (const auto& b : bars) {
        EXPECT_EQ(Find<QScrollBar>(b.bar)->value(), b.value) << b.bar;
        EXPECT_EQ(Find<QLabel>(b.label)->text(), QString::number(b.value)) << b.label;
    }
    // The file stores the device name "input9::mail", while the combo shows a caption made for the
    // user. The same pair of forms returns when a choice is saved.
    EXPECT_EQ(Find<QComboBox>("LEDDeviceCombo")->currentText(), "Mail LED (input9)");

    EXPECT_EQ(Find<QCheckBox>("EnOutlookCheck")->checkState(), Qt::Unchecked);
    // The grid shows the host with the scheme as a mark, and never a
    // password.
    EXPECT_EQ(Rows(Grid("AccountMSFlexGrid")),
              (QList<QStringList>{{"1", "pop.example.org", "ann", "POP3 TLS", "********"},
                                  {"2", "mail.example.net:110", "bob", "POP3", "**"}}));
    EXPECT_EQ(Program().AccountCount, 2);

    EXPECT_EQ(Find<QCheckBox>("ENDateCheck")->checkState(), Qt::Checked);
    EXPECT_TRUE(Find<QScrollBar>("DayHScroll")->isEnabled());
    // The group part stays hidden, its values loaded all the same.
    for (const char* hidden : {"GroupImage", "ENGroupCheck", "GroupSetupFrame"})
        EXPECT_TRUE(Find<QWidget>(hidden)->isHidden()) << hidden;
    // Hidden widgets still carry the loaded state, since saving takes the group values from the
    // dialog; if they were left unloaded, pressing OK would lose the user's group list.
    EXPECT_EQ(Find<QCheckBox>("ENGroupCheck")->checkState(), Qt::Checked);
    EXPECT_EQ(Rows(Grid("GroupMSFlexGrid")),
              (QList<QStringList>{{"1", "Bob", "bob@example.org"}, {"2", "", "carol@example.org"}}));

    // The first page shows; nothing is to apply yet.
    EXPECT_TRUE(Find<QWidget>("GeneralFrame")->isVisible());
    EXPECT_FALSE(Find<QWidget>("ACCFrame")->isVisible());
    EXPECT_FALSE(Find<QWidget>("FilterFrame")->isVisible());
    EXPECT_FALSE(ApplyEnabled());
}

// Walks through the tabs and checks all four frames for each one, so a page that fails to hide is
// caught as well as one that fails to show.
TEST_F(OptionFormTest, TabsShowTheirPages)
{
    Open(Record());
    auto* tabs = Find<QTabWidget>("OptionTab");
    // This has to stop the test on failure, because the loops below index the four-entry arrays by
    // tab number.
    ASSERT_EQ(tabs->count(), 4);
    const char* frames[] = {"GeneralFrame", "ACCFrame", "FilterFrame", "DesktopFrame"};
    const char* tips[] = {"LED and Recieve Setup", "Accounts Setup", "Group and Date Setup",
                          "LED Device and Desktop Setup"};
    const char* captions[] = {"General", "Accounts", "Filter", "Desktop"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs->tabText(i), captions[i]);
        EXPECT_EQ(tabs->tabToolTip(i), tips[i]);
        tabs->setCurrentIndex(i);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(Find<QWidget>(frames[j])->isVisible(), i == j) << captions[i] << " " << frames[j];
    }
    // A new opening starts on the first page again.
    Reopen();
    // The loop left the last tab, index 3, current, so index 0 here shows that opening resets the
    // page.
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_TRUE(Find<QWidget>("GeneralFrame")->isVisible());
}

// One table covers the ways a file can fail to load. Three outcomes are told apart: the failure
// defaults 3 and 30 with the check box on, the untouched widget values 1 and 1 with it off, and a
// partial load where InterTime=45 is taken but the accounts are not.
TEST_F(OptionFormTest, UnreadableFilesFallBack)
{
    const QByteArray header = "@Dovra Velko 2.03\r\n";
    const struct {
        const char* what;
        QByteArray file;  // empty: no file at all
        int light, inter;
        Qt::CheckState outlook;
    } cases[] = {
        // The dialog's failure defaults.
        {"no file", "", 3, 30, Qt::Checked},
        {"value out of range", header + "[Timer]\r\nInterTime=999\r\n", 3, 30, Qt::Checked},
        {"item line without its commas",
         header + "[Timer]\r\nInterTime=45\r\n[Account]\r\nAccountCount=1\r\nAccountItem1=x\r\n", 3, 30,
         Qt::Checked},
        // Not a settings file: the widgets keep their own starting values.
        {"wrong header", "@Dovra Velko 2.02\r\n[Timer]\r\nInterTime=45\r\n", 1, 1, Qt::Unchecked},
        // A count line with another key loads no accounts and passes the
        // item lines over.
        {"count under another key",
         header + "[Timer]\r\nInterTime=45\r\n[Method]\r\nEnOutlook=0\r\n[Account]\r\nCount=1\r\n"
                  "AccountItem1=pop.example.org,ann,pw\r\n",
         1, 45, Qt::Unchecked},
    };
    // The first case creates the form and the later ones open the same form again, so values left
    // by the case before must not leak through. The wrong header case, for instance, follows cases
    // that showed 3 and 30 and must still come out as 1 and 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the file first makes the case with an empty byte array run without any file,
        // whatever the previous case or the fixture left there.
        QFile::remove(home.settingsFile());
        if (!c.file.isEmpty()) home.writeSettings(c.file);
        if (!form) {
            Open();
        } else {
            Reopen();
        }
        EXPECT_EQ(Find<QScrollBar>("LightHScroll")->value(), c.light);
        EXPECT_EQ(Find<QScrollBar>("InterTimeHScroll")->value(), c.inter);
        EXPECT_EQ(Find<QLabel>("InterTimeValue")->text(), QString::number(c.inter));
        EXPECT_EQ(Find<QCheckBox>("EnOutlookCheck")->checkState(), c.outlook);
        // An account grid without entries still has one row of five blank cells, so a row count of
        // 1 does not by itself mean that there is an account.
        EXPECT_EQ(Rows(Grid("AccountMSFlexGrid")), (QList<QStringList>{{"", "", "", "", ""}}));
        EXPECT_EQ(Find<QCheckBox>("ENDateCheck")->checkState(), Qt::Unchecked);
        EXPECT_EQ(Find<QScrollBar>("DayHScroll")->value(), 0);
        EXPECT_FALSE(ApplyEnabled());
        // Falling back is silent: none of these files may bring up a message.
        EXPECT_TRUE(boxes.warnings.isEmpty());
    }
}

// ---- OK, Apply, Cancel -------------------------------------------------------

TEST_F(OptionFormTest, OkWithoutChangesRewritesTheFileAndStartsChecking)
{
    OptionsRecord r = Record();
    // This password again mixes in a comma and an equals sign, here to prove that it also comes
    // back unchanged when the dialog writes it out.
    r.Accounts << AccountRecord{"mail.example.net", "bob", "p,w=1"};
    r.EnCheckGroup = 1;
    r.Members = {{"Bob", "bob@example.org"}, {"", "carol@example.org"}, {"Dan", "dan@example.org"}};
    r.EnCheckDate = 2;  // a grey box passes through as it is
    r.Day = 30;
    WriteOptions(r);
    // The user had stopped periodic checking.
    Program().EnConnect = kOff;
    SaveConnect();
    // Taken after the stop has been stored, so this copy already says EnConnect=0 and serves as
    // the base for the expected result.
    const QByteArray before = SettingsRevealed();
    ASSERT_TRUE(before.contains("EnConnect=0"));

    Open();
    Click("OKCommand");
    EXPECT_TRUE(boxes.warnings.isEmpty());
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->IsLoaded());
    // The expected file is the old one with a single value replaced, so everything else has to be
    // rewritten byte for byte, including the order of the lines, the member without a name and the
    // grey box's value 2.
    QByteArray expected = before;
    expected.replace("EnConnect=0", "EnConnect=1");
    EXPECT_EQ(SettingsRevealed(), expected);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(IsOn(Program().EnConnect));
    EXPECT_TRUE(IsOn(Program().EnCheckGroup));
    // The date box was stored as 2, the grey state, and the running program treats that as on.
    EXPECT_TRUE(IsOn(Program().EnCheckDate));
    EXPECT_FALSE(IsOn(Program().EnOutlook));
}

// With POP3 as the method, a save needs at least one account. Both buttons must refuse before
// anything is written, keep the dialog open and leave checking unstarted. Once the local store is
// chosen the same empty list is accepted.
TEST_F(OptionFormTest, AnEmptyPop3SetupIsNeverSaved)
{
    OptionsRecord r = Record();
    r.Accounts.clear();
    Open(r);
    const QByteArray before = home.readSettings();
    for (const char* button : {"OKCommand", "ApplyCommand"}) {
        // Emptied for each button, so that the comparison below demands exactly one message per
        // press rather than a growing list.
        boxes.warnings.clear();
        // In the second pass the bar already stands at 9 and setValue emits nothing, so Apply must
        // still be enabled from the first pass: a refused save may not mark the changes as saved.
        Find<QScrollBar>("LightHScroll")->setValue(9);  // enables Apply
        Click(button);
        EXPECT_EQ(boxes.warnings, QStringList{kPop3Empty}) << button;
        EXPECT_TRUE(form->isVisible()) << button;
        EXPECT_EQ(home.readSettings(), before) << button;
        EXPECT_EQ(started, 0);
    }
    // With the local store chosen an empty list is saved as it is.
    Find<QCheckBox>("EnOutlookCheck")->click();
    Click("OKCommand");
    const QByteArray after = home.readSettings();
    EXPECT_TRUE(after.contains("[Account]\r\nAccountCount=0\r\n\r\n[Group]")) << after.constData();
    // The 9 set during the refused attempts was kept in the dialog and is written by the first
    // save that succeeds.
    EXPECT_TRUE(after.contains("LightDelay=9"));
    // One start in all: the two refused saves did not count.
    EXPECT_EQ(started, 1);
}

// Tries each kind of change on a freshly opened dialog, then checks that Apply writes the file,
// updates the running program, starts checking and greys itself while the dialog stays open.
TEST_F(OptionFormTest, EveryChangeEnablesApplyAndApplySavesInPlace)
{
    Open(Record());
    // The lambdas run inside the loop, after the dialog has been opened again. A new entry must
    // really move its widget away from the loaded value, because Qt sends no change signal when a
    // bar or combo box is set to what it already holds.
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"light bar", [&] { Find<QScrollBar>("LightHScroll")->triggerAction(QAbstractSlider::SliderSingleStepAdd); }},
        {"dark bar", [&] { Find<QScrollBar>("DarkHScroll")->triggerAction(QAbstractSlider::SliderPageStepAdd); }},
        {"interval bar", [&] { Find<QScrollBar>("InterTimeHScroll")->setValue(120); }},
        {"LED device", [&] { Find<QComboBox>("LEDDeviceCombo")->setCurrentText("On-screen"); }},
        {"method check box", [&] { Find<QCheckBox>("EnOutlookCheck")->click(); }},
        {"date check box", [&] { Find<QCheckBox>("ENDateCheck")->click(); }},
        {"day bar", [&] { Find<QScrollBar>("DayHScroll")->triggerAction(QAbstractSlider::SliderPageStepAdd); }},
        {"delete answered No", [&] { Click("DeleteCommand"); }},
        {"read elsewhere box", [&] { Find<QCheckBox>("ReadElsewhereCheck")->click(); }},
        {"notifications", [&] { Find<QComboBox>("NotifyCombo")->setCurrentText("On"); }},
        {"mail command", [&] { QTest::keyClicks(Find<QLineEdit>("MailCommandText"), "x"); }},
    };
    // Opening again drops the change of the previous entry. The ASSERT guards that starting point:
    // if Apply were still enabled from before, the check after the change would pass without
    // proving anything.
    for (const auto& c : changes) {
        Reopen();
        ASSERT_FALSE(ApplyEnabled()) << c.what;
        c.change();
        EXPECT_TRUE(ApplyEnabled()) << c.what;
    }
    // Test and Off try the LED; they change no setting.
    Reopen();
    Click("TestCommand");
    Click("OffCommand");
    EXPECT_FALSE(ApplyEnabled());

    Find<QScrollBar>("InterTimeHScroll")->setValue(120);
    Click("ApplyCommand");
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(home.readSettings().contains("InterTime=120"));
    EXPECT_EQ(Program().InterTime, 120);
    // Still 1 after all the openings above, so neither opening the dialog nor trying the LED
    // starts checking; Apply alone did.
    EXPECT_EQ(started, 1);
}

// Runs the same steps once with the Cancel button and once with the window's close box, which must
// both leave the file untouched and start nothing.
TEST_F(OptionFormTest, CancelAndTheCloseBoxDropChanges)
{
    Open(Record());
    const QByteArray before = home.readSettings();
    for (const bool closeBox : {false, true}) {
        Find<QScrollBar>("LightHScroll")->setValue(17);
        Find<QCheckBox>("EnOutlookCheck")->click();
        if (closeBox) form->close(); else Click("CancelCommand");
        EXPECT_FALSE(form->isVisible());
        // Being no longer loaded is what makes the next ShowOptions read the file again. That is
        // why the bar returns to 3 below rather than showing the abandoned 17.
        EXPECT_FALSE(form->IsLoaded());
        EXPECT_EQ(home.readSettings(), before);
        EXPECT_EQ(started, 0);
        form->ShowOptions();
        EXPECT_EQ(Find<QScrollBar>("LightHScroll")->value(), 3);
        EXPECT_EQ(Find<QCheckBox>("EnOutlookCheck")->checkState(), Qt::Unchecked);
    }
}

// The counterpart to Cancel: while the dialog is still open, asking for it again must not reload
// it. The unsaved 17 stays, Apply stays enabled, and no second window appears.
TEST_F(OptionFormTest, ShowingItAgainKeepsWhatIsUnsaved)
{
    Open(Record());
    Find<QScrollBar>("LightHScroll")->setValue(17);
    form->ShowOptions();
    EXPECT_EQ(Find<QScrollBar>("LightHScroll")->value(), 17);
    EXPECT_TRUE(ApplyEnabled());
    EXPECT_EQ(VisibleWindows("OptionForm").size(), 1);
}

// ---- Desktop page ------------------------------------------------------------

// The desktop options: read from the [Desktop] section, saved through it,
// defaults where the file has none.
TEST_F(OptionFormTest, DesktopOptionsLoadAndSave)
{
    Open(Record());
    auto* readElsewhere = Find<QCheckBox>("ReadElsewhereCheck");
    auto* notify = Find<QComboBox>("NotifyCombo");
    auto* command = Find<QLineEdit>("MailCommandText");
    auto* keepLight = Find<QCheckBox>("KeepLightCheck");
    EXPECT_EQ(readElsewhere->text(), "Switch off when read elsewhere");
    EXPECT_EQ(keepLight->text(), "Keep the light on until I see the mail");
    QStringList items;
    for (int i = 0; i < notify->count(); ++i) items << notify->itemText(i);
    EXPECT_EQ(items, (QStringList{"Off", "On", "Only when there is no LED"}));
    // The list type is spelled out because the pointers have different widget types, and a plain
    // braced list of them would not compile as a loop range.
    for (QWidget* w : std::initializer_list<QWidget*>{readElsewhere, notify, command, keepLight})
        EXPECT_FALSE(w->toolTip().isEmpty()) << w->objectName().toStdString();
    // No [Desktop] section: the defaults.
    EXPECT_TRUE(readElsewhere->isChecked());
    EXPECT_FALSE(keepLight->isChecked());
    EXPECT_EQ(notify->currentText(), "Only when there is no LED");
    EXPECT_TRUE(command->text().isEmpty());
    EXPECT_FALSE(ApplyEnabled());

    // Every one of the four options is moved off its default here: one box goes off, the other on,
    // the combo changes and the command gets a text. An option that was not written would read
    // back as its default and fail the comparison.
    readElsewhere->click();
    keepLight->click();
    notify->setCurrentText("Off");
    command->setText("thunderbird -mail");
    Click("OKCommand");
    EXPECT_TRUE(boxes.warnings.isEmpty());
    // Starts from the defaults and changes the same four fields, so comparing whole records also
    // notices a field that the save altered by mistake.
    DesktopSettings expected;
    expected.SwitchOffReadElsewhere = kOff;
    expected.KeepLightUntilSeen = kOn;
    expected.Notify = NotifyMode::Off;
    expected.MailCommand = "thunderbird -mail";
    EXPECT_EQ(ReadDesktopSettings(), expected);

    // The next opening shows what was saved; a command with a line break
    // is refused and nothing is written.
    form->ShowOptions();
    // The widget pointers taken at the start stay usable because closing the dialog hides it and
    // the next opening reuses the same form.
    EXPECT_FALSE(readElsewhere->isChecked());
    EXPECT_TRUE(keepLight->isChecked());
    EXPECT_EQ(notify->currentText(), "Off");
    EXPECT_EQ(command->text(), "thunderbird -mail");
    notify->setCurrentText("On");
    command->setText("mail\nrm -rf x");
    // Taken after both edits, so the comparison below also shows that the valid change to "On" was
    // not written: one bad field holds back the whole save.
    const QByteArray before = home.readSettings();
    Click("ApplyCommand");
    EXPECT_EQ(boxes.warnings, QStringList{"The mail command cannot contain a line break."});
    EXPECT_EQ(home.readSettings(), before);
    // Apply has to stay enabled after the refusal, so that the corrected command can be saved with
    // the same button.
    EXPECT_TRUE(ApplyEnabled());
    // Commas and equals signs are ordinary characters in the command and must not cut it short
    // when it is read back.
    command->setText("mail, -a=b");
    Click("ApplyCommand");
    EXPECT_EQ(ReadDesktopSettings().MailCommand, "mail, -a=b");
    // The "On" chosen before the refusal was kept in the dialog and goes out with this save.
    EXPECT_EQ(ReadDesktopSettings().Notify, NotifyMode::On);
    // Cleared, the option leaves no line behind.
    keepLight->click();
    Click("ApplyCommand");
    EXPECT_FALSE(home.readSettings().contains("KeepLight"));
    // With the line gone from the file the option reads as off, which is its default, so leaving
    // the line out loses nothing.
    EXPECT_FALSE(IsOn(ReadDesktopSettings().KeepLightUntilSeen));
}

// ---- General page ------------------------------------------------------------

TEST_F(OptionFormTest, ScrollBarsKeepTheirRangesAndLabelsFollowTheThumb)
{
    Open(Record());
    // The day bar is the odd one out: it starts at 0 rather than 1, and its page step is 5 while
    // the others move by 1.
    const struct {
        const char* bar;
        const char* label;
        int minimum, maximum, small, large;
    } bars[] = {{"LightHScroll", "LightValue", 1, 20, 1, 1},
                {"DarkHScroll", "DarkValue", 1, 20, 1, 1},
                {"InterTimeHScroll", "InterTimeValue", 1, 480, 1, 1},
                {"DayHScroll", "DayLabel", 0, 30, 1, 5}};
    for (const auto& b : bars) {
        SCOPED_TRACE(b.bar);
        auto* bar = Find<QScrollBar>(b.bar);
        EXPECT_EQ(bar->minimum(), b.minimum);
        EXPECT_EQ(bar->maximum(), b.maximum);
        EXPECT_EQ(bar->singleStep(), b.small);
        EXPECT_EQ(bar->pageStep(), b.large);
        // Dragged without letting go: the label shows every step.
        auto* label = Find<QLabel>(b.label);
        // With tracking off and the slider held down, Qt reports movement through sliderMoved and
        // leaves value() alone until release. A label connected to valueChanged alone would stand
        // still here.
        bar->setTracking(false);
        bar->setSliderDown(true);
        for (int at : {b.minimum + 1, b.maximum}) {
            bar->setSliderPosition(at);
            EXPECT_EQ(label->text(), QString::number(at));
        }
        // Letting go commits the last position, so the value becomes the maximum reached by the
        // drag.
        bar->setSliderDown(false);
        EXPECT_EQ(bar->value(), b.maximum);
        // A page step from the top is cut off at the maximum: the day bar stays at 30 rather than
        // going to 35.
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        EXPECT_EQ(bar->value(), b.maximum) << "never beyond the range";
    }
}

// Test and Off work on the LED chosen in the combo, saved or not, and on the current bar
// positions. The fake LEDs are directories whose files can be read back to see what was sent.
TEST_F(OptionFormTest, TestAndOffUseTheChosenLed)
{
    Open(Record());
    Find<QScrollBar>("LightHScroll")->setValue(20);
    Find<QScrollBar>("DarkHScroll")->setValue(20);
    Click("TestCommand");
    EXPECT_EQ(FakeLeds::Read(ledInUse, "trigger"), "timer");
    // 20 is 200 in the LED command, 2 s on the LED.
    EXPECT_EQ(FakeLeds::Read(ledInUse, "delay_on"), "2000");
    EXPECT_EQ(FakeLeds::Read(ledInUse, "delay_off"), "2000");
    Click("OffCommand");
    EXPECT_EQ(FakeLeds::Read(ledInUse, "trigger"), "none");
    EXPECT_EQ(FakeLeds::Read(ledInUse, "brightness"), "0");

    // Another LED chosen, not yet saved: Test tries that one.
    FakeLeds::Write(ledInUse, "trigger", "untouched");
    // The marker written to the first LED shows up any stray write: it must still read "untouched"
    // after Test has driven the other LED.
    Find<QComboBox>("LEDDeviceCombo")->setCurrentText("Keyboard: Scroll Lock");
    Find<QScrollBar>("LightHScroll")->setValue(4);
    Click("TestCommand");
    EXPECT_EQ(FakeLeds::Read(otherLed, "trigger"), "timer");
    // One step of the bar is 100 ms on the LED, so 4 gives 400 just as 20 gave 2000.
    EXPECT_EQ(FakeLeds::Read(otherLed, "delay_on"), "400");
    EXPECT_EQ(FakeLeds::Read(ledInUse, "trigger"), "untouched");
    Click("OffCommand");
    EXPECT_EQ(FakeLeds::Read(otherLed, "trigger"), "none");

    // Cancel leaves no tried LED blinking.
    Click("TestCommand");
    Click("CancelCommand");
    EXPECT_EQ(FakeLeds::Read(otherLed, "trigger"), "none");
    EXPECT_TRUE(boxes.warnings.isEmpty());
    // Trying an LED does not adopt it. The choice was never saved, so the program still uses the
    // device it started with.
    EXPECT_EQ(led.DeviceSetting(), "input9::mail");
}

// A failed Test may only bring up a message. It must not end the program, mark it as having no
// device, or disturb the LED already in use.
TEST_F(OptionFormTest, TestWithAMissingLedKeepsTheProgramRunning)
{
    Open(Record());
    Find<QComboBox>("LEDDeviceCombo")->setCurrentText("Keyboard: Scroll Lock");
    // Removed after it was chosen, so the combo still offers an LED that can no longer be opened.
    QDir(otherLed).removeRecursively();
    Click("TestCommand");
    EXPECT_EQ(boxes.warnings, QStringList{"Could not open LED device \"Keyboard: Scroll Lock\" !"});
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(IsOn(Program().NoDevice));
    // The LED in use still answers.
    led.SetLED(kOn, 3, 3);
    EXPECT_EQ(FakeLeds::Read(ledInUse, "trigger"), "timer");
}

TEST_F(OptionFormTest, LedDeviceListAndSaving)
{
    OptionsRecord r = Record();
    r.LEDDevice = ledInUse;  // a path: none of the listed entries
    Open(r);
    auto* combo = Find<QComboBox>("LEDDeviceCombo");
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    // A device setting that matches no listed LED is added as the last entry. It can then be shown
    // as the current choice instead of being replaced by another entry without the user noticing.
    EXPECT_EQ(items, (QStringList{"Automatic", "On-screen", "Mail LED (input9)", "Keyboard: Scroll Lock", ledInUse}));
    EXPECT_EQ(combo->currentText(), ledInUse);

    // A present LED: saved, and in use from now on.
    combo->setCurrentText("Keyboard: Scroll Lock");
    Click("ApplyCommand");
    EXPECT_TRUE(boxes.warnings.isEmpty());
    // The file gets the device name, not the caption that the combo shows.
    EXPECT_TRUE(home.readSettings().contains("[Device]\r\nLEDDevice=input3::scrolllock\r\n"));
    EXPECT_EQ(led.DeviceSetting(), "input3::scrolllock");
    led.SetLED(kOn, 3, 3);
    EXPECT_EQ(FakeLeds::Read(otherLed, "trigger"), "timer");

    // An LED that is gone by the time of saving: the message, the LED in
    // use stays, and the file keeps naming it.
    combo->setCurrentText("Mail LED (input9)");
    QDir(ledInUse).removeRecursively();
    Click("OKCommand");
    EXPECT_EQ(boxes.warnings,
              QStringList{"Could not open LED device \"Mail LED (input9)\" !\r\nThe LED device in use stays in use."});
    // The file keeps the LED that really is in use. Writing the vanished one would make the next
    // start look for a device that could not be opened.
    EXPECT_TRUE(home.readSettings().contains("LEDDevice=input3::scrolllock\r\n"));
    EXPECT_EQ(led.DeviceSetting(), "input3::scrolllock");
    EXPECT_FALSE(IsOn(Program().NoDevice));
    EXPECT_EQ(closes, 0);
    // Two saves, Apply and then OK, so two starts: a missing LED is reported but does not stop the
    // other settings from being saved.
    EXPECT_EQ(started, 2) << "the rest is saved as usual";
}

// ---- Filter page -------------------------------------------------------------

TEST_F(OptionFormTest, DateCheckGreysTheDateWidgetsAndKeepsTheirValue)
{
    OptionsRecord r = Record();
    r.EnCheckDate = 1;
    r.Day = 7;
    Open(r);
    const char* dateWidgets[] = {"DateFrame", "CheckDateLabel", "DayLabel", "DayHScroll"};
    for (const char* w : dateWidgets) EXPECT_TRUE(Find<QWidget>(w)->isEnabled()) << w;
    Find<QCheckBox>("ENDateCheck")->click();
    for (const char* w : dateWidgets) EXPECT_FALSE(Find<QWidget>(w)->isEnabled()) << w;
    // The Filter page is not the current tab, so isVisible() would be false in any case. Asking
    // for visibility relative to the frame tells a greyed bar from a hidden one.
    EXPECT_TRUE(Find<QWidget>("DayHScroll")->isVisibleTo(Find<QWidget>("FilterFrame")));
    Click("OKCommand");
    // The day is written even though the filter is off, so switching it on again later brings back
    // 7.
    EXPECT_TRUE(home.readSettings().contains("[Date]\r\nEnCheckDate=0\r\nDay=7\r\n"));
}

// Drives the group widgets although they are hidden, since they are still loaded and saved with
// the rest: adding, editing by double-click, deleting, and finally the text that reaches the file.
TEST_F(OptionFormTest, HiddenGroupEditorAndDelete)
{
    OptionsRecord r = Record();
    r.EnCheckGroup = 1;
    r.Members = {{"Bob", "bob@example.org"}, {"Carol", "carol@example.org"}};
    Open(r);
    ASSERT_TRUE(Find<QPushButton>("GrpAddCommand")->isEnabled()) << "the group filter is on";

    // An empty address is refused; an empty name is not.
    EditorRun run = InEditor("GrpAddCommand", "GroupForm", [](QWidget* editor) {
        EXPECT_EQ(editor->windowTitle(), "Group Member");
        EXPECT_EQ(editor->focusWidget(), editor->findChild<QLineEdit*>("NameText"));
        editor->findChild<QLineEdit*>("NameText")->setText("Nobody");
        editor->findChild<QPushButton*>("OKCommand")->click();
    });
    EXPECT_TRUE(run.shown);
    EXPECT_TRUE(run.stayedOpen);
    EXPECT_EQ(boxes.warnings, QStringList{"Mail address is empty !"});
    boxes.warnings.clear();
    run = InEditor("GrpAddCommand", "GroupForm", [](QWidget* editor) {
        EXPECT_TRUE(editor->findChild<QLineEdit*>("NameText")->text().isEmpty()) << "emptied on close";
        // A member is stored as name, comma, address, so a comma inside the name would shift the
        // address when the line is read back. The editor therefore refuses it and stays open.
        editor->findChild<QLineEdit*>("NameText")->setText("a,b");
        editor->findChild<QLineEdit*>("AddressText")->setText("dan@example.org");
        editor->findChild<QPushButton*>("OKCommand")->click();
        EXPECT_TRUE(editor->isVisible()) << "a name the file cannot hold";
        editor->findChild<QLineEdit*>("NameText")->clear();
        editor->findChild<QPushButton*>("OKCommand")->click();
    });
    EXPECT_FALSE(run.stayedOpen);
    EXPECT_EQ(Rows(Grid("GroupMSFlexGrid")).last(), (QStringList{"3", "", "dan@example.org"}));
    // The new member is numbered 3 but sits in row 2, because the grid counts its rows from 0;
    // adding selects the new row.
    EXPECT_EQ(Grid("GroupMSFlexGrid")->currentRow(), 2);

    // Edit by double-click on row 2 keeps its number.
    Grid("GroupMSFlexGrid")->setCurrentCell(1, 1);
    // The handler is set up before the double-click is sent, because the edit has to be finished
    // by the time the signal call returns and the row is compared.
    WhenShown("GroupForm", [](QWidget* editor) {
        EXPECT_EQ(editor->findChild<QLineEdit*>("AddressText")->text(), "carol@example.org");
        editor->findChild<QLineEdit*>("AddressText")->setText("carol@example.net");
        editor->findChild<QPushButton*>("OKCommand")->click();
    });
    emit Grid("GroupMSFlexGrid")->cellDoubleClicked(1, 1);
    EXPECT_EQ(Rows(Grid("GroupMSFlexGrid"))[1], (QStringList{"2", "Carol", "carol@example.net"}));

    // Deleting member 1 numbers the rest again.
    Grid("GroupMSFlexGrid")->setCurrentCell(0, 1);
    // Answers the coming question with yes; the delete goes through only because of it.
    boxes.answers = {true};
    Click("GrpDeleteCommand");
    EXPECT_EQ(boxes.questions, QStringList{"Do you want to delete No.1 Name: Bob Mail Address: bob@example.org?"});
    // Carol moves from 2 to 1 and the unnamed member from 3 to 2. The numbers must stay gapless,
    // since they become the GroupMember keys in the file.
    EXPECT_EQ(Rows(Grid("GroupMSFlexGrid")),
              (QList<QStringList>{{"1", "Carol", "carol@example.net"}, {"2", "", "dan@example.org"}}));
    EXPECT_TRUE(ApplyEnabled());
    Click("OKCommand");
    EXPECT_TRUE(home.readSettings().contains(
        "EnCheckGroup=1\r\nGroupCount=2\r\nGroupMember1=Carol,carol@example.net\r\nGroupMember2=,dan@example.org\r\n"));
    // None of it made the group part visible.
    EXPECT_TRUE(Find<QWidget>("GroupSetupFrame")->isHidden());
}

// ---- layout ------------------------------------------------------------------

// The dialog keeps its first frame however many settings it holds: every
// page lies over the tab strip's client area, and each widget lies whole
// within its container, so nothing hides behind an edge.
TEST_F(OptionFormTest, EveryPageFitsTheFrame)
{
    Open(Record());
    EXPECT_EQ(form->size(), QSize(409, 313));
    EXPECT_EQ(Find<QTabWidget>("OptionTab")->geometry(), QRect(0, 0, 409, 313));
    for (const char* button : {"OKCommand", "CancelCommand", "ApplyCommand"})
        EXPECT_EQ(Find<QPushButton>(button)->y(), 288) << button;
    for (const char* page : {"GeneralFrame", "ACCFrame", "FilterFrame", "DesktopFrame"})
        EXPECT_EQ(Find<QWidget>(page)->geometry(), QRect(8, 24, 393, 257)) << page;

    // Within their containers (a grid's and a scroll area's insides are
    // their own business).
    auto* tabs = Find<QTabWidget>("OptionTab");
    // Each tab is made current in turn because widgets on the other pages are not visible and
    // would be skipped by the conditions below.
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        for (QWidget* w : form->findChildren<QWidget*>()) {
            if (w->objectName().isEmpty() || w->isHidden() || !w->parentWidget()) continue;
            const QWidget* parent = w->parentWidget();
            // Only widgets placed directly in a scroll area are passed over; anything deeper is
            // still measured against its own parent.
            if (qobject_cast<const QAbstractScrollArea*>(parent) || !parent->isVisible()) continue;
            EXPECT_TRUE(parent->rect().contains(w->geometry()))
                << w->objectName().toStdString() << " in " << parent->objectName().toStdString();
        }
    }

    // The account buttons stand in a column to the right of the grid.
    const QRect grid = Grid("AccountMSFlexGrid")->geometry();
    for (const char* button : {"AddCommand", "EditCommand", "DeleteCommand", "DefaultCommand"}) {
        const QRect b = Find<QPushButton>(button)->geometry();
        // QRect::right() is the last column inside the grid, so a button starting just beyond it
        // does not overlap.
        EXPECT_GT(b.left(), grid.right()) << button;
        EXPECT_EQ(b.left(), 280) << button;
    }

    // The Desktop page's rows fit its width; they scroll down rather than
    // run off the page when there are more of them.
    tabs->setCurrentIndex(3);
    auto* scroll = Find<QScrollArea>("DesktopScroll");
    for (const char* field : {"LEDDeviceCombo", "ReadElsewhereCheck", "KeepLightCheck", "NotifyCombo",
                              "MailCommandText"}) {
        QWidget* w = Find<QWidget>(field);
        // The position is taken relative to the scrolled content, whose top left corner is 0, 0.
        // Comparing it with the viewport therefore asks whether the field is fully in view before
        // any scrolling.
        const QRect shown(w->mapTo(scroll->widget(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << field;
    }
}

// Every caption fits its place in the dialog and the editors, and the value
// labels sit in the gaps their sentences leave for them.
TEST_F(OptionFormTest, NoCaptionIsClipped)
{
    Open(Record());
    QList<QWidget*> windows{form.get()};
    // The editors are child dialogs of the form, so their captions can be measured without opening
    // them.
    for (QWidget* child : form->findChildren<QDialog*>()) windows << child;
    for (QWidget* window : windows) {
        for (QWidget* w : window->findChildren<QWidget*>()) {
            QString text;
            int room = w->width();
            if (auto* label = qobject_cast<QLabel*>(w)) {
                // A wrapped label must fit its lines in its height.
                if (label->wordWrap()) {
                    // For wrapped text the width is given and the height is what can run out, so
                    // the check is on height and the width test below is skipped.
                    EXPECT_LE(label->heightForWidth(label->width()), label->height())
                        << window->objectName().toStdString() << " / " << w->objectName().toStdString();
                    continue;
                }
                text = label->text();
            } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
                // The size hint minus the text width is what the box itself takes. With a hint of
                // 120 and a text of 100 that is 20, so a check box 110 wide has room for 90 and
                // the caption would be reported as clipped.
                text = check->text();
                // The box and its spacing come before the text.
                room = w->width() - (check->sizeHint().width() - w->fontMetrics().horizontalAdvance(text));
            } else if (auto* button = qobject_cast<QPushButton*>(w)) {
                text = button->text();
                room = w->width() - 6;
            } else if (auto* frame = qobject_cast<QGroupBox*>(w)) {
                text = frame->title();
                room = w->width() - 12;
            }
            while (text.endsWith(u' ')) text.chop(1);
            // Widgets of other kinds, and captions made of spaces alone, end up with an empty text
            // and need no room.
            if (text.isEmpty()) continue;
            EXPECT_LE(w->fontMetrics().horizontalAdvance(text), room)
                << window->objectName().toStdString() << " / " << w->objectName().toStdString();
        }
    }
    const struct {
        const char* sentence;
        const char* value;
        const char* before;
    } gaps[] = {{"TimeInterValLabel", "InterTimeValue", "Check for new message every"},
                {"CheckDateLabel", "DayLabel", "Check mail(s) in"}};
    // Each sentence is a single label with a run of spaces in it, and the value label lies on top
    // of that run. The loop finds where the run starts and ends in pixels and checks that the
    // widest value fits between.
    for (const auto& g : gaps) {
        auto* sentence = Find<QLabel>(g.sentence);
        auto* value = Find<QLabel>(g.value);
        const QFontMetrics m = sentence->fontMetrics();
        const QString text = sentence->text();
        // Starts right behind the leading words and then moves past the spaces. "Check mail(s) in"
        // has 16 characters, so with eight spaces after it the next word would begin at 24.
        qsizetype after = qsizetype(qstrlen(g.before));
        ASSERT_TRUE(text.startsWith(QString::fromLatin1(g.before)));
        while (after < text.size() && text[after] == u' ') ++after;
        // Both ends are measured from the sentence label's left edge, which holds while its text
        // is left-aligned without a margin and both labels share one parent.
        const int gapStart = sentence->x() + m.horizontalAdvance(QString::fromLatin1(g.before));
        const int gapEnd = sentence->x() + m.horizontalAdvance(text.left(after));
        // The widest value, centred in its label.
        const int half = m.horizontalAdvance(QStringLiteral("480")) / 2;
        // A value label at x 100 and 30 wide has its centre at 115. If "480" measures 21 pixels,
        // half is 10, and the gap must begin before 105 and end after 125. The day label is held
        // to the same width although it stops at 30.
        const int centre = value->x() + value->width() / 2;
        EXPECT_LT(gapStart, centre - half) << g.sentence;
        EXPECT_GT(gapEnd, centre + half) << g.sentence;
    }
}

}  // namespace
}  // namespace sorbel::test
