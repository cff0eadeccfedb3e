#pragma once

#include <QString>

namespace sorbel {

// Every message box of the program carries the title "Velko". Code below the
// window layer (settings, checking, LED) reaches the user only through this
// interface, so tests can answer with a script instead of a real dialog.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Exclamation icon, OK button.
    virtual void ShowWarning(const QString& text) = 0;
    // Question icon, Yes and No buttons; true for Yes.
    virtual bool AskYesNo(const QString& text) = 0;
};

inline const QString kMessageTitle = QStringLiteral("Velko");

}  // namespace sorbel
