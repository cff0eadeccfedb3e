#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/EventNodeIo.h"
#include "device/PublishingModule.h"
#include "device/UsbFilterDevice.h"

namespace harnel {

// One line for the service's log.
using LogLine = std::function<void(std::string_view)>;

enum class AddStatus {
    Attached,     // grabbed, with a twin, filtered
    Waiting,      // a filter device whose mouse has a key down: not grabbed yet
    PassThrough,  // a filter device without routines: the mouse is left alone
    NotAMouse,    // not ours to filter (this includes our own twins)
    Known,        // this node already has its filter device
    Failed,       // the error is in the log; nothing is left attached
};

// Keeps one filter device per attached mouse.
class UsbFilterDriver {
public:
    UsbFilterDriver(EventNodeIo& io, const PublishingModule& module, LogLine log);
    ~UsbFilterDriver();
    UsbFilterDriver(const UsbFilterDriver&) = delete;
    UsbFilterDriver& operator=(const UsbFilterDriver&) = delete;

    void DriverEntry();
    // Opens the event node and, when it is a mouse, puts a filter device on it
    // with the next unit number. Only a device that joins raises the count.
    AddStatus AddDevice(const std::string& path);
    // For a Waiting device whose node has news, or whose wait is over: grabs
    // its mouse once every key is up (Attached), or anyway when evenWithKeysDown.
    // Failed is logged; the caller removes the device.
    AddStatus GrabWhenKeysUp(UsbFilterDevice& device, bool evenWithKeysDown);
    // Releases the grab, destroys the twin and forgets the device's state.
    void RemoveDevice(const UsbFilterDevice& device);
    void RemoveAll();

    UsbFilterDevice* Find(std::string_view path) const;
    const std::vector<std::unique_ptr<UsbFilterDevice>>& Devices() const { return devices_; }
    EventNodeIo& Io() const { return io_; }
    void Log(std::string_view line) const { log_(line); }

    std::uint32_t m_Unit = 0;

private:
    EventNodeIo& io_;
    const PublishingModule& module_;
    LogLine log_;
    std::vector<std::unique_ptr<UsbFilterDevice>> devices_;
};

}  // namespace harnel
