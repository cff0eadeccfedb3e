/*
 * Edits two mail filters, one by date and one by a list of group members, and keeps the member
 * list in members_. The grid is a picture of that list: a handler changes members_, then calls
 * ShowMembers to redraw the rows and update the program's member count. Each check box turns its
 * own part of the page on or off through an Update method. Edits are announced by changed(), and
 * values are read back through the getters.
 */
#include "ui/FilterPage.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

#include "platform/MessageBoxes.h"
#include "ui/FormBuilders.h"
#include "ui/Twips.h"
#include "ui/GroupForm.h"
#include "ui/RecordGrid.h"

namespace sorbel {

namespace {

// Maps 0 to unchecked, 1 to checked and any other number to the middle state. ValueOf gives 2 for
// that state, so 0, 1 and 2 survive a round trip, while a loaded -1 comes back as 2.
Qt::CheckState StateOf(std::int16_t value)
{
    return value == 0 ? Qt::Unchecked : value == 1 ? Qt::Checked : Qt::PartiallyChecked;
}

std::int16_t ValueOf(const QCheckBox* box)
{
    switch (box->checkState()) {
    case Qt::Unchecked: return 0;
    case Qt::Checked: return 1;
    default: return 2;
    }
}

}  // namespace

FilterPage::FilterPage(MessageBoxes& boxes, GroupForm& editor, QWidget* parent)
    : QGroupBox(QStringLiteral("Filter"), parent), boxes_(boxes), editor_(editor)
{
    setObjectName(QStringLiteral("FilterFrame"));
    // The page frames lie on top of one another over the tab strip.
    setGeometry(TwipRect(kOptionPageTwips));

    MakeIcon("DateImage", "page-date.png", this, {360, 240, 480, 480});
    enDateCheck_ = MakeCheckBox("ENDateCheck", QStringLiteral("Enable checking mail date."), this,
                                {1080, 360, 2535, 255});
    WidenToText(enDateCheck_);
    dateFrame_ = MakeFrame("DateFrame", QStringLiteral("Date Setup"), this, {120, 720, 5655, 735});
    // The run of spaces leaves a gap in the sentence for the number. dayLabel_ is laid over it
    // and, being made later, is drawn on top.
    checkDateLabel_ = MakeLabel("CheckDateLabel",
                                QStringLiteral("Check mail(s) in") + QString(52, u' ') + QStringLiteral("day(s)."),
                                dateFrame_, {480, 240, 4575, 255});
    WidenToText(checkDateLabel_);
    dayLabel_ = MakeLabel("DayLabel", QStringLiteral("0"), dateFrame_, {2400, 240, 615, 255});
    dayLabel_->setAlignment(Qt::AlignCenter);
    dayHScroll_ = MakeScrollBar("DayHScroll", dateFrame_, {1800, 480, 1935, 135}, 0, 30, 1, 5, 0);

    // Unlike the date icon, this one is kept in a member because HideGroupPart has to hide it.
    groupImage_ = MakeIcon("GroupImage", "page-group.png", this, {360, 1560, 480, 480});
    enGroupCheck_ = MakeCheckBox("ENGroupCheck",
                                 QStringLiteral("Enable checking mail sender with group members."), this,
                                 {1080, 1680, 3975, 255});
    WidenToText(enGroupCheck_);
    groupSetupFrame_ = MakeFrame("GroupSetupFrame", QStringLiteral("Gourp Setup"), this, {120, 2040, 5655, 1695});
    gridWidget_ = MakeGrid("GroupMSFlexGrid", groupSetupFrame_, {120, 240, 4320, 1335});
    // The column widths add up to the grid's own: 480 + 1440 + 2400 = 4320. Widening one means
    // narrowing another or enlarging the grid.
    grid_ = std::make_unique<RecordGrid>(
        gridWidget_, QList<RecordGrid::Column>{
                         {QStringLiteral("No."), 480, Qt::AlignCenter},
                         {QStringLiteral("Name"), 1440, Qt::AlignLeft | Qt::AlignVCenter},
                         {QStringLiteral("Mail Address"), 2400, Qt::AlignLeft | Qt::AlignVCenter}});
    QPushButton* add = MakeButton("GrpAddCommand", QStringLiteral("Add"), {}, groupSetupFrame_,
                                  {4560, 240, 975, 255});
    QPushButton* edit = MakeButton("GrpEditCommand", QStringLiteral("Edit"), {}, groupSetupFrame_,
                                   {4560, 720, 975, 255});
    QPushButton* del = MakeButton("GrpDeleteCommand", QStringLiteral("Delete"), {}, groupSetupFrame_,
                                  {4560, 1200, 975, 255});
    groupButtons_ = {add, edit, del};

    // The change and the scroll event run the same handler, so the label
    // follows the thumb while it is dragged.
    const auto showDay = [this](int day) {
        dayLabel_->setText(QString::number(day));
        // One drag step can arrive through both signals, so changed() may be sent twice for the
        // same day; a receiver should not count the calls.
        emit changed();
    };
    connect(dayHScroll_, &QScrollBar::valueChanged, this, showDay);
    connect(dayHScroll_, &QScrollBar::sliderMoved, this, showDay);
    connect(enDateCheck_, &QCheckBox::stateChanged, this, [this] {
        UpdateDateWidgets();
        emit changed();
    });
    connect(enGroupCheck_, &QCheckBox::stateChanged, this, [this] {
        UpdateGroupWidgets();
        emit changed();
    });
    connect(add, &QPushButton::clicked, this, &FilterPage::GrpAddCommandClick);
    connect(edit, &QPushButton::clicked, this, &FilterPage::GrpEditCommandClick);
    connect(del, &QPushButton::clicked, this, &FilterPage::GrpDeleteCommandClick);
    // The signal's row and column are dropped; the handler asks grid_ for the selected row, just
    // as it does for the Edit button.
    connect(gridWidget_, &QTableWidget::cellDoubleClicked, this, &FilterPage::GrpEditCommandClick);
}

// Defined here, where RecordGrid is a complete type, because the owning pointer needs that to
// delete the grid.
FilterPage::~FilterPage() = default;

void FilterPage::Reset()
{
    // With signals blocked, neither the Update methods nor changed() run, so the enabled state of
    // both parts stays as it was.
    const QSignalBlocker blockDate(enDateCheck_), blockGroup(enGroupCheck_), blockDay(dayHScroll_);
    for (QCheckBox* box : {enDateCheck_, enGroupCheck_}) {
        // Loading a middle state makes Qt turn tristate on by itself. It is turned off here so
        // that clicks go between on and off again.
        box->setTristate(false);
        box->setCheckState(Qt::Unchecked);
    }
    dayHScroll_->setValue(0);
    // The scroll bar's handler is blocked, so the label has to be set by hand.
    dayLabel_->setText(QStringLiteral("0"));
    members_.clear();
}

void FilterPage::HideGroupPart()
{
    // Cleared before hiding, so EnCheckGroup() gives 0 for a part the user can no longer reach. If
    // the box was set, this also runs its handler and sends changed().
    enGroupCheck_->setCheckState(Qt::Unchecked);
    groupImage_->hide();
    enGroupCheck_->hide();
    groupSetupFrame_->hide();
}

void FilterPage::SetupGroupGrid()
{
    grid_->Setup(3);
    ShowMembers();
}

void FilterPage::UpdateDateWidgets()
{
    const Qt::CheckState state = enDateCheck_->checkState();
    // The middle state is neither on nor off, so the widgets keep what they had: going from
    // checked to middle leaves them enabled.
    if (state == Qt::PartiallyChecked) return;
    const bool on = state == Qt::Checked;
    for (QWidget* w : std::initializer_list<QWidget*>{dateFrame_, checkDateLabel_, dayLabel_, dayHScroll_})
        w->setEnabled(on);
}

void FilterPage::UpdateGroupWidgets()
{
    // Acts inside the hidden group part; nothing here makes it visible.
    const Qt::CheckState state = enGroupCheck_->checkState();
    if (state == Qt::PartiallyChecked) return;
    const bool on = state == Qt::Checked;
    groupSetupFrame_->setEnabled(on);
    gridWidget_->setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    gridWidget_->setVisible(on);
    // A button disabled by its own call stays disabled when the frame is enabled again, so the
    // buttons must be switched both ways along with it.
    for (QPushButton* button : groupButtons_) button->setEnabled(on);
}

// Signals are not blocked, so a changed value runs its handler and sends changed(). A box already
// in the wanted state sends nothing: loading 0 after Reset does not run its Update method.
void FilterPage::SetValues(std::int16_t enCheckGroup, const QVector<GroupMemberRecord>& members,
                           std::int16_t enCheckDate, std::int16_t day)
{
    // Members beyond the limit are dropped, keeping the first ones in their order.
    members_ = members.mid(0, kMaxMembers);
    ShowMembers();
    enGroupCheck_->setCheckState(StateOf(enCheckGroup));
    enDateCheck_->setCheckState(StateOf(enCheckDate));
    // Qt holds the value within the bar's range, so Day() can differ from a number that was out of
    // range.
    dayHScroll_->setValue(day);
}

std::int16_t FilterPage::EnCheckGroup() const { return ValueOf(enGroupCheck_); }
std::int16_t FilterPage::EnCheckDate() const { return ValueOf(enDateCheck_); }
std::int16_t FilterPage::Day() const { return std::int16_t(dayHScroll_->value()); }

// Rows follow the order of members_, so a grid row is also an index into the list; the first
// column shows it plus one. The shared GroupCount is written here too, so a change to members_
// reaches it only with this call.
void FilterPage::ShowMembers()
{
    QList<QStringList> rows;
    for (int i = 0; i < members_.size(); ++i)
        rows << QStringList{QString::number(i + 1), members_[i].Name, members_[i].MailAddress};
    grid_->Show(rows);
    Program().GroupCount = std::int16_t(members_.size());
}

void FilterPage::GrpAddCommandClick()
{
    // Checked before the editor opens, so nobody fills in a member that cannot be kept.
    if (members_.size() >= kMaxMembers) {
        boxes_.ShowWarning(QStringLiteral("No more group members can be added !"));
        return;
    }
    const std::optional<GroupMemberRecord> typed = editor_.Edit(GroupForm::Mode::Add, {});
    if (!typed) return;
    members_.append(*typed);
    ShowMembers();
    // The new member is at the end: with three already there it gets index 3, is shown as No. 4
    // and becomes the selected row.
    grid_->SelectRow(int(members_.size()) - 1);
    emit changed();
}

// With an empty list the editor starts from a blank record, and what is confirmed becomes the
// first member. A cancelled edit returns early and sends no changed().
void FilterPage::GrpEditCommandClick()
{
    const int row = members_.isEmpty() ? 0 : grid_->SelectedRow();
    const GroupMemberRecord current = members_.isEmpty() ? GroupMemberRecord{} : members_[row];
    const std::optional<GroupMemberRecord> typed = editor_.Edit(GroupForm::Mode::Edit, current);
    if (!typed) return;
    if (members_.isEmpty()) {
        members_.append(*typed);
    } else if (row < members_.size()) {
        members_[row] = *typed;
    }
    ShowMembers();
    emit changed();
}

void FilterPage::GrpDeleteCommandClick()
{
    if (!members_.isEmpty()) {
        const int row = grid_->SelectedRow();
        const GroupMemberRecord& m = members_[row];
        // The text is put together before the box opens, and m is not used afterwards, since the
        // list could change while the question is up. Row 1 is asked about as "No.2".
        const QString question = QStringLiteral("Do you want to delete No.") + QString::number(row + 1) +
                                 QStringLiteral(" Name: ") + m.Name +
                                 QStringLiteral(" Mail Address: ") + m.MailAddress + u'?';
        // The row is compared with the size once more after the answer, so a list that has shrunk
        // meanwhile is not indexed past its end.
        if (boxes_.AskYesNo(question) && row < members_.size()) {
            members_.removeAt(row);
            ShowMembers();
        }
    }
    // Sent whatever happened above, also after a No or with an empty list.
    emit changed();
}

}  // namespace sorbel
