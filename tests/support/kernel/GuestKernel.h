#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sorbel::testing {

// One boot of Debian's own kernel under qemu with a small initramfs that runs
// one command (see boot-guest.sh). Debian's kernel package is fetched into the
// build tree on first use.
struct GuestBoot {
    std::vector<std::string> modules;  // loaded in order, each after what it needs
    // Host file and its place in the guest; its shared libraries come along.
    std::vector<std::pair<std::string, std::string>> files;
    std::string run;  // a busybox shell command line
    // The whole boot, qemu killed after it. Generous: CI boots without KVM
    // on a machine busy with other tests.
    int timeoutSeconds = 480;
};

struct GuestRun {
    // Set when there is no kernel or no qemu to boot it: the test skips.
    std::string skipReason;
    bool finished = false;  // the command ran to its end within the time
    int exitStatus = -1;    // the command's exit status
    std::string output;     // the command's standard output
    std::string console;    // the kernel's console, for failure messages
};

GuestRun BootGuest(const GuestBoot& boot);

// The lines of output starting with prefix, the prefix taken off.
std::vector<std::string> LinesStartingWith(const std::string& output, const std::string& prefix);

}  // namespace sorbel::testing
