#pragma once

#include <QDate>
#include <QString>
#include <QVector>
#include <cstdint>

#include "check/CheckUi.h"
#include "check/MessageFilter.h"
#include "settings/Records.h"

namespace sorbel {

// The messages of one mailbox that light the LED, for the desktop's
// notification and count: every header slot the seen-message log left
// filled that passes the filters that are on, as CheckFilter judges it.
// Nothing is shown: CheckFilter has said what there was to say.
QVector<NewMailItem> LitMessages(const QVector<QString>& messageHeaders, std::int32_t messageCount,
                                 const QString& account, const QVector<GroupMemberRecord>& members,
                                 std::int16_t day, FilterSwitches switches, const QDate& today);

// The same judgement as slot numbers (from 0), for a check that needs to
// know which messages lit the LED.
QVector<qsizetype> LitSlots(const QVector<QString>& messageHeaders, std::int32_t messageCount,
                            const QVector<GroupMemberRecord>& members, std::int16_t day,
                            FilterSwitches switches, const QDate& today);

// One message as the notification shows it, from its header block.
NewMailItem MailItem(const QString& headerBlock, const QString& account);

}  // namespace sorbel
