#include "ui/DialogBoxes.h"

#include <QLoggingCategory>
#include <QMessageBox>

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

void DialogBoxes::ShowWarning(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, kMessageTitle, DisplayText(text), QMessageBox::Ok,
                    parent_.data());
    box.setObjectName(QStringLiteral("MessageBox"));
    Run(box);
}

bool DialogBoxes::AskYesNo(const QString& text)
{
    QMessageBox box(QMessageBox::Question, kMessageTitle, DisplayText(text),
                    QMessageBox::Yes | QMessageBox::No, parent_.data());
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setDefaultButton(QMessageBox::Yes);
    const int answer = Run(box);
    return answer == QMessageBox::Yes && !closingAll_;
}

int DialogBoxes::Run(QMessageBox& box)
{
    if (closingAll_) return QMessageBox::No;
    open_.append(&box);
    qCInfo(lcMessageBox) << "up:" << box.text();
    OpenInFront(box);
    const int answer = box.exec();
    qCInfo(lcMessageBox) << "gone:" << box.text();
    open_.removeAll(&box);
    open_.removeAll(nullptr);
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
