/*
 * Decides whether at least one message passes the filters that are on. The shorter overloads fill
 * in today's date and the current switches, then hand over to the one that scans the slots. Each
 * message must pass both filters by itself; two messages passing one each do not add up.
 */
#include "check/MessageFilter.h"

#include <limits>
#include <optional>

#include "check/HeaderFields.h"
#include "platform/MessageBoxes.h"
#include "settings/ProgramValues.h"

namespace sorbel {

namespace {

bool SenderIsMember(const QString& slot, const QVector<GroupMemberRecord>& members,
                    std::int16_t groupCount)
{
    // A From field may name several mailboxes (a group, above all): any of
    // them may be the member.
    const std::optional<QStringList> senders = SenderAddresses(slot);
    if (!senders) return false;
    // A count beyond the list is cut to its size; a negative one leaves the loop without a turn,
    // so nobody is a member.
    const qsizetype count = std::min<qsizetype>(groupCount, members.size());
    for (qsizetype i = 0; i < count; ++i)
        if (senders->contains(members[i].MailAddress)) return true;
    return false;
}

}  // namespace

bool CheckFilter(const QVector<QString>& messageHeaders, std::int32_t messageCount,
                 const QVector<GroupMemberRecord>& members, std::int16_t groupCount,
                 std::int16_t day, MessageBoxes& boxes, const QDate& today)
{
    return CheckFilter(messageHeaders, messageCount, members, groupCount, day,
                       FilterSwitches::Now(), boxes, today);
}

bool CheckFilter(const QVector<QString>& messageHeaders, std::int32_t messageCount,
                 const QVector<GroupMemberRecord>& members, std::int16_t groupCount,
                 std::int16_t day, FilterSwitches switches, MessageBoxes& boxes,
                 const QDate& today)
{
    bool dateErrorShown = false;
    // With a count of 5 and 3 slots, 3 are looked at; a negative count looks at none.
    const qsizetype count = std::min<qsizetype>(std::max(messageCount, 0), messageHeaders.size());
    for (qsizetype k = 0; k < count; ++k) {
        const QString& slot = messageHeaders[k];
        if (slot.isEmpty()) continue;
        // The sender goes first, so an unreadable date from a non-member raises no warning.
        if (IsOn(switches.EnCheckGroup) && !SenderIsMember(slot, members, groupCount)) continue;
        if (IsOn(switches.EnCheckDate)) {
            const std::optional<QDate> date = MessageDate(slot);
            // The distance counts both ways: a message dated two days ahead is as far off as one
            // two days old.
            const qint64 days = date ? std::abs(date->daysTo(today)) : 0;
            if (!date || days > std::numeric_limits<std::int16_t>::max()) {
                // One unreadable date must not hide the rest of the mailbox.
                if (!dateErrorShown) boxes.ShowWarning(QStringLiteral("Check filter error."));
                dateErrorShown = true;
                continue;
            }
            // The limit itself passes: with `day` 3, three days pass and four do not; 0 lets only
            // today's through.
            if (days > day) continue;
        }
        // The first match ends the scan, so unreadable dates in later slots go unreported.
        return true;
    }
    return false;
}

bool CheckFilter(const QVector<QString>& messageHeaders, std::int32_t messageCount,
                 const QVector<GroupMemberRecord>& members, std::int16_t groupCount,
                 std::int16_t day, MessageBoxes& boxes)
{
    return CheckFilter(messageHeaders, messageCount, members, groupCount, day, boxes,
                       QDate::currentDate());
}

}  // namespace sorbel
