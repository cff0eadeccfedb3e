// Whole-file replacement on real files: what the caller gets on success and
// what stays on the disk when a write cannot be completed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "QtPrinters.h"
#include "SmallDisk.h"
#include "platform/AtomicFile.h"

namespace sorbel {
namespace {

// The marker keeps a file that cannot be opened apart from an empty one, which matters because one
// test writes an empty file and expects empty bytes back.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The mask drops the file type and keeps the permission, set-id and sticky bits. A failed stat
// gives 0, which matches none of the modes expected here. Links are followed.
mode_t Mode(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Hidden brings in dot files, so a leftover temporary file with such a name would show. System
// brings in FIFOs, device nodes and links that lead nowhere, which plain file filters omit.
QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST(WriteFileAtomically, CreatesAndReplacesWithTheGivenMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Dovra.ini");
    // All three go to the same path: the first creates the file, the second replaces it with a
    // longer one and a wider mode, the third with an empty one and a narrower mode. So neither old
    // bytes nor the old mode may carry over.
    const struct {
        QByteArray bytes;
        mode_t mode;
    } writes[] = {{"first\r\n", 0600}, {QByteArray(200000, 'x') + "\r\n", 0644}, {"", 0600}};
    for (const auto& w : writes) {
        // A value set beforehand shows that success leaves the message alone rather than clearing
        // it.
        QString why = "untouched";
        ASSERT_TRUE(WriteFileAtomically(path, w.bytes, w.mode, &why));
        EXPECT_EQ(why, "untouched");
        EXPECT_EQ(Read(path), w.bytes);
        EXPECT_EQ(Mode(path), w.mode);
        EXPECT_EQ(Entries(dir.path()), QStringList{"Dovra.ini"});  // no temporary file left
    }
}

TEST(WriteFileAtomically, FullDiskKeepsTheOldFileAndSaysWhy)
{
    test::SmallDisk disk;
    SORBEL_REQUIRE_SMALL_DISK(disk);
    const QString path = disk.path() + "/Dovra.log";
    const QByteArray old = "m1@example.org\r\nm2@example.org\r\n";
    ASSERT_TRUE(WriteFileAtomically(path, old));
    disk.Fill();

    // Small enough to sit in any write buffer, large enough to need a block.
    for (const QByteArray& bytes : {QByteArray("m3@example.org\r\n"), QByteArray(300000, 'y')}) {
        QString why;
        EXPECT_FALSE(WriteFileAtomically(path, bytes, 0600, &why));
        EXPECT_EQ(why, QString::fromLocal8Bit(std::strerror(ENOSPC)));
        EXPECT_EQ(Read(path), old);
        // A temporary file left behind would also keep occupying space on the disk that is already
        // full.
        EXPECT_EQ(disk.Entries(disk.path()), QStringList{"Dovra.log"});
    }
    // With space again the same kind of write succeeds, so the failures came from the full disk
    // and left nothing in the way.
    disk.Free();
    EXPECT_TRUE(WriteFileAtomically(path, "m3@example.org\r\n"));
    EXPECT_EQ(Read(path), "m3@example.org\r\n");
}

TEST(WriteFileAtomically, FailuresLeaveWhatWasThere)
{
    QTemporaryDir dir;
    QString why;
    // The parent folder does not exist and is not created: the listing at the end finds only the
    // folder made below.
    EXPECT_FALSE(WriteFileAtomically(dir.filePath("missing/Dovra.ini"), "x", 0600, &why));
    EXPECT_FALSE(why.isEmpty());

    // A folder where the file should be stays a folder, with its content.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Dovra.ini/inner")));
    // Cleared so that the next check sees the message of this failure and not the previous one.
    why.clear();
    EXPECT_FALSE(WriteFileAtomically(dir.filePath("Dovra.ini"), "x", 0600, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_TRUE(QFileInfo(dir.filePath("Dovra.ini/inner")).isDir());
    EXPECT_EQ(Entries(dir.path()), QStringList{"Dovra.ini"});
}

TEST(WriteFileAtomically, ALinkedFileStaysLinked)
{
    // A settings file kept elsewhere through a symbolic link: the link's
    // target gets the new bytes and the link itself stays.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("kept")));
    const QString target = dir.filePath("kept/Dovra.ini");
    const QString link = dir.filePath("Dovra.ini");
    ASSERT_TRUE(WriteFileAtomically(target, "old\r\n"));
    ASSERT_TRUE(QFile::link(target, link));
    // Renaming a new file onto the link's own path would replace the link and leave the target
    // with the old bytes. The listing of "kept" below also shows that nothing temporary stays
    // beside the target.
    ASSERT_TRUE(WriteFileAtomically(link, "new\r\n"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Read(target), "new\r\n");
    EXPECT_EQ(Entries(dir.filePath("kept")), QStringList{"Dovra.ini"});
}

// What a link may lead to instead of a file of the user's. Each is made in
// the test's folder; `made` is false where this machine will not let the
// test make it.
struct LinkEnd {
    const char* name;
    std::function<bool(const QString& target)> make;
};

// The owner is changed last, once the content is written and the file closed. The number serves as
// user and group alike. Giving a file away normally takes root, so for other users this returns
// false and the case is passed over.
bool MakeFile(const QString& path, uid_t owner)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("theirs\r\n") < 0) return false;
    f.close();
    return ::chown(QFile::encodeName(path).constData(), owner, owner) == 0;
}

TEST(WriteFileAtomically, ALinkToAnythingButAFileOfTheUsersIsLeftAlone)
{
    // Has to differ from the user running the test: root takes 65534, and user 1000, for instance,
    // takes 1001.
    const uid_t someoneElse = ::geteuid() == 0 ? 65534 : ::geteuid() + 1;
    const LinkEnd ends[] = {
        {"FIFO", [](const QString& t) { return ::mkfifo(QFile::encodeName(t).constData(), 0600) == 0; }},
        // /dev/zero's numbers: the node the program once replaced.
        {"character device",
         [](const QString& t) { return ::mknod(QFile::encodeName(t).constData(), S_IFCHR | 0600, makedev(1, 5)) == 0; }},
        {"nothing", [](const QString&) { return true; }},
        {"another user's file", [&](const QString& t) { return MakeFile(t, someoneElse); }},
        {"a folder", [](const QString& t) { return QDir().mkpath(t); }},
    };
    for (const LinkEnd& end : ends) {
        SCOPED_TRACE(end.name);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir().mkpath(dir.filePath("kept")));
        const QString target = dir.filePath("kept/Dovra.log");
        if (!end.make(target)) {
            std::printf("[ NOTE     ] cannot make a %s here (not root?); not tried\n", end.name);
            continue;
        }
        struct stat before {};
        // lstat looks at the target itself without following links. The "nothing" case makes no
        // target, so existed is false there and the link dangles.
        const bool existed = ::lstat(QFile::encodeName(target).constData(), &before) == 0;
        const QString link = dir.filePath("Dovra.log");
        ASSERT_TRUE(QFile::link(target, link));

        QString why;
        EXPECT_FALSE(WriteFileAtomically(link, "new\r\n", 0600, &why));
        EXPECT_TRUE(why.contains(target) && why.endsWith("it was left as it is")) << why.toStdString();
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        struct stat after {};
        if (existed) {
            ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &after), 0);
            // An unchanged inode shows that the target was not swapped for a new file; the mode
            // includes the file type, and st_rdev holds a device node's numbers.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_rdev, before.st_rdev);
        } else {
            EXPECT_NE(::lstat(QFile::encodeName(target).constData(), &after), 0);  // made nothing there
        }
        EXPECT_EQ(Entries(dir.filePath("kept")), existed ? QStringList{"Dovra.log"} : QStringList{});
        // The link and the folder are all there is, so the refused write left no temporary file
        // beside the link either.
        EXPECT_EQ(Entries(dir.path()), (QStringList{"Dovra.log", "kept"}));
    }
}

TEST(WriteFileAtomically, ALinkThatGoesRoundInCirclesIsLeftAlone)
{
    QTemporaryDir dir;
    // The first argument is what the link points to, the second its name. "a" can point to "b"
    // before "b" exists, and the second call closes the circle.
    ASSERT_TRUE(QFile::link(dir.filePath("b"), dir.filePath("a")));
    ASSERT_TRUE(QFile::link(dir.filePath("a"), dir.filePath("b")));
    QString why;
    EXPECT_FALSE(WriteFileAtomically(dir.filePath("a"), "x", 0600, &why));
    EXPECT_TRUE(why.endsWith("it was left as it is")) << why.toStdString();
    EXPECT_TRUE(QFileInfo(dir.filePath("a")).isSymLink());
    EXPECT_TRUE(QFileInfo(dir.filePath("b")).isSymLink());
}

TEST(CreateFileAtomically, MakesAFileOnceAndNeverReplacesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("key");
    ASSERT_TRUE(CreateFileAtomically(path, "first", 0600));
    QString why;
    EXPECT_FALSE(CreateFileAtomically(path, "second", 0600, &why));
    // The reason is that the file exists already. The content and mode checked below are still
    // those of the first call, and the listing shows that the refused attempt left no temporary
    // file.
    EXPECT_EQ(why, QString::fromLocal8Bit(std::strerror(EEXIST)));
    EXPECT_EQ(Read(path), "first");
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(Entries(dir.path()), QStringList{"key"});
}

}  // namespace
}  // namespace sorbel
