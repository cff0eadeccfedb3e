#include "led/LampCatalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <unistd.h>

#include <algorithm>
#include <tuple>

#include "led/LedColour.h"
#include "led/LedDeviceChoice.h"
#include "led/OpenLed.h"

namespace sorbel {

namespace {

// More LEDs than any machine has; a folder with more is not an LED folder.
constexpr int kMaxLeds = 256;

const QString kUsbPrefix = QStringLiteral("usb:");

// The families of hid-led and what a user calls them.
struct Family {
    const char* prefix;
    const char* caption;
};
constexpr Family kFamilies[] = {
    {"riso_kagaku", "USB webmail notifier (Riso Kagaku)"},
    {"dream_cheeky", "USB webmail notifier (Dream Cheeky)"},
    {"thingm", "blink(1)"},
    {"delcom", "Delcom indicator"},
    {"luxafor", "Luxafor flag"},
};

QString FamilyCaption(const QString& family)
{
    for (const Family& f : kFamilies)
        if (family == QLatin1String(f.prefix)) return QString::fromLatin1(f.caption);
    return family;
}

// hid-led's names: <family><minor>:<colour>, and :led<n> after it where
// the device has several lamps.
const QRegularExpression& UsbDiodeName()
{
    static const QRegularExpression re(
        QStringLiteral("^(riso_kagaku|dream_cheeky|thingm|delcom|luxafor)([0-9]{1,5}):(red|green|blue)"
                       "(?::led([0-9]{1,3}))?$"));
    return re;
}

// A stored value of a USB lamp: usb:<family>[#<k>][:led<n>], the k-th
// device of that family counted by its number, lamp n on it.
const QRegularExpression& UsbSetting()
{
    static const QRegularExpression re(
        QStringLiteral("^usb:([a-z_]+)(?:#([0-9]{1,3}))?(?::led([0-9]{1,3}))?$"));
    return re;
}

const QRegularExpression& KeyboardName()
{
    static const QRegularExpression re(
        QStringLiteral("^(input[0-9]+)::(scrolllock|capslock|numlock|compose|kana)$"));
    return re;
}

QString KeyboardCaption(const QString& function)
{
    if (function == QLatin1String("scrolllock")) return QStringLiteral("Scroll Lock");
    if (function == QLatin1String("capslock")) return QStringLiteral("Caps Lock");
    if (function == QLatin1String("numlock")) return QStringLiteral("Num Lock");
    return ColourCaption(function);
}

// A folder the kernel's hid-led driver made: where the device's driver is
// linked (always, in sysfs), it must be that one.
bool DrivenByHidLed(const QString& folder)
{
    const QFileInfo driver(folder + QStringLiteral("/device/driver"));
    if (!driver.isSymLink()) return true;
    return QFileInfo(driver.symLinkTarget()).fileName() == QLatin1String("hid-led");
}

bool Writable(const QString& folder)
{
    return ::access(QFile::encodeName(folder + QStringLiteral("/brightness")).constData(), W_OK) == 0;
}

// The name and value of an LED that stands alone.
QString SettingForName(const QString& root, const QString& name)
{
    // "screen" as a bare name is the on-screen LED: such an LED goes by its path.
    return name == QLatin1String("screen") ? root + u'/' + name : name;
}

int DiodeOrder(const QString& colour)
{
    if (colour == QLatin1String("red")) return 0;
    if (colour == QLatin1String("green")) return 1;
    return 2;
}

struct UsbKey {
    QString family;
    int minor = 0;
    int lamp = 0;  // 0: the device has one lamp
    bool operator<(const UsbKey& o) const
    {
        return std::tie(family, minor, lamp) < std::tie(o.family, o.minor, o.lamp);
    }
};

bool HasEveryColour(const QVector<LampDiode>& diodes)
{
    for (const char* colour : {"red", "green", "blue"}) {
        const auto same = [colour](const LampDiode& d) { return d.colour == QLatin1String(colour); };
        if (std::none_of(diodes.begin(), diodes.end(), same)) return false;
    }
    return true;
}

QVector<Lamp> GroupUsbLamps(const QMap<UsbKey, QVector<LampDiode>>& diodes)
{
    QVector<Lamp> lamps;
    QString family;
    int lastMinor = -1;
    int ordinal = 0;
    for (auto it = diodes.begin(); it != diodes.end(); ++it) {
        const UsbKey& key = it.key();
        if (key.family != family) {
            family = key.family;
            ordinal = 0;
            lastMinor = -1;
        }
        if (key.minor != lastMinor) {
            ++ordinal;
            lastMinor = key.minor;
        }
        // hid-led makes a lamp's red, green and blue diodes one after
        // another: a lamp caught between them is not whole yet, and taken
        // then it would stay dark in the colours it lacks.
        if (!HasEveryColour(it.value())) continue;
        Lamp lamp;
        lamp.kind = Lamp::Kind::UsbLamp;
        lamp.setting = kUsbPrefix + family;
        if (ordinal > 1) lamp.setting += QStringLiteral("#%1").arg(ordinal);
        if (key.lamp > 0) lamp.setting += QStringLiteral(":led%1").arg(key.lamp);
        lamp.name = UsbLampName(lamp.setting);
        lamp.diodes = it.value();
        std::sort(lamp.diodes.begin(), lamp.diodes.end(), [](const LampDiode& a, const LampDiode& b) {
            return DiodeOrder(a.colour) < DiodeOrder(b.colour);
        });
        // Diodes that are only on or off mix the colours of on and off.
        const bool onOff = std::all_of(lamp.diodes.begin(), lamp.diodes.end(),
                                       [](const LampDiode& d) { return ReadMaxBrightness(d.folder) == 1; });
        lamp.colours = onOff ? OnOffColours() : LampColours();
        lamps << lamp;
    }
    return lamps;
}

}  // namespace

bool IsUsbLampDiode(const QString& ledName) { return UsbDiodeName().match(ledName).hasMatch(); }

bool IsUsbLampSetting(const QString& setting) { return UsbSetting().match(setting).hasMatch(); }

QString UsbLampName(const QString& setting)
{
    const auto m = UsbSetting().match(setting);
    if (!m.hasMatch()) return setting;
    QString name = FamilyCaption(m.captured(1));
    if (!m.captured(2).isEmpty()) name += u' ' + m.captured(2);
    if (!m.captured(3).isEmpty()) name += QStringLiteral(", lamp ") + m.captured(3);
    return name;
}

QVector<Lamp> FindLamps()
{
    const QString root = LedsRoot();
    const QStringList names = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QVector<Lamp> mail, multicolour, keyboard, other;
    QMap<UsbKey, QVector<LampDiode>> usb;
    QMap<QString, int> keyboardFunctions;
    for (const QString& name : names.mid(0, kMaxLeds)) {
        const QString folder = root + u'/' + name;
        if (const auto m = UsbDiodeName().match(name); m.hasMatch()) {
            if (DrivenByHidLed(folder))
                usb[{m.captured(1), m.captured(2).toInt(), m.captured(4).toInt()}] << LampDiode{m.captured(3), folder};
            continue;
        }
        Lamp lamp;
        lamp.setting = SettingForName(root, name);
        lamp.name = name;
        lamp.diodes = {{QString(), folder}};
        if (name.endsWith(QLatin1String(":mail"))) {
            lamp.kind = Lamp::Kind::MailLed;
            lamp.name = QStringLiteral("Mail LED (%1)").arg(name.section(u':', 0, 0));
            mail << lamp;
        } else if (QFileInfo::exists(folder + QStringLiteral("/multi_index"))) {
            lamp.kind = Lamp::Kind::Multicolour;
            lamp.name = QStringLiteral("Colour LED (%1)").arg(name);
            lamp.colours = LampColours();
            multicolour << lamp;
        } else if (const auto k = KeyboardName().match(name); k.hasMatch()) {
            // Offered only where this user may already drive it: the
            // package's rule leaves keyboards alone.
            if (!Writable(folder)) continue;
            lamp.kind = Lamp::Kind::Keyboard;
            lamp.name = QStringLiteral("Keyboard: ") + KeyboardCaption(k.captured(2));
            ++keyboardFunctions[k.captured(2)];
            keyboard << lamp;
        } else {
            other << lamp;
        }
    }
    // Two keyboards with a Scroll Lock each are told apart by their input.
    for (Lamp& lamp : keyboard) {
        const auto k = KeyboardName().match(QFileInfo(lamp.diodes.first().folder).fileName());
        if (keyboardFunctions.value(k.captured(2)) > 1) lamp.name += QStringLiteral(" (%1)").arg(k.captured(1));
    }
    return mail + GroupUsbLamps(usb) + multicolour + keyboard + other;
}

std::optional<Lamp> FindUsbLamp(const QString& setting)
{
    if (!IsUsbLampSetting(setting)) return std::nullopt;
    for (const Lamp& lamp : FindLamps())
        if (lamp.kind == Lamp::Kind::UsbLamp && lamp.setting == setting) return lamp;
    return std::nullopt;
}

QVector<Lamp> AutomaticCandidates()
{
    QVector<Lamp> candidates;
    for (const Lamp& lamp : FindLamps())
        if (lamp.kind == Lamp::Kind::MailLed || lamp.kind == Lamp::Kind::UsbLamp) candidates << lamp;
    return candidates;
}

QStringList ColoursFor(const QString& setting)
{
    const QVector<Lamp> lamps = setting.isEmpty() ? AutomaticCandidates() : FindLamps();
    for (const Lamp& lamp : lamps)
        if (setting.isEmpty() || lamp.setting == setting) return lamp.colours;
    // Automatic with nothing found yet: a lamp plugged in later takes it.
    if (setting.isEmpty()) return LampColours();
    // A USB lamp that is unplugged now: what its family can show.
    if (const auto m = UsbSetting().match(setting); m.hasMatch())
        return m.captured(1) == QLatin1String("riso_kagaku") ? OnOffColours() : LampColours();
    return {};
}

}  // namespace sorbel
