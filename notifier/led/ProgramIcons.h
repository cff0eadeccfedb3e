#pragma once

#include <QIcon>
#include <QString>

namespace sorbel {

// The program's icon (main window and tray) and its lit version, which the
// on-screen LED alternates with it. Each call returns the same icon, so an
// icon can be told apart by QIcon::cacheKey().
QIcon ProgramIcon();
QIcon LitProgramIcon();

// Path of a picture of the LED artwork, e.g. ArtworkPath("Mouse.png").
// The artwork lives in this static library's resources; this makes sure
// they are registered before the path is used.
QString ArtworkPath(const char* file);

}  // namespace sorbel
