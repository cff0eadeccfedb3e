#pragma once

class QWidget;

namespace sorbel {

// Gives a shown window the keyboard focus. Qt asks the window manager in
// the name of the program, and a manager that prevents focus stealing
// refuses when the user has not touched the program lately; on X11 the
// request is also made the way a task bar makes it for the user, which
// such managers follow. Used for the windows and questions the program
// needs answered now.
void ActivateWindow(QWidget& window);

}  // namespace sorbel
