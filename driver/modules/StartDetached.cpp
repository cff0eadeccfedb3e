#include "modules/StartDetached.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace harnel::commands {

namespace {

constexpr char kDefaultPath[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// Where the program may be, in PATH order; worked out before forking, since
// the child may only make async-signal-safe calls.
std::vector<std::string> Candidates(const std::string& program)
{
    if (program.find('/') != std::string::npos) return {program};
    const char* env = std::getenv("PATH");
    std::string_view path = env && *env ? env : kDefaultPath;
    std::vector<std::string> candidates;
    while (!path.empty()) {
        const std::size_t colon = path.find(':');
        const std::string_view dir = path.substr(0, colon);
        path.remove_prefix(colon == std::string_view::npos ? path.size() : colon + 1);
        // An empty entry would mean the current folder: never for a service.
        if (!dir.empty() && dir.front() == '/') candidates.push_back(std::string(dir) + "/" + program);
    }
    return candidates;
}

[[noreturn]] void RunInGrandchild(const std::vector<std::string>& candidates, char* const* argv,
                                  const std::string& failure)
{
    // A fresh session, default signal handling and an open mask: the program
    // must not inherit what the service set up for itself.
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);
    if (const int null = ::open("/dev/null", O_RDONLY); null >= 0 && null != STDIN_FILENO) {
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
    for (const auto& candidate : candidates) ::execv(candidate.c_str(), argv);
    const ssize_t written = ::write(STDERR_FILENO, failure.data(), failure.size());
    (void)written;
    ::_exit(127);
}

}  // namespace

int StartDetached(const std::vector<std::string>& argv)
{
    if (argv.empty()) return 0;
    const std::vector<std::string> candidates = Candidates(argv[0]);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const std::string failure = "harnel-commands: cannot run " + argv[0] + "\n";

    const pid_t child = ::fork();
    if (child < 0) return errno;
    if (child == 0) {
        // The go-between lives only long enough to fork the program.
        const pid_t grandchild = ::fork();
        if (grandchild == 0) RunInGrandchild(candidates, args.data(), failure);
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return EAGAIN;  // the second fork failed
    return 0;
}

}  // namespace harnel::commands
