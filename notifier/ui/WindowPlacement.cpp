#include "ui/WindowPlacement.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "led/MailForm.h"
#include "platform/WindowActivation.h"

namespace sorbel {

void CentreOnScreen(QWidget& window)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
}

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
