#pragma once

#include <QString>

namespace sorbel {

// Path of a picture of the main window's artwork, e.g. UiArtwork("logo.png").
// The pictures are resources of this static library; this registers them
// before the path is used.
QString UiArtwork(const char* file);

}  // namespace sorbel
