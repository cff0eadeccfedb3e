#include "UhidLamp.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

namespace sorbel::testing {

namespace {

// A vendor-defined device with 8-byte input, output and feature reports:
// enough for the HID core to parse; hid-led goes by the ids alone.
constexpr std::uint8_t kDescriptor[] = {
    0x06, 0x00, 0xff,  // usage page (vendor defined)
    0x09, 0x01,        // usage 1
    0xa1, 0x01,        // collection (application)
    0x15, 0x00, 0x26, 0xff, 0x00, 0x75, 0x08, 0x95, 0x08,  // 8 bytes of 0..255
    0x09, 0x01, 0x81, 0x02,  // input
    0x09, 0x01, 0x91, 0x02,  // output
    0x09, 0x01, 0xb1, 0x02,  // feature
    0xc0,
};

bool Send(int fd, const uhid_event& event)
{
    return ::write(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
}

}  // namespace

UhidLamp::UhidLamp(Model model) : model_(model) {}

UhidLamp::~UhidLamp()
{
    Unplug();
}

std::string UhidLamp::Plug()
{
    Unplug();
    fd_ = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return std::string("/dev/uhid: ") + std::strerror(errno);
    if (::pipe2(stop_, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);

    uhid_event create{};
    create.type = UHID_CREATE2;
    std::snprintf(reinterpret_cast<char*>(create.u.create2.name), sizeof create.u.create2.name,
                  "Guest %s", model_.family);
    std::snprintf(reinterpret_cast<char*>(create.u.create2.phys), sizeof create.u.create2.phys,
                  "usb-guest/input0");
    create.u.create2.rd_size = sizeof kDescriptor;
    create.u.create2.bus = BUS_USB;
    create.u.create2.vendor = model_.vendor;
    create.u.create2.product = model_.product;
    std::memcpy(create.u.create2.rd_data, kDescriptor, sizeof kDescriptor);
    // The server runs before the device exists: the driver's probe may
    // already wait for an answer.
    server_ = std::thread(&UhidLamp::Serve, this, fd_);
    if (!Send(fd_, create)) return std::string("UHID_CREATE2: ") + std::strerror(errno);
    return "";
}

void UhidLamp::Unplug()
{
    if (fd_ < 0) return;
    uhid_event destroy{};
    destroy.type = UHID_DESTROY;
    Send(fd_, destroy);
    const char stop = 1;
    if (::write(stop_[1], &stop, 1) != 1) {
    }
    if (server_.joinable()) server_.join();
    ::close(fd_);
    ::close(stop_[0]);
    ::close(stop_[1]);
    fd_ = stop_[0] = stop_[1] = -1;
}

std::vector<UhidLamp::Report> UhidLamp::Reports() const
{
    std::lock_guard lock(mutex_);
    return reports_;
}

void UhidLamp::Serve(int fd)
{
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
        if (!fds[0].revents) continue;
        uhid_event event{};
        if (::read(fd, &event, sizeof event) <= 0) return;
        const auto now = std::chrono::steady_clock::now();
        uhid_event reply{};
        switch (event.type) {
            case UHID_OUTPUT: {
                std::lock_guard lock(mutex_);
                const auto& out = event.u.output;
                reports_.push_back({now, false, {out.data, out.data + std::min<std::size_t>(out.size, sizeof out.data)}});
                break;
            }
            case UHID_SET_REPORT: {
                const auto& set = event.u.set_report;
                {
                    std::lock_guard lock(mutex_);
                    reports_.push_back({now, true, {set.data, set.data + std::min<std::size_t>(set.size, sizeof set.data)}});
                }
                reply.type = UHID_SET_REPORT_REPLY;
                reply.u.set_report_reply.id = set.id;
                reply.u.set_report_reply.err = 0;
                Send(fd, reply);
                break;
            }
            case UHID_GET_REPORT:
                // An empty report of the size asked for would do; none of
                // these lamps asks, so say there is nothing.
                reply.type = UHID_GET_REPORT_REPLY;
                reply.u.get_report_reply.id = event.u.get_report.id;
                reply.u.get_report_reply.err = EIO;
                Send(fd, reply);
                break;
            default:
                break;  // start, stop, open, close
        }
    }
}

}  // namespace sorbel::testing
