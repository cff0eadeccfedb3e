#pragma once

#include <QGroupBox>
#include <QVector>
#include <cstdint>
#include <memory>

#include "settings/Records.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QTableWidget;

namespace sorbel {

class GroupForm;
class MessageBoxes;
class RecordGrid;

// The Filter page of the options dialog: the age filter, and the sender
// group filter with its member list. The group part is kept hidden; its
// values pass through the dialog unchanged.
class FilterPage : public QGroupBox {
    Q_OBJECT
public:
    FilterPage(MessageBoxes& boxes, GroupForm& editor, QWidget* parent);
    ~FilterPage() override;

    void Reset();
    // Clears the group check box and hides the group part for good.
    void HideGroupPart();
    void SetupGroupGrid();
    void UpdateDateWidgets();
    void UpdateGroupWidgets();
    void SetValues(std::int16_t enCheckGroup, const QVector<GroupMemberRecord>& members,
                   std::int16_t enCheckDate, std::int16_t day);

    std::int16_t EnCheckGroup() const;
    const QVector<GroupMemberRecord>& Members() const { return members_; }
    std::int16_t EnCheckDate() const;
    std::int16_t Day() const;

    void GrpAddCommandClick();
    void GrpEditCommandClick();
    void GrpDeleteCommandClick();

    static constexpr int kMaxMembers = 32767;

signals:
    void changed();

private:
    void ShowMembers();

    MessageBoxes& boxes_;
    GroupForm& editor_;
    QVector<GroupMemberRecord> members_;
    QCheckBox* enDateCheck_;
    QGroupBox* dateFrame_;
    QLabel* checkDateLabel_;
    QLabel* dayLabel_;
    QScrollBar* dayHScroll_;
    QLabel* groupImage_;
    QCheckBox* enGroupCheck_;
    QGroupBox* groupSetupFrame_;
    QTableWidget* gridWidget_;
    std::unique_ptr<RecordGrid> grid_;
    QList<QPushButton*> groupButtons_;
};

}  // namespace sorbel
