#pragma once

#include "ui/ScreenCentre.h"

class QDialog;
class QWidget;

namespace sorbel {

// Shows `window`, or brings it to the front when it is open already, above
// every other window of the program (the always-on-top new-mail alert
// included), and gives it the focus.
void ShowInFront(QWidget& window);

// The same for a dialog that is about to run modally: its exec() shows it.
void OpenInFront(QDialog& dialog);

}  // namespace sorbel
