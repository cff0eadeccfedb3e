#pragma once

#include <QFile>
#include <QString>

namespace sorbel {

// Opens `path` for reading only when it is a plain file, and without
// waiting: a FIFO or device put in a file's place must not block the
// caller (the window's thread) nor be read as if it were the file.
bool OpenPlainFile(const QString& path, QFile& file);

}  // namespace sorbel
