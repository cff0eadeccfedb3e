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
    box.exec();
}

bool DialogBoxes::AskYesNo(const QString& text)
{
    QMessageBox box(QMessageBox::Question, kMessageTitle, DisplayText(text),
                    QMessageBox::Yes | QMessageBox::No, parent_.data());
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace sorbel
