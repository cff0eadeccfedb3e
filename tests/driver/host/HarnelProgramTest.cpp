/*
 * Starts the built program as a child process and checks what a user would see: exit status,
 * standard output and standard error. Each run catches both outputs in pipes, reads them to their
 * end and then reaps the child.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using ::testing::HasSubstr;

namespace {

struct Outcome {
    // Stays -1 when the program could not be started, and is also used when it did not exit
    // normally.
    int status = -1;
    std::string out;
    std::string err;
};

// Reads until every write end of the pipe is closed or a read fails, then closes the descriptor
// itself.
std::string Drain(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// Runs the real program; its output is small enough to wait in the pipes.
Outcome RunHarnel(std::vector<std::string> args)
{
    int out[2], err[2];
    // Close-on-exec keeps the pipe descriptors out of the child, which gets only the copies made
    // as its standard output and error.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The program's own path goes in as argv[0]. This has to come before the pointers are taken,
    // as inserting moves the strings.
    args.insert(args.begin(), HARNEL_PROGRAM);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // The argument list must end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, HARNEL_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    Outcome outcome;
    if (rc != 0) return outcome;
    // The parent's write ends are closed by now; while they were open, this read would never see
    // the end.
    outcome.out = Drain(out[0]);
    outcome.err = Drain(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status and is reported as -1.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

}  // namespace

TEST(HarnelProgramTest, Options)
{
    Outcome version = RunHarnel({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "harnel 2.0.0.0 (WIN98 USB Mouse Device Driver)\n");

    Outcome help = RunHarnel({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("--module PATH"));
    EXPECT_THAT(help.out, HasSubstr("/lib/harnel/harnel-commands.so"));

    // The first is an unknown option, the second a known one without its value; both give status 2
    // and are named in the message.
    for (const char* bad : {"--frobnicate", "--module"}) {
        Outcome outcome = RunHarnel({bad});
        EXPECT_EQ(outcome.status, 2) << bad;
        EXPECT_THAT(outcome.err, HasSubstr(bad));
    }
}

TEST(HarnelProgramTest, WithoutUinputItSaysSoAndFails)
{
    if (::access("/dev/uinput", F_OK) == 0)
        GTEST_SKIP() << "this machine has /dev/uinput; harnel would take its mice";
    Outcome outcome = RunHarnel({});
    // Status 1 is for a failed start, apart from the 2 for a bad command line.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "harnel: /dev/uinput is missing: load the uinput kernel module (modprobe uinput)\n");
}
