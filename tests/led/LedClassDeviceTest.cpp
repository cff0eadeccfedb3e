// An LED-class LED whose delay files do not open to us: the device blinks
// it by writing brightness itself.
#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "FakeLeds.h"
#include "led/LedClassDevice.h"

namespace sorbel::test {
namespace {

constexpr int kPatienceMs = 20000;

class LedClassFallbackTest : public ::testing::Test {
protected:
    void SetUp() override { FakeLeds::Write(folder, "max_brightness", "255"); }

    QByteArray Read(const char* attribute) const { return FakeLeds::Read(folder, attribute); }

    // No delay files: the kernel made them, but udev has not opened them
    // to us (or never will).
    void ShutDelays() const
    {
        QFile::remove(folder + "/delay_on");
        QFile::remove(folder + "/delay_off");
    }

    // A kernel without the timer trigger refuses it.
    void RefuseTimer() const
    {
        QFile::remove(folder + "/trigger");
        QDir(folder).mkdir("trigger");
    }

    FakeLeds leds;
    QString folder = leds.Add("test::mail");
};

TEST_F(LedClassFallbackTest, DelaysThatStayShutAreBlinkedWithBrightness)
{
    ShutDelays();
    LedClassDevice led(folder);
    ASSERT_TRUE(led.Send({1, 3, 5}));
    EXPECT_EQ(Read("trigger"), "timer") << "the kernel's way is tried first";
    EXPECT_FALSE(led.IsBlinkingItself());

    ASSERT_TRUE(QTest::qWaitFor([&] { return led.IsBlinkingItself(); }, kPatienceMs));
    EXPECT_EQ(Read("trigger"), "none");
    // Dark for the dark time, lit (fully) for the light time, and again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Read("brightness") == "0" && led.PhaseTimer().interval() == 50; },
                                kPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Read("brightness") == "255" && led.PhaseTimer().interval() == 30; },
                                kPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Read("brightness") == "0"; }, kPatienceMs));

    // The next check's identical command leaves the blinking alone.
    FakeLeds::Write(folder, "trigger", "untouched");
    ASSERT_TRUE(led.Send({1, 3, 5}));
    EXPECT_TRUE(led.IsBlinkingItself());
    EXPECT_EQ(Read("trigger"), "untouched");
}

TEST_F(LedClassFallbackTest, DelaysThatOpenLateLeaveTheBlinkingToTheKernel)
{
    ShutDelays();
    LedClassDevice led(folder);
    ASSERT_TRUE(led.Send({1, 40, 60}));
    // udev gets round to the files.
    FakeLeds::Write(folder, "delay_on", "500");
    FakeLeds::Write(folder, "delay_off", "500");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Read("delay_on") == "400" && Read("delay_off") == "600"; },
                                kPatienceMs));
    EXPECT_FALSE(led.IsBlinkingItself());
    EXPECT_FALSE(led.PhaseTimer().isActive());
    EXPECT_EQ(Read("trigger"), "timer");
}

TEST_F(LedClassFallbackTest, RefusedTimerTriggerBlinksAtOnceAndZeroPhasesHoldSteady)
{
    RefuseTimer();
    struct Case {
        LEDCommand command;
        const char* brightness;
        bool phases;
    } cases[] = {
        {{1, 250, 250}, "255", true},
        {{1, 30, 0}, "255", false},
        {{1, 0, 30}, "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.Light);
        FakeLeds::Write(folder, "brightness", "untouched");
        LedClassDevice led(folder);
        ASSERT_TRUE(led.Send(c.command));
        EXPECT_TRUE(led.IsBlinkingItself());
        EXPECT_EQ(Read("brightness"), c.brightness);
        EXPECT_EQ(led.PhaseTimer().isActive(), c.phases);
    }
}

TEST_F(LedClassFallbackTest, OffAndTheProgramsEndStopTheBlinkingDark)
{
    RefuseTimer();
    for (bool byOff : {true, false}) {
        SCOPED_TRACE(byOff ? "off command" : "program ends");
        auto led = std::make_unique<LedClassDevice>(folder);
        ASSERT_TRUE(led->Send({1, 250, 250}));
        ASSERT_EQ(Read("brightness"), "255");
        if (byOff) {
            ASSERT_TRUE(led->Send({0, 0, 0}));
            EXPECT_FALSE(led->IsBlinkingItself());
            EXPECT_FALSE(led->PhaseTimer().isActive());
        } else {
            led.reset();
        }
        EXPECT_EQ(Read("brightness"), "0");
    }
}

}  // namespace
}  // namespace sorbel::test
