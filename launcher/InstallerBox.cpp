/*
 * Shows one modal message box set up from a kind word and turns the button that ended it into an
 * exit status; an unknown kind returns before the box is run.
 */
#include "InstallerBox.h"

#include <QMessageBox>

namespace installmenu {

int ShowInstallerBox(const QString& kind, const QString& title, const QString& text)
{
    QMessageBox box;
    if (kind == QLatin1String("info")) {
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
    } else if (kind == QLatin1String("error")) {
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Ok);
    } else if (kind == QLatin1String("question")) {
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Return pressed without reading must not agree to anything.
        box.setDefaultButton(QMessageBox::No);
    } else {
        return 2;
    }
    box.setWindowTitle(title);
    // The text quotes what apt-get and usermod said.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    const int answer = box.exec();
    // Escape or closing the window counts as No in a question, giving 1.
    return answer == QMessageBox::Ok || answer == QMessageBox::Yes ? 0 : 1;
}

}  // namespace installmenu
