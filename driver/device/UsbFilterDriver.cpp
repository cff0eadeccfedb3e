/*
 * Keeps the list of filter devices, from opening an event node to letting it go. A path is opened
 * and described, and a mouse is wrapped in a device that owns the descriptor and tries the grab.
 * If a key is down, the device joins the list ungrabbed, to be passed to GrabWhenKeysUp again
 * later. Removal detaches first, because destroying a device closes its descriptor without an
 * explicit ungrab.
 */
#include "device/UsbFilterDriver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace harnel {

namespace {

// The device names itself; keep its name from breaking the log's lines.
std::string Printable(std::string text)
{
    // Without the cast, UTF-8 bytes would be negative where char is signed, and would be replaced
    // too.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

std::string UnitText(const UsbFilterDevice& device)
{
    return "unit " + std::to_string(device.m_Unit) + ": " + device.m_Lower.path + " \"" +
           device.m_Lower.name + "\"";
}

}  // namespace

UsbFilterDriver::UsbFilterDriver(EventNodeIo& io, const PublishingModule& module, LogLine log)
    : io_(io), module_(module), log_(std::move(log))
{
}

UsbFilterDriver::~UsbFilterDriver()
{
    // This still ungrabs through io_ and writes to the log, so both must outlive the driver.
    RemoveAll();
}

void UsbFilterDriver::DriverEntry()
{
    // Devices already listed keep their numbers.
    m_Unit = 0;
}

AddStatus UsbFilterDriver::AddDevice(const std::string& path)
{
    if (Find(path)) return AddStatus::Known;

    // Attach reads until EAGAIN; a blocking descriptor would hang there once the queue is empty.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        log_(path + ": cannot open: " + std::strerror(errno));
        return AddStatus::Failed;
    }
    NodeDescription node;
    if (const int rc = io_.Describe(fd, &node); rc != 0) {
        ::close(fd);
        // A node that will not say what it is cannot be a mouse we would take.
        return AddStatus::NotAMouse;
    }
    if (!IsMouse(node)) {
        ::close(fd);
        return AddStatus::NotAMouse;
    }

    // The device owns fd from here on, so later returns must not close it.
    auto device = std::make_unique<UsbFilterDevice>(path, fd, m_Unit, module_);
    device->m_Lower.name = Printable(node.name);
    AddStatus status = AddStatus::PassThrough;
    if (device->m_Enabled == 1) {
        status = GrabWhenKeysUp(*device, false);
        if (status == AddStatus::Failed) return status;  // the device closes its descriptor
        if (status == AddStatus::Waiting)
            log_(UnitText(*device) + ": waiting until its buttons are up before taking it");
    } else {
        // Nothing to read from a mouse that is not grabbed.
        ::close(device->m_Lower.fd);
        // Keeps the destructor from closing a number that may by then belong to another file.
        device->m_Lower.fd = -1;
        log_(UnitText(*device) + ": passed through unfiltered (routines missing)");
    }
    devices_.push_back(std::move(device));
    // A failed grab has returned before this: if unit 2 fails, the next mouse is unit 2 again.
    ++m_Unit;
    return status;
}

AddStatus UsbFilterDriver::GrabWhenKeysUp(UsbFilterDevice& device, bool evenWithKeysDown)
{
    int error = 0;
    const char* step = "";
    switch (device.Attach(io_, evenWithKeysDown, &error, &step)) {
        case AttachResult::Grabbed:
            log_(UnitText(device) + ": side buttons filtered" +
                 (device.m_Keys.Bits() == KeyBits{} ? "" : " (grabbed with a button still down)"));
            return AddStatus::Attached;
        case AttachResult::KeysDown:
            return AddStatus::Waiting;
        case AttachResult::Failed:
            break;
    }
    log_(device.m_Lower.path + " \"" + device.m_Lower.name + "\": " + step + ": " + std::strerror(-error));
    return AddStatus::Failed;
}

void UsbFilterDriver::RemoveDevice(const UsbFilterDevice& device)
{
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const auto& d) { return d.get() == &device; });
    if (it == devices_.end()) return;
    (*it)->Detach(io_);
    log_("unit " + std::to_string((*it)->m_Unit) + ": " + (*it)->m_Lower.path + " released");
    // Destroys the object `device` refers to, so the log line has to come first.
    devices_.erase(it);
}

void UsbFilterDriver::RemoveAll()
{
    while (!devices_.empty()) RemoveDevice(*devices_.back());
}

UsbFilterDevice* UsbFilterDriver::Find(std::string_view path) const
{
    // Compares exact text; the pointer returned is good until that device is removed.
    for (const auto& d : devices_)
        if (d->m_Lower.path == path) return d.get();
    return nullptr;
}

}  // namespace harnel
