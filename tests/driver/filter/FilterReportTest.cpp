/*
 * Runs the side button logic through a table, one report byte at a time. The function keeps no
 * state: the held flag goes in with the byte and comes back in the result. While idle, bits 3 and
 * 4 each call their press routine and set the flag; while held nothing is called until both bits
 * are clear, which calls B4UP.
 */
#include <gtest/gtest.h>

#include <string>

#include "filter/FilterReport.h"

using namespace harnel;

namespace {

// The routines below capture nothing, so they record their calls here.
std::string gCalls;
void Note(const char* name)
{
    // The space between names lets one string check both the calls and their order.
    if (!gCalls.empty()) gCalls += ' ';
    gCalls += name;
}
const FilterRoutines kRoutines{
    [] { Note("B4DOWN"); },
    [] { Note("B4UP"); },
    [] { Note("B5DOWN"); },
    [] { Note("B5UP"); },
};

struct Case {
    const char* what;
    std::uint32_t held;
    std::uint8_t byte;
    const char* calls;
    std::uint8_t byteAfter;
    std::uint32_t heldAfter;
};

}  // namespace

TEST(FilterReportTest, SideButtonStateMachine)
{
    // For example 0x09 is bits 0 and 3: bit 3 calls B4DOWN and is masked out, leaving 0x01 and the
    // flag set.
    const Case cases[] = {
        {"idle, nothing", 0, 0x00, "", 0x00, 0},
        {"idle, main buttons only", 0, 0x07, "", 0x07, 0},
        {"idle, left and button 4", 0, 0x09, "B4DOWN", 0x01, 1},
        {"idle, button 5 only", 0, 0x10, "B5DOWN", 0x00, 1},
        {"idle, both: 4 before 5", 0, 0x18, "B4DOWN B5DOWN", 0x00, 1},
        {"idle, bits 5-7 are not side buttons", 0, 0xE3, "", 0x03, 0},
        {"idle, everything", 0, 0xFF, "B4DOWN B5DOWN", 0x07, 1},
        {"held, left only: the release", 1, 0x01, "B4UP", 0x01, 0},
        {"held after button 5, nothing: still B4UP", 1, 0x00, "B4UP", 0x00, 0},
        {"held, second side button joins", 1, 0x18, "", 0x00, 1},
        {"held, one of two released", 1, 0x10, "", 0x00, 1},
        {"held, button 4 still down", 1, 0x0A, "", 0x02, 1},
        {"held, only bits 5-7 left: a release", 1, 0xE0, "B4UP", 0x00, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gCalls.clear();
        const FilterResult result = FilterReport(c.held, c.byte, kRoutines);
        EXPECT_EQ(gCalls, c.calls);
        EXPECT_EQ(result.byte, c.byteAfter);
        EXPECT_EQ(result.held, c.heldAfter);
    }
}
