#include "ui/WindowPlacement.h"

#include <QDialog>
#include <QTimer>
#include <QWidget>

#include "led/MailForm.h"
#include "platform/WindowActivation.h"

namespace sorbel {

void ShowInFront(QWidget& window)
{
    MailForm::StepBackForOwnWindow();
    window.show();
    window.raise();
    ActivateWindow(window);
}

void OpenInFront(QDialog& dialog)
{
    MailForm::StepBackForOwnWindow();
    // Once exec() has shown it: a window manager need not focus a new
    // window of a program the user is not working in.
    QTimer::singleShot(0, &dialog, [&dialog] {
        dialog.raise();
        ActivateWindow(dialog);
    });
}

}  // namespace sorbel
