#pragma once

#include <QDate>
#include <QString>
#include <QVector>
#include <cstdint>

#include "settings/Records.h"

namespace sorbel {

class MessageBoxes;

// Whether at least one message whose header slot is not empty passes every
// filter that is on: the sender filter (Program().EnCheckGroup: an address
// of the "From:" field equals a member's MailAddress exactly) and the age filter
// (Program().EnCheckDate: the "Date:" lies at most `day` days from today).
// A date that cannot be read fails its message; "Check filter error." is
// shown once and the scan goes on.
bool CheckFilter(const QVector<QString>& messageHeaders, std::int32_t messageCount,
                 const QVector<GroupMemberRecord>& members, std::int16_t groupCount,
                 std::int16_t day, MessageBoxes& boxes, const QDate& today);

// Which filters are on, as a check fixed them at its start.
struct FilterSwitches {
    Flag EnCheckGroup = kOff;
    Flag EnCheckDate = kOff;
    static FilterSwitches Now() { return {Program().EnCheckGroup, Program().EnCheckDate}; }
};

// The same with the switches given rather than read from Program(), so
// options saved while a check runs change nothing half-way through it.
bool CheckFilter(const QVector<QString>& messageHeaders, std::int32_t messageCount,
                 const QVector<GroupMemberRecord>& members, std::int16_t groupCount,
                 std::int16_t day, FilterSwitches switches, MessageBoxes& boxes,
                 const QDate& today);
bool CheckFilter(const QVector<QString>& messageHeaders, std::int32_t messageCount,
                 const QVector<GroupMemberRecord>& members, std::int16_t groupCount,
                 std::int16_t day, MessageBoxes& boxes);

}  // namespace sorbel
