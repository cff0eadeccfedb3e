#pragma once

#include <QDialog>
#include <optional>

#include "platform/MessageBoxes.h"
#include "settings/Records.h"

class QLineEdit;

namespace sorbel {

class MessageBoxes;

// The group member editor: one sender's name and mail address, modal over
// the options dialog.
class GroupForm : public QDialog {
    Q_OBJECT
public:
    enum class Mode { None, Add, Edit };

    GroupForm(MessageBoxes& boxes, QWidget* parent);

    // Opens modally in `mode` with the fields of `member`; the member as
    // typed after a successful OK, nothing after Cancel or the close box.
    std::optional<GroupMemberRecord> Edit(Mode mode, const GroupMemberRecord& member);

    Mode mode() const { return mode_; }
    void ClearMode() { mode_ = Mode::None; }

    // The program is ending: close as Cancel does.
    void CloseForShutdown();

private:
    void Confirm();

    WindowBoxes boxes_;
    Mode mode_ = Mode::None;
    QLineEdit* nameText_;
    QLineEdit* addressText_;
};

}  // namespace sorbel
