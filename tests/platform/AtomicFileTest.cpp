// Whole-file replacement on real files: what the caller gets on success and
// what stays on the disk when a write cannot be completed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>

#include "QtPrinters.h"
#include "SmallDisk.h"
#include "platform/AtomicFile.h"

namespace sorbel {
namespace {

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

mode_t Mode(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST(WriteFileAtomically, CreatesAndReplacesWithTheGivenMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Dovra.ini");
    const struct {
        QByteArray bytes;
        mode_t mode;
    } writes[] = {{"first\r\n", 0600}, {QByteArray(200000, 'x') + "\r\n", 0644}, {"", 0600}};
    for (const auto& w : writes) {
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
        EXPECT_EQ(disk.Entries(disk.path()), QStringList{"Dovra.log"});
    }
    disk.Free();
    EXPECT_TRUE(WriteFileAtomically(path, "m3@example.org\r\n"));
    EXPECT_EQ(Read(path), "m3@example.org\r\n");
}

TEST(WriteFileAtomically, FailuresLeaveWhatWasThere)
{
    QTemporaryDir dir;
    QString why;
    EXPECT_FALSE(WriteFileAtomically(dir.filePath("missing/Dovra.ini"), "x", 0600, &why));
    EXPECT_FALSE(why.isEmpty());

    // A folder where the file should be stays a folder, with its content.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Dovra.ini/inner")));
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
    ASSERT_TRUE(WriteFileAtomically(link, "new\r\n"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Read(target), "new\r\n");
    EXPECT_EQ(Entries(dir.filePath("kept")), QStringList{"Dovra.ini"});
}

TEST(CreateFileAtomically, MakesAFileOnceAndNeverReplacesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("key");
    ASSERT_TRUE(CreateFileAtomically(path, "first", 0600));
    QString why;
    EXPECT_FALSE(CreateFileAtomically(path, "second", 0600, &why));
    EXPECT_EQ(why, QString::fromLocal8Bit(std::strerror(EEXIST)));
    EXPECT_EQ(Read(path), "first");
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(Entries(dir.path()), QStringList{"key"});
}

}  // namespace
}  // namespace sorbel
