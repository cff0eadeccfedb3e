#pragma once

#include <QString>
#include <QTemporaryDir>

namespace sorbel::test {

// A tiny tmpfs of its own, mounted for one test in a private mount
// namespace (so it disappears with the test process whatever happens), for
// what only a real full disk shows. Mounting needs root or CAP_SYS_ADMIN;
// where it is not allowed, `mounted()` is false and `skipReason()` says why.
// Programs the test starts afterwards share the mount.
class SmallDisk {
public:
    // Mounted in a temporary folder of its own, or over `mountOver` (an
    // existing folder, which it hides until the disk goes).
    explicit SmallDisk(qint64 bytes = 1024 * 1024, const QString& mountOver = {});
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    QString skipReason() const { return skipReason_; }
    QString path() const { return mountPoint_; }

    // Takes every free block, so that the next write of a single byte fails
    // with "No space left on device". New empty files can still be made.
    void Fill();
    // Gives the space back.
    void Free();
    // Remounts the disk read-only; false (with the reason in skipReason())
    // when that is refused.
    bool MakeReadOnly();

    // The names in the folder, "." and ".." left out.
    QStringList Entries(const QString& folder) const;

private:
    QTemporaryDir dir_;
    QString mountPoint_;
    QString filler_;
    bool mounted_ = false;
    QString skipReason_;
};

}  // namespace sorbel::test

// Skips the current test when the disk could not be mounted.
#define SORBEL_REQUIRE_SMALL_DISK(disk)                                                      \
    do {                                                                                     \
        if (!(disk).mounted())                                                               \
            GTEST_SKIP() << "a full-disk test needs a small tmpfs of its own, and mounting " \
                            "one is not allowed here: "                                      \
                         << (disk).skipReason().toStdString();                              \
    } while (false)
