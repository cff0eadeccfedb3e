/*
 * Blocks SIGTERM and SIGINT before opening a signalfd for them, since an unblocked signal would
 * still take its default action.
 */
#include "host/StopSignals.h"

#include <cerrno>
#include <csignal>
#include <sys/signalfd.h>

namespace harnel {

int OpenStopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -errno;
    const int fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    return fd < 0 ? -errno : fd;
}

}  // namespace harnel
