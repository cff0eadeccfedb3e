// The medium's installmenu on a machine without Qt 6: in a private mount
// namespace, every system copy of a Qt 6 library, of the libraries the
// medium carries and of the Qt plugins is hidden; installmenu must still
// open its window on an X server (Xvfb), with its Qt loaded from the medium.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

#include "PackagingSupport.h"

namespace sorbel::test {
namespace {

constexpr int kPatienceMs = 60000;

// Polls `done` until it holds or the patience runs out.
bool WaitFor(const std::function<bool()>& done)
{
    for (int waited = 0; waited < kPatienceMs; waited += 50) {
        if (done()) return true;
        QThread::msleep(50);
    }
    return done();
}

class Xvfb {
public:
    Xvfb()
    {
        // The server picks a free display and writes its number.
        process_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
        if (!process_.waitForStarted()) return;
        QByteArray number;
        WaitFor([&] {
            process_.waitForReadyRead(50);
            number += process_.readAllStandardOutput();
            return number.contains('\n') || process_.state() == QProcess::NotRunning;
        });
        if (number.contains('\n')) display_ = ':' + QString::fromLatin1(number.trimmed());
    }
    ~Xvfb()
    {
        process_.kill();
        process_.waitForFinished();
    }

    QString Display() const { return display_; }

private:
    QProcess process_;
    QString display_;
};

// Bind mounts over every file of the system's Qt 6 libraries and of the
// libraries the medium carries, and an empty folder over the Qt plugins;
// then runs the program ($0). A file already hidden is no longer a regular
// file, so each is hidden once.
const char* const kHideSystemQt = R"sh(set -e
libs=$1 plugins=$2 carried=$3
mount -t tmpfs none "$plugins"
for file in "$libs"/libQt6* "$carried"/*.so*; do
    real=$(readlink -f "$libs/$(basename "$file")") || continue
    if [ -f "$real" ]; then mount --bind /dev/null "$real"; fi
done
exec "$0"
)sh";

TEST(MediumLauncherTest, StartsWithoutTheSystemQtFromWhatTheMediumCarries)
{
    if (RunProgram("unshare", {"--mount", "true"}).exitCode != 0)
        GTEST_SKIP() << "no private mount namespace here (needs root)";
    for (const char* tool : {"Xvfb", "xwininfo"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is missing";

    const QString medium = QDir(TestMedium()).canonicalPath();
    const QString carried = medium + "/lib";
    ASSERT_TRUE(QFileInfo(carried + "/platforms/libqxcb.so").isFile());
    Xvfb x;
    ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb did not start";

    QProcess launcher;
    launcher.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", x.Display());
    for (const char* variable : {"QT_QPA_PLATFORM", "QT_PLUGIN_PATH", "LD_LIBRARY_PATH", "WAYLAND_DISPLAY"})
        environment.remove(variable);
    launcher.setProcessEnvironment(environment);
    // unshare and sh exec in turn: the process is installmenu's.
    launcher.start("unshare", {"--mount", "--propagation", "private", "/bin/sh", "-c", kHideSystemQt,
                               medium + "/installmenu", QLibraryInfo::path(QLibraryInfo::LibrariesPath),
                               QLibraryInfo::path(QLibraryInfo::PluginsPath), carried});
    ASSERT_TRUE(launcher.waitForStarted());

    const bool shown = WaitFor([&] {
        if (launcher.state() == QProcess::NotRunning) return true;
        return RunProgram("xwininfo", {"-display", x.Display(), "-name", "Tarvin Install"}).exitCode == 0;
    });
    ASSERT_TRUE(shown && launcher.state() == QProcess::Running)
        << "installmenu did not open its window:\n" << launcher.readAll().toStdString();

    QFile maps(QString("/proc/%1/maps").arg(launcher.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    QStringList qtFiles;
    for (const QString& line : QString::fromUtf8(maps.readAll()).split('\n')) {
        const QString path = line.section(' ', -1);
        if ((path.contains("libQt6") || path.contains("/platforms/")) && !qtFiles.contains(path))
            qtFiles.append(path);
    }
    for (const char* name : {"libQt6Core.so.6", "libQt6Widgets.so.6", "libQt6XcbQpa.so.6", "platforms/libqxcb.so"})
        EXPECT_TRUE(qtFiles.contains(carried + '/' + name)) << name << " in " << qtFiles.join(' ').toStdString();
    for (const QString& file : qtFiles) EXPECT_TRUE(file.startsWith(carried + '/')) << file.toStdString();

    launcher.kill();
    launcher.waitForFinished();
}

}  // namespace
}  // namespace sorbel::test
