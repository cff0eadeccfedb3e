#include "host/EventPump.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace harnel {

namespace {

// A few reads per wake-up keep a busy mouse from starving the others.
constexpr int kReadsPerWake = 8;

int WriteAll(int fd, const input_event* events, std::size_t count)
{
    auto data = reinterpret_cast<const char*>(events);
    std::size_t left = count * sizeof(input_event);
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

// The key events a dropped run hid from us, as one frame of their own.
int Resynchronise(UsbFilterDevice& device, EventNodeIo& io, const timeval& time)
{
    KeyBits now{};
    if (io.ReadKeys(device.m_Lower.fd, &now) != 0) return 0;  // the next frames will tell
    std::vector<input_event> changes = device.KeyChangesTo(now, time);
    const std::size_t length = device.DeviceControlComplete(changes.data(), changes.size());
    return length ? WriteAll(device.m_Lower.twin->Fd(), changes.data(), length) : 0;
}

// Handles the whole frames in the stream. Output is gathered in place at the
// front of the buffer: frames only shrink, so it never overtakes the input.
int ProcessFrames(UsbFilterDevice& device, EventStream& stream, EventNodeIo& io)
{
    input_event* events = stream.events.data();
    const std::size_t total = stream.bytes / sizeof(input_event);
    const int twin = device.m_Lower.twin->Fd();
    std::size_t out = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < total; ++i) {
        if (events[i].type != EV_SYN) continue;
        if (events[i].code == SYN_REPORT) {
            if (stream.dropping) {
                stream.dropping = false;
                if (const int rc = WriteAll(twin, events, out); rc != 0) return rc;
                out = 0;
                if (const int rc = Resynchronise(device, io, events[i].time); rc != 0) return rc;
            } else {
                const std::size_t length = device.DeviceControlComplete(events + start, i + 1 - start);
                if (length != 0 && out != start)
                    std::memmove(events + out, events + start, length * sizeof(input_event));
                out += length;
            }
            start = i + 1;
        } else if (events[i].code == SYN_DROPPED) {
            // The frame in progress is incomplete; the state read-back covers it.
            stream.dropping = true;
            start = i + 1;
        }
    }
    if (stream.dropping) {
        start = total;
    } else if (start == 0 && total == kStreamEvents) {
        out = device.DeviceControlComplete(events, total);
        start = total;
    }
    if (const int rc = WriteAll(twin, events, out); rc != 0) return rc;

    const std::size_t used = start * sizeof(input_event);
    const std::size_t rest = stream.bytes - used;
    if (rest != 0 && used != 0) std::memmove(events, reinterpret_cast<char*>(events) + used, rest);
    stream.bytes = rest;
    return 0;
}

}  // namespace

PumpStatus Pump(UsbFilterDevice& device, EventStream& stream, EventNodeIo& io, int* error)
{
    *error = 0;
    auto buffer = reinterpret_cast<char*>(stream.events.data());
    for (int round = 0; round < kReadsPerWake; ++round) {
        const ssize_t n = ::read(device.m_Lower.fd, buffer + stream.bytes,
                                 sizeof stream.events - stream.bytes);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return PumpStatus::Open;
            *error = errno;
            return PumpStatus::Gone;
        }
        if (n == 0) return PumpStatus::Gone;  // an event node never ends; a pipe does
        stream.bytes += static_cast<std::size_t>(n);
        if (const int rc = ProcessFrames(device, stream, io); rc != 0) {
            *error = rc;
            return PumpStatus::TwinFailed;
        }
    }
    return PumpStatus::Open;
}

}  // namespace harnel
