#include "host/EvdevNodeIo.h"

#include <cerrno>
#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace harnel {

namespace {

// Twins carry this at the start of their physical path, so that neither this
// run nor another one takes a twin for a mouse (a twin of a twin would never end).
constexpr char kTwinPhys[] = "harnel-twin";

struct EvdevDevice {
    libevdev* dev = nullptr;
    ~EvdevDevice() { libevdev_free(dev); }
};

bool HasTwinMark(const char* phys)
{
    return phys && std::string_view(phys).starts_with(kTwinPhys);
}

}  // namespace

class UinputTwin : public Twin {
public:
    UinputTwin(EvdevNodeIo& io, libevdev_uinput* device, int fd, dev_t node)
        : io_(io), device_(device), fd_(fd), node_(node)
    {
        if (node_) io_.twins_.insert(node_);
    }
    ~UinputTwin() override
    {
        if (node_) io_.twins_.erase(node_);
        libevdev_uinput_destroy(device_);
        ::close(fd_);
    }
    int Fd() const override { return fd_; }

private:
    EvdevNodeIo& io_;
    libevdev_uinput* device_;
    int fd_;
    dev_t node_;
};

EvdevNodeIo::EvdevNodeIo(std::string uinputPath) : uinputPath_(std::move(uinputPath)) {}

int EvdevNodeIo::Describe(int fd, NodeDescription* node)
{
    EvdevDevice device;
    if (const int rc = libevdev_new_from_fd(fd, &device.dev); rc != 0) return rc;
    const char* name = libevdev_get_name(device.dev);
    node->name = name ? name : "";
    node->relX = libevdev_has_event_code(device.dev, EV_REL, REL_X);
    node->relY = libevdev_has_event_code(device.dev, EV_REL, REL_Y);
    node->btnLeft = libevdev_has_event_code(device.dev, EV_KEY, BTN_LEFT);
    struct stat st {};
    node->ownTwin = HasTwinMark(libevdev_get_phys(device.dev)) ||
                    (::fstat(fd, &st) == 0 && twins_.count(st.st_rdev) != 0);
    return 0;
}

int EvdevNodeIo::CreateTwin(int fd, std::unique_ptr<Twin>* twin)
{
    EvdevDevice device;
    if (const int rc = libevdev_new_from_fd(fd, &device.dev); rc != 0) return rc;
    // The rest of the desktop is to see a three-button mouse.
    for (unsigned code = BTN_SIDE; code <= BTN_TASK; ++code)
        libevdev_disable_event_code(device.dev, EV_KEY, code);
    const char* phys = libevdev_get_phys(device.dev);
    const std::string twinPhys = std::string(kTwinPhys) + (phys ? std::string("/") + phys : "");
    libevdev_set_phys(device.dev, twinPhys.c_str());

    const int uinput = ::open(uinputPath_.c_str(), O_RDWR | O_CLOEXEC);
    if (uinput < 0) return -errno;
    // libevdev keeps the path to itself when it creates the device, so the
    // kernel would show the twin with none and another copy would take it for
    // a mouse: hand it over first. A twin without its mark is not made at all.
    if (::ioctl(uinput, UI_SET_PHYS, twinPhys.c_str()) != 0) {
        const int error = errno;
        ::close(uinput);
        return -error;
    }
    libevdev_uinput* created = nullptr;
    if (const int rc = libevdev_uinput_create_from_device(device.dev, uinput, &created); rc != 0) {
        ::close(uinput);
        return rc;
    }
    dev_t node = 0;
    struct stat st {};
    if (const char* devnode = libevdev_uinput_get_devnode(created); devnode && ::stat(devnode, &st) == 0)
        node = st.st_rdev;
    *twin = std::make_unique<UinputTwin>(*this, created, uinput, node);
    return 0;
}

int EvdevNodeIo::Grab(int fd)
{
    return ::ioctl(fd, EVIOCGRAB, 1) == 0 ? 0 : -errno;
}

void EvdevNodeIo::Ungrab(int fd)
{
    ::ioctl(fd, EVIOCGRAB, 0);  // fails only when the mouse is gone, which lets go too
}

int EvdevNodeIo::ReadKeys(int fd, KeyBits* keys)
{
    keys->fill(0);
    return ::ioctl(fd, EVIOCGKEY(sizeof *keys), keys->data()) < 0 ? -errno : 0;
}

}  // namespace harnel
