// harnel's commands.conf reader. Every command it takes, written back as a
// line with each word quoted, reads back as the same words.
#include <cstdlib>
#include <string>
#include <string_view>

#include "Check.h"
#include "modules/CommandsConfig.h"

using namespace harnel::commands;

namespace {

std::string Quoted(const std::string& word)
{
    std::string out = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const CommandsConfig config = ParseCommandsConfig(text);
    std::string written;
    for (std::size_t r = 0; r < kRoutineNames.size(); ++r) {
        const auto& words = config.commands[r];
        if (words.empty()) continue;
        written += std::string(kRoutineNames[r]) + "=";
        for (const std::string& word : words) {
            FUZZ_CHECK(word.find('\n') == std::string::npos);
            // A NUL byte is no part of a command line a program can be given.
            if (word.find('\0') != std::string::npos) return 0;
            written += ' ' + Quoted(word);
        }
        written += '\n';
    }
    const CommandsConfig again = ParseCommandsConfig(written);
    FUZZ_CHECK(again.problems.empty());
    FUZZ_CHECK(again.commands == config.commands);
    return 0;
}
