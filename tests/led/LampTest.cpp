// Lamps, not diodes: the USB mail lamps of hid-led's families, multicolour
// LEDs and keyboard LEDs in the simulated LED class, driven through the
// program's one way to the LED.
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "LedTestFixture.h"
#include "QtPrinters.h"
#include "led/LampCatalogue.h"
#include "led/LedColour.h"
#include "led/LedDeviceChoice.h"
#include "led/LedEvents.h"

namespace sorbel::test {
namespace {

// Runs lamps through LedAccess against a simulated LED class folder and reads the outcome back
// from files such as brightness and trigger. The usual path is to plug a lamp into FakeLeds, store
// device and colour with UseDevice, call InitLEDDevice and SetLED, then compare levels. Tests of
// unplugging mostly change the folder first and then announce it through the source from
// DriveEvents, because the folder decides what an announcement leads to. Table tests make a fresh
// FakeLeds for each case, and a fresh LedAccess where they drive the lamp.
constexpr int kPatienceMs = 20000;

const FakeLampFamily& Family(const char* name)
{
    for (const FakeLampFamily& f : kLampFamilies)
        if (qstrcmp(f.family, name) == 0) return f;
    // An unknown name is a slip in the test itself, and a reference has no empty value to return
    // for it.
    std::abort();
}

class LampTest : public LedFixture {
protected:
    // The brightness of each named diode, in order.
    QByteArrayList Levels(const QStringList& names) const
    {
        // Levels stay the text read from the files, so tests compare with "63" and not 63.
        QByteArrayList levels;
        for (const QString& name : names) levels << FakeLeds::Read(leds.root() + "/" + name, "brightness");
        return levels;
    }

    // The program's uevent source, driven by the test.
    LedEvents* DriveEvents()
    {
        auto source = std::make_unique<LedEvents>();
        // UseEvents takes ownership, so the plain pointer is fetched before the move. It is good
        // only while led keeps this source.
        LedEvents* events = source.get();
        led->UseEvents(std::move(source));
        // Set before the tests call InitLEDDevice, because a lamp missing at start is already
        // reported from there.
        led->SetNoticeHandler([this](const QString& text) { notices << text; });
        return events;
    }

