#include "check/signin/SignInWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "settings/ProgramValues.h"

namespace sorbel {

WaitEnd WaitForSignIn(const std::function<bool()>& done, QDeadlineTimer deadline)
{
    // The tick wakes the loop to look at the deadline and Exiting.
    QTimer tick;
    tick.setInterval(100);
    tick.start();
    for (;;) {
        if (done()) return WaitEnd::Done;
        if (IsOn(Program().Exiting)) return WaitEnd::Exiting;
        if (deadline.hasExpired()) return WaitEnd::TimedOut;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace sorbel
