#pragma once

#include "ui/ScreenCentre.h"

class QDialog;
class QWidget;

namespace sorbel {

// Shows `window`, or brings it to the front when it is open already (a
// minimised window is restored), above every other window of the program
// (the always-on-top new-mail alert included), and gives it the focus. A
// modal editor or box open over the window comes forward with it, on top.
void ShowInFront(QWidget& window);

// The same for a dialog that is about to run modally: its exec() shows it.
void OpenInFront(QDialog& dialog);

// Makes `editor` modal over its parent window alone, so the main window and
// the tray menu stay usable while it is open, and keeps the two together:
// minimising the editor minimises the window below, and that window coming
// back brings the editor back over it.
void MakeModalOverParent(QDialog& editor);

}  // namespace sorbel