    QStringList notices;
};

// ---- grouping into lamps -----------------------------------------------------

TEST_F(LampTest, EachFamilysDiodesAreGroupedIntoItsLamps)
{
    for (const FakeLampFamily& family : kLampFamilies) {
        SCOPED_TRACE(family.family);
        FakeLeds fresh;
        // Plugged in under number 2 to show that the number is part of the folder name but not of
        // the stored setting: dream_cheeky2:red belongs to usb:dream_cheeky.
        fresh.PlugLamp(family, 2);
        const QVector<Lamp> lamps = FindLamps();
        ASSERT_EQ(lamps.size(), family.lamps);
        for (int i = 0; i < lamps.size(); ++i) {
            const Lamp& lamp = lamps[i];
            EXPECT_EQ(lamp.kind, Lamp::Kind::UsbLamp);
            QString setting = QStringLiteral("usb:") + family.family;
            // Lamps on one device count from 1, so index 0 is led1. A family with a single lamp
            // gets no suffix.
            if (family.lamps > 1) setting += QStringLiteral(":led%1").arg(i + 1);
            EXPECT_EQ(lamp.setting, setting);
            ASSERT_EQ(lamp.diodes.size(), 3);
            const QString lampNumber = family.lamps > 1 ? QStringLiteral(":led%1").arg(i + 1) : QString();
            EXPECT_EQ(lamp.diodes[0].folder,
                      fresh.root() + "/" + family.family + "2:red" + lampNumber);
            EXPECT_EQ(lamp.diodes[2].colour, "blue");
            // Diodes that know only 0 and 1 cannot show shades, so such a family offers
            // OnOffColours instead.
            EXPECT_EQ(lamp.colours, family.maxBrightness == 1 ? OnOffColours() : LampColours());
        }
    }
}

TEST_F(LampTest, ReadableNamesAndTheOrderOfTheList)
{
    // Added in a different order from the expected list, so the order checked below is FindLamps'
    // own: mail LED, USB lamps, multicolour LED, keyboard, then the rest.
    leds.Add("input3::scrolllock");
    leds.Add("acer-wmi::mail");
    leds.Add("phy0-led");
    leds.AddMulticolour("rgb:status", {"red", "green", "blue"}, 255);
    leds.PlugLamp(Family("thingm"), 0);
    // Two lamps of one family: the first found keeps the bare name and setting, the second gets "
    // 2" in its name and "#2" in its setting.
    leds.PlugLamp(Family("riso_kagaku"), 1);
    leds.PlugLamp(Family("riso_kagaku"), 0);
    QStringList shown;
    for (const Lamp& lamp : FindLamps()) shown << lamp.name + " = " + lamp.setting;
    EXPECT_EQ(shown, (QStringList{
                         "Mail LED (acer-wmi) = acer-wmi::mail",
                         "USB webmail notifier (Riso Kagaku) = usb:riso_kagaku",
                         "USB webmail notifier (Riso Kagaku) 2 = usb:riso_kagaku#2",
                         "blink(1), lamp 1 = usb:thingm:led1",
                         "blink(1), lamp 2 = usb:thingm:led2",
                         "Colour LED (rgb:status) = rgb:status",
                         "Keyboard: Scroll Lock = input3::scrolllock",
                         "phy0-led = phy0-led",
                     }));
}

TEST_F(LampTest, TheStoredValueFindsTheLampAfterAReplugUnderAnotherNumber)
{
    const FakeLampFamily& family = Family("dream_cheeky");
    leds.PlugLamp(family, 0);
    leds.UnplugLamp(family, 0);
    EXPECT_FALSE(FindUsbLamp("usb:dream_cheeky"));
    // Back under number 5 instead of 0; the stored value holds no such number, so it has to match
    // the new folders.
    const QStringList names = leds.PlugLamp(family, 5);
    const std::optional<Lamp> lamp = FindUsbLamp("usb:dream_cheeky");
    ASSERT_TRUE(lamp);
    EXPECT_EQ(lamp->diodes[0].folder, leds.root() + "/" + names[0]);
    // The name is worked out from the setting alone, as no luxafor is plugged in: #2 is the second
    // device, led6 its sixth lamp.
    EXPECT_EQ(UsbLampName("usb:luxafor#2:led6"), "Luxafor flag 2, lamp 6");
}

TEST_F(LampTest, LampNamesUnderAnotherDriverAreNotLamps)
{
    const QStringList names = leds.PlugLamp(Family("delcom"), 0);
    const QString driver = leds.root() + "/" + names[0] + "/device/driver";
    ASSERT_TRUE(QFile::remove(driver));
    // The folder names still look like a delcom lamp; only the driver link changes. It points to
    // nothing, so the name of its target is all there is to go by.
    ASSERT_TRUE(QFile::link("/nonexistent/hid-generic", driver));
    for (const Lamp& lamp : FindLamps()) EXPECT_NE(lamp.kind, Lamp::Kind::UsbLamp) << lamp.name.toStdString();
}

// ---- the automatic choice ------------------------------------------------------

TEST_F(LampTest, AutomaticPicksAMailLedThenAUsbLampThenTheScreen)
{
    struct Case {
        const char* what;
        bool mailLed, lamp, keyboard, mailLedDrivable;
        const char* driven;  // "mail", "lamp" or "screen"
    } cases[] = {
        {"mail LED and lamp", true, true, true, true, "mail"},
        {"lamp only", false, true, true, true, "lamp"},
        {"mail LED this user cannot drive", true, true, false, false, "lamp"},
        {"keyboard only", false, false, true, true, "screen"},
        {"nothing", false, false, false, true, "screen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLeds fresh;
        const QString mail = c.mailLed ? fresh.Add("clevo::mail") : QString();
        // Without its brightness file the mail LED is still listed but cannot be driven, so the
        // choice has to move on to the lamp.
        if (c.mailLed && !c.mailLedDrivable) QFile::remove(mail + "/brightness");
        const QStringList lamp = c.lamp ? fresh.PlugLamp(Family("dream_cheeky"), 0) : QStringList();
        const QString keyboard = c.keyboard ? fresh.Add("input4::scrolllock") : QString();
        // Declared after fresh and therefore destroyed before it, while the files it drives still
        // exist.
        auto access = std::make_unique<LedAccess>(boxes, [this] { ++closes; });
        UseDevice("");
        ASSERT_TRUE(access->InitLEDDevice());
        access->SetLED(kOn, 3, 3);
        // Each candidate leaves its own mark: the mail LED the kernel's timer trigger, the lamp
        // its red diode at 63. A "?" means that nothing was driven, and it matches no expected
        // value.
        const QByteArray driven = !mail.isEmpty() && FakeLeds::Read(mail, "trigger") == "timer" ? "mail"
                                  : !lamp.isEmpty() && FakeLeds::Read(fresh.root() + "/" + lamp[0], "brightness") == "63"
                                      ? "lamp"
                                  : access->UsesScreen() ? "screen"
                                                         : "?";
        EXPECT_EQ(driven, c.driven);
        if (!keyboard.isEmpty()) {
            // Brackets mark the trigger in use, so this text shows that the keyboard LED was left
            // alone, even where it was the only LED present.
            EXPECT_EQ(FakeLeds::Read(keyboard, "trigger"), "[none] timer heartbeat");
        }
    }
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

// ---- colours -------------------------------------------------------------------

TEST_F(LampTest, ColoursMapOntoEachDiodesOwnRange)
{
    // A colour is scaled to the diode's range: blue is 63 on a dream_cheeky but white is 31 on one
    // limited to 31. Orange on a thingm sets green to 102 beside red at 255, which is 40 percent.
    // An unknown colour name gives red, just as an empty one does.
    struct Case {
        const char* family;
        int maxBrightness;  // 0: the family's own
        const char* colour;
        QByteArrayList levels;  // red, green, blue while lit
    } cases[] = {
        {"dream_cheeky", 0, "", {"63", "0", "0"}},  // red unless set
        {"dream_cheeky", 0, "blue", {"0", "0", "63"}},
        {"dream_cheeky", 31, "white", {"31", "31", "31"}},  // older kernels
        {"thingm", 0, "orange", {"255", "102", "0"}},
        {"delcom", 0, "purple", {"50", "0", "100"}},
        {"luxafor", 0, "cyan", {"0", "255", "255"}},
        {"riso_kagaku", 0, "yellow", {"1", "1", "0"}},
        {"riso_kagaku", 0, "magenta", {"1", "0", "1"}},
        {"riso_kagaku", 0, "no such colour", {"1", "0", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + c.colour);
        FakeLeds fresh;
        const FakeLampFamily& family = Family(c.family);
        // The first three names are the first lamp's red, green and blue; a device with more lamps
        // lists theirs after them.
        const QStringList diodes = fresh.PlugLamp(family, 0, c.maxBrightness).mid(0, 3);
        UseDevice(QStringLiteral("usb:") + c.family + (family.lamps > 1 ? ":led1" : ""), c.colour);
        auto access = std::make_unique<LedAccess>(boxes, [this] { ++closes; });
        ASSERT_TRUE(access->InitLEDDevice());
        // Times count tenths of a second, so 25 keeps the lamp lit for 2.5 s, long enough to read
        // the levels before it goes dark.
        access->SetLED(kOn, 25, 25);
        QByteArrayList levels;
        for (const QString& name : diodes) levels << FakeLeds::Read(fresh.root() + "/" + name, "brightness");
        EXPECT_EQ(levels, c.levels);
        access->SetLED(kOff, 0, 0);
        levels.clear();
        for (const QString& name : diodes) levels << FakeLeds::Read(fresh.root() + "/" + name, "brightness");
        EXPECT_EQ(levels, (QByteArrayList{"0", "0", "0"}));
    }
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

TEST_F(LampTest, AnAccountsColourWinsOverTheGeneralOne)
{
    const QStringList diodes = leds.PlugLamp(Family("dream_cheeky"), 0);
    UseDevice("usb:dream_cheeky", "green");
    ASSERT_TRUE(led->InitLEDDevice());
    led->SetColour("blue");
    led->SetLED(kOn, 25, 25);
    EXPECT_EQ(Levels(diodes), (QByteArrayList{"0", "0", "63"}));
    // The next check's mail is of an account without a colour of its own.
    led->SetColour({});
    // The empty colour has lifted the override, so the green stored by UseDevice counts again.
    led->SetLED(kOn, 25, 25);
    EXPECT_EQ(Levels(diodes), (QByteArrayList{"0", "63", "0"}));
}

TEST_F(LampTest, AMulticolourLedMixesItsChannelsAndBlinksByTheKernel)
{
    const QString folder = leds.AddMulticolour("rgb:mail", {"green", "red", "blue"}, 255);
    UseDevice("rgb:mail", "yellow");
    ASSERT_TRUE(led->InitLEDDevice());
    led->SetLED(kOn, 4, 6);
    // One number for each channel, in the order the LED lists them: green 255, red 255, blue 0
    // makes yellow.
    EXPECT_EQ(FakeLeds::Read(folder, "multi_intensity"), "255 255 0");
    EXPECT_EQ(FakeLeds::Read(folder, "trigger"), "timer");
    leds.ApplyKernelRules();
    // The kernel offers the delay files only once the timer trigger is chosen, so the delays are
    // waited for. Four tenths of a second become 400 ms, and six become 600.
    ASSERT_TRUE(QTest::qWaitFor([&] { return FakeLeds::Read(folder, "delay_on") == "400"; }, kPatienceMs));
    EXPECT_EQ(FakeLeds::Read(folder, "delay_off"), "600");
}

// ---- one clock for the lamp --------------------------------------------------------

TEST_F(LampTest, TheDiodesOfALampBlinkInStep)
{
    for (const char* name : {"dream_cheeky", "riso_kagaku", "luxafor"}) {
        SCOPED_TRACE(name);
        FakeLeds fresh;
        const FakeLampFamily& family = Family(name);
        const QStringList diodes = fresh.PlugLamp(family, 0).mid(0, 3);
        UseDevice(QStringLiteral("usb:") + name + (family.lamps > 1 ? ":led1" : ""), "white");
        auto access = std::make_unique<LedAccess>(boxes, [this] { ++closes; });
        ASSERT_TRUE(access->InitLEDDevice());
        // Lit for 100 ms and dark for 200 ms, so both phases come round many times within the
        // patience.
        access->SetLED(kOn, 1, 2);
        const QByteArray full = QByteArray::number(family.maxBrightness);
        // These count readings, not blinks. White needs the three diodes at full level together,
        // so a reading that is neither all full nor all 0 has caught them out of step.
        int lit = 0, dark = 0, apart = 0;
        // qWaitFor runs the event loop between readings. Success needs more than three lit and
        // three dark ones, so a lamp that merely stays on or off cannot pass.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QByteArrayList levels;
                for (const QString& d : diodes) levels << FakeLeds::Read(fresh.root() + "/" + d, "brightness");
                if (levels == QByteArrayList{full, full, full}) ++lit;
                else if (levels == QByteArrayList{"0", "0", "0"}) ++dark;
                else ++apart;
                return lit > 3 && dark > 3;
            },
            kPatienceMs));
        EXPECT_EQ(apart, 0);
        // No kernel timer runs on a diode beside our clock.
        for (const QString& d : diodes) EXPECT_EQ(FakeLeds::Read(fresh.root() + "/" + d, "trigger"), "none");
    }
}

// ---- lamps that come and go --------------------------------------------------------

TEST_F(LampTest, UnpluggedWhileBlinkingTheScreenStandsInAndTheReplugIsLitAgain)
{
    const FakeLampFamily& family = Family("dream_cheeky");
    leds.PlugLamp(family, 0);
    UseDevice("usb:dream_cheeky", "blue");
    LedEvents* events = DriveEvents();
    ASSERT_TRUE(led->InitLEDDevice());
    led->SetLED(kOn, 25, 25);
    ASSERT_FALSE(led->UsesScreen());

    leds.UnplugLamp(family, 0);
    // Each diode has its own remove event. The first already brings in the screen, and the other
    // two must not add a second notice.
    for (const char* colour : {"red", "green", "blue"})
        events->Announce("remove", FakeLeds::DiodeName(family, 0, colour, 1));
    EXPECT_TRUE(led->UsesScreen());
    ASSERT_EQ(notices.size(), 1) << "said once";
    EXPECT_TRUE(notices[0].contains("USB webmail notifier (Dream Cheeky)"));
    led->SetLED(kOn, 25, 25);  // the next check finds mail again

    // Back with another number, and the mail still waiting.
    const QStringList diodes = leds.PlugLamp(family, 3);
    // One event is enough here because the whole lamp is back in the folder.
    events->Announce("add", diodes[0]);
    EXPECT_FALSE(led->UsesScreen());
    EXPECT_EQ(notices.size(), 2);
    EXPECT_EQ(Levels(diodes), (QByteArrayList{"0", "0", "63"}));
    EXPECT_TRUE(boxes.warnings.isEmpty());
    // A lamp that is merely unplugged does not count as a missing device: no warning, no NoDevice
    // and no request to close.
    EXPECT_EQ(Program().NoDevice, kOff);
    EXPECT_EQ(closes, 0);
}

// The kernel makes a lamp's diodes one after another, each with its own
// uevent: a lamp taken at its first diode would stay dark in the others.
TEST_F(LampTest, AReplugIsTakenOnlyOnceTheLampIsWhole)
{
    const FakeLampFamily& family = Family("dream_cheeky");
    leds.PlugLamp(family, 0);
    UseDevice("usb:dream_cheeky", "blue");
    LedEvents* events = DriveEvents();
    ASSERT_TRUE(led->InitLEDDevice());
    led->SetLED(kOn, 25, 25);
    leds.UnplugLamp(family, 0);
    events->Announce("remove", FakeLeds::DiodeName(family, 0, "red", 1));
    ASSERT_TRUE(led->UsesScreen());

    const QStringList diodes = leds.PlugLamp(family, 0);
    // Only red is in the class folder yet.
    QStringList targets;
    // PlugLamp makes the lamp in one go, so the green and blue links are taken out again, with
    // their targets kept for putting them back. That gives the state between the kernel's first
    // and last uevent.
    for (const QString& name : diodes.mid(1)) {
        targets << QFileInfo(leds.root() + "/" + name).symLinkTarget();
        ASSERT_TRUE(QFile::remove(leds.root() + "/" + name));
    }
    events->Announce("add", diodes[0]);
    EXPECT_TRUE(led->UsesScreen());

    for (qsizetype i = 0; i < targets.size(); ++i)
        ASSERT_TRUE(QFile::link(targets[i], leds.root() + "/" + diodes[i + 1]));
    // Green is never announced. The lamp is taken all the same, so what counts is that its diodes
    // are in the folder, not that an event came for each.
    events->Announce("add", diodes[2]);
    EXPECT_FALSE(led->UsesScreen());
    EXPECT_EQ(Levels(diodes), (QByteArrayList{"0", "0", "63"}));
}

TEST_F(LampTest, ALampThatComesBackWithNothingWaitingStaysDark)
{
    const FakeLampFamily& family = Family("thingm");
    leds.PlugLamp(family, 0);
    UseDevice("usb:thingm:led2");
    LedEvents* events = DriveEvents();
    ASSERT_TRUE(led->InitLEDDevice());
    led->SetLED(kOn, 3, 3);
    leds.UnplugLamp(family, 0);
    events->Announce("remove", FakeLeds::DiodeName(family, 0, "red", 2));
    // Switched off while the screen stands in; the lamp has to come back to this state and not to
    // the blinking it was unplugged in.
    led->SetLED(kOff, 0, 0);  // read meanwhile
    // The device lists six diodes, and the second lamp's are the last three.
    const QStringList diodes = leds.PlugLamp(family, 0).mid(3, 3);
    events->Announce("add", diodes[1]);
    EXPECT_FALSE(led->UsesScreen());
    EXPECT_EQ(Levels(diodes), (QByteArrayList{"0", "0", "0"}));
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

TEST_F(LampTest, OurOwnClockNoticesAnUnpluggedLampWithoutAnEvent)
{
    const FakeLampFamily& family = Family("luxafor");
    leds.PlugLamp(family, 0);
    UseDevice("usb:luxafor:led1");
    // The source is put in place but announces nothing, so only the blinking itself, with a change
    // every 100 ms, can run into the missing files.
    DriveEvents();
    ASSERT_TRUE(led->InitLEDDevice());
    led->SetLED(kOn, 1, 1);
    leds.UnplugLamp(family, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.isEmpty(); }, kPatienceMs));
    EXPECT_TRUE(led->UsesScreen());
    EXPECT_EQ(notices.size(), 1);
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

// A USB lamp that is named in the settings but absent is no failure: InitLEDDevice succeeds, one
// notice is given and the screen is used until the lamp appears.
TEST_F(LampTest, MissingAtStartIsNoMissingDevice)
{
    const FakeLampFamily& family = Family("riso_kagaku");
    UseDevice("usb:riso_kagaku");
    LedEvents* events = DriveEvents();
    ASSERT_TRUE(led->InitLEDDevice());
    EXPECT_TRUE(led->UsesScreen());
    EXPECT_EQ(notices.size(), 1);
    led->SetLED(kOn, 25, 25);
    // Another lamp's diodes say nothing to it.
    leds.PlugLamp(Family("delcom"), 0);
    events->Announce("add", "delcom0:red");
    EXPECT_TRUE(led->UsesScreen());
    const QStringList diodes = leds.PlugLamp(family, 0);
    // The blue diode's event brings the lamp in, though only red is lit: any diode of the right
    // lamp will do. The SetLED made before the lamp was there is carried over to it.
    events->Announce("add", diodes[2]);
    EXPECT_FALSE(led->UsesScreen());
    EXPECT_EQ(Levels(diodes), (QByteArrayList{"1", "0", "0"}));
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

TEST_F(LampTest, AutomaticTakesALampPluggedInLater)
{
    UseDevice("");
    LedEvents* events = DriveEvents();
    ASSERT_TRUE(led->InitLEDDevice());
    led->SetLED(kOn, 25, 25);
    EXPECT_TRUE(led->UsesScreen());
    EXPECT_TRUE(notices.isEmpty()) << "the screen is what automatic found";
    const QStringList diodes = leds.PlugLamp(Family("dream_cheeky"), 0);
    events->Announce("add", diodes[0]);
    EXPECT_FALSE(led->UsesScreen());
    EXPECT_EQ(Levels(diodes), (QByteArrayList{"63", "0", "0"}));
    // The only notice is for the change to the lamp. With no lamp named in the settings, starting
    // on the screen was nothing to report.
    EXPECT_EQ(notices.size(), 1);
}

TEST_F(LampTest, ALampThatIsThereButRefusesIsAMissingDevice)
{
    const QStringList diodes = leds.PlugLamp(Family("dream_cheeky"), 0);
    UseDevice("usb:dream_cheeky");
    DriveEvents();
    // The lock on the green diode makes the lamp present but not drivable. flock belongs to the
    // open file, so it also stands against a second open in this same process, and it is held
    // until InitLEDDevice has returned.
    const int fd = ::open(QFile::encodeName(leds.root() + "/" + diodes[1] + "/brightness").constData(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_FALSE(led->InitLEDDevice());
    ::close(fd);
    // Unlike an absent lamp, one that refuses gives a warning, sets NoDevice and makes
    // InitLEDDevice fail.
    EXPECT_EQ(boxes.warnings, QStringList{kNoDevice});
    EXPECT_EQ(Program().NoDevice, kOn);
}

}  // namespace
}  // namespace sorbel::test
