#pragma once

#include <QString>
#include <cstdint>

namespace sorbel {

// A read-only stand-in for the three registry calls the account import
// makes, over Wine's text registry of the current user: $WINEPREFIX/user.reg,
// or ~/.wine/user.reg when WINEPREFIX is not set. The calls keep the
// platform's result codes and buffer rules, so the caller's logic is the one
// it would be over the real registry:
//   RegOpenKeyA    0, or 2 when the file or the key is not there
//   RegEnumValueA  0; 234 when the name or data buffer is too small (the
//                  data size and type are still reported); 259 past the last
//                  value; 6 for a key that is not open
//   RegCloseKey    0, or 6 for a key that is not open
// Key paths are matched without regard to letter case; value names are
// handed out as they stand. Strings come out in the program's ANSI code
// page, which is UTF-8 here.

struct RegistryKey;
using HKEY = RegistryKey*;

// The one root the stand-in knows.
extern HKEY const HKEY_CURRENT_USER;

inline constexpr std::int32_t kErrorSuccess = 0;
inline constexpr std::int32_t kErrorFileNotFound = 2;
inline constexpr std::int32_t kErrorInvalidHandle = 6;
inline constexpr std::int32_t kErrorMoreData = 234;
inline constexpr std::int32_t kErrorNoMoreItems = 259;

// Value type codes.
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegDwordBigEndian = 5;
inline constexpr std::uint32_t kRegLink = 6;
inline constexpr std::uint32_t kRegMultiSz = 7;

// Opens `subKey` (backslash-separated; leading and trailing backslashes
// ignored) below `root`. On failure *result is null.
std::int32_t RegOpenKeyA(HKEY root, const char* subKey, HKEY* result);

// The value at `index` of an open key. *valueNameLength is the size of
// `valueName` in characters, its terminating NUL included; on success it
// becomes the name's length without the NUL. `data` may be null to learn
// the size only; otherwise *dataLength is its size in bytes and becomes the
// size of the value's data. `type` and `dataLength` may be null.
std::int32_t RegEnumValueA(HKEY key, std::uint32_t index, char* valueName,
                           std::uint32_t* valueNameLength, std::uint32_t* type,
                           std::uint8_t* data, std::uint32_t* dataLength);

std::int32_t RegCloseKey(HKEY key);

// The file the stand-in reads.
QString WineRegistryFile();

}  // namespace sorbel
