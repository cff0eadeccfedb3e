#include "check/NewMailItems.h"

#include <algorithm>

#include "check/HeaderFields.h"

namespace sorbel {

namespace {

class SilentBoxes : public MessageBoxes {
public:
    void ShowWarning(const QString&) override {}
    bool AskYesNo(const QString&) override { return false; }
};

}  // namespace

NewMailItem MailItem(const QString& headerBlock, const QString& account)
{
    return {HeaderField(headerBlock, u"From").value_or(QString()).trimmed(),
            HeaderField(headerBlock, u"Subject").value_or(QString()).trimmed(), account};
}

QVector<qsizetype> LitSlots(const QVector<QString>& messageHeaders, std::int32_t messageCount,
                            const QVector<GroupMemberRecord>& members, std::int16_t day,
                            FilterSwitches switches, const QDate& today)
{
    const bool filtered = IsOn(switches.EnCheckGroup) || IsOn(switches.EnCheckDate);
    const auto groupCount = static_cast<std::int16_t>(members.size());
    SilentBoxes silent;
    QVector<qsizetype> litSlots;
    const qsizetype count = std::min<qsizetype>(std::max(messageCount, 0), messageHeaders.size());
    for (qsizetype k = 0; k < count; ++k) {
        const QString& slot = messageHeaders[k];
        if (slot.isEmpty()) continue;
        if (filtered && !CheckFilter({slot}, 1, members, groupCount, day, switches, silent, today))
            continue;
        litSlots << k;
    }
    return litSlots;
}

QVector<NewMailItem> LitMessages(const QVector<QString>& messageHeaders, std::int32_t messageCount,
                                 const QString& account, const QVector<GroupMemberRecord>& members,
                                 std::int16_t day, FilterSwitches switches, const QDate& today)
{
    QVector<NewMailItem> items;
    for (const qsizetype k : LitSlots(messageHeaders, messageCount, members, day, switches, today))
        items << MailItem(messageHeaders[k], account);
    return items;
}

}  // namespace sorbel
