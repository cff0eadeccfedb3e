#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/EventNodeIo.h"
#include "device/PublishingModule.h"
#include "filter/FilterReport.h"
#include "filter/ReportFrame.h"

namespace harnel {

// The mouse below the filter: its event node, the grab on it and its twin.
struct LowerDevice {
    std::string path;
    int fd = -1;
    bool grabbed = false;
    std::unique_ptr<Twin> twin;
};

// The filter on one mouse.
class UsbFilterDevice {
public:
    // Takes over the open descriptor of the mouse's event node and looks up the
    // publishing module's routines; a missing one leaves the filter disabled.
    UsbFilterDevice(std::string path, int fd, std::uint32_t unit, const PublishingModule& module);
    ~UsbFilterDevice();
    UsbFilterDevice(const UsbFilterDevice&) = delete;
    UsbFilterDevice& operator=(const UsbFilterDevice&) = delete;

    // Makes the twin, then grabs the mouse, so that the mouse is never grabbed
    // without a twin. On failure nothing is left behind; returns 0 or -errno and
    // names the failed step in *step.
    int Attach(EventNodeIo& io, const char** step);
    // Releases the grab and destroys the twin; the mouse is as before the attach.
    void Detach(EventNodeIo& io);

    // The per-frame step: follows the frame's key events, lets the side-button
    // decision make its calls, and removes the hidden buttons from the frame in
    // place. Returns the length of what goes on (0: nothing worth sending).
    // A disabled filter leaves the frame as it is.
    std::size_t DeviceControlComplete(input_event* frame, std::size_t count);

    // After the node dropped events: key events that take the followed state to
    // the one the node reports now, ending in a SYN_REPORT stamped `time`.
    std::vector<input_event> KeyChangesTo(const KeyBits& now, const timeval& time) const;

    LowerDevice m_Lower;
    std::uint32_t m_Unit;
    std::uint32_t m_Enabled;
    std::uint32_t m_Held;
    Routine m_B4Down;
    Routine m_B4Up;
    Routine m_B5Down;
    Routine m_B5Up;
    KeyState m_Keys;  // the node's key state after the last frame, as read
};

}  // namespace harnel
