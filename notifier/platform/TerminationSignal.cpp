/*
 * Carries SIGTERM out of the signal handler, where Qt calls are not allowed: OnTerminate writes a
 * byte into a socket pair, and the notifier on its other end runs Drain in the event loop.
 */
#include "platform/TerminationSignal.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sorbel {

namespace {

volatile std::sig_atomic_t gWriteFd = -1;
struct sigaction gPrevious {};

extern "C" void OnTerminate(int)
{
    const int saved = errno;
    const char byte = 1;
    if (gWriteFd >= 0) {
        const ssize_t written = ::write(gWriteFd, &byte, 1);
        (void)written;  // a full pipe already holds a wake-up
    }
    // The interrupted code may be about to read errno.
    errno = saved;
}

}  // namespace

TerminationSignal::TerminationSignal(QObject* parent) : QObject(parent)
{
    if (gWriteFd >= 0) return;  // another instance already listens
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0) return;
    notifier_ = new QSocketNotifier(fds_[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignal::Drain);
    // Set before the handler is installed, so the first signal already finds it.
    gWriteFd = fds_[0];

    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed_ = ::sigaction(SIGTERM, &action, &gPrevious) == 0;
}

TerminationSignal::~TerminationSignal()
{
    // The handler goes first, so no signal writes to a closed descriptor.
    if (installed_) ::sigaction(SIGTERM, &gPrevious, nullptr);
    if (fds_[0] >= 0) {
        gWriteFd = -1;
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
}

// Empties the socket, so several signals waiting together lead to one emission.
void TerminationSignal::Drain()
{
    char buffer[16];
    bool any = false;
    while (::read(fds_[1], buffer, sizeof buffer) > 0) any = true;
    if (any) emit terminationRequested();
}

}  // namespace sorbel
