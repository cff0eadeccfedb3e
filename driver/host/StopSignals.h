#pragma once

namespace harnel {

// Blocks SIGTERM and SIGINT and returns a descriptor that becomes readable
// when one of them arrives (-errno on failure). Children started later must
// unblock them again before they run a program.
int OpenStopSignals();

}  // namespace harnel
