#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <linux/input.h>

namespace harnel {

// The report byte of a frame is the key state of BTN_LEFT ... BTN_TASK after the
// frame: BTN_LEFT is bit 0, BTN_RIGHT bit 1, BTN_MIDDLE bit 2, BTN_SIDE bit 3,
// BTN_EXTRA bit 4, BTN_FORWARD bit 5, BTN_BACK bit 6, BTN_TASK bit 7.
static_assert(BTN_LEFT % 8 == 0 && BTN_TASK == BTN_LEFT + 7,
              "the eight report buttons fill one byte of the key bitmap");

// Buttons whose key events never reach the twin: everything above the main three.
inline constexpr bool IsHiddenButton(std::uint16_t type, std::uint16_t code)
{
    return type == EV_KEY && code >= BTN_SIDE && code <= BTN_TASK;
}

inline constexpr std::size_t kKeyBytes = (KEY_MAX + 1 + 7) / 8;
// The key bitmap in the layout EVIOCGKEY fills: bit n of byte n / 8 is key n.
using KeyBits = std::array<std::uint8_t, kKeyBytes>;

class KeyState {
public:
    // Follows one key event; other events are ignored. Autorepeat (2) counts as down.
    void Apply(const input_event& event)
    {
        if (event.type != EV_KEY || event.code > KEY_MAX) return;
        const std::uint8_t mask = static_cast<std::uint8_t>(1u << (event.code % 8));
        if (event.value != 0)
            bits_[event.code / 8] |= mask;
        else
            bits_[event.code / 8] &= static_cast<std::uint8_t>(~mask);
    }
    // Takes the state as the node reports it.
    void Set(const KeyBits& bits) { bits_ = bits; }
    bool IsDown(unsigned code) const { return code <= KEY_MAX && (bits_[code / 8] >> (code % 8)) & 1; }
    std::uint8_t ReportByte() const { return bits_[BTN_LEFT / 8]; }
    const KeyBits& Bits() const { return bits_; }

private:
    KeyBits bits_{};
};

// Removes the key events of the hidden buttons from a frame, together with the
// MSC_SCAN that announces each of them (the scan code comes just before its key
// event). Everything else keeps its place and its contents. Returns the new length.
std::size_t StripHiddenButtons(input_event* frame, std::size_t count);

// True when a frame carries nothing a reader could use: no events, or only its
// SYN_REPORT.
inline bool IsEmptyFrame(const input_event* frame, std::size_t count)
{
    return count == 0 ||
           (count == 1 && frame[0].type == EV_SYN && frame[0].code == SYN_REPORT);
}

}  // namespace harnel
