#pragma once

#include <QString>

namespace installmenu {

// The box an installer on the medium shows through installmenu where the
// desktop has no dialog tool of its own:
//   installmenu --message info|error|question TITLE TEXT
// `kind` picks the icon and buttons (OK; Yes and No for a question). The
// text is shown as plain text, whatever markup it holds. Returns the
// program's status: 0 for OK or Yes, 1 for No or a box closed otherwise,
// 2 for a kind it does not know (and shows nothing).
int ShowInstallerBox(const QString& kind, const QString& title, const QString& text);

}  // namespace installmenu
