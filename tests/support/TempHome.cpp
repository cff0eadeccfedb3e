/*
 * Gives each test its own settings and data folders by pointing the XDG variables into a temporary
 * folder, and puts both the environment and the program-wide values back afterwards. These are
 * shared by the whole process, so homes that overlap must end in reverse order.
 */
#include "TempHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <cstdlib>

#include "settings/ProgramValues.h"

namespace sorbel::test {

TempHome::TempHome()
{
    // qgetenv gives empty bytes for an unset variable as well as an empty one; the flags let the
    // destructor tell them apart.
    hadConfig_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    hadData_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    oldConfig_ = qgetenv("XDG_CONFIG_HOME");
    oldData_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path() + "/data"));
    Program() = ProgramValues{};
    Program().StartDir = QDir::currentPath();
    // Asked for after the variables are set, so that the folder is looked up in the temporary
    // home.
    Program().WinDir = SettingsFolder();
}

TempHome::~TempHome()
{
    if (hadConfig_) qputenv("XDG_CONFIG_HOME", oldConfig_); else qunsetenv("XDG_CONFIG_HOME");
    if (hadData_) qputenv("XDG_DATA_HOME", oldData_); else qunsetenv("XDG_DATA_HOME");
    Program() = ProgramValues{};
}

QString TempHome::winDir() const { return Program().WinDir; }
QString TempHome::settingsFile() const { return SettingsFilePath(); }
QString TempHome::logFile() const { return LogFilePath(); }

void TempHome::writeSettings(const QByteArray& bytes) const
{
    QFile f(settingsFile());
    // Opening creates the file but not its folder, which must exist by now; otherwise the test run
    // stops here.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    f.write(bytes);
}

QStringList TempHome::filesHolding(const QByteArray& text) const
{
    QStringList found;
    QDirIterator it(root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text)) found << f.fileName();
    }
    return found;
}

QByteArray TempHome::readSettings() const
{
    QFile f(settingsFile());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QByteArray CrLf(std::initializer_list<const char*> lines)
{
    QByteArray out;
    for (const char* line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

}  // namespace sorbel::test
