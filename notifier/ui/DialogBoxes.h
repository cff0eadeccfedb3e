#pragma once

#include <QList>
#include <QPointer>

#include "platform/MessageBoxes.h"

class QMessageBox;
class QWidget;

namespace sorbel {

// The real message boxes: QMessageBox titled "Velko", exclamation icon with
// OK for warnings, question icon with Yes and No for questions. Texts keep
// their CR LF line breaks in the program; the box shows them as plain breaks.
class DialogBoxes : public MessageBoxes {
public:
    explicit DialogBoxes(QWidget* parent = nullptr) : parent_(parent) {}

    void ShowWarning(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    // A box that a window asks is modal over that window alone (the main
    // window and the tray menu stay alive), and the window has the keyboard
    // again once it closes.
    void ShowWarningOver(QWidget* owner, const QString& text) override;
    bool AskYesNoOver(QWidget* owner, const QString& text) override;
    // Looks at `settled` every 100 ms while the box is up.
    Answer AskYesNoUntil(const QString& text, const std::function<bool()>& settled) override;

    static QString DisplayText(const QString& text);

    // The program is ending: every box still up goes away; a question
    // counts as answered No.
    void CloseAll();

private:
    int Run(QMessageBox& box, QWidget* owner);
    QWidget* ParentFor(QWidget* owner) const;
    void MakeQuestion(QMessageBox& box, const QString& text);

    QPointer<QWidget> parent_;
    QList<QPointer<QMessageBox>> open_;
    bool closingAll_ = false;
};

}  // namespace sorbel
