#include "ui/OnlineAccountChoice.h"

namespace sorbel {

OnlineAccountChoice::OnlineAccountChoice(QWidget* parent) : QComboBox(parent)
{
    setObjectName(QStringLiteral("OnlineAccountCombo"));
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setToolTip(QStringLiteral("An account the desktop already knows (Settings › Online Accounts): its server, "
                              "user name and password or token come from there"));
    hide();
    connect(&accounts_, &OnlineAccounts::changed, this, [this] {
        // Only while it is shown: a hidden editor does not follow.
        if (!isVisible() && count() == 0) return;
        Fill(source());
    });
    connect(this, &QComboBox::activated, this, [this] { emit accountChosen(chosen()); });
}

void OnlineAccountChoice::Load(const QString& source)
{
    const bool answered = accounts_.Load(kTimeLimitMs);
    // An account that uses it keeps showing it, so that its tie can be undone.
    if (!answered && source.isEmpty()) {
        clear();
        hide();
        return;
    }
    Fill(source);
    show();
}

const OnlineAccount* OnlineAccountChoice::chosen() const
{
    return accounts_.Find(OnlineAccountIdOf(source()));
}

void OnlineAccountChoice::Fill(const QString& keep)
{
    const QSignalBlocker quiet(this);
    clear();
    addItem(QStringLiteral("Use an account from Online Accounts"), QString());
    for (const OnlineAccount& a : accounts_.accounts())
        if (a.Offered()) addItem(a.Presentation(), a.Source());
    int index = findData(keep);
    if (index < 0 && !keep.isEmpty()) {
        // Removed there (or mail switched off): it stays as the file has it.
        addItem(QStringLiteral("Missing from Online Accounts (%1)").arg(OnlineAccountIdOf(keep)), keep);
        index = count() - 1;
    }
    setCurrentIndex(std::max(index, 0));
}

}  // namespace sorbel
