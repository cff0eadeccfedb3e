#pragma once

#include <chrono>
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
    // How long a mouse with a button down may keep the filter waiting before
    // it is taken all the same: longer than any drag, short enough that a
    // button that never reports its release does not leave the mouse unfiltered.
    static constexpr std::chrono::milliseconds kGrabWait{30000};

    Host(UsbFilterDriver& driver, std::string inputDir, std::chrono::milliseconds grabWait = kGrabWait);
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
    int PollTimeout(int timeoutMs, std::chrono::steady_clock::time_point now) const;
    void TryGrab(UsbFilterDevice& device, bool waitOver);

    UsbFilterDriver& driver_;
    std::string dir_;
    std::chrono::milliseconds grabWait_;
    int watch_ = -1;
    // Mice waiting for their buttons to be up, with the end of their wait.
    std::unordered_map<const UsbFilterDevice*, std::chrono::steady_clock::time_point> waiting_;
    std::unordered_map<const UsbFilterDevice*, std::unique_ptr<EventStream>> streams_;
    // Kept between rounds so that a round allocates nothing.
    std::vector<pollfd> fds_;
    std::vector<std::pair<UsbFilterDevice*, EventStream*>> polled_;  // no stream: waiting
};

// True for the names the kernel gives event nodes: "event" and a number.
bool IsEventNodeName(const std::string& name);

}  // namespace harnel
