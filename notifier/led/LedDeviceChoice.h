#pragma once

#include <QString>

namespace sorbel {

// Which LED the program drives, from the LEDDevice value of the settings
// file's [Device] section:
//   empty       the first LED whose name ends in ":mail", else the screen
//   "screen"    the on-screen LED
//   /a/folder   an LED of the kernel's LED class at that folder
//   /a/lib.so   an LED library
//   name        the LED of that name in the LED-class folder
// A value that is none of these (a relative path, "." or "..") names no
// device kind we support.
struct LedDeviceChoice {
    enum class Kind { Screen, LedClass, Library, Unsupported };
    Kind kind = Kind::Screen;
    QString path;  // the LED's folder or the library's file

    // 1 for the library path, 2 for the command path (LED class and
    // screen), 0 when unsupported.
    int PlatformId() const;
};

LedDeviceChoice ChooseLedDevice(const QString& setting);

// The kernel's LED-class folder, /sys/class/leds. The environment variable
// SORBEL_LEDS_ROOT replaces it; it exists for the tests, which put fake LEDs
// in a temporary folder, and is not a user setting.
QString LedsRoot();

}  // namespace sorbel
