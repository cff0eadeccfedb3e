#pragma once

#include <QString>
#include <QStringList>

namespace sorbel {

// The colours a lamp of red, green and blue diodes can show, by the names
// the settings file stores ("red", "blue", ...). Red is the colour of a
// single-colour mail LED, and the colour when nothing else is set.
inline const QString kDefaultColour = QStringLiteral("red");

// Every colour offered for a lamp whose diodes dim (a brightness range
// above 1), in the order the lists show them.
const QStringList& LampColours();

// The colours of a lamp whose diodes are only on or off: every mix of the
// three at full strength that gives light.
const QStringList& OnOffColours();

// The name a list shows for a stored colour ("blue" -> "Blue").
QString ColourCaption(const QString& colour);

// A known colour name, else the default.
QString KnownColour(const QString& colour);

// How bright one diode is for a colour: `diode` is "red", "green" or
// "blue", `maxBrightness` what its max_brightness file says. A diode of
// another colour stays dark.
int DiodeLevel(const QString& colour, const QString& diode, int maxBrightness);

}  // namespace sorbel
