/*
 * Turns a stored colour name into the brightness of a lamp's red, green and blue diodes. One table
 * of mixes feeds the full list of names, the check for known names and the diode levels, so a
 * colour added there reaches all three. The shorter list for on/off lamps is kept by hand and
 * needs its own edit.
 */
#include "led/LedColour.h"

#include <cmath>

namespace sorbel {

namespace {

struct Mix {
    const char* name;
    double red, green, blue;  // 0 ... 1 of each diode's full brightness
};

constexpr Mix kMixes[] = {
    {"red", 1, 0, 0},      {"orange", 1, 0.4, 0}, {"yellow", 1, 1, 0},
    {"green", 0, 1, 0},    {"cyan", 0, 1, 1},     {"blue", 0, 0, 1},
    {"purple", 0.5, 0, 1}, {"magenta", 1, 0, 1},  {"white", 1, 1, 1},
};

const Mix* Find(const QString& colour)
{
    for (const Mix& m : kMixes)
        if (colour == QLatin1String(m.name)) return &m;
    return nullptr;
}

}  // namespace

const QStringList& LampColours()
{
    static const QStringList all = [] {
        QStringList names;
        for (const Mix& m : kMixes) names << QString::fromLatin1(m.name);
        return names;
    }();
    return all;
}

const QStringList& OnOffColours()
{
    static const QStringList onOff = {
        QStringLiteral("red"),  QStringLiteral("yellow"),  QStringLiteral("green"), QStringLiteral("cyan"),
        QStringLiteral("blue"), QStringLiteral("magenta"), QStringLiteral("white"),
    };
    return onOff;
}

QString ColourCaption(const QString& colour)
{
    return colour.isEmpty() ? colour : colour.left(1).toUpper() + colour.mid(1);
}

QString KnownColour(const QString& colour)
{
    return Find(colour) ? colour : kDefaultColour;
}

int DiodeLevel(const QString& colour, const QString& diode, int maxBrightness)
{
    // KnownColour() swaps an unknown name for the default, so the lookup finds a row as long as
    // the table keeps "red".
    const Mix* mix = Find(KnownColour(colour));
    double share = 0;
    if (diode == QLatin1String("red")) share = mix->red;
    else if (diode == QLatin1String("green")) share = mix->green;
    else if (diode == QLatin1String("blue")) share = mix->blue;
    // A diode that is only on or off shows any share of it as on.
    const int level = int(std::lround(share * maxBrightness));
    // Orange's green share of 0.4 gives 102 of 255; with a maximum of 1 it rounds to 0 and is
    // lifted to 1, the same light as yellow.
    return share > 0 && level == 0 ? 1 : level;
}

}  // namespace sorbel
