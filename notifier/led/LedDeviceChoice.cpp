#include "led/LedDeviceChoice.h"

#include <QDir>

namespace sorbel {

namespace {

// The automatic choice: LEDs that drivers name for signalling mail end in
// ":mail" (for example "platform::mail"). The first by name wins, so the
// choice does not change from one start to the next.
QString FindMailLed()
{
    const QDir root(LedsRoot());
    const QStringList names = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (name.endsWith(QLatin1String(":mail"))) return root.filePath(name);
    }
    return {};
}

}  // namespace

int LedDeviceChoice::PlatformId() const
{
    switch (kind) {
    case Kind::Library: return 1;
    case Kind::Screen:
    case Kind::LedClass: return 2;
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
        const QString mailLed = FindMailLed();
        if (mailLed.isEmpty()) return {Kind::Screen, {}};
        return {Kind::LedClass, mailLed};
    }
    if (setting == QLatin1String("screen")) return {Kind::Screen, {}};
    if (setting.startsWith(QLatin1Char('/'))) {
        if (setting.endsWith(QLatin1String(".so"))) return {Kind::Library, setting};
        return {Kind::LedClass, setting};
    }
    // A bare name must stay inside the LED-class folder.
    if (setting.contains(QLatin1Char('/')) || setting == QLatin1String(".") ||
        setting == QLatin1String(".."))
        return {Kind::Unsupported, {}};
    return {Kind::LedClass, LedsRoot() + QLatin1Char('/') + setting};
}

}  // namespace sorbel
