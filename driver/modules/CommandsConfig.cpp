/*
 * Turns a text file of routine=command lines into one word list per routine, plus a list of
 * problems. LoadCommandsConfig checks and reads the file, ParseCommandsConfig handles it line by
 * line, and SplitCommandLine cuts each command into words. A file that fails as a whole yields no
 * commands, while a bad line costs only itself. No shell is involved: quotes and backslashes are
 * handled here, and variables or wildcards stay as plain text.
 */
#include "modules/CommandsConfig.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace harnel::commands {

namespace {

// Carriage return counts as blank, so files with CRLF line ends parse the same.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

CommandsConfig Refused(const std::string& path, const std::string& why)
{
    CommandsConfig config;
    config.problems.push_back(path + ": " + why + "; no commands configured");
    return config;
}

}  // namespace

std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line, std::string* error)
{
    if (line.find('\0') != std::string_view::npos) {
        // exec would end the word there and run a shorter command than written
        *error = "a NUL byte in the command";
        return std::nullopt;
    }
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word being empty, so that a pair of quotes with nothing inside still makes
    // an empty argument.
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (IsBlank(c)) {
            if (inWord) words.push_back(std::move(word));
            // Puts the moved-from string back into a known empty state.
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\'') {
            const std::size_t end = line.find('\'', i + 1);
            if (end == std::string_view::npos) {
                *error = "a ' is not closed";
                return std::nullopt;
            }
            // Everything between single quotes is taken as it stands, backslashes included. The
            // text joins the current word, so a'b c'd is one word.
            word.append(line.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i >= line.size()) {
                    *error = "a \" is not closed";
                    return std::nullopt;
                }
                if (line[i] == '"') break;
                // Inside double quotes a backslash escapes only a quote or another backslash;
                // before anything else it stays in the word.
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
                    ++i;
                word.push_back(line[i]);
            }
        } else if (c == '\\') {
            if (i + 1 >= line.size()) {
                *error = "the line ends in a backslash";
                return std::nullopt;
            }
            word.push_back(line[++i]);
        } else {
            word.push_back(c);
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

CommandsConfig ParseCommandsConfig(std::string_view text)
{
    CommandsConfig config;
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        // The last line may lack its newline; then all that is left is consumed, which ends the
        // loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;

        const std::string_view line = Trim(raw);
        if (line.empty() || line.front() == '#') continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (line.find('\0') != std::string_view::npos) {
            config.problems.push_back(where + "a NUL byte");
            continue;
        }
        // Splits at the first '=', so the command itself may contain more of them.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            config.problems.push_back(where + "no '=' (expected NVQ_...=command line)");
            continue;
        }
        const std::string_view key = Trim(line.substr(0, equals));
        std::size_t routine = 0;
        while (routine < kRoutineNames.size() && kRoutineNames[routine] != key) ++routine;
        if (routine == kRoutineNames.size()) {
            config.problems.push_back(where + "unknown routine \"" + std::string(key) + "\"");
            continue;
        }
        std::string error;
        auto words = SplitCommandLine(line.substr(equals + 1), &error);
        if (!words) {
            config.problems.push_back(where + error);
            continue;
        }
        // The position in kRoutineNames is also the index of the command. A later line for the
        // same routine replaces the earlier one, even with an empty command.
        config.commands[routine] = std::move(*words);
    }
    return config;
}

CommandsConfig LoadCommandsConfig(const std::string& path)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before its type could be checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Refused(path, std::strerror(errno));
    struct stat st {};
    std::string why;
    // Checks the open descriptor rather than the path, so the answers hold for the very file that
    // is read below, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    else if (st.st_uid != 0 && st.st_uid != ::geteuid())
        why = "owned by another user";
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        why = "others may change it";
    else if (static_cast<std::size_t>(st.st_size) > kMaxConfigBytes)
        why = "larger than " + std::to_string(kMaxConfigBytes / 1024) + " KiB";
    if (!why.empty()) {
        ::close(fd);
        return Refused(path, why);
    }

    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            break;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kMaxConfigBytes) {  // it grew while being read
            why = "larger than " + std::to_string(kMaxConfigBytes / 1024) + " KiB";
            break;
        }
    }
    ::close(fd);
    // A read that failed halfway drops the text already gathered, so a cut-off command is never
    // configured.
    if (!why.empty()) return Refused(path, why);
    CommandsConfig config = ParseCommandsConfig(text);
    for (auto& problem : config.problems) problem = path + ": " + problem;
    return config;
}

}  // namespace harnel::commands
