/*
 * Holds the process-wide settings values and works out where the settings and log files lie.
 */
#include "settings/ProgramValues.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace sorbel {

ProgramValues& Program()
{
    static ProgramValues values;
    return values;
}

void RestoreStartDir()
{
    if (!Program().StartDir.isEmpty()) QDir::setCurrent(Program().StartDir);
}

QString SettingsFolder()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as if it were unset.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.config";
    const QString folder = base + "/sorbel";
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(folder);
        // Only a folder made here gets these permissions; one already there keeps its own.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return folder;
}

QString SettingsFilePath() { return Program().WinDir + "/Dovra.ini"; }
QString LogFilePath() { return Program().WinDir + "/Dovra.log"; }

}  // namespace sorbel
