#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace sorbel::test {

// Points XDG_CONFIG_HOME and XDG_DATA_HOME at a fresh temporary folder and
// resets the program-wide values (WinDir = the settings folder inside it,
// StartDir = the current directory). Restores the environment on destruction.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString root() const { return dir_.path(); }
    QString winDir() const;
    QString settingsFile() const;
    QString logFile() const;

    // Raw file access, byte for byte.
    void writeSettings(const QByteArray& bytes) const;
    QByteArray readSettings() const;
    // Every file under the folder whose bytes hold `text` (a secret that
    // must be in none of them).
    QStringList filesHolding(const QByteArray& text) const;

private:
    QTemporaryDir dir_;
    QByteArray oldConfig_, oldData_;
    bool hadConfig_ = false, hadData_ = false;
};

// Lines joined with CR LF, the last one included.
QByteArray CrLf(std::initializer_list<const char*> lines);

}  // namespace sorbel::test
