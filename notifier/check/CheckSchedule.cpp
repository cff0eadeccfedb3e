#include "check/CheckSchedule.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <sys/timerfd.h>
#include <unistd.h>

namespace sorbel {

namespace {

constexpr int kMinutesPerDay = 24 * 60;
constexpr qint64 kMsecsPerDay = qint64(kMinutesPerDay) * 60 * 1000;
// The shortest time between two periodic checks: the old timer's tick.
constexpr qint64 kShortestGapMsecs = 30 * 1000;

// Whole clock minutes from `last` to `now`; a clock that reads earlier
// than the last check has gone past midnight.
int ElapsedMinutes(const QTime& last, const QTime& now)
{
    const int elapsed = (now.hour() * 60 + now.minute()) - (last.hour() * 60 + last.minute());
    return elapsed < 0 ? elapsed + kMinutesPerDay : elapsed;
}

}  // namespace

bool IsCheckDue(const QTime& last, const QTime& now, std::int16_t interTime)
{
    return ElapsedMinutes(last, now) >= interTime;
}

qint64 MsecsUntilCheckDue(const QTime& last, const QTime& now, std::int16_t interTime)
{
    qint64 untilDue = 0;
    if (!IsCheckDue(last, now, interTime)) {
        const qint64 intoMinute = now.second() * 1000 + now.msec();
        untilDue = qint64(interTime - ElapsedMinutes(last, now)) * 60 * 1000 - intoMinute;
    }
    const qint64 sinceLast = (last.msecsTo(now) + kMsecsPerDay) % kMsecsPerDay;
    return std::max({untilDue, kShortestGapMsecs - sinceLast, qint64(0)});
}

CheckSchedule::CheckSchedule(QObject* parent) : QObject(parent)
{
    fd_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) qFatal("timerfd_create failed: %s", strerror(errno));
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CheckSchedule::WentOff);
}

CheckSchedule::~CheckSchedule()
{
    delete notifier_;
    ::close(fd_);
}

void CheckSchedule::Arm(const QTime& last, std::int16_t interTime)
{
    const QDateTime now = QDateTime::currentDateTime();
    wake_ = now.addMSecs(MsecsUntilCheckDue(last, now.time(), interTime));
    const qint64 at = std::max<qint64>(wake_.toMSecsSinceEpoch(), 1);  // 0 would disarm it
    itimerspec alarm{};
    alarm.it_value.tv_sec = at / 1000;
    alarm.it_value.tv_nsec = (at % 1000) * 1000 * 1000;
    ::timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &alarm, nullptr);
}

void CheckSchedule::stop()
{
    wake_ = QDateTime();
    const itimerspec off{};
    ::timerfd_settime(fd_, 0, &off, nullptr);
}

void CheckSchedule::WentOff()
{
    // Gone off, or cancelled (ECANCELED) because the clock was set: both
    // are read away here, and both mean the due moment is to be looked at.
    std::uint64_t expirations = 0;
    if (::read(fd_, &expirations, sizeof expirations) < 0 && errno == EAGAIN) return;
    if (!wake_.isValid()) return;
    wake_ = QDateTime();
    emit timeout();
}

}  // namespace sorbel
