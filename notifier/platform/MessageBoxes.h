#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace sorbel {

// Every message box of the program carries the title "Velko". Code below the
// window layer (settings, checking, LED) reaches the user only through this
// interface, so tests can answer with a script instead of a real dialog.
class MessageBoxes {
public:
    enum class Answer { No, Yes, Settled };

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

    // The same question about something that may come about while it is
    // up (a reply that is waited for): events keep being handled, `settled`
    // is looked at again and again, and once it holds the question goes
    // away unanswered (Settled). Nobody at the screen then holds nothing up.
    // This form can only ask: it cannot take a question away.
    virtual Answer AskYesNoUntil(const QString& text, const std::function<bool()>& settled)
    {
        if (settled()) return Answer::Settled;
        return AskYesNo(text) ? Answer::Yes : Answer::No;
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
