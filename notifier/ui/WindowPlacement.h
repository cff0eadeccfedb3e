#pragma once

class QWidget;

namespace sorbel {

// Centres `window` on the primary screen's free area.
void CentreOnScreen(QWidget& window);

// Shows `window`, or brings it to the front when it is open already.
void ShowInFront(QWidget& window);

}  // namespace sorbel
