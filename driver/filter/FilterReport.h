#pragma once

#include <cstdint>

namespace harnel {

// A routine of the publishing module: no arguments, result ignored. It runs on
// the event path, so it must return at once.
using Routine = void (*)();

// The four routines, in the order the filter device keeps them.
struct FilterRoutines {
    Routine B4Down = nullptr;
    Routine B4Up = nullptr;
    Routine B5Down = nullptr;
    Routine B5Up = nullptr;  // required to exist, never called
};

// Bits of the report byte.
inline constexpr std::uint8_t kButton4Bit = 0x08;
inline constexpr std::uint8_t kButton5Bit = 0x10;
inline constexpr std::uint8_t kMainButtons = 0x07;

struct FilterResult {
    std::uint8_t byte;
    std::uint32_t held;
};

// The side-button decision for one report: calls the routines a press or a
// release of buttons 4 and 5 asks for, and returns the byte with everything
// above the three main buttons cleared, together with the new held flag.
FilterResult FilterReport(std::uint32_t held, std::uint8_t byte, const FilterRoutines& routines);

}  // namespace harnel
