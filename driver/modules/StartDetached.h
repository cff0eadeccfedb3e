#pragma once

#include <string>
#include <vector>

namespace harnel::commands {

// Starts a program with its arguments, without a shell, and returns without
// waiting for it: the program runs as a grandchild that the system's reaper
// adopts, so no finished child is ever left behind. A program name without
// a slash is looked for in PATH. Returns 0, or the errno of a failed fork;
// a program that cannot be run says so on standard error.
int StartDetached(const std::vector<std::string>& argv);

}  // namespace harnel::commands
