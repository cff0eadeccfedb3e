#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace sorbel {

// One message of the kernel's NETLINK_KOBJECT_UEVENT socket:
// "<action>@<devpath>" and then KEY=value fields, each ended by NUL.
struct KernelUevent {
    QByteArray action;     // ACTION: add, remove, change, ...
    QByteArray subsystem;  // SUBSYSTEM
    QByteArray name;       // the device's name: DEVPATH's last part
};

// Longer than any message the kernel sends (its buffer is 2 KB).
constexpr int kMaxUeventBytes = 8192;

// The event a message tells, or nothing for a message that is not the
// kernel's (udev's own begin "libudev"), lacks ACTION, SUBSYSTEM or
// DEVPATH, or names no device ("", ".", "..", or more than 255 bytes).
std::optional<KernelUevent> ParseKernelUevent(QByteArrayView message);

}  // namespace sorbel
