/*
 * Turns the header slots of one checked mailbox into a verdict: whether there is new mail, and
 * which slots caused it. The seen log runs first and empties known slots, then the filters judge
 * what is left. A second pass finds the single slots, and the LED is set separately from the
 * result.
 */
#include "check/NewMailItems.h"

#include <algorithm>

#include "check/HeaderFields.h"
#include "check/SeenMessageLog.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsFile.h"

namespace sorbel {

namespace {

// Lets the filters run again without repeating a warning: it swallows the text and answers No to
// every question.
class SilentBoxes : public MessageBoxes {
public:
    void ShowWarning(const QString&) override {}
    bool AskYesNo(const QString&) override { return false; }
};

}  // namespace

void SetLEDAfterCheck(CheckUi& ui, bool newMail, std::uint8_t lightDelay, std::uint8_t darkDelay)
{
    // The setting matters only when there is no new mail; new mail always reaches SetLED.
    if (!newMail && IsOn(ReadDesktopSettings().KeepLightUntilSeen)) return;
    ui.SetLED(ToFlag(newMail), lightDelay, darkDelay);
}

NewMailItem MailItem(const QString& headerBlock, const QString& account)
{
    // A missing field becomes empty text, so an item is made in any case.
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
        // Handing over one slot at a time makes the answer belong to that message alone. With no
        // filter on, every filled slot is taken.
        if (filtered && !CheckFilter({slot}, 1, members, groupCount, day, switches, silent, today))
            continue;
        litSlots << k;
    }
    return litSlots;
}

MailboxVerdict JudgeMailbox(std::int32_t count, std::int32_t logged, QVector<QString>& messageHeaders,
                            const SweepSettings& settings, FilterSwitches switches, MessageBoxes& boxes,
                            const QDate& today)
{
    // With nothing logged the log is not consulted and no message counts as seen. Otherwise this
    // call may empty slots, so it has to come before the filters.
    const int seen = logged > 0 ? CheckLog(logged, messageHeaders, boxes) : 0;
    return JudgeLoggedMailbox(count, seen, messageHeaders, settings, switches, boxes, today);
}

MailboxVerdict JudgeLoggedMailbox(std::int32_t count, int seen, QVector<QString>& messageHeaders,
                                  const SweepSettings& settings, FilterSwitches switches, MessageBoxes& boxes,
                                  const QDate& today)
{
    MailboxVerdict verdict;
    // Three messages with three seen end here, without new mail; with two seen, one is left to
    // judge.
    if (count - seen < 1) return verdict;
    // The program is closing: no LED change, no window.
    if (IsOn(Program().Exiting)) {
        verdict.exiting = true;
        return verdict;
    }
    if (IsOn(switches.EnCheckGroup) || IsOn(switches.EnCheckDate)) {
        const auto groupCount = static_cast<std::int16_t>(settings.Members.size());
        verdict.newMail = CheckFilter(messageHeaders, count, settings.Members, groupCount, settings.Day,
                                      switches, boxes, today);
    } else {
        // Without filters the count alone decides, so `newMail` can be true while `litSlots` stays
        // empty, if no slot is filled.
        verdict.newMail = true;
    }
    if (verdict.newMail)
        verdict.litSlots = LitSlots(messageHeaders, count, settings.Members, settings.Day, switches, today);
    return verdict;
}

}  // namespace sorbel
