#pragma once

#include <array>
#include <cstddef>
#include <linux/input.h>

#include "device/UsbFilterDevice.h"

namespace harnel {

// How many events one read takes in; a frame longer than this is passed on in
// pieces rather than held back.
inline constexpr std::size_t kStreamEvents = 256;

// What has been read from a mouse but not yet passed on: the start of a frame
// whose SYN_REPORT has not arrived.
struct EventStream {
    std::array<input_event, kStreamEvents> events;
    std::size_t bytes = 0;
    bool dropping = false;  // the node dropped events; skip to the next SYN_REPORT
};

enum class PumpStatus {
    Open,        // nothing more to read for now
    Gone,        // the mouse went away (error in *error, 0 at end of file)
    TwinFailed,  // the twin refused events (error in *error)
};

// Reads what the mouse has, runs each whole frame through the device's
// per-frame step and writes what goes on to the twin, one write per read.
// After dropped events the key state is read back from the node and the
// difference goes through the same step.
PumpStatus Pump(UsbFilterDevice& device, EventStream& stream, EventNodeIo& io, int* error);

}  // namespace harnel
