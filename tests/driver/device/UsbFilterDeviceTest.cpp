/*
 * Drives a single device with frames built in memory and checks both results of a step: the events
 * that go on, and the module routines called on the way. The device carries its held flag and key
 * state from one frame to the next, so the steps within a test depend on their order. TakeCalls
 * empties the call log as it reads it, so each check sees just the calls made since the one
 * before.
 */
#include <gtest/gtest.h>

#include "CallLog.h"
#include "MouseFolder.h"
#include "device/UsbFilterDevice.h"

using namespace harnel;
using namespace harnel::test;

namespace {

class UsbFilterDeviceTest : public ::testing::Test {
protected:
    // The call log outlives a test, so anything an earlier one left there is thrown away first.
    void SetUp() override { TakeCalls(); }

    // Runs one frame through the device's per-frame step; returns what goes on.
    static Events Step(UsbFilterDevice& device, Events frame)
    {
        // The device edits the events in place and returns how many it kept; the resize cuts off
        // the rest. The frame is a copy, so callers can still compare with the events they passed
        // in.
        frame.resize(device.DeviceControlComplete(frame.data(), frame.size()));
        return frame;
    }
};

}  // namespace

TEST_F(UsbFilterDeviceTest, ConstructionLooksUpEveryRoutine)
{
    struct Case {
        const char* module;
        std::uint32_t enabled;
        int routinesFound;
    };
    const Case cases[] = {
        {HARNEL_COUNTING_MODULE, 1, 4},
        {HARNEL_PARTIAL_MODULE, 0, 3},  // the miss disables, the other look-ups still run
        {"/nonexistent/module.so", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        PublishingModule module(c.module);
        UsbFilterDevice device("/dev/input/event7", -1, 5, module);
        EXPECT_EQ(device.m_Unit, 5u);
        EXPECT_EQ(device.m_Enabled, c.enabled);
        EXPECT_EQ(device.m_Held, 0u);
        // Each comparison adds 1 for a routine that was found, so a module lacking one gives 3.
        EXPECT_EQ((device.m_B4Down != nullptr) + (device.m_B4Up != nullptr) +
                      (device.m_B5Down != nullptr) + (device.m_B5Up != nullptr),
                  c.routinesFound);
    }
}

TEST_F(UsbFilterDeviceTest, SidePressAndReleaseWithMovement)
{
    PublishingModule module(HARNEL_COUNTING_MODULE);
    UsbFilterDevice device("event0", -1, 0, module);

    const Events press{Rel(REL_X, 3), Scan(0x90004), Key(BTN_SIDE, 1), Rel(REL_Y, -2), Syn()};
    // Events 1 and 2, the scan code and the button it belongs to, are taken out; movement on both
    // sides of them and the sync stay.
    EXPECT_EQ(Step(device, press), (Events{press[0], press[3], press[4]}));
    EXPECT_EQ(TakeCalls(), "B4DOWN");
    EXPECT_EQ(device.m_Held, 1u);

    // Movement while held: nothing to report, nothing removed.
    const Events move{Rel(REL_X, 1), Key(BTN_LEFT, 1), Syn()};
    EXPECT_EQ(Step(device, move), move);
    EXPECT_EQ(TakeCalls(), "");

    const Events release{Scan(0x90004), Key(BTN_SIDE, 0), Rel(REL_WHEEL, 1), Syn()};
    // No side button is down after this frame, so the held flag drops and B4UP is called, while
    // the wheel event goes on.
    EXPECT_EQ(Step(device, release), (Events{release[2], release[3]}));
    EXPECT_EQ(TakeCalls(), "B4UP");
    EXPECT_EQ(device.m_Held, 0u);
}

TEST_F(UsbFilterDeviceTest, FramesLeftEmptyAreNotSent)
{
    PublishingModule module(HARNEL_COUNTING_MODULE);
    UsbFilterDevice device("event0", -1, 0, module);

    // With the button and its scan code gone just the sync would remain, and a frame like that is
    // dropped whole.
    EXPECT_EQ(Step(device, {Scan(0x90005), Key(BTN_EXTRA, 1), Syn()}), Events{});
    EXPECT_EQ(TakeCalls(), "B5DOWN");
    // Buttons 6 to 8 are hidden and call nothing; button 5 stays held.
    EXPECT_EQ(Step(device, {Key(BTN_FORWARD, 1), Key(BTN_BACK, 1), Key(BTN_TASK, 1), Syn()}), Events{});
    const Events left{Key(BTN_LEFT, 1), Key(BTN_TASK, 0), Syn()};
    EXPECT_EQ(Step(device, left), (Events{left[0], left[2]}));
    EXPECT_EQ(TakeCalls(), "");
    // The left, forward and back buttons are still down, a report byte of 0x61, but none of them
    // is a side button, so this counts as the release. The held flag does not record which button
    // set it, hence B4UP after a press of button 5.
    EXPECT_EQ(Step(device, {Key(BTN_EXTRA, 0), Syn()}), Events{});
    EXPECT_EQ(TakeCalls(), "B4UP");
}

TEST_F(UsbFilterDeviceTest, DisabledFilterLeavesFramesAlone)
{
    PublishingModule module(HARNEL_PARTIAL_MODULE);
    UsbFilterDevice device("event0", -1, 0, module);
    ASSERT_EQ(device.m_Enabled, 0u);

    // The report byte 0x1F: all five buttons down.
    const Events all{Key(BTN_LEFT, 1), Key(BTN_RIGHT, 1), Key(BTN_MIDDLE, 1),
                     Key(BTN_SIDE, 1), Key(BTN_EXTRA, 1), Syn()};
    EXPECT_EQ(Step(device, all), all);
    EXPECT_EQ(device.m_Held, 0u);
    // The key state follows the events even while the filter is disabled.
    EXPECT_EQ(device.m_Keys.ReportByte(), 0x1F);
}

TEST_F(UsbFilterDeviceTest, KeyChangesAfterDroppedEvents)
{
    PublishingModule module(HARNEL_COUNTING_MODULE);
    UsbFilterDevice device("event0", -1, 0, module);
    // Sets the key state the device believes in: left and right down.
    Step(device, {Key(BTN_LEFT, 1), Key(BTN_RIGHT, 1), Syn()});

    KeyBits now{};
    // The key bitmap holds eight keys to a byte: BTN_RIGHT is 0x111, or 273, which is bit 1 of
    // byte 34.
    now[BTN_RIGHT / 8] |= 1 << (BTN_RIGHT % 8);
    now[BTN_SIDE / 8] |= 1 << (BTN_SIDE % 8);
    const timeval when{77, 5};
    // Right is down both before and now, so it yields no event. Left went up and side went down;
    // the two changes come in code order, closed by a sync, all with the given time.
    const Events changes = device.KeyChangesTo(now, when);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].code, BTN_LEFT);
    EXPECT_EQ(changes[0].value, 0);
    EXPECT_EQ(changes[1].code, BTN_SIDE);
    EXPECT_EQ(changes[1].value, 1);
    EXPECT_EQ(changes[2].code, SYN_REPORT);
    for (const auto& e : changes) EXPECT_EQ(e.time.tv_sec, 77);
}
