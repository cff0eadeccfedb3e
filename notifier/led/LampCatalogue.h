#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace sorbel {

// One diode of a lamp: its LED-class folder and the colour it shines in
// (empty for an LED of one fixed colour).
struct LampDiode {
    QString colour;
    QString folder;
    bool operator==(const LampDiode&) const = default;
};

// What the user picks as "the LED": one lamp, which may be made of several
// LED-class diodes (a USB mail lamp's red, green and blue) that light as one.
struct Lamp {
    enum class Kind {
        MailLed,      // <device>:<colour>:mail, a laptop's mail LED
        UsbLamp,      // a lamp the kernel's hid-led driver drives
        Multicolour,  // one LED with several channels (multi_index)
        Keyboard,     // input<n>::scrolllock and the like: offered, never picked
        Other,
    };
    Kind kind = Kind::Other;
    QString setting;  // the LEDDevice value that names it
    QString name;     // what the lists show
    QVector<LampDiode> diodes;
    // The colours it can show; empty for a lamp of one colour.
    QStringList colours;

    bool operator==(const Lamp&) const = default;
};

// The lamps in the LED-class folder (LedsRoot()): the diodes of one USB
// lamp grouped into one, each with a readable name and the LEDDevice value
// that finds it again (a USB lamp's survives a replug that gives it another
// number). Mail LEDs first, then USB lamps, multicolour LEDs, keyboard LEDs
// (only those this user may already drive) and the rest, each group by name.
QVector<Lamp> FindLamps();

// The lamp a LEDDevice value of a USB lamp ("usb:dream_cheeky") names, if
// it is plugged in now.
std::optional<Lamp> FindUsbLamp(const QString& setting);

// Whether a LEDDevice value names a USB lamp.
bool IsUsbLampSetting(const QString& setting);

// The readable name of the USB lamp a LEDDevice value names, plugged in or
// not: "usb:thingm:led2" is "blink(1), lamp 2".
QString UsbLampName(const QString& setting);

// What the automatic choice may drive, best first: the mail LEDs, then the
// USB lamps. The first that can be driven wins; the on-screen LED when none.
QVector<Lamp> AutomaticCandidates();

// The colours the lamp a LEDDevice value names can show (the automatic
// choice's, for an empty value, or every colour while it has found
// nothing); empty for an LED of one colour or one that is not there.
QStringList ColoursFor(const QString& setting);

// Whether an LED-class name is a diode of a USB lamp, e.g.
// "dream_cheeky0:red" or "thingm1:blue:led2".
bool IsUsbLampDiode(const QString& ledName);

}  // namespace sorbel
