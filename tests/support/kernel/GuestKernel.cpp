/*
 * Boots a guest by running two shell scripts and turns the files they leave in a temporary folder
 * into a GuestRun. The fetch script comes first and prints the kernel tree, which the boot script
 * then gets along with the command, modules and files. An obstacle before the guest runs ends in
 * skipReason; otherwise the console and results are read back, and the guest's exit line decides
 * whether the run finished. The reading has to happen inside BootGuest, because its work folder is
 * removed on return.
 */
#include "GuestKernel.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace sorbel::testing {

namespace {

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs argv with its output in logPath; returns the exit status or -1.
int Run(std::vector<std::string> argv, const std::string& logPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard error is duplicated from the already opened output, so the two share one file
    // offset and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // The pointers lead into argv's own strings, which therefore must not change before the spawn.
    // posix_spawn does not search PATH, so argv[0] has to be a path.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    // A signal may interrupt the wait; giving up then would leave the child unreaped. A child
    // killed by a signal gives -1, which no exit status (0 to 255) can equal.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A serial line turns "\n" into "\r\n".
std::string WithoutCarriageReturns(std::string text)
{
    std::erase(text, '\r');
    return text;
}

// The path stays empty when mkdtemp fails. Setting GUEST_KERNEL_KEEP, even to nothing, keeps the
// folder for a look afterwards.
struct WorkFolder {
    std::string path;
    WorkFolder()
    {
        char tmpl[] = "/tmp/guest-kernel-XXXXXX";
        if (::mkdtemp(tmpl)) path = tmpl;
    }
    ~WorkFolder()
    {
        if (!path.empty() && !std::getenv("GUEST_KERNEL_KEEP"))
            Run({"/bin/rm", "-rf", path}, "/dev/null");
    }
};

}  // namespace

GuestRun BootGuest(const GuestBoot& boot)
{
    GuestRun run;
    WorkFolder work;
    if (work.path.empty()) {
        run.skipReason = "no temporary folder";
        return run;
    }
    if (::access("/usr/bin/qemu-system-x86_64", X_OK) != 0) {
        run.skipReason = "qemu-system-x86_64 is not installed (package qemu-system-x86)";
        return run;
    }
    const std::string fetchLog = work.path + "/fetch.txt";
    // Several build trees may share one download.
    const char* cache = std::getenv("SORBEL_GUEST_KERNEL_CACHE");
    if (Run({"/bin/sh", GUEST_KERNEL_SCRIPTS "/fetch-kernel.sh", cache && *cache ? cache : GUEST_KERNEL_CACHE},
            fetchLog) != 0) {
        run.skipReason = "no Debian kernel to boot: " + ReadWhole(fetchLog);
        return run;
    }
    // The log holds both output streams, so the tree's path must be the first line the script
    // writes to either.
    std::string tree = ReadWhole(fetchLog);
    tree = tree.substr(0, tree.find('\n'));

    std::vector<std::string> argv = {"/bin/sh", GUEST_KERNEL_SCRIPTS "/boot-guest.sh", "--kernel", tree,
                                     "--work", work.path, "--timeout", std::to_string(boot.timeoutSeconds),
                                     "--run", boot.run};
    for (const auto& m : boot.modules) argv.insert(argv.end(), {"--module", m});
    for (const auto& [host, guest] : boot.files) argv.insert(argv.end(), {"--file", host + "=" + guest});
    const std::string bootLog = work.path + "/boot.txt";
    const int status = Run(argv, bootLog);
    // Status 2 alone means that no guest could be booted. Other failures go on, so that the test
    // sees the console.
    if (status == 2) {
        run.skipReason = "cannot boot a guest: " + ReadWhole(bootLog);
        return run;
    }
    run.console = WithoutCarriageReturns(ReadWhole(work.path + "/console.txt")) + ReadWhole(bootLog) +
                  ReadWhole(work.path + "/qemu.txt");
    std::string output = WithoutCarriageReturns(ReadWhole(work.path + "/results.txt"));
    // The last marker counts, and only at the start of a line. For "ok a\nguest-exit=3\n" it is
    // found at 5, the status is read 11 characters on, at 16, and "ok a\n" remains as output.
    // Without a marker, finished stays false and exitStatus -1.
    const auto exitLine = output.rfind("guest-exit=");
    if (exitLine != std::string::npos && (exitLine == 0 || output[exitLine - 1] == '\n')) {
        run.finished = true;
        run.exitStatus = std::atoi(output.c_str() + exitLine + 11);
        output.erase(exitLine);
    }
    run.output = std::move(output);
    return run;
}

std::vector<std::string> LinesStartingWith(const std::string& output, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(prefix)) lines.push_back(line.substr(prefix.size()));
    return lines;
}

}  // namespace sorbel::testing
