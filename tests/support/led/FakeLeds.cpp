/*
 * Builds an LED class folder and a separate device tree in two temporary folders. Plain LEDs are
 * real folders in the class folder, while a lamp's diodes live under their HID device and the
 * class folder holds links to them, so both paths reach the same files. The constructor points
 * SORBEL_LEDS_ROOT at the class folder and the destructor restores it. Nothing watches the files:
 * a test calls ApplyKernelRules after the program has written a trigger.
 */
#include "FakeLeds.h"

#include <QDir>
#include <QFile>
#include <cstdlib>

namespace sorbel::test {

namespace {
const char* const kColours[] = {"red", "green", "blue"};

void MakeLink(const QString& target, const QString& link)
{
    if (!QFile::link(target, link)) std::abort();
}
}  // namespace

FakeLeds::FakeLeds()
{
    // qgetenv gives the same empty value for an unset variable and an empty one; the flag lets the
    // destructor tell them apart.
    hadRoot_ = qEnvironmentVariableIsSet("SORBEL_LEDS_ROOT");
    oldRoot_ = qgetenv("SORBEL_LEDS_ROOT");
    qputenv("SORBEL_LEDS_ROOT", QFile::encodeName(dir_.path()));
    QDir().mkpath(devices_.path() + "/drivers/hid-led");
}

FakeLeds::~FakeLeds()
{
    if (hadRoot_) qputenv("SORBEL_LEDS_ROOT", oldRoot_); else qunsetenv("SORBEL_LEDS_ROOT");
}

// The delay files exist from the start, unlike a lamp's, and hold a marker that shows whether they
// were written. ApplyKernelRules removes them unless the trigger is the timer.
QString FakeLeds::Add(const QString& name) const
{
    const QString folder = dir_.path() + "/" + name;
    if (!QDir().mkpath(folder)) std::abort();
    Write(folder, "brightness", "0");
    Write(folder, "max_brightness", "1");
    Write(folder, "trigger", "[none] timer heartbeat");
    Write(folder, "delay_on", "untouched");
    Write(folder, "delay_off", "untouched");
    return folder;
}

// Lamp 2 of thingm with minor 0 gives "thingm0:red:led2"; riso_kagaku, with one lamp, gives
// "riso_kagaku0:red".
QString FakeLeds::DiodeName(const FakeLampFamily& family, int minor, const char* colour, int lamp)
{
    QString name = QStringLiteral("%1%2:%3").arg(QLatin1String(family.family)).arg(minor).arg(QLatin1String(colour));
    if (family.lamps > 1) name += QStringLiteral(":led%1").arg(lamp);
    return name;
}

// The instance is minor + 1 as four hexadecimal digits: minor 9 becomes 10 and so "000A", which
// keeps lamps of one family apart.
QString FakeLeds::DeviceFolder(const FakeLampFamily& family, int minor) const
{
    // The HID device: bus 0003 (USB), vendor:product, and an instance.
    const QString instance = QStringLiteral("%1").arg(minor + 1, 4, 16, QLatin1Char('0')).toUpper();
    return devices_.path() + QStringLiteral("/usb1/0003:%1.%2").arg(QLatin1String(family.hidId), instance);
}

// A lamp must be unplugged before the same family and minor are plugged in again: MakeLink aborts
// when a diode's link already exists. A maxBrightness of 0 or less takes the family's own.
QStringList FakeLeds::PlugLamp(const FakeLampFamily& family, int minor, int maxBrightness) const
{
    const QString device = DeviceFolder(family, minor);
    QDir().mkpath(device + "/leds");
    QFile::remove(device + "/driver");
    MakeLink(devices_.path() + "/drivers/hid-led", device + "/driver");
    QStringList names;
    for (int lamp = 1; lamp <= family.lamps; ++lamp) {
        for (const char* colour : kColours) {
            const QString name = DiodeName(family, minor, colour, lamp);
            const QString folder = device + "/leds/" + name;
            QDir().mkpath(folder);
            Write(folder, "brightness", "0");
            Write(folder, "max_brightness", QByteArray::number(maxBrightness > 0 ? maxBrightness : family.maxBrightness));
            Write(folder, "trigger", "[none] timer heartbeat");
            Write(folder, "uevent", "");
            // The relative target is resolved from the diode's folder: one step up is leds, two is
            // the HID device, where the driver link is.
            MakeLink("../..", folder + "/device");
            MakeLink(folder, dir_.path() + "/" + name);
            names << name;
        }
    }
    return names;
}

// The class links go first, so no entry is left pointing at a missing folder. The recursive
// removal takes the driver link without following it, so the shared hid-led folder stays for other
// lamps.
void FakeLeds::UnplugLamp(const FakeLampFamily& family, int minor) const
{
    for (int lamp = 1; lamp <= family.lamps; ++lamp)
        for (const char* colour : kColours) QFile::remove(dir_.path() + "/" + DiodeName(family, minor, colour, lamp));
    QDir(DeviceFolder(family, minor)).removeRecursively();
}

// Gets one zero intensity per channel: red, green and blue give "red green blue" and "0 0 0".
QString FakeLeds::AddMulticolour(const QString& name, const QStringList& channels, int maxBrightness) const
{
    const QString folder = Add(name);
    QFile::remove(folder + "/delay_on");
    QFile::remove(folder + "/delay_off");
    Write(folder, "max_brightness", QByteArray::number(maxBrightness));
    Write(folder, "multi_index", channels.join(' ').toLatin1() + "\n");
    QStringList zeros;
    for (qsizetype i = 0; i < channels.size(); ++i) zeros << "0";
    Write(folder, "multi_intensity", zeros.join(' ').toLatin1() + "\n");
    return folder;
}

void FakeLeds::ApplyKernelRules() const
{
    for (const QString& name : QDir(dir_.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = dir_.path() + "/" + name;
        // The whole content has to be "timer", as after a program's write; the initial "[none]
        // timer heartbeat" does not match. Delays are created only where missing, so values
        // written later survive another call.
        const bool timer = Read(folder, "trigger") == "timer";
        const bool hasDelays = QFile::exists(folder + "/delay_on");
        if (timer && !hasDelays) {
            Write(folder, "delay_on", "500");
            Write(folder, "delay_off", "500");
        } else if (!timer && hasDelays) {
            QFile::remove(folder + "/delay_on");
            QFile::remove(folder + "/delay_off");
        }
    }
}

QByteArray FakeLeds::Read(const QString& folder, const char* attribute)
{
    QFile f(folder + "/" + attribute);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

// Creates the file if needed, but the folder must exist, or the test aborts.
void FakeLeds::Write(const QString& folder, const char* attribute, const QByteArray& bytes)
{
    QFile f(folder + "/" + attribute);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    f.write(bytes);
}

}  // namespace sorbel::test
