#pragma once

#include <QString>
#include <QVector>

#include "led/LampCatalogue.h"

namespace sorbel {

// Which LED the program drives, from the LEDDevice value of the settings
// file's [Device] section:
//   empty       the first LED whose name ends in ":mail", else the first
//               USB mail lamp, else the screen
//   "screen"    the on-screen LED
//   usb:<lamp>  a USB mail lamp by its lamp name ("usb:dream_cheeky")
//   /a/folder   an LED of the kernel's LED class at that folder
//   /a/lib.so   an LED library
//   name        the LED of that name in the LED-class folder
// A value that is none of these (a relative path, "." or "..") names no
// device kind we support.
struct LedDeviceChoice {
    enum class Kind { Screen, LedClass, Library, Lamp, Unsupported };
    Kind kind = Kind::Screen;
    QString path;  // the LED's folder or the library's file
    // A USB lamp: its diodes, none while it is unplugged.
    QVector<LampDiode> diodes = {};

    // 1 for the library path, 2 for the command path (LED class and
    // screen), 0 when unsupported.
    int PlatformId() const;
};

LedDeviceChoice ChooseLedDevice(const QString& setting);

// How a lamp of the catalogue is driven.
LedDeviceChoice ChoiceForLamp(const Lamp& lamp);

// The kernel's LED-class folder, /sys/class/leds. The environment variable
// SORBEL_LEDS_ROOT replaces it; it exists for the tests, which put fake LEDs
// in a temporary folder, and is not a user setting.
QString LedsRoot();

}  // namespace sorbel
