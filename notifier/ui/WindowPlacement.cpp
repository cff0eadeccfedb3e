#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "led/MailForm.h"
#include "platform/WindowActivation.h"

namespace sorbel {

namespace {

void Restore(QWidget& window)
{
    if (window.windowState() & Qt::WindowMinimized)
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
}

// The modal windows open right over `window`: its editors and its boxes.
QList<QWidget*> ModalWindowsOver(const QWidget& window)
{
    QList<QWidget*> over;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != &window && w->isVisible() && w->isModal() && w->parentWidget() &&
            w->parentWidget()->window() == &window)
            over << w;
    }
    return over;
}

void BringForward(QWidget& window)
{
    Restore(window);
    window.show();
    window.raise();
    const QList<QWidget*> over = ModalWindowsOver(window);
    // The window itself takes no input while a modal one is over it: the
    // focus goes to the topmost of those.
    if (over.isEmpty()) ActivateWindow(window);
    for (QWidget* modal : over) BringForward(*modal);
}

// Keeps a modal editor and the window below it together (see
// MakeModalOverParent).
class TogetherWithParent : public QObject {
public:
    TogetherWithParent(QDialog& editor, QWidget& parent) : QObject(&editor), editor_(&editor)
    {
        editor.installEventFilter(this);
        parent.installEventFilter(this);
        parent_ = &parent;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::WindowStateChange || !editor_ || !parent_) return false;
        if (!editor_->isVisible()) return false;
        // Queued: a window's state is not changed from inside its own
        // state-change event.
        if (watched == editor_ && editor_->isMinimized() && !parent_->isMinimized()) {
            QTimer::singleShot(0, parent_, [p = parent_] {
                if (p) p->showMinimized();
            });
        } else if (watched == parent_ && !parent_->isMinimized() && editor_->isMinimized()) {
            QTimer::singleShot(0, editor_, [e = editor_] {
                if (e && e->isVisible()) BringForward(*e);
            });
        }
        return false;
    }

private:
    QPointer<QDialog> editor_;
    QPointer<QWidget> parent_;
};

}  // namespace

void ShowInFront(QWidget& window)
{
    MailForm::StepBackForOwnWindow();
    BringForward(window);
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

void MakeModalOverParent(QDialog& editor)
{
    editor.setWindowModality(Qt::WindowModal);
    if (QWidget* parent = editor.parentWidget()) new TogetherWithParent(editor, *parent->window());
}

}  // namespace sorbel
