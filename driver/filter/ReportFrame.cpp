#include "filter/ReportFrame.h"

namespace harnel {

std::size_t StripHiddenButtons(input_event* frame, std::size_t count)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const input_event& event = frame[i];
        if (IsHiddenButton(event.type, event.code)) continue;
        if (event.type == EV_MSC && event.code == MSC_SCAN && i + 1 < count &&
            IsHiddenButton(frame[i + 1].type, frame[i + 1].code)) {
            ++i;  // the scan code goes with the key event it announces
            continue;
        }
        if (kept != i) frame[kept] = event;
        ++kept;
    }
    return kept;
}

}  // namespace harnel
