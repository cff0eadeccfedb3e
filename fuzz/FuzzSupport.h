#pragma once

// What the fuzz targets share: a failed invariant is a crash libFuzzer
// records, and the targets that read files get a settings folder of their
// own in a temporary directory (never the user's).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Check.h"
#include "platform/MessageBoxes.h"
#include "settings/ProgramValues.h"

namespace sorbel::fuzz {

inline QByteArray Bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// A temporary home with the settings folder and the key folder in it, made
// once per process; Program() points at it.
inline const QTemporaryDir& Home()
{
    static QTemporaryDir* home = [] {
        auto* dir = new QTemporaryDir;
        FUZZ_CHECK(dir->isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir->path() + "/config"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir->path() + "/data"));
        qputenv("WINEPREFIX", QFile::encodeName(dir->path() + "/wine"));
        QDir().mkpath(dir->path() + "/wine");
        Program() = ProgramValues{};
        Program().StartDir = QDir::currentPath();
        Program().WinDir = SettingsFolder();
        QDir().mkpath(Program().WinDir);
        return dir;
    }();
    return *home;
}

inline void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
}

// Message boxes nobody answers: warnings are counted, questions get No.
class SilentBoxes : public MessageBoxes {
public:
    void ShowWarning(const QString&) override { ++warnings; }
    bool AskYesNo(const QString&) override { return false; }
    int warnings = 0;
};

}  // namespace sorbel::fuzz
