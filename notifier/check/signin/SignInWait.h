#pragma once

#include <QDeadlineTimer>
#include <functional>

namespace sorbel {

enum class WaitEnd { Done, TimedOut, Exiting };

// Waits, handling events, until `done` holds, the deadline passes or the
// program is closing. Only for use inside the sweep, whose waits already
// nest: a password command or the keyring answers meanwhile.
WaitEnd WaitForSignIn(const std::function<bool()>& done, QDeadlineTimer deadline);

}  // namespace sorbel
