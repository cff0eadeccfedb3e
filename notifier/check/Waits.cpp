/*
 * Runs a nested event loop until a single-shot timer quits it; zero or less returns at once.
 */
#include "check/Waits.h"

#include <QEventLoop>
#include <QTimer>

namespace sorbel {

void WaitSeconds(float seconds)
{
    if (seconds <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000.0f), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace sorbel
