#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace sorbel::test {

// A family of USB mail lamps as the kernel's hid-led driver shows them.
struct FakeLampFamily {
    const char* family;  // the name's prefix: dream_cheeky0:red
    const char* hidId;   // vendor:product in the HID device's name
    int maxBrightness;
    int lamps;  // lamps on one device; 1: names without :led<n>
};

// The families hid-led drives, with their brightness range and lamp count
// (the Dream Cheeky's range is 63 on current kernels, 31 on older ones).
inline constexpr FakeLampFamily kLampFamilies[] = {
    {"riso_kagaku", "1294:1320", 1, 1},
    {"dream_cheeky", "1D34:0004", 63, 1},
    {"thingm", "27B8:01ED", 255, 2},
    {"delcom", "0FC5:B080", 100, 1},
    {"luxafor", "04D8:F372", 255, 6},
};

// A temporary stand-in for /sys/class/leds with the kernel's layout: each
// LED is an entry of the class folder that leads to its folder under its
// device, with the files the kernel gives an LED (brightness,
// max_brightness, trigger, delay_on, delay_off), so every byte the program
// writes can be read back. USB lamps are made the way hid-led makes them
// (one diode per colour and lamp, under a HID device whose driver is
// hid-led) and can be pulled out and plugged in again while the program
// runs; the fake sends no uevents, so tests announce them themselves. The
// program is pointed at it through SORBEL_LEDS_ROOT for the fixture's
// lifetime.
class FakeLeds {
public:
    FakeLeds();
    ~FakeLeds();
    FakeLeds(const FakeLeds&) = delete;
    FakeLeds& operator=(const FakeLeds&) = delete;

    QString root() const { return dir_.path(); }

    // Creates a plain LED's folder and returns its absolute path.
    QString Add(const QString& name) const;

    // Plugs in a USB lamp of `family` with hidraw number `minor`: returns
    // its diodes' names, red, green, blue of lamp 1, then of lamp 2...
    // Like the kernel's, they start dark with no trigger.
    QStringList PlugLamp(const FakeLampFamily& family, int minor, int maxBrightness = 0) const;
    // Pulls it out: its folders go at once.
    void UnplugLamp(const FakeLampFamily& family, int minor) const;

    // A multicolour LED: one LED whose channels are mixed by
    // multi_intensity, in the order of multi_index.
    QString AddMulticolour(const QString& name, const QStringList& channels, int maxBrightness) const;

    // What the kernel does after the program's writes: the timer trigger
    // brings delay_on and delay_off (500 ms each), any other trigger takes
    // them away.
    void ApplyKernelRules() const;

    // The content of one file of an LED folder; "<missing>" when absent.
    static QByteArray Read(const QString& folder, const char* attribute);
    // Replaces a file's content, e.g. to mark it as not yet written.
    static void Write(const QString& folder, const char* attribute, const QByteArray& bytes);

    static QString DiodeName(const FakeLampFamily& family, int minor, const char* colour, int lamp);

private:
    QString DeviceFolder(const FakeLampFamily& family, int minor) const;

    QTemporaryDir dir_;
    QTemporaryDir devices_;
    QByteArray oldRoot_;
    bool hadRoot_ = false;
};

}  // namespace sorbel::test
