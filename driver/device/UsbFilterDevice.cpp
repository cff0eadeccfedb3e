#include "device/UsbFilterDevice.h"

#include <unistd.h>

namespace harnel {

namespace {

Routine Lookup(const PublishingModule& module, const char* name, std::uint32_t* enabled)
{
    auto routine = reinterpret_cast<Routine>(module.Resolve(name));
    if (!routine) *enabled = 0;
    return routine;
}

}  // namespace

UsbFilterDevice::UsbFilterDevice(std::string path, int fd, std::uint32_t unit,
                                 const PublishingModule& module)
    : m_Unit(unit), m_Enabled(1), m_Held(0)
{
    m_Lower.path = std::move(path);
    m_Lower.fd = fd;
    // Every look-up runs even after a miss, in this order.
    m_B4Down = Lookup(module, "NVQ_B4DOWN", &m_Enabled);
    m_B4Up = Lookup(module, "NVQ_B4UP", &m_Enabled);
    m_B5Down = Lookup(module, "NVQ_B5DOWN", &m_Enabled);
    m_B5Up = Lookup(module, "NVQ_B5UP", &m_Enabled);
}

UsbFilterDevice::~UsbFilterDevice()
{
    if (m_Lower.fd >= 0) ::close(m_Lower.fd);
}

int UsbFilterDevice::Attach(EventNodeIo& io, const char** step)
{
    std::unique_ptr<Twin> twin;
    if (const int rc = io.CreateTwin(m_Lower.fd, &twin); rc != 0) {
        *step = "cannot make the uinput twin";
        return rc;
    }
    if (const int rc = io.Grab(m_Lower.fd); rc != 0) {
        *step = "cannot grab the device";
        return rc;  // the twin goes with `twin`
    }
    m_Lower.twin = std::move(twin);
    m_Lower.grabbed = true;
    return 0;
}

void UsbFilterDevice::Detach(EventNodeIo& io)
{
    // Let go first, so the mouse's own node carries events again before the
    // twin disappears.
    if (m_Lower.grabbed) io.Ungrab(m_Lower.fd);
    m_Lower.grabbed = false;
    m_Lower.twin.reset();
}

std::size_t UsbFilterDevice::DeviceControlComplete(input_event* frame, std::size_t count)
{
    bool buttonEvents = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (frame[i].type == EV_KEY) {
            m_Keys.Apply(frame[i]);
            buttonEvents |= IsHiddenButton(frame[i].type, frame[i].code);
        }
    }
    if (m_Enabled != 1) return count;

    const FilterResult result =
        FilterReport(m_Held, m_Keys.ReportByte(), {m_B4Down, m_B4Up, m_B5Down, m_B5Up});
    m_Held = result.held;
    // The cleared bits are the hidden buttons: always all five of them.
    if (buttonEvents) count = StripHiddenButtons(frame, count);
    return IsEmptyFrame(frame, count) ? 0 : count;
}

std::vector<input_event> UsbFilterDevice::KeyChangesTo(const KeyBits& now, const timeval& time) const
{
    std::vector<input_event> events;
    const KeyBits& was = m_Keys.Bits();
    for (std::size_t byte = 0; byte < now.size(); ++byte) {
        const unsigned changed = static_cast<unsigned>(was[byte] ^ now[byte]);
        if (changed == 0) continue;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (!(changed >> bit & 1)) continue;
            input_event event{};
            event.time = time;
            event.type = EV_KEY;
            event.code = static_cast<std::uint16_t>(byte * 8 + bit);
            event.value = now[byte] >> bit & 1;
            events.push_back(event);
        }
    }
    input_event report{};
    report.time = time;
    report.type = EV_SYN;
    report.code = SYN_REPORT;
    events.push_back(report);
    return events;
}

}  // namespace harnel
