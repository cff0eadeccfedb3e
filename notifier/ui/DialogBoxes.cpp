#include "ui/DialogBoxes.h"

#include <QLoggingCategory>
#include <QMessageBox>
#include <QTimer>

#include "platform/WindowActivation.h"
#include "ui/WindowPlacement.h"

namespace sorbel {

namespace {
// Off unless asked for (QT_LOGGING_RULES="sorbel.messagebox.info=true"):
// says which box is up, for a user tracing what a hidden program waits on,
// and for tests that drive the program as a separate process.
Q_LOGGING_CATEGORY(lcMessageBox, "sorbel.messagebox", QtWarningMsg)
}  // namespace

QString DialogBoxes::DisplayText(const QString& text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

void DialogBoxes::ShowWarning(const QString& text) { ShowWarningOver(nullptr, text); }

bool DialogBoxes::AskYesNo(const QString& text) { return AskYesNoOver(nullptr, text); }

QWidget* DialogBoxes::ParentFor(QWidget* owner) const
{
    // A hidden window cannot hold a box: it opens on its own.
    if (owner && owner->isVisible()) return owner->window();
    return parent_.data();
}

void DialogBoxes::MakeQuestion(QMessageBox& box, const QString& text)
{
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(kMessageTitle);
    box.setText(DisplayText(text));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setDefaultButton(QMessageBox::Yes);
}

void DialogBoxes::ShowWarningOver(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, kMessageTitle, DisplayText(text), QMessageBox::Ok,
                    ParentFor(owner));
    box.setObjectName(QStringLiteral("MessageBox"));
    Run(box, owner);
}

bool DialogBoxes::AskYesNoOver(QWidget* owner, const QString& text)
{
    QMessageBox box(ParentFor(owner));
    MakeQuestion(box, text);
    const int answer = Run(box, owner);
    return answer == QMessageBox::Yes && !closingAll_;
}

MessageBoxes::Answer DialogBoxes::AskYesNoUntil(const QString& text, const std::function<bool()>& settled)
{
    if (closingAll_) return Answer::No;
    if (settled()) return Answer::Settled;
    QMessageBox box(parent_.data());
    MakeQuestion(box, text);
    // The box's own loop handles the events that may settle it; a look
    // every tenth of a second is as often as a waiting check looks.
    bool wentAway = false;
    QTimer look;
    look.setInterval(100);
    QObject::connect(&look, &QTimer::timeout, &box, [&] {
        if (wentAway || !settled()) return;
        wentAway = true;
        box.done(QMessageBox::No);
    });
    look.start();
    const int answer = Run(box, nullptr);
    if (closingAll_) return Answer::No;
    if (wentAway) return Answer::Settled;
    return answer == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

int DialogBoxes::Run(QMessageBox& box, QWidget* owner)
{
    if (closingAll_) return QMessageBox::No;
    const QPointer<QWidget> asker = owner && owner->isVisible() ? owner->window() : nullptr;
    if (asker) box.setWindowModality(Qt::WindowModal);
    open_.append(&box);
    qCInfo(lcMessageBox) << "up:" << box.text();
    OpenInFront(box);
    const int answer = box.exec();
    qCInfo(lcMessageBox) << "gone:" << box.text();
    open_.removeAll(&box);
    open_.removeAll(nullptr);
    // The window that asked takes the keyboard back, not whichever window
    // the desktop picks (a Return must not reach the main window).
    if (asker && asker->isVisible() && !closingAll_) {
        asker->raise();
        ActivateWindow(*asker);
    }
    return answer;
}

void DialogBoxes::CloseAll()
{
    closingAll_ = true;
    for (const QPointer<QMessageBox>& box : open_) {
        if (box) box->done(QMessageBox::No);
    }
}

}  // namespace sorbel
