#pragma once

class QString;
class QWidget;

namespace sorbel {

// Gives a shown window the keyboard focus. Qt asks the window manager in
// the name of the program, and a manager that prevents focus stealing
// refuses when the user has not touched the program lately; on X11 the
// request is also made the way a task bar makes it for the user, which
// such managers follow. Used for the windows and questions the program
// needs answered now.
void ActivateWindow(QWidget& window);

// The XDG activation token for the next window brought forward: on Wayland
// only a token from the desktop (a launcher's, a notification's) lets a
// program's window take the focus. Qt's Wayland platform uses it once.
void UseActivationToken(const QString& token);

}  // namespace sorbel
