#pragma once

#include <QString>

namespace sorbel {

// Starts the user's mail program, detached: `command` when it is set (split
// into the program and its arguments the way a shell splits words, with
// quotes, but never run by a shell), else the desktop's handler for mailto:
// (xdg-open). activationToken, when set, lets the program's window come
// forward on a Wayland desktop (and on X11 through the startup id).
// False, with `why` set, when nothing could be started.
bool OpenMailClient(const QString& command, const QString& activationToken = {},
                    QString* why = nullptr);

}  // namespace sorbel
