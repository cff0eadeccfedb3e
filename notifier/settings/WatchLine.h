#pragma once

#include <QString>
#include <optional>

#include "settings/Records.h"

namespace sorbel {

// The value of a "Watch<n>=" line: "*" for every folder but the usual
// ones, else the chosen names as IMAP quoted strings ("\"" and "\\"
// escaped) separated by single spaces, UTF-8 as the user sees them:
//     "INBOX" "Lists/dev" "Kunden \"A\""
// A name holding a line break or a NUL cannot be stored (no server gives
// one); WatchValue answers nothing for such a choice.
std::optional<QString> WatchValue(const WatchedFolders& folders);

// Nothing when the value is not one WatchValue writes (a hand-edited file
// gone wrong): the account then watches INBOX alone.
std::optional<WatchedFolders> ReadWatchValue(const QString& value);

}  // namespace sorbel
