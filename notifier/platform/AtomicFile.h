#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>

namespace sorbel {

// Replaces the file at `path` with `bytes`, or leaves the old file as it
// was. The bytes go to a new file in the same folder, every one of them
// must be written and reach the disk (fsync) before that file is renamed
// over the old one, and the folder is synced after the rename. A full disk
// or a failing device therefore never empties or shortens a file. A path
// that is a symbolic link has the file it points to replaced, but only when
// that is a regular file of the user's: a link to anything else (a device,
// a FIFO, another user's file, nothing) is left alone, and `why` says so.
//
// `mode` is the new file's permission bits. On failure `why` (when given)
// holds the system's reason, and no temporary file is left behind.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode = 0600,
                         QString* why = nullptr);

// The same for a file that is made once and never replaced (a key): fails
// with "File exists" when something is already at `path`, so two programs
// making it at the same moment end up using the same one.
bool CreateFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode = 0600,
                          QString* why = nullptr);

}  // namespace sorbel
