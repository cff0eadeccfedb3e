#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "GuestKernel.h"

using sorbel::testing::BootGuest;
using sorbel::testing::GuestRun;
using sorbel::testing::LinesStartingWith;
using ::testing::ElementsAre;

// harnel against the kernel's own evdev and uinput: the guest program (see
// HarnelGuest.cpp) drives a uinput mouse and reports each step.
TEST(HarnelKernelTest, TakesAMouseCallsTheCommandsSurvivesReplugsAndASecondCopy)
{
    const GuestRun run = BootGuest({
        .modules = {"evdev", "uinput"},
        .files = {{HARNEL_PROGRAM, "/guest/harnel"},
                  {HARNEL_COMMANDS_MODULE, "/guest/harnel-commands.so"},
                  {HARNEL_KERNEL_GUEST, "/guest/harnel-kernel-guest"}},
        .run = "/guest/harnel-kernel-guest; s=$?; cat /tmp/first.log >&2; exit $s",
    });
    if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
    ASSERT_TRUE(run.finished) << run.console;
    // What the kernel showed, for the log.
    for (const auto& fact : LinesStartingWith(run.output, "fact ")) std::printf("%s\n", fact.c_str());

    EXPECT_THAT(LinesStartingWith(run.output, "ok "),
                ElementsAre("twin marked", "twin buttons", "events through the twin",
                            "side buttons call the commands", "second copy leaves the twin alone", "unplug",
                            "replug", "SIGTERM"))
        << run.output << run.console;
    EXPECT_EQ(run.exitStatus, 0);
    const auto sigterm = LinesStartingWith(run.output, "fact sigterm-ms=");
    ASSERT_EQ(sigterm.size(), 1u);
    // It answers SIGTERM at once; the bound only leaves room for a slow machine.
    EXPECT_LT(std::stoi(sigterm.front()), 10000);
}
