/*
 * Covers the two helpers that work on raw input events. One squeezes hidden buttons out of a frame
 * in place and returns the new length; the other folds key events into a report byte with one bit
 * per button, BTN_LEFT as bit 0 up to BTN_TASK as bit 7.
 */
#include <gtest/gtest.h>

#include <vector>

#include "filter/ReportFrame.h"

using namespace harnel;

namespace {

// The time stays zero, as these tests do not look at it.
input_event E(unsigned type, unsigned code, int value)
{
    input_event e{};
    e.type = static_cast<__u16>(type);
    e.code = static_cast<__u16>(code);
    e.value = value;
    return e;
}

// Reads only the first length events, since the vector keeps its old size after stripping and what
// lies beyond is left over.
std::vector<unsigned> Codes(const std::vector<input_event>& frame, std::size_t length)
{
    std::vector<unsigned> codes;
    for (std::size_t i = 0; i < length; ++i) codes.push_back(frame[i].code);
    return codes;
}

}  // namespace

TEST(ReportFrameTest, StripKeepsEverythingButHiddenButtonsAndTheirScanCodes)
{
    struct Case {
        const char* what;
        std::vector<input_event> frame;
        std::vector<unsigned> kept;
    };
    // A scan code comes before its key, so it is dropped only when a hidden button follows it. One
    // that ends the piece has nothing after it to judge by and stays.
    const Case cases[] = {
        {"scan code of a side button goes with it",
         {E(EV_REL, REL_X, 3), E(EV_MSC, MSC_SCAN, 0x90004), E(EV_KEY, BTN_SIDE, 1), E(EV_REL, REL_Y, 1),
          E(EV_SYN, SYN_REPORT, 0)},
         {REL_X, REL_Y, SYN_REPORT}},
        {"scan code of a main button stays",
         {E(EV_MSC, MSC_SCAN, 0x90001), E(EV_KEY, BTN_LEFT, 1), E(EV_MSC, MSC_SCAN, 0x90005),
          E(EV_KEY, BTN_EXTRA, 1), E(EV_SYN, SYN_REPORT, 0)},
         {MSC_SCAN, BTN_LEFT, SYN_REPORT}},
        {"buttons 6 to 8 go too; wheel stays",
         {E(EV_KEY, BTN_FORWARD, 1), E(EV_KEY, BTN_BACK, 1), E(EV_KEY, BTN_TASK, 0),
          E(EV_REL, REL_WHEEL, -1), E(EV_REL, REL_WHEEL_HI_RES, -120), E(EV_SYN, SYN_REPORT, 0)},
         {REL_WHEEL, REL_WHEEL_HI_RES, SYN_REPORT}},
        {"a scan code at the end of a piece stays", {E(EV_KEY, BTN_SIDE, 0), E(EV_MSC, MSC_SCAN, 7)}, {MSC_SCAN}},
        {"keys beyond the report byte stay", {E(EV_KEY, BTN_0, 1), E(EV_KEY, KEY_A, 1)}, {BTN_0, KEY_A}},
    };
    // Taken by value because stripping rewrites the frame and the table is const.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t length = StripHiddenButtons(c.frame.data(), c.frame.size());
        EXPECT_EQ(Codes(c.frame, length), c.kept);
    }
}

TEST(ReportFrameTest, ReportByteFollowsTheEightButtons)
{
    KeyState keys;
    for (const auto& e : {E(EV_KEY, BTN_LEFT, 1), E(EV_KEY, BTN_EXTRA, 1), E(EV_KEY, BTN_TASK, 2),
                          E(EV_KEY, BTN_0, 1), E(EV_REL, BTN_RIGHT, 1)})
        keys.Apply(e);
    // Left is 0x01, extra 0x10 and task 0x80, which add up to 0x91; the value 2, a key repeat,
    // counts as down.
    EXPECT_EQ(keys.ReportByte(), 0x91);  // BTN_0 and a REL event with a button's code do not count
    keys.Apply(E(EV_KEY, BTN_EXTRA, 0));
    EXPECT_EQ(keys.ReportByte(), 0x81);
    // BTN_0 has no bit in the byte, yet its state is tracked all the same.
    EXPECT_TRUE(keys.IsDown(BTN_0));
}
