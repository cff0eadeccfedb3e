// The publishing module harnel loads: each routine starts the command that
// /etc/harnel/commands.conf gives it. The file is read once, when the module
// is loaded; HARNEL_COMMANDS_CONF names another file. The routines run on
// harnel's event path, so the commands are started by a worker of their own.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "modules/CommandQueue.h"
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

// On the worker.
void Start(std::size_t routine)
{
    const auto& command = gConfig.commands[routine];
    if (const int rc = harnel::commands::StartDetached(command); rc != 0)
        Log("cannot start " + command[0] + ": " + std::strerror(rc));
}

void Dropped(std::size_t count)
{
    Log(std::to_string(count) + " side-button commands not started: still busy with earlier ones");
}

// After gConfig, so that the worker is stopped before the commands go.
harnel::commands::CommandQueue gQueue(Start, Dropped);

// Called on the event path: hands the command to the worker and returns at once.
void Run(std::size_t routine)
{
    if (!gConfig.commands[routine].empty()) gQueue.Post(routine);
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) void NVQ_B4DOWN() { Run(0); }
__attribute__((visibility("default"))) void NVQ_B4UP() { Run(1); }
__attribute__((visibility("default"))) void NVQ_B5DOWN() { Run(2); }
__attribute__((visibility("default"))) void NVQ_B5UP() { Run(3); }
}
