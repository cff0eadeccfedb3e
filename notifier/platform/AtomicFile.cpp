#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorbel {

namespace {

bool Fail(QString* why, int error)
{
    if (why) *why = QString::fromLocal8Bit(std::strerror(error));
    return false;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A file system that takes nothing without an error would keep
        // this loop going for ever.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A file reached through a symbolic link is replaced where it lies, so the
// link stays (dotfile managers keep settings that way). But the rename
// replaces whatever the link leads to: only a regular file of the user's
// may be replaced, never a device node, a FIFO or another user's file, and
// a link that leads nowhere is not followed to make a file there. Empty
// `refusal` when the file may be written.
struct FinalFile {
    QFileInfo file;
    QString refusal;
};

FinalFile FollowLinks(const QString& path)
{
    FinalFile followed{QFileInfo(path), {}};
    if (!followed.file.isSymLink()) return followed;
    // Links that go round in circles end the search.
    for (int depth = 0; depth < 40 && followed.file.isSymLink(); ++depth)
        followed.file.setFile(followed.file.symLinkTarget());
    const QString target = followed.file.absoluteFilePath();
    struct stat st {};
    if (followed.file.isSymLink()) {
        followed.refusal = QStringLiteral("%1 is a link that goes round in circles").arg(path);
    } else if (::lstat(QFile::encodeName(target).constData(), &st) != 0) {
        followed.refusal = QStringLiteral("%1 is a link to %2, which does not exist").arg(path, target);
    } else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        followed.refusal =
            QStringLiteral("%1 is a link to %2, which is not a regular file of yours").arg(path, target);
    }
    if (!followed.refusal.isEmpty()) followed.refusal += QStringLiteral("; it was left as it is");
    return followed;
}

// Puts the finished temporary file in place: over an old file, or (for a
// file that must be made once, such as a key) only where there is none.
bool Publish(const QByteArray& temporary, const QByteArray& target, bool replace)
{
    if (replace) return ::rename(temporary.constData(), target.constData()) == 0;
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(),
                    RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that kind of rename: a hard link fails the same
    // way when the name is taken.
    if (::link(temporary.constData(), target.constData()) != 0) return false;
    ::unlink(temporary.constData());
    return true;
}

bool WriteFile(const QString& path, const QByteArray& bytes, mode_t mode, QString* why,
               bool replace)
{
    const FinalFile followed = FollowLinks(path);
    if (!followed.refusal.isEmpty()) {
        if (why) *why = followed.refusal;
        return false;
    }
    const QFileInfo& file = followed.file;
    const QByteArray target = QFile::encodeName(file.absoluteFilePath());
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return Fail(why, errno);

    const auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        return Fail(why, error);
    };
    if (::fchmod(fd, mode) != 0) return abandon(errno);
    if (!WriteAll(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())))
        return abandon(errno);
    // The data must be on the disk before the name points at it, or a crash
    // right after the rename could leave an empty file under the old name.
    if (::fsync(fd) != 0) return abandon(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return Fail(why, error);
    }
    if (!Publish(temporary, target, replace)) {
        const int error = errno;
        ::unlink(temporary.constData());
        return Fail(why, error);
    }
    // The rename itself lives in the folder; a failed sync of it loses
    // nothing that was there before, so it is not reported.
    const QByteArray folder = QFile::encodeName(file.absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode, QString* why)
{
    return WriteFile(path, bytes, mode, why, true);
}

bool CreateFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode, QString* why)
{
    return WriteFile(path, bytes, mode, why, false);
}

}  // namespace sorbel
