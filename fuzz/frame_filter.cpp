// harnel's per-frame step over any stream of events. A side button's key
// event (or the scan code announcing it) never reaches the twin, everything
// else does, unchanged and in order; the routines are called as a pair of
// one press and one release, never two presses in a row.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Check.h"
#include "device/PublishingModule.h"
#include "device/UsbFilterDevice.h"

using namespace harnel;

namespace {

bool SameEvent(const input_event& a, const input_event& b)
{
    return a.type == b.type && a.code == b.code && a.value == b.value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static PublishingModule module(SORBEL_FRAME_MODULE);
    FUZZ_CHECK(module.IsLoaded());
    static int* calls = static_cast<int*>(module.Resolve("harnel_fuzz_calls"));
    FUZZ_CHECK(calls != nullptr);
    std::memset(calls, 0, 4 * sizeof(int));

    UsbFilterDevice device("fuzz", -1, 0, module);
    FuzzedDataProvider input(data, size);
    bool holding = false;
    while (input.remaining_bytes() > 0) {
        // A frame: events of key, scan and relative types, ending in SYN_REPORT.
        std::vector<input_event> frame;
        const std::size_t n = input.ConsumeIntegralInRange<std::size_t>(0, 12);
        for (std::size_t i = 0; i < n && input.remaining_bytes() > 0; ++i) {
            input_event e{};
            const int kind = input.ConsumeIntegralInRange(0, 3);
            e.type = kind == 0 || kind == 1 ? EV_KEY : kind == 2 ? EV_MSC : EV_REL;
            e.code = kind == 0 ? static_cast<std::uint16_t>(BTN_LEFT + input.ConsumeIntegralInRange(0, 9))
                     : kind == 1 ? input.ConsumeIntegral<std::uint16_t>()
                     : kind == 2 ? MSC_SCAN
                                 : static_cast<std::uint16_t>(input.ConsumeIntegralInRange(0, 1));
            e.value = kind == 0 ? input.ConsumeIntegralInRange(0, 2) : input.ConsumeIntegral<std::int32_t>();
            frame.push_back(e);
        }
        input_event syn{};
        syn.type = EV_SYN;
        syn.code = SYN_REPORT;
        frame.push_back(syn);

        // What the twin must get: the frame without hidden buttons and the
        // scan codes right before them.
        std::vector<input_event> expected;
        for (std::size_t i = 0; i < frame.size(); ++i) {
            if (IsHiddenButton(frame[i].type, frame[i].code)) continue;
            if (frame[i].type == EV_MSC && frame[i].code == MSC_SCAN && i + 1 < frame.size() &&
                IsHiddenButton(frame[i + 1].type, frame[i + 1].code))
                continue;
            expected.push_back(frame[i]);
        }

        const int before[4] = {calls[0], calls[1], calls[2], calls[3]};
        std::vector<input_event> out = frame;
        const std::size_t kept = device.DeviceControlComplete(out.data(), out.size());
        FUZZ_CHECK(kept <= frame.size());
        for (std::size_t i = 0; i < kept; ++i) FUZZ_CHECK(!IsHiddenButton(out[i].type, out[i].code));
        if (kept == 0) {
            FUZZ_CHECK(expected.size() <= 1);
        } else {
            FUZZ_CHECK(kept == expected.size());
            for (std::size_t i = 0; i < kept; ++i) FUZZ_CHECK(SameEvent(out[i], expected[i]));
        }

        const bool pressed = calls[0] > before[0] || calls[2] > before[2];
        const bool released = calls[1] > before[1];
        FUZZ_CHECK(calls[0] - before[0] <= 1 && calls[1] - before[1] <= 1 && calls[2] - before[2] <= 1);
        FUZZ_CHECK(calls[3] == 0);
        FUZZ_CHECK(!(pressed && released));
        if (pressed) {
            FUZZ_CHECK(!holding);
            holding = true;
        }
        if (released) {
            FUZZ_CHECK(holding);
            holding = false;
        }
    }
    return 0;
}
