#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace sorbel {

// Replaces the file at `path` with `bytes`, or leaves the old file as it
// was. The bytes go to a new file in the same folder, every one of them
// must be written and reach the disk (fsync) before that file is renamed
// over the old one, and the folder is synced after the rename. A full disk
// or a failing device therefore never empties or shortens a file.
//
// `mode` is the new file's permission bits. On failure `why` (when given)
// holds the system's reason, and no temporary file is left behind.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode = 0600,
                         QString* why = nullptr);

}  // namespace sorbel
