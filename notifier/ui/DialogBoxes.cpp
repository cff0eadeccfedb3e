#include "ui/DialogBoxes.h"

#include <QMessageBox>

namespace sorbel {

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
    const int answer = box.exec();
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
