/*
 * Gives a test a real file system small enough to fill. The constructor enters a private mount
 * namespace and mounts a tmpfs there, noting a reason and stopping at the first step that fails.
 * Fill() and Free() then work through one hidden filler file, which Entries() leaves out of its
 * lists.
 */
#include "SmallDisk.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace sorbel::test {

namespace {

// Reads errno, so it must be called straight after the failed call, before another one can
// overwrite it.
QString SystemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

SmallDisk::SmallDisk(qint64 bytes, const QString& mountOver)
{
    if (mountOver.isEmpty()) {
        if (!dir_.isValid()) {
            skipReason_ = QStringLiteral("no temporary folder");
            return;
        }
        mountPoint_ = dir_.path() + QStringLiteral("/disk");
        QDir().mkpath(mountPoint_);
    } else {
        mountPoint_ = mountOver;
    }
    // A mount namespace of our own, with nothing propagated back, keeps the
    // mount out of every other process and ends it with this one.
    if (::unshare(CLONE_NEWNS) != 0) {
        skipReason_ = SystemError("unshare(CLONE_NEWNS)");
        return;
    }
    // Must come before the tmpfs mount: a new namespace copies the sharing mode of the old mounts,
    // and under a shared one the disk would show up outside.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        skipReason_ = SystemError("making the mounts private");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("sorbel-test", QFile::encodeName(mountPoint_).constData(), "tmpfs",
                MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        skipReason_ = SystemError("mount -t tmpfs");
        return;
    }
    // Set last, so the destructor unmounts only what was really mounted.
    mounted_ = true;
    filler_ = mountPoint_ + QStringLiteral("/.filler");
}

SmallDisk::~SmallDisk()
{
    if (mounted_) ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
}

void SmallDisk::Fill()
{
    const int fd = ::open(QFile::encodeName(filler_).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // Large pieces first, then single bytes for the last partial block.
    const QByteArray block(64 * 1024, 'f');
    // Each size is written until it fails, then the next smaller one fills what is left: 65536
    // bytes, then 4096, then 1.
    for (qsizetype piece : {block.size(), qsizetype(4096), qsizetype(1)}) {
        while (::write(fd, block.constData(), static_cast<size_t>(piece)) > 0) {
        }
    }
    ::close(fd);
}

void SmallDisk::Free()
{
    QFile::remove(filler_);
}

bool SmallDisk::MakeReadOnly()
{
    // A remount replaces the flags, so nosuid and nodev are given again to keep them.
    if (::mount(nullptr, QFile::encodeName(mountPoint_).constData(), nullptr,
                MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0)
        return true;
    skipReason_ = SystemError("remount read-only");
    return false;
}

QStringList SmallDisk::Entries(const QString& folder) const
{
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral(".filler"));
    return names;
}

}  // namespace sorbel::test
