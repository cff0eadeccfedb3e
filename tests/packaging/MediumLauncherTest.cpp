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
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "PackagingSupport.h"

namespace sorbel::test {
namespace {

// Hiding the system's copies costs three mounts whatever their number: in
// the private namespace the system's library folder goes to `real`, and the
// links of `farm` (to every entry of `real` but the hidden ones) take its
// place. Then runs the program ($0). One mount per hidden file made the
// start of installmenu wait for a hundred processes, which on a loaded
// machine took longer than the window was given.
const char* const kHideSystemQt = R"sh(set -e
libs=$1 real=$2 farm=$3
mount --bind "$libs" "$real"
mount --bind "$farm" "$libs"
exec "$0"
)sh";

// The links in `farm` for all that lies in `libs` except the system's Qt 6
// libraries, its Qt folder (the plugins) and the libraries `carried` holds.
bool LinkAllButQt(const QString& libs, const QString& carried, const QString& real, const QString& farm)
{
    const QStringList onMedium = QDir(carried).entryList(QDir::Files);
    const QString qtFolder = QFileInfo(QLibraryInfo::path(QLibraryInfo::PluginsPath)).path();
    if (QFileInfo(qtFolder).path() != libs) return false;
    for (const QString& name : QDir(libs).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (name.startsWith("libQt6") || name == QFileInfo(qtFolder).fileName() || onMedium.contains(name)) continue;
        if (!QFile::link(real + '/' + name, farm + '/' + name)) return false;
    }
    return true;
}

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

    const QString libs = QLibraryInfo::path(QLibraryInfo::LibrariesPath);
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid() && QDir(scratch.path()).mkpath("real") && QDir(scratch.path()).mkpath("farm"));
    ASSERT_TRUE(LinkAllButQt(libs, carried, scratch.filePath("real"), scratch.filePath("farm")))
        << "the Qt plugins are not in a folder of " << libs.toStdString();

    QProcess launcher;
    launcher.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", x.Display());
    for (const char* variable : {"QT_QPA_PLATFORM", "QT_PLUGIN_PATH", "LD_LIBRARY_PATH", "WAYLAND_DISPLAY"})
        environment.remove(variable);
    launcher.setProcessEnvironment(environment);
    // unshare and sh exec in turn: the process is installmenu's.
    launcher.start("unshare", {"--mount", "--propagation", "private", "/bin/sh", "-c", kHideSystemQt,
                               medium + "/installmenu", libs, scratch.filePath("real"), scratch.filePath("farm")});
    ASSERT_TRUE(launcher.waitForStarted());
    ASSERT_TRUE(WaitForWindow(launcher, x.Display(), "Tarvin Install"))
        << "installmenu did not open its window:\n"
        << launcher.readAll().toStdString() << "\nXvfb " << x.Display().toStdString() << ":\n" << x.Log().toStdString();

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
