#pragma once

namespace sorbel {

// Returns after `seconds` have passed on a monotonic clock, handling window
// and socket events the whole time. The thread sleeps between events.
void WaitSeconds(float seconds);

}  // namespace sorbel
