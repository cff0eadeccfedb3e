#include "filter/FilterReport.h"

namespace harnel {

FilterResult FilterReport(std::uint32_t held, std::uint8_t byte, const FilterRoutines& routines)
{
    const bool sidePressed = (byte & (kButton4Bit | kButton5Bit)) != 0;
    if (held == 1) {
        if (!sidePressed) {
            // Whichever side button was down, its release is reported as button 4's.
            routines.B4Up();
            held = 0;
        }
    } else if (sidePressed) {
        // A second side button pressed while the first is held is never reported,
        // so both downs can only come from the same report.
        if (byte & kButton4Bit) routines.B4Down();
        if (byte & kButton5Bit) routines.B5Down();
        held = 1;
    }
    return {static_cast<std::uint8_t>(byte & kMainButtons), held};
}

}  // namespace harnel
