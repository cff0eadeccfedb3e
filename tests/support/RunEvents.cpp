/*
 * Turns the calling thread's event loop until a condition holds or time runs out, with a 10 ms
 * timer so that an idle loop still wakes.
 */
#include "RunEvents.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace sorbel::test {

bool RunEventsUntil(const std::function<bool()>& done, int limitMs)
{
    QDeadlineTimer limit(limitMs);
    QTimer tick;  // wakes the loop to look again
    tick.start(10);
    while (!done()) {
        if (limit.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace sorbel::test
