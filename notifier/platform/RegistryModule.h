#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "platform/WineRegistry.h"

namespace sorbel {

// The small registry reader of the account import: one named value of a
// key, rendered as text.

// The text of the value `valueName` (compared exactly, letter case
// included) of the key `keyPath` below `root`; empty when the key cannot be
// opened, there is no such value, or its type renders as empty text.
QString ReadRegistryValue(HKEY root, const QString& keyPath, const QString& valueName);

struct RegistryValue {
    bool found = false;
    QString name;
    QByteArray data;
    std::uint32_t type = kRegNone;
};

// The value at `index` of an open key, found by two calls: one to learn
// the data's size and type, one to fetch name and data. Not found past the
// last value, and for a name of 256 characters or more.
RegistryValue EnumRegistryValue(HKEY key, std::uint32_t index);

// The value's data as text, by type:
//   1, 2  the text up to its first NUL, %NAME% references expanded
//   3     every byte as two upper-case hex digits
//   4, 5  the first four bytes as a signed 32-bit number, little-endian (4)
//         or big-endian (5); missing bytes count as 0
//   7     each string of the list followed by ", "
//   else  empty
QString RegistryValueToText(const QByteArray& data, std::uint32_t type);

// The strings of a NUL-separated list: one fewer than the NULs in the data
// (the last NUL ends the list), each up to the next NUL.
QStringList SplitMultiString(const QByteArray& data);

// %NAME% replaced by the environment variable NAME; a reference to a
// variable that is not set stays as it is.
QString ExpandEnvironmentStrings(const QString& text);

}  // namespace sorbel
