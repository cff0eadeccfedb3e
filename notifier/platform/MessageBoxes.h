#pragma once

#include <QString>

class QWidget;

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

    // The same boxes asked by a window: they open over `owner`, and the
    // keyboard goes back to it when they close. Boxes that are no windows
    // (a test's script) have no use for the owner.
    virtual void ShowWarningOver(QWidget* owner, const QString& text)
    {
        (void)owner;
        ShowWarning(text);
    }
    virtual bool AskYesNoOver(QWidget* owner, const QString& text)
    {
        (void)owner;
        return AskYesNo(text);
    }
};

// The boxes of one window: every box it asks belongs to it.
class WindowBoxes : public MessageBoxes {
public:
    WindowBoxes(MessageBoxes& boxes, QWidget* owner) : boxes_(boxes), owner_(owner) {}
    void ShowWarning(const QString& text) override { boxes_.ShowWarningOver(owner_, text); }
    bool AskYesNo(const QString& text) override { return boxes_.AskYesNoOver(owner_, text); }
    void ShowWarningOver(QWidget* owner, const QString& text) override
    {
        boxes_.ShowWarningOver(owner, text);
    }
    bool AskYesNoOver(QWidget* owner, const QString& text) override
    {
        return boxes_.AskYesNoOver(owner, text);
    }

private:
    MessageBoxes& boxes_;
    QWidget* owner_;
};

inline const QString kMessageTitle = QStringLiteral("Velko");

}  // namespace sorbel
