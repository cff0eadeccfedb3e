// The publishing module harnel loads: each routine starts the command that
// /etc/harnel/commands.conf gives it. The file is read once, when the module
// is loaded; HARNEL_COMMANDS_CONF names another file.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "modules/CommandsConfig.h"
#include "modules/StartDetached.h"

namespace {

using harnel::commands::CommandsConfig;

void Log(const std::string& line)
{
    const std::string text = "harnel-commands: " + line + "\n";
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    (void)written;
}

CommandsConfig Load()
{
    const char* path = std::getenv("HARNEL_COMMANDS_CONF");
    CommandsConfig config =
        harnel::commands::LoadCommandsConfig(path && *path ? path : "/etc/harnel/commands.conf");
    for (const auto& problem : config.problems) Log(problem);
    return config;
}

const CommandsConfig gConfig = Load();

// Called on the event path: starts the command and returns at once.
void Run(std::size_t routine)
{
    const auto& command = gConfig.commands[routine];
    if (command.empty()) return;
    if (const int rc = harnel::commands::StartDetached(command); rc != 0)
        Log("cannot start " + command[0] + ": " + std::strerror(rc));
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) void NVQ_B4DOWN() { Run(0); }
__attribute__((visibility("default"))) void NVQ_B4UP() { Run(1); }
__attribute__((visibility("default"))) void NVQ_B5DOWN() { Run(2); }
__attribute__((visibility("default"))) void NVQ_B5UP() { Run(3); }
}
