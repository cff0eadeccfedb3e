#include "device/UsbFilterDevice.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace harnel {

namespace {

// Enough reads to empty what a node can queue; a node that never runs dry
// is left to the next look.
constexpr int kDropReads = 64;

// Reads and forgets what the node has queued, then reads the node's key state.
// Returns 0, or -errno with the failed step in *step. (An event node never
// ends; the FIFOs that stand in for them in the tests read as ended before
// their writer comes.)
int DropQueuedAndReadKeys(EventNodeIo& io, int fd, KeyBits* keys, const char** step)
{
    input_event events[64];
    for (int round = 0; round < kDropReads; ++round) {
        const ssize_t n = ::read(fd, events, sizeof events);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        if (n < 0 && errno != EAGAIN) {
            *step = "cannot read the device";
            return -errno;
        }
        break;
    }
    *step = "cannot read its keys";
    return io.ReadKeys(fd, keys);
}

bool AnyDown(const KeyBits& keys)
{
    return std::any_of(keys.begin(), keys.end(), [](std::uint8_t byte) { return byte != 0; });
}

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

AttachResult UsbFilterDevice::Attach(EventNodeIo& io, bool evenWithKeysDown, int* error, const char** step)
{
    auto fail = [&](int rc) {
        *error = rc;
        return AttachResult::Failed;
    };
    // Before the grab, everything the node has is the desktop's as well.
    KeyBits keys{};
    if (const int rc = DropQueuedAndReadKeys(io, m_Lower.fd, &keys, step); rc != 0) return fail(rc);
    if (AnyDown(keys) && !evenWithKeysDown) return AttachResult::KeysDown;

    std::unique_ptr<Twin> twin;
    *step = "cannot make the uinput twin";
    if (const int rc = io.CreateTwin(m_Lower.fd, &twin); rc != 0) return fail(rc);
    *step = "cannot grab the device";
    if (const int rc = io.Grab(m_Lower.fd); rc != 0) return fail(rc);  // the twin goes with `twin`

    // What came between the look at the keys and the grab reached the desktop
    // too, and a press in that moment must be released where it was seen.
    const int rc = DropQueuedAndReadKeys(io, m_Lower.fd, &keys, step);
    if (rc != 0 || (AnyDown(keys) && !evenWithKeysDown)) {
        io.Ungrab(m_Lower.fd);
        return rc != 0 ? fail(rc) : AttachResult::KeysDown;
    }
    m_Keys.Set(keys);
    m_Lower.twin = std::move(twin);
    m_Lower.grabbed = true;
    return AttachResult::Grabbed;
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
