// The medium on the smallest Debian 12 desktop: the minimal base, an X
// server and a window manager (a root that minimal-desktop.sh made with
// debootstrap). Every library installmenu and the plugins it carries need
// must be on the medium or on such a system, and installmenu, started in
// that root, must open its window.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "PackagingSupport.h"

namespace sorbel::test {
namespace {

class MinimalDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile unavailable(root + ".unavailable");
        if (unavailable.open(QIODevice::ReadOnly))
            GTEST_SKIP() << "no minimal desktop root: " << unavailable.readAll().trimmed().toStdString();
        ASSERT_TRUE(QFileInfo::exists(root + "/.complete")) << "the root was not made; see " << root.toStdString()
                                                            << ".log";
    }

    const QString root = QStringLiteral(MINIMAL_DESKTOP_ROOT);
    const QString medium = QDir(TestMedium()).canonicalPath();
};

// The shared objects the loader would find on the minimal desktop: every
// file and link in its library folders, by name.
QSet<QString> LibrariesOf(const QString& root)
{
    QSet<QString> names;
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib", "/lib"}) {
        QDirIterator files(root + folder, QDir::Files | QDir::System);
        while (files.hasNext()) names.insert(QFileInfo(files.next()).fileName());
    }
    return names;
}

TEST_F(MinimalDesktopTest, EveryLibraryTheMediumNeedsIsOnItOrOnTheDesktop)
{
    const QSet<QString> onDesktop = LibrariesOf(root);
    ASSERT_TRUE(onDesktop.contains("libc.so.6")) << "not a system root: " << root.toStdString();
    QSet<QString> carried;
    QStringList programs{medium + "/installmenu"};
    QDirIterator files(medium + "/lib", QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        programs.append(file);
        if (QFileInfo(file).dir() == QDir(medium + "/lib")) carried.insert(QFileInfo(file).fileName());
    }
    const QRegularExpression needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    for (const QString& program : programs) {
        const Outcome dynamic = RunProgram("readelf", {"--dynamic", "--wide", program});
        ASSERT_EQ(dynamic.exitCode, 0) << dynamic.output.toStdString();
        auto matches = needed.globalMatch(dynamic.output);
        if (program == programs.first()) {
            ASSERT_TRUE(matches.hasNext()) << dynamic.output.toStdString();
        }
        while (matches.hasNext()) {
            const QString library = matches.next().captured(1);
            EXPECT_TRUE(carried.contains(library) || onDesktop.contains(library))
                << program.toStdString() << " needs " << library.toStdString();
        }
    }
}

TEST_F(MinimalDesktopTest, InstallmenuOpensItsWindow)
{
    for (const char* tool : {"Xvfb", "xwininfo", "unshare"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is missing";
    Xvfb x;
    ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb did not start";

    // In a mount namespace of its own: the medium in the root's /mnt and a
    // /proc there, then installmenu with the root as "/" and an
    // environment as bare as a session's. The X server is reached through
    // its abstract socket, which the root does not hide.
    const char* const kStart = R"sh(set -e
root=$1 medium=$2 display=$3
mount --bind "$medium" "$root/mnt"
mount -t proc proc "$root/proc"
exec chroot "$root" /usr/bin/env -i DISPLAY="$display" HOME=/root PATH=/usr/bin:/bin LANG=C.UTF-8 \
    QT_DEBUG_PLUGINS=1 /mnt/installmenu
)sh";
    QProcess launcher;
    launcher.setProcessChannelMode(QProcess::MergedChannels);
    launcher.start("unshare", {"--mount", "--propagation", "private", "/bin/sh", "-c", kStart, "start", root, medium,
                               x.Display()});
    ASSERT_TRUE(launcher.waitForStarted());
    EXPECT_TRUE(WaitForWindow(launcher, x.Display(), "Tarvin Install"))
        << "installmenu did not open its window:\n"
        << launcher.readAll().toStdString() << "\nXvfb " << x.Display().toStdString() << ":\n" << x.Log().toStdString();
    launcher.kill();
    launcher.waitForFinished();
}

}  // namespace
}  // namespace sorbel::test
