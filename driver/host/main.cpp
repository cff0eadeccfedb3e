// harnel: a foreground service that filters the side buttons of every mouse.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "device/PublishingModule.h"
#include "device/UsbFilterDriver.h"
#include "host/EvdevNodeIo.h"
#include "host/Host.h"
#include "host/StopSignals.h"

namespace {

constexpr char kUinput[] = "/dev/uinput";
constexpr char kInputDir[] = "/dev/input";

// Writes straight to the descriptor, without stdio buffering; a failed write is ignored, so
// logging cannot stop the service.
void LogToJournal(std::string_view line)
{
    std::string text = "harnel: ";
    text.append(line);
    text.push_back('\n');
    // One write per line, so lines never mix with a child's output.
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    (void)written;
}

void Usage(std::FILE* to)
{
    std::fprintf(to,
                 "Usage: harnel [--module PATH]\n"
                 "Filters the side buttons of every mouse: buttons 4 and 5 call the routines\n"
                 "NVQ_B4DOWN, NVQ_B5DOWN and NVQ_B4UP of the publishing module, and the rest\n"
                 "of the desktop sees a three-button mouse. Runs in the foreground until\n"
                 "SIGTERM or SIGINT; needs root, /dev/input and /dev/uinput.\n"
                 "\n"
                 "  --module PATH  the publishing module (default %s)\n"
                 "  --version      print the version and exit\n"
                 "  --help         print this help and exit\n",
                 HARNEL_DEFAULT_MODULE);
}

}  // namespace

// Exits with 0 after a normal stop, 1 when the service cannot start and 2 for a bad command line.
int main(int argc, char** argv)
{
    std::string modulePath = HARNEL_DEFAULT_MODULE;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            Usage(stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("harnel 2.0.0.0 (WIN98 USB Mouse Device Driver)\n");
            return 0;
        }
        // A final "--module" with no value falls through to the error below. When the option is
        // repeated, the last one counts.
        if (arg == "--module" && i + 1 < argc) {
            modulePath = argv[++i];
        } else if (arg.starts_with("--module=")) {
            // Skips the nine characters of "--module=", so "--module=/tmp/m.so" gives "/tmp/m.so".
            modulePath = arg.substr(9);
        } else {
            std::fprintf(stderr, "harnel: unknown or incomplete option: %s\n", argv[i]);
            Usage(stderr);
            return 2;
        }
    }

    // A twin for every mouse is the whole point: without uinput there is nothing to do.
    if (::access(kUinput, F_OK) != 0) {
        LogToJournal(std::string(kUinput) +
                     " is missing: load the uinput kernel module (modprobe uinput)");
        return 1;
    }
    // The check above only shows that the node exists; opening it also finds missing permissions
    // or a driver that does not answer, before any mouse is touched.
    if (const int probe = ::open(kUinput, O_RDWR | O_CLOEXEC); probe < 0) {
        LogToJournal(std::string("cannot open ") + kUinput + ": " + std::strerror(errno));
        return 1;
    } else {
        ::close(probe);
    }

    ::signal(SIGPIPE, SIG_IGN);
    // Comes before the module is loaded, because threads inherit the signal mask: one started
    // earlier would leave the signals unblocked and could take SIGTERM itself.
    const int stop = harnel::OpenStopSignals();
    if (stop < 0) {
        LogToJournal(std::string("cannot watch for SIGTERM: ") + std::strerror(-stop));
        return 1;
    }

    harnel::PublishingModule module(modulePath);
    // Neither a missing module nor a missing routine is fatal; each is logged and the service goes
    // on.
    if (!module.IsLoaded()) {
        LogToJournal("no publishing module (" + module.Error() + "): side buttons pass through");
    } else {
        for (const char* name : {"NVQ_B4DOWN", "NVQ_B4UP", "NVQ_B5DOWN", "NVQ_B5UP"})
            if (!module.Resolve(name))
                LogToJournal(modulePath + " lacks " + name + ": side buttons pass through");
    }

    // The order of these locals matters: they are destroyed in reverse, so the host goes before
    // the driver it refers to, and the driver before io and the module.
    harnel::EvdevNodeIo io(kUinput);
    harnel::UsbFilterDriver driver(io, module, LogToJournal);
    driver.DriverEntry();
    harnel::Host host(driver, kInputDir);
    if (const int rc = host.Start(); rc != 0) {
        LogToJournal(std::string("cannot watch ") + kInputDir + ": " + std::strerror(-rc));
        return 1;
    }
    // Returns after the driver has been told to remove every device, so the stop descriptor is
    // closed last.
    host.Run(stop);
    ::close(stop);
    return 0;
}
