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
// The twin exists exactly while the mouse is grabbed.
struct LowerDevice {
    std::string path;
    std::string name;  // what the node calls itself, fit for the log
    int fd = -1;
    bool grabbed = false;
    std::unique_ptr<Twin> twin;
};

enum class AttachResult {
    Grabbed,   // filtered from now on
    KeysDown,  // not grabbed: a key or button is down; try again when the node has news
    Failed,    // not grabbed, no twin; the error and the failed step are given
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

    // Grabs the mouse once every key and button of it is up. A press that the
    // desktop saw on the mouse's own node must end there too: released behind
    // the grab, it would stay down on the desktop for as long as the grab lasts.
    // What the node queued before the grab has reached the desktop already and
    // is dropped. The twin is made just before the grab, so the mouse is never
    // grabbed without one. With evenWithKeysDown the wait is over: the mouse is
    // grabbed as it is, and the keys down count as pressed from then on.
    // On failure nothing is left behind; *error is -errno and *step names the step.
    AttachResult Attach(EventNodeIo& io, bool evenWithKeysDown, int* error, const char** step);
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
