/*
 * Turns the stored device setting into the kind of device to drive and the path or diodes it
 * needs. The tests run from the special words to absolute paths and last to bare names, and the
 * first that fits decides. Whether a folder or library exists is not checked here.
 */
#include "led/LedDeviceChoice.h"

namespace sorbel {

int LedDeviceChoice::PlatformId() const
{
    switch (kind) {
    case Kind::Library: return 1;
    case Kind::Screen:
    case Kind::LedClass:
    case Kind::Lamp: return 2;
    case Kind::Unsupported: break;
    }
    return 0;
}

QString LedsRoot()
{
    const QString root = qEnvironmentVariable("SORBEL_LEDS_ROOT");
    return root.isEmpty() ? QStringLiteral("/sys/class/leds") : root;
}

LedDeviceChoice ChooseLedDevice(const QString& setting)
{
    using Kind = LedDeviceChoice::Kind;
    if (setting.isEmpty()) {
        // The first by name of each kind wins, so the choice does not
        // change from one start to the next.
        const QVector<Lamp> candidates = AutomaticCandidates();
        return candidates.isEmpty() ? LedDeviceChoice{Kind::Screen, {}} : ChoiceForLamp(candidates.first());
    }
    if (setting == QLatin1String("screen")) return {Kind::Screen, {}};
    if (IsUsbLampSetting(setting)) {
        const std::optional<Lamp> lamp = FindUsbLamp(setting);
        // An unplugged lamp keeps its kind with no diodes; it does not fall back to the screen.
        return {Kind::Lamp, {}, lamp ? lamp->diodes : QVector<LampDiode>{}};
    }
    if (setting.startsWith(QLatin1Char('/'))) {
        if (setting.endsWith(QLatin1String(".so"))) return {Kind::Library, setting};
        return {Kind::LedClass, setting};
    }
    // A bare name must stay inside the LED-class folder.
    if (setting.contains(QLatin1Char('/')) || setting == QLatin1String(".") ||
        setting == QLatin1String(".."))
        return {Kind::Unsupported, {}};
    // Absolute paths have returned above, so a slash here meant a relative path such as "a/b". A
    // name like "x:mail" becomes /sys/class/leds/x:mail.
    return {Kind::LedClass, LedsRoot() + QLatin1Char('/') + setting};
}

LedDeviceChoice ChoiceForLamp(const Lamp& lamp)
{
    if (lamp.kind == Lamp::Kind::UsbLamp) return {LedDeviceChoice::Kind::Lamp, {}, lamp.diodes};
    // value(0) yields a default-made diode when the list is empty, where indexing would be out of
    // range.
    return {LedDeviceChoice::Kind::LedClass, lamp.diodes.value(0).folder};
}

}  // namespace sorbel
