#pragma once

class QWidget;

namespace sorbel {

// Centres `window` on the primary screen's free area. Kept apart from the
// rest of window placement so the install launcher can use it without the
// notifier's windows.
void CentreOnScreen(QWidget& window);

}  // namespace sorbel
