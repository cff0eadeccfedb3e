#pragma once

#include <cstdint>

namespace sorbel {

// The three bytes every LED device receives. On: Switch 1 with the light and
// dark times (each already the stored time x 10); off: all three 0.
struct LEDCommand {
    std::uint8_t Switch = 0;
    std::uint8_t Light = 0;
    std::uint8_t Dark = 0;
    bool operator==(const LEDCommand&) const = default;
};

// A device of the LED path that takes the three-byte command: opened for the
// one command and closed again.
class LedDevice {
public:
    virtual ~LedDevice() = default;
    // Whether the device can be opened right now (the start-up check).
    virtual bool CanOpen() = 0;
    // Opens the device, delivers the command and closes it. False only when
    // the device could not be opened: what the device does with the command
    // is its own business and never a failure of ours.
    virtual bool Send(const LEDCommand& command) = 0;
};

}  // namespace sorbel
