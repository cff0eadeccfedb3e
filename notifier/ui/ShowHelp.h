#pragma once

#include <QString>

namespace sorbel {

class MessageBoxes;

// The HTML manual installed with the program: help/sorbel.html beside the
// executable, or share/sorbel/help/sorbel.html of an installed tree.
QString HelpFilePath();

// Opens the manual with the desktop's viewer (xdg-open) without waiting for
// it; "Open help file error !" when no viewer can be started.
void ShowHelp(MessageBoxes& boxes);

}  // namespace sorbel
