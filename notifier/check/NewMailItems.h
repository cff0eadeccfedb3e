#pragma once

#include <QDate>
#include <QString>
#include <QVector>
#include <cstdint>

#include "check/CheckUi.h"
#include "check/MessageFilter.h"
#include "settings/Records.h"

namespace sorbel {

// What one mailbox's check comes to, judged the same way after a sweep's
// session and after an IMAP server's push: the seen log takes the first
// `logged` header slots (emptying those it knows, and showing "Check Log
// file error." when it cannot be rewritten); if any of the `count`
// messages is left, the filters that are on decide whether one of them
// lights the LED (CheckFilter, with its boxes), and which ones do.
struct MailboxVerdict {
    bool newMail = false;
    QVector<qsizetype> litSlots;  // with newMail: the slots that light it
    bool exiting = false;         // the program began to close: do nothing more
};
MailboxVerdict JudgeMailbox(std::int32_t count, std::int32_t logged, QVector<QString>& messageHeaders,
                            const SweepSettings& settings, FilterSwitches switches, MessageBoxes& boxes,
                            const QDate& today);
// The same once the seen log has taken the slots already and found `seen`
// of the `count` messages needing no alert (see ArrivingLogCheck.h).
MailboxVerdict JudgeLoggedMailbox(std::int32_t count, int seen, QVector<QString>& messageHeaders,
                                  const SweepSettings& settings, FilterSwitches switches, MessageBoxes& boxes,
                                  const QDate& today);

// The slots (from 0) of the messages that light the LED, for the desktop's
// notification and count and for watching them: every header slot the
// seen-message log left filled that passes the filters that are on, as
// CheckFilter judges it. Nothing is shown: CheckFilter has said what there
// was to say.
QVector<qsizetype> LitSlots(const QVector<QString>& messageHeaders, std::int32_t messageCount,
                            const QVector<GroupMemberRecord>& members, std::int16_t day,
                            FilterSwitches switches, const QDate& today);

// The LED at the end of a check: lit on new mail; else off, unless the user
// keeps it on until the mail has been seen (then what lit it stays lit).
void SetLEDAfterCheck(CheckUi& ui, bool newMail, std::uint8_t lightDelay, std::uint8_t darkDelay);

// One message as the notification shows it, from its header block.
NewMailItem MailItem(const QString& headerBlock, const QString& account);

}  // namespace sorbel
