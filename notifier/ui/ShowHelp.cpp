#include "ui/ShowHelp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "platform/MessageBoxes.h"

namespace sorbel {

QString HelpFilePath()
{
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QString beside = programDir.filePath(QStringLiteral("help/sorbel.html"));
    const QString installed = programDir.filePath(QStringLiteral("../share/sorbel/help/sorbel.html"));
    if (!QFileInfo::exists(beside) && QFileInfo::exists(installed)) {
        return QDir::cleanPath(installed);
    }
    // A missing manual is the viewer's to report.
    return beside;
}

void ShowHelp(MessageBoxes& boxes)
{
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {HelpFilePath()})) {
        boxes.ShowWarning(QStringLiteral("Open help file error !"));
    }
}

}  // namespace sorbel
