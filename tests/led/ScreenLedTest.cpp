/*
 * Checks the on-screen LED from the bottom up: first its two icons, then the blinking object
 * alone, then the LED access that drives it when the device is "screen". Tests read back the icon
 * on the tray or window and, for the object alone, the phase timer as well. Phases run in real
 * time, so they advance only while a test lets Qt process events.
 */
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include "LedTestFixture.h"
#include "led/ProgramIcons.h"
#include "led/ScreenLed.h"

namespace sorbel::test {
namespace {

// Processes events until the condition holds or two seconds have passed.
template <typename Condition>
bool Eventually(Condition condition)
{
    // The condition is tried before the first wait, so one that already holds costs no time.
    for (int waited = 0; waited < 2000 && !condition(); waited += 5) QTest::qWait(5);
    return condition();
}

// Cache keys compare identity, not pixels: copies of one icon share a key, while the same picture
// loaded twice would differ.
bool ShowsIcon(const QIcon& shown, const QIcon& expected)
{
    return shown.cacheKey() == expected.cacheKey();
}

TEST(ProgramIconsTest, ArtworkIsCompiledIn)
{
    for (const QIcon& icon : {ProgramIcon(), LitProgramIcon()}) {
        EXPECT_FALSE(icon.isNull());
        // QIcon may return a pixmap smaller than asked for, so an exact size shows the artwork is
        // large enough.
        for (int size : {16, 32, 48, 64}) EXPECT_EQ(icon.pixmap(size, size).size(), QSize(size, size));
    }
    EXPECT_NE(ProgramIcon().cacheKey(), LitProgramIcon().cacheKey());
    EXPECT_EQ(ProgramIcon().cacheKey(), ProgramIcon().cacheKey());
}

TEST(ScreenLedTest, BlinksWithTheLightAndDarkTimes)
{
    QSystemTrayIcon tray;
    QWidget window;
    ScreenLed led;
    led.SetTargets(&tray, &window);

    ASSERT_TRUE(led.Send({1, 3, 5}));
    EXPECT_TRUE(led.IsLit());
    EXPECT_TRUE(ShowsIcon(tray.icon(), LitProgramIcon()));
    EXPECT_TRUE(ShowsIcon(window.windowIcon(), LitProgramIcon()));
    // Times count in hundredths of a second, and the interval is that of the current phase: 3
    // gives 30 ms light, 5 gives 50 ms dark.
    EXPECT_EQ(led.PhaseTimer().interval(), 30);

    ASSERT_TRUE(Eventually([&] { return !led.IsLit(); }));
    EXPECT_TRUE(ShowsIcon(tray.icon(), ProgramIcon()));
    EXPECT_TRUE(ShowsIcon(window.windowIcon(), ProgramIcon()));
    EXPECT_EQ(led.PhaseTimer().interval(), 50);

    ASSERT_TRUE(Eventually([&] { return led.IsLit(); }));
    EXPECT_EQ(led.PhaseTimer().interval(), 30);
}

TEST(ScreenLedTest, OffRestoresTheIconAndStops)
{
    QSystemTrayIcon tray;
    ScreenLed led;
    led.SetTargets(&tray, nullptr);
    led.Send({1, 1, 1});
    ASSERT_TRUE(led.Send({0, 0, 0}));
    EXPECT_FALSE(led.IsBlinking());
    EXPECT_FALSE(led.PhaseTimer().isActive());
    EXPECT_TRUE(ShowsIcon(tray.icon(), ProgramIcon()));
    // Four phases of 10 ms: a timer still running would have lit the icon again.
    QTest::qWait(40);
    EXPECT_TRUE(ShowsIcon(tray.icon(), ProgramIcon()));
}

TEST(ScreenLedTest, ZeroPhasesHoldSteady)
{
    ScreenLed led;
    // Without a dark time there is nothing to alternate with, so the LED stays lit and needs no
    // timer.
    led.Send({1, 30, 0});
    EXPECT_TRUE(led.IsLit());
    EXPECT_FALSE(led.PhaseTimer().isActive());
    led.Send({1, 0, 30});
    EXPECT_FALSE(led.IsLit());
    EXPECT_FALSE(led.PhaseTimer().isActive());
}

TEST(ScreenLedTest, TargetsGoneOrAddedLater)
{
    ScreenLed led;
    led.Send({1, 1, 1});  // no targets: still fine
    auto tray = std::make_unique<QSystemTrayIcon>();
    led.SetTargets(tray.get(), nullptr);
    // A new target takes on the current phase at once, whichever it is.
    EXPECT_TRUE(ShowsIcon(tray->icon(), led.IsLit() ? LitProgramIcon() : ProgramIcon()));
    tray.reset();
    QTest::qWait(30);  // phases run on with the target gone
    EXPECT_TRUE(led.Send({0, 0, 0}));
}

class ScreenLedAccessTest : public LedFixture {};

TEST_F(ScreenLedAccessTest, SetLEDDrivesTheTrayIcon)
{
    UseDevice("screen");
    QSystemTrayIcon tray;
    QWidget window;
    led->SetScreenTargets(&tray, &window);
    ASSERT_TRUE(led->InitLEDDevice());
    // SetLED counts in tenths of a second, so this light phase lasts 200 ms.
    led->SetLED(kOn, 2, 2);
    EXPECT_TRUE(ShowsIcon(tray.icon(), LitProgramIcon()));
    EXPECT_TRUE(Eventually([&] { return ShowsIcon(window.windowIcon(), ProgramIcon()); }));
    led->SetLED(kOff, 0, 0);
    EXPECT_TRUE(ShowsIcon(tray.icon(), ProgramIcon()));
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

TEST_F(ScreenLedAccessTest, OpensWithoutTargets)
{
    UseDevice("screen");
    ASSERT_TRUE(led->InitLEDDevice());
    led->SetLED(kOn, 3, 3);
    // The same rhythm as above, in hundredths.
    EXPECT_TRUE(led->SendLEDCommand(kOn, 30, 30));
    led->SetLED(kOff, 0, 0);
    EXPECT_TRUE(boxes.warnings.isEmpty());
    EXPECT_EQ(Program().NoDevice, kOff);
}

TEST_F(ScreenLedAccessTest, TargetsSetAfterTheCheck)
{
    UseDevice("screen");
    ASSERT_TRUE(led->InitLEDDevice());
    QSystemTrayIcon tray;
    led->SetScreenTargets(&tray, nullptr);
    led->SetLED(kOn, 20, 20);
    EXPECT_TRUE(ShowsIcon(tray.icon(), LitProgramIcon()));
    led->SetLED(kOff, 0, 0);
    EXPECT_TRUE(ShowsIcon(tray.icon(), ProgramIcon()));
}

}  // namespace
}  // namespace sorbel::test
