/*
 * Listens for LEDs being added or removed and reports them as Qt signals. Two listeners share the
 * same shape: Open() sets up a socket and gives null on failure, a QSocketNotifier wakes Receive()
 * from the event loop, and Receive() drains the waiting messages into Announce(). The udev
 * listener is tried first where the daemon's control socket exists, the raw kernel socket
 * otherwise. Signals therefore arrive only while the owning thread runs an event loop.
 */
#include "led/LedEvents.h"

#include <QFileInfo>
#include <QSocketNotifier>
#include <libudev.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include "led/KernelUevent.h"

namespace sorbel {

namespace {

const char* const kSubsystem = "leds";

// udev's monitor: messages udev sends once its rules have run, filtered to
// the LED class by the kernel-side filter libudev installs.
class UdevLedEvents : public LedEvents {
public:
    static std::unique_ptr<LedEvents> Open()
    {
        udev* context = udev_new();
        if (!context) return nullptr;
        udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
        // The filter is added before receiving is enabled, so messages of other subsystems are not
        // queued in between. A failure at any of these steps releases what was already made.
        if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, kSubsystem, nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor) < 0) {
            if (monitor) udev_monitor_unref(monitor);
            udev_unref(context);
            return nullptr;
        }
        // The constructor is private, which rules out std::make_unique. From here the object owns
        // both references and drops them in its destructor.
        return std::unique_ptr<LedEvents>(new UdevLedEvents(context, monitor));
    }

    ~UdevLedEvents() override
    {
        udev_monitor_unref(monitor_);
        udev_unref(context_);
    }

private:
    UdevLedEvents(udev* context, udev_monitor* monitor)
        : context_(context), monitor_(monitor),
          notifier_(udev_monitor_get_fd(monitor), QSocketNotifier::Read)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { Receive(); });
    }

    void Receive()
    {
        // libudev checks that the message is udev's and reads one at a time.
        while (udev_device* device = udev_monitor_receive_device(monitor_)) {
            const char* action = udev_device_get_action(device);
            const char* name = udev_device_get_sysname(device);
            const char* subsystem = udev_device_get_subsystem(device);
            // The three strings belong to the device, so they are copied into QStrings before the
            // unref below. Any of them may be null.
            if (action && name && subsystem && qstrcmp(subsystem, kSubsystem) == 0)
                Announce(QString::fromUtf8(action), QString::fromUtf8(name));
            udev_device_unref(device);
        }
    }

    udev* context_;
    udev_monitor* monitor_;
    QSocketNotifier notifier_;
};

// The kernel's own messages, where no udev daemon runs.
class NetlinkLedEvents : public LedEvents {
public:
    static std::unique_ptr<LedEvents> Open()
    {
        const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
        if (fd < 0) return nullptr;
        // Zeroed, so nl_pid stays 0 and the kernel picks a free port number for this socket at
        // bind.
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = 1;  // the kernel's group
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return nullptr;
        }
        return std::unique_ptr<LedEvents>(new NetlinkLedEvents(fd));
    }

    ~NetlinkLedEvents() override { ::close(fd_); }

private:
    explicit NetlinkLedEvents(int fd) : fd_(fd), notifier_(fd, QSocketNotifier::Read)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { Receive(); });
    }

    void Receive()
    {
        char buffer[kMaxUeventBytes];
        for (;;) {
            // Sender and header are rebuilt for each message, because recvmsg() overwrites the
            // name length and the flags.
            sockaddr_nl sender{};
            iovec part{buffer, sizeof buffer};
            msghdr message{};
            message.msg_name = &sender;
            message.msg_namelen = sizeof sender;
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            const ssize_t got = ::recvmsg(fd_, &message, MSG_DONTWAIT);
            // With nothing left to read the call fails at once instead of blocking, and that ends
            // the loop.
            if (got < 0) return;
            // Only the kernel (port 0) speaks for the devices; a cut
            // message is passed over whole.
            if (sender.nl_pid != 0 || (message.msg_flags & MSG_TRUNC)) continue;
            const auto event = ParseKernelUevent(QByteArrayView(buffer, got));
            // The kernel's group carries events of all subsystems, so the LED class is picked out
            // here rather than by a socket filter.
            if (event && event->subsystem == kSubsystem)
                Announce(QString::fromLatin1(event->action), QString::fromUtf8(event->name));
        }
    }

    int fd_;
    QSocketNotifier notifier_;
};

}  // namespace

std::unique_ptr<LedEvents> LedEvents::ForThisSystem()
{
    // A running udev daemon keeps its control socket here.
    if (QFileInfo::exists(QStringLiteral("/run/udev/control"))) {
        // A udev monitor that fails to open falls through to the kernel socket.
        if (auto events = UdevLedEvents::Open()) return events;
    }
    return NetlinkLedEvents::Open();
}

void LedEvents::Announce(const QString& action, const QString& name)
{
    // Other actions, such as "change", emit nothing.
    if (action == QLatin1String("add")) emit added(name);
    else if (action == QLatin1String("remove")) emit removed(name);
}

}  // namespace sorbel
