/*
 * Runs the LED code against fake LED attribute files and small loadable libraries, and judges it
 * by the attributes left behind, the library calls logged, the warnings shown, Program().NoDevice
 * and the number of requested closes. A test writes its setting with UseDevice, then calls
 * InitLEDDevice as the start-up check or goes straight to SetLED or SendLEDCommand. SetLED takes
 * tenths of a second and passes on ten times the value; SendLEDCommand takes that larger value
 * directly. A failed SetLED sets NoDevice, which silences later SetLED calls, so tests that
 * provoke several failures clear it in between.
 */
#include <QDir>
#include <QFile>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "LedTestFixture.h"
#include "led/LedDeviceChoice.h"

namespace sorbel::test {
namespace {

using Kind = LedDeviceChoice::Kind;

// ---- which device a setting names ------------------------------------------

TEST(LedDeviceChoiceTest, SettingNamesTheDevice)
{
    // No LED is added, so the empty setting has nothing to find and falls back to the screen. The
    // named paths do not exist under this root either: the choice goes by the spelling of the
    // setting, and only opening the device shows whether it is there.
    FakeLeds leds;
    struct Case {
        QString setting;
        Kind kind;
        QString path;
        // PlatformId puts the screen and LED-class folders together as 2, a library is 1 and an
        // unsupported setting is 0.
        int platform;
    } cases[] = {
        {"", Kind::Screen, "", 2},
        {"screen", Kind::Screen, "", 2},
        {"Screen", Kind::LedClass, leds.root() + "/Screen", 2},
        {"/opt/leds/kbd", Kind::LedClass, "/opt/leds/kbd", 2},
        {"/opt/lib/libled.so", Kind::Library, "/opt/lib/libled.so", 1},
        {"input3::capslock", Kind::LedClass, leds.root() + "/input3::capslock", 2},
        {"../../etc", Kind::Unsupported, "", 0},
        {"libled.so", Kind::LedClass, leds.root() + "/libled.so", 2},
        {"..", Kind::Unsupported, "", 0},
    };
    for (const Case& c : cases) {
        const LedDeviceChoice choice = ChooseLedDevice(c.setting);
        EXPECT_EQ(choice.kind, c.kind) << c.setting.toStdString();
        EXPECT_EQ(choice.path, c.path) << c.setting.toStdString();
        EXPECT_EQ(choice.PlatformId(), c.platform) << c.setting.toStdString();
    }
}

// Creation order must not matter: zz::mail is added first, yet platform::mail sorts before it and
// wins. input2::capslock sorts before both and is passed over because it is no mail LED.
TEST(LedDeviceChoiceTest, AutomaticTakesTheFirstMailLedByName)
{
    FakeLeds leds;
    leds.Add("input2::capslock");
    leds.Add("zz::mail");
    const QString first = leds.Add("platform::mail");
    leds.Add("platform::mailbox");
    const LedDeviceChoice choice = ChooseLedDevice("");
    EXPECT_EQ(choice.kind, Kind::LedClass);
    EXPECT_EQ(choice.path, first);
}

// ---- start-up check ----------------------------------------------------------

class InitLEDDeviceTest : public LedFixture {};

// Covers each way to a usable device: automatic, screen, full folder path, bare LED name and
// library. With kbd::mail present, the empty setting has a mail LED to find.
TEST_F(InitLEDDeviceTest, PresentDevicesOpen)
{
    const QString folder = leds.Add("kbd::mail");
    for (const QString& setting : {QString(), QString("screen"), folder, QString("kbd::mail"),
                                   QString(FAKE_LED_WORKING)}) {
        UseDevice(setting);
        Program().NoDevice = kOn;  // the check starts by clearing it
        EXPECT_TRUE(led->InitLEDDevice()) << setting.toStdString();
        EXPECT_EQ(Program().NoDevice, kOff);
    }
    // The warnings are not cleared inside the loop, so this one check covers all five settings.
    EXPECT_TRUE(boxes.warnings.isEmpty());
    EXPECT_EQ(closes, 0);
}

TEST_F(InitLEDDeviceTest, AutomaticWithoutMailLedIsTheScreen)
{
    leds.Add("input2::capslock");
    UseDevice("");
    EXPECT_TRUE(led->InitLEDDevice());
    EXPECT_EQ(led->GetPlatformId(), 2);
    // The capslock LED is never touched.
    led->SetLED(kOn, 3, 3);
    // This is the text the fake starts with; the brackets mark the active trigger, so an unchanged
    // string means that nothing was written.
    EXPECT_EQ(FakeLeds::Read(leds.root() + "/input2::capslock", "trigger"), "[none] timer heartbeat");
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

TEST_F(InitLEDDeviceTest, AutomaticMailLedThatCannotBeDrivenIsTheScreen)
{
    // A mail LED this user may not write (here: no brightness file) is no
    // missing device when nobody asked for it by name.
    const QString unreachable = leds.Add("input3::mail");
    // The folder keeps its mail name and is still a candidate, but without this file it cannot be
    // opened.
    QFile::remove(unreachable + "/brightness");
    UseDevice("");
    EXPECT_TRUE(led->InitLEDDevice());
    EXPECT_EQ(led->GetPlatformId(), 2);
    led->SetLED(kOn, 3, 3);
    EXPECT_EQ(FakeLeds::Read(unreachable, "trigger"), "[none] timer heartbeat");
    EXPECT_TRUE(boxes.warnings.isEmpty());
    EXPECT_EQ(Program().NoDevice, kOff);
    // The fallback to the screen changes only the device in use, not the setting that is reported.
    EXPECT_EQ(led->DeviceSetting(), "") << "the file still says automatic";
}

// A device asked for by name gets no fallback to the screen, unlike the automatic choice. The four
// settings fail as a missing folder by path, a missing folder by name, a folder without brightness
// and a missing library.
TEST_F(InitLEDDeviceTest, MissingConfiguredDeviceEndsTheStart)
{
    const QString noBrightness = leds.Add("broken");
    QFile::remove(noBrightness + "/brightness");
    for (const QString& setting : {leds.root() + "/absent", QString("absent"), noBrightness,
                                   home.root() + "/libabsent.so"}) {
        // Cleared for each setting, so that the comparison below proves exactly one message per
        // failure.
        boxes.warnings.clear();
        UseDevice(setting);
        EXPECT_FALSE(led->InitLEDDevice()) << setting.toStdString();
        EXPECT_EQ(boxes.warnings, QStringList{kNoDevice});
        EXPECT_EQ(Program().NoDevice, kOn);
    }
    // The main window closes itself on the false result.
    EXPECT_EQ(closes, 0);
}

// A relative path with a slash is neither a bare LED name nor an absolute path. It gets its own
// warning instead of the missing-device one.
TEST_F(InitLEDDeviceTest, UnsupportedDeviceKind)
{
    UseDevice("leds/kbd");
    EXPECT_FALSE(led->InitLEDDevice());
    EXPECT_EQ(boxes.warnings, QStringList{kUnsupported});
    EXPECT_EQ(Program().NoDevice, kOn);
}

TEST_F(InitLEDDeviceTest, LedBusyElsewhereDoesNotOpen)
{
    const QString folder = leds.Add("kbd::mail");
    UseDevice(folder);
    // flock locks belong to the open file description, so this second descriptor conflicts with
    // the program's own even within one process. The check must ask for the lock without waiting:
    // this thread holds it, and a blocking request would never return.
    const int fd = ::open(QFile::encodeName(folder + "/brightness").constData(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_FALSE(led->InitLEDDevice());
    ::close(fd);
    EXPECT_EQ(boxes.warnings, QStringList{kNoDevice});
}

// ---- the LED-class device ----------------------------------------------------

class LedClassTest : public LedFixture {
protected:
    // The start-up check has to pass here, so each test begins with NoDevice off and the LED in
    // its initial state.
    void SetUp() override
    {
        folder = leds.Add("sorbel::mail");
        UseDevice(folder);
        ASSERT_TRUE(led->InitLEDDevice());
    }
    QByteArray Read(const char* attribute) const { return FakeLeds::Read(folder, attribute); }
    QString folder;
};

// Tenths of a second become milliseconds in two steps: 25 is passed on as 250 and written as 2500.
// A zero time is written as 0 and does not count as an error.
TEST_F(LedClassTest, OnWritesTheTimerTriggerWithMilliseconds)
{
    struct Case {
        std::uint8_t light, dark;
        const char* delayOn;
        const char* delayOff;
    } cases[] = {
        {3, 3, "300", "300"},
        {20, 20, "2000", "2000"},
        {25, 1, "2500", "100"},
        {0, 25, "0", "2500"},
    };
    for (const Case& c : cases) {
        // Resets the trigger, so that finding "timer" proves a write by this case and not by the
        // one before.
        FakeLeds::Write(folder, "trigger", "none");
        led->SetLED(kOn, c.light, c.dark);
        EXPECT_EQ(Read("trigger"), "timer");
        EXPECT_EQ(Read("delay_on"), c.delayOn);
        EXPECT_EQ(Read("delay_off"), c.delayOff);
    }
    EXPECT_TRUE(boxes.warnings.isEmpty());
    EXPECT_EQ(Program().NoDevice, kOff);
}

TEST_F(LedClassTest, AnyNonZeroFlagIsOn)
{
    led->SetLED(Flag(1), 4, 5);
    EXPECT_EQ(Read("trigger"), "timer");
    EXPECT_EQ(Read("delay_on"), "400");
}

// The delays stay at the 300 of the earlier on command; 700 and 900 would show that the off
// command had used its times.
TEST_F(LedClassTest, OffIgnoresTheTimes)
{
    led->SetLED(kOn, 3, 3);
    // Lights the LED by hand, so that the 0 read below must come from the off command.
    FakeLeds::Write(folder, "brightness", "1");
    led->SetLED(kOff, 7, 9);
    EXPECT_EQ(Read("trigger"), "none");
    EXPECT_EQ(Read("brightness"), "0");
    EXPECT_EQ(Read("delay_on"), "300");
    EXPECT_EQ(Read("delay_off"), "300");
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

// 250 here gives the same 2500 ms as 25 given to SetLED, because the multiplication by ten is
// SetLED's part.
TEST_F(LedClassTest, SendLEDCommandTakesTheTimesAsGiven)
{
    EXPECT_TRUE(led->SendLEDCommand(kOn, 250, 30));
    EXPECT_EQ(Read("delay_on"), "2500");
    EXPECT_EQ(Read("delay_off"), "300");
    EXPECT_TRUE(led->SendLEDCommand(kOff, 250, 30));
    EXPECT_EQ(Read("trigger"), "none");
}

// The multiplied time has to fit in a byte: 25 gives 250, but 26 gives 260, above 255. One time
// out of range is enough to reject the whole command before anything is written.
TEST_F(LedClassTest, TimeAboveTwentyFiveIsAMissingDevice)
{
    for (auto [light, dark] : {std::pair<int, int>{26, 3}, {3, 26}, {255, 255}}) {
        // The previous pair left the flag on, and SetLED would then return without a message or a
        // close.
        Program().NoDevice = kOff;
        boxes.warnings.clear();
        FakeLeds::Write(folder, "trigger", "untouched");
        led->SetLED(kOn, std::uint8_t(light), std::uint8_t(dark));
        EXPECT_EQ(boxes.warnings, QStringList{kNoDevice});
        EXPECT_EQ(Program().NoDevice, kOn);
        EXPECT_EQ(Read("trigger"), "untouched");
    }
    EXPECT_EQ(closes, 3);
}

// The flag is tested before the times: even 26, which otherwise counts as a missing device, passes
// silently.
TEST_F(LedClassTest, NothingHappensWhileNoDeviceIsSet)
{
    FakeLeds::Write(folder, "trigger", "untouched");
    Program().NoDevice = kOn;
    led->SetLED(kOn, 3, 3);
    led->SetLED(kOff, 0, 0);
    led->SetLED(kOn, 26, 26);
    EXPECT_EQ(Read("trigger"), "untouched");
    EXPECT_TRUE(boxes.warnings.isEmpty());
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(Program().NoDevice, kOn);
}

// The first message comes from the failed open and the second from SetLED giving up on the device.
// The flag set at that point keeps the second call quiet.
TEST_F(LedClassTest, UnpluggedLaterShowsBothMessagesOnceAndGoesQuiet)
{
    ASSERT_TRUE(QDir(folder).removeRecursively());
    led->SetLED(kOn, 3, 3);
    EXPECT_EQ(boxes.warnings, (QStringList{kCannotOpen, kNoDevice}));
    EXPECT_EQ(Program().NoDevice, kOn);
    EXPECT_EQ(closes, 1);

    led->SetLED(kOff, 0, 0);
    EXPECT_EQ(boxes.warnings.size(), 2);
    EXPECT_EQ(closes, 1);
}

// SendLEDCommand on its own reports only the failed open; the missing-device message belongs to
// SetLED.
TEST_F(LedClassTest, BusyDeviceCannotBeOpened)
{
    const int fd = ::open(QFile::encodeName(folder + "/brightness").constData(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_FALSE(led->SendLEDCommand(kOn, 30, 30));
    ::close(fd);
    EXPECT_EQ(boxes.warnings, QStringList{kCannotOpen});
    EXPECT_EQ(Read("trigger"), "[none] timer heartbeat");
    // Our own lock is gone after each command.
    EXPECT_TRUE(led->SendLEDCommand(kOn, 30, 30));
    EXPECT_TRUE(led->SendLEDCommand(kOn, 30, 30));
}

TEST_F(LedClassTest, RejectedWriteIsNotAFailure)
{
    // A directory in place of delay_on refuses the write, even for root.
    QFile::remove(folder + "/delay_on");
    ASSERT_TRUE(QDir(folder).mkdir("delay_on"));
    led->SetLED(kOn, 4, 6);
    EXPECT_EQ(Read("trigger"), "timer");
    // Written although delay_on was refused, so one rejected attribute does not stop those after
    // it.
    EXPECT_EQ(Read("delay_off"), "600");
    EXPECT_TRUE(boxes.warnings.isEmpty());
    EXPECT_EQ(Program().NoDevice, kOff);
    EXPECT_EQ(closes, 0);
}

// Two mail LEDs exist now, and aa::mail sorts before sorbel::mail. The second check moves the same
// LedAccess over to it, and the LED from SetUp stays untouched.
TEST_F(LedClassTest, AutomaticMailLedIsDriven)
{
    const QString mail = leds.Add("aa::mail");
    UseDevice("");
    ASSERT_TRUE(led->InitLEDDevice());
    led->SetLED(kOn, 2, 3);
    EXPECT_EQ(FakeLeds::Read(mail, "delay_on"), "200");
    EXPECT_EQ(FakeLeds::Read(mail, "delay_off"), "300");
    EXPECT_EQ(Read("trigger"), "[none] timer heartbeat");
}

// ---- the LED library ---------------------------------------------------------

// Reads the calls recorded by a loaded stand-in library; empty when the
// library is not loaded.
QString LibraryCalls(const char* path)
{
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so looking at the log
    // never loads it. A successful call still adds a reference, which dlclose gives back.
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return {};
    auto log = reinterpret_cast<const char* (*)()>(dlsym(handle, "FakeLed_Log"));
    // Copied before dlclose, because the text belongs to the library.
    const QString calls = QString::fromLatin1(log());
    dlclose(handle);
    return calls;
}

// Does nothing when the library is not loaded, so it is useful only after a check or command has
// loaded it.
void ClearLibraryCalls(const char* path)
{
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return;
    reinterpret_cast<void (*)()>(dlsym(handle, "FakeLed_Clear"))();
    dlclose(handle);
}

class LedLibraryTest : public LedFixture {};

TEST_F(LedLibraryTest, OnAndOffReachTheLibraryWithTimesTimesTen)
{
    UseDevice(FAKE_LED_WORKING);
    ASSERT_TRUE(led->InitLEDDevice());
    EXPECT_EQ(led->GetPlatformId(), 1);
    // Loaded by the check and kept loaded.
    ClearLibraryCalls(FAKE_LED_WORKING);
    led->SetLED(kOn, 3, 3);
    led->SetLED(kOn, 20, 20);
    led->SetLED(kOn, 25, 0);
    led->SetLED(kOff, 9, 9);
    // The log keeps the order of the calls; LED_Off carries no times, so the 9s vanish.
    EXPECT_EQ(LibraryCalls(FAKE_LED_WORKING), "LED_On(30,30);LED_On(200,200);LED_On(250,0);LED_Off();");
    EXPECT_TRUE(boxes.warnings.isEmpty());
    EXPECT_EQ(closes, 0);
}

// The log is not cleared first and has to start empty: a library still loaded from an earlier test
// in the same process would bring its old calls along.
TEST_F(LedLibraryTest, LoadedOnFirstUseWithoutTheStartUpCheck)
{
    UseDevice(FAKE_LED_WORKING);
    led->SetLED(kOn, 1, 2);
    EXPECT_EQ(LibraryCalls(FAKE_LED_WORKING), "LED_On(10,20);");
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

TEST_F(LedLibraryTest, FailuresAreTheMissingDevice)
{
    struct Case {
        const char* library;
        Flag onOff;
        std::uint8_t light;
    } cases[] = {
        {FAKE_LED_ZERO, kOn, 3},     // low 16 bits zero
        {FAKE_LED_ZERO, kOff, 0},
        {FAKE_LED_NO_OFF, kOff, 0},  // entry point missing
        {FAKE_LED_WORKING, kOn, 26}, // byte overflow: nothing is called
    };
    for (const Case& c : cases) {
        // Each case gets its own LedAccess, so no library loaded for one case carries over to the
        // next. Its InitLEDDevice also clears the NoDevice flag left by the previous failure.
        auto access = std::make_unique<LedAccess>(boxes, [this] { ++closes; });
        UseDevice(c.library);
        // The check passes for all of these libraries, even the one without an off function; the
        // failure shows only when a command needs it.
        ASSERT_TRUE(access->InitLEDDevice()) << c.library;
        ClearLibraryCalls(c.library);
        boxes.warnings.clear();
        closes = 0;
        access->SetLED(c.onOff, c.light, 3);
        EXPECT_EQ(boxes.warnings, QStringList{kNoDevice}) << c.library;
        EXPECT_EQ(Program().NoDevice, kOn);
        EXPECT_EQ(closes, 1);
        if (c.light > 25) {
            EXPECT_EQ(LibraryCalls(c.library), "");
        }
    }
}

TEST_F(LedLibraryTest, LibraryWithoutOffStillSwitchesOn)
{
    UseDevice(FAKE_LED_NO_OFF);
    ASSERT_TRUE(led->InitLEDDevice());
    ClearLibraryCalls(FAKE_LED_NO_OFF);
    led->SetLED(kOn, 3, 4);
    EXPECT_EQ(LibraryCalls(FAKE_LED_NO_OFF), "LED_On(30,40);");
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

// Without the start-up check the loss is noticed when SetLED tries to load the file. Only the
// missing-device message appears, where a vanished LED folder gives two.
TEST_F(LedLibraryTest, LibraryGoneBeforeFirstUse)
{
    const QString copy = home.root() + "/libcopy.so";
    ASSERT_TRUE(QFile::copy(FAKE_LED_WORKING, copy));
    UseDevice(copy);
    ASSERT_TRUE(QFile::remove(copy));
    led->SetLED(kOn, 3, 3);
    EXPECT_EQ(boxes.warnings, QStringList{kNoDevice});
    EXPECT_EQ(closes, 1);
}

// SendLEDCommand does not reach a library, even one that passed the check; it reports a failed
// open.
TEST_F(LedLibraryTest, SendLEDCommandHasNoDeviceOnTheLibraryPath)
{
    UseDevice(FAKE_LED_WORKING);
    ASSERT_TRUE(led->InitLEDDevice());
    EXPECT_FALSE(led->SendLEDCommand(kOn, 30, 30));
    EXPECT_EQ(boxes.warnings, QStringList{kCannotOpen});
}

class UnsupportedDeviceTest : public LedFixture {};

// SetLED asks for the close itself, whereas InitLEDDevice reports the same setting by returning
// false and leaves the closing to its caller.
TEST_F(UnsupportedDeviceTest, SetLEDEndsTheProgram)
{
    UseDevice("some/relative/led");
    led->SetLED(kOn, 3, 3);
    EXPECT_EQ(boxes.warnings, QStringList{kUnsupported});
    EXPECT_EQ(Program().NoDevice, kOn);
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace sorbel::test
