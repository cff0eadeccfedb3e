#pragma once

#include <memory>
#include <poll.h>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "device/UsbFilterDriver.h"
#include "host/EventPump.h"

namespace harnel {

// Finds the mice in the input folder, attaches a filter to each one present
// and to each one plugged in later, pumps their events and lets go of a mouse
// that goes away.
class Host {
public:
    Host(UsbFilterDriver& driver, std::string inputDir);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Starts watching the folder, then attaches every mouse already in it.
    // Returns 0, or -errno when the folder cannot be watched.
    int Start();
    // Waits up to timeoutMs (-1: no limit) for the mice, the folder or stopFd,
    // and handles what arrived. Returns false once stopFd is readable.
    bool RunOnce(int stopFd, int timeoutMs);
    // Runs until stopFd is readable, then releases every mouse.
    void Run(int stopFd);

private:
    void AttachNode(const std::string& name);
    void ForgetNode(const std::string& name);
    void Release(const UsbFilterDevice& device, const std::string& why);
    void Scan();
    void ReadFolderEvents();

    UsbFilterDriver& driver_;
    std::string dir_;
    int watch_ = -1;
    std::unordered_map<const UsbFilterDevice*, std::unique_ptr<EventStream>> streams_;
    // Kept between rounds so that a round allocates nothing.
    std::vector<pollfd> fds_;
    std::vector<std::pair<UsbFilterDevice*, EventStream*>> polled_;
};

// True for the names the kernel gives event nodes: "event" and a number.
bool IsEventNodeName(const std::string& name);

}  // namespace harnel
