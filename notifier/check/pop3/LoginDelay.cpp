/*
 * Keeps a deadline per account: NoteLogin sets or clears it, SecondsLeft reads it.
 */
#include "check/pop3/LoginDelay.h"

namespace sorbel {

QString LoginDelays::AccountOf(const QString& serverName, const QString& userName)
{
    return serverName + u'\n' + userName;
}

void LoginDelays::NoteLogin(const QString& account, QDeadlineTimer when, std::optional<int> delay)
{
    // A `when` of forever gives no time to count from; any older deadline goes too.
    if (!delay || *delay <= 0 || when.isForever()) {
        nextLogin_.remove(account);
        return;
    }
    nextLogin_.insert(account, when + qint64{*delay} * 1000);
}

int LoginDelays::SecondsLeft(const QString& account) const
{
    const auto it = nextLogin_.constFind(account);
    if (it == nextLogin_.constEnd()) return 0;
    const qint64 ms = it->remainingTime();
    // Rounding up keeps 1 ms from reading as 0, which means allowed.
    return ms <= 0 ? 0 : static_cast<int>((ms + 999) / 1000);
}

}  // namespace sorbel
