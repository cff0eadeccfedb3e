#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harnel::commands {

// The routines a command can be configured for, in the order of Commands.
inline constexpr std::array<std::string_view, 4> kRoutineNames = {"NVQ_B4DOWN", "NVQ_B4UP",
                                                                   "NVQ_B5DOWN", "NVQ_B5UP"};

// Bigger than any sensible file of four lines; a larger one is not read at all.
inline constexpr std::size_t kMaxConfigBytes = 64 * 1024;

struct CommandsConfig {
    // The program and its arguments for each routine; empty: nothing to start.
    std::array<std::vector<std::string>, 4> commands;
    // What was wrong with the file, one line each, for the log.
    std::vector<std::string> problems;
};

// Splits a command line into words: blanks separate them; '...' keeps its
// contents as they stand; "..." too, except that \" and \\ stand for " and \;
// outside quotes a backslash keeps the next character. Adjacent pieces make
// one word. Returns nothing (and says why) when a quote is left open, a
// backslash ends the line or the line holds a NUL byte.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line, std::string* error);

// Reads "NVQ_...=command line" lines; blank lines and lines starting with #
// are skipped. A bad line (a NUL byte anywhere in it included) is reported
// and leaves its routine as it was.
CommandsConfig ParseCommandsConfig(std::string_view text);

// Reads the file, which decides what runs with this program's rights: it is
// refused when it is not a regular file, belongs to someone else than root or
// the running user, may be written by group or others, or is too large.
CommandsConfig LoadCommandsConfig(const std::string& path);

}  // namespace harnel::commands
