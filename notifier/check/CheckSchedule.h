#pragma once

#include <QDateTime>
#include <QObject>
#include <QTime>
#include <cstdint>

class QSocketNotifier;

namespace sorbel {

// Whether a periodic check is due: the whole clock minutes since `last`
// (seconds ignored, going on across midnight) have reached `interTime`.
bool IsCheckDue(const QTime& last, const QTime& now, std::int16_t interTime);

// How long after `now` the next periodic check falls due: at the first
// moment IsCheckDue holds, but never sooner than 30 seconds after `last`,
// so checks come no more often than the old 30-second tick let them
// (an interval of 0 means a check every 30 seconds). 0 when due already.
qint64 MsecsUntilCheckDue(const QTime& last, const QTime& now, std::int16_t interTime);

// The main window's check timer: one alarm at the moment the next periodic
// check falls due, so an idle program is not woken every 30 seconds to
// find that nothing is due. It goes by the wall clock, as the due rule
// does: a moment that passed while the machine slept goes off at resume,
// and a clock that is set (by hand, by the network's time) goes off at once
// so that the due moment is worked out again. Either way `timeout` says
// only "look now"; the receiver decides with IsCheckDue and arms again.
class CheckSchedule : public QObject {
    Q_OBJECT
public:
    explicit CheckSchedule(QObject* parent = nullptr);
    ~CheckSchedule() override;

    // Arms the alarm for the check due after one at `last` (replacing any
    // alarm armed before).
    void Arm(const QTime& last, std::int16_t interTime);
    void stop();
    bool isActive() const { return wake_.isValid(); }
    // When the armed alarm goes off.
    QDateTime NextWake() const { return wake_; }

signals:
    void timeout();

private:
    void WentOff();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QDateTime wake_;
};

}  // namespace sorbel
