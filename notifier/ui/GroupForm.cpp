/*
 * Runs a small modal editor for one name and mail address and returns what was typed as a value.
 * Edit fills the fields, waits in the dialog's own event loop and reads the fields only if Confirm
 * accepted them. Confirm keeps the window open until the address is not empty and both texts pass
 * IsStorableField. The same window can serve call after call, because Edit empties it and resets
 * the mode before returning.
 */
#include "ui/GroupForm.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "platform/MessageBoxes.h"
#include "settings/SettingsFile.h"
#include "ui/FormBuilders.h"
#include "ui/Twips.h"
#include "ui/WindowPlacement.h"

namespace sorbel {

GroupForm::GroupForm(MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      boxes_(boxes, this)
{
    setObjectName(QStringLiteral("GroupForm"));
    setWindowTitle(QStringLiteral("Group Member"));
    MakeModalOverParent(*this);
    setFont(LayoutFont(font()));
    setFixedSize(Px(4380), Px(1665));

    QGroupBox* frame =
        MakeFrame("GroupFrame", QStringLiteral("Group Member Edit"), this, {120, 120, 4095, 1095});
    MakeLabel("NameLabel", QStringLiteral("Name :"), frame, {720, 240, 975, 255});
    MakeLabel("AddressLabel", QStringLiteral("Mail Address :"), frame, {360, 600, 1215, 255});
    // The fields lie on the window, over the frame.
    nameText_ = MakeTextField("NameText", this, {1920, 360, 2055, 285}, QStringLiteral("Enter Name"));
    addressText_ = MakeTextField("AddressText", this, {1920, 720, 2055, 285});

    QPushButton* ok = MakeButton("OKCommand", QStringLiteral("OK"), QStringLiteral("OK"), this,
                                 {1920, 1320, 975, 255});
    ok->setDefault(true);
    QPushButton* cancel = MakeButton("CancelCommand", QStringLiteral("Cancel"),
                                     QStringLiteral("Cancel"), this, {3120, 1320, 975, 255});
    connect(ok, &QPushButton::clicked, this, &GroupForm::Confirm);
    connect(cancel, &QPushButton::clicked, this, &GroupForm::reject);

    setTabOrder(nameText_, addressText_);
    setTabOrder(addressText_, ok);
    setTabOrder(ok, cancel);
}

std::optional<GroupMemberRecord> GroupForm::Edit(Mode mode, const GroupMemberRecord& member)
{
    // Nothing in the editor depends on the mode; it is kept for callers that ask mode() while the
    // window is open.
    mode_ = mode;
    nameText_->setText(member.Name);
    addressText_->setText(member.MailAddress);
    if (QWidget* over = parentWidget()) {
        // With the parent's centre at (500, 400), a window of 300 by 110 gets its corner at (350,
        // 345).
        move(over->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    nameText_->setFocus();
    std::optional<GroupMemberRecord> typed;
    OpenInFront(*this);
    // exec returns only once the dialog is accepted or rejected. The fields still hold the text
    // then, so it has to be copied before they are cleared below.
    if (exec() == QDialog::Accepted) typed = GroupMemberRecord{nameText_->text(), addressText_->text()};
    // The dialog below takes the keyboard back.
    if (QWidget* over = parentWidget()) over->activateWindow();
    // Whenever the editor closes its fields are emptied and the mode is
    // cleared.
    nameText_->clear();
    addressText_->clear();
    mode_ = Mode::None;
    return typed;
}

void GroupForm::Confirm()
{
    // Only the address is required; the name may stay empty.
    if (addressText_->text().isEmpty()) {
        boxes_.ShowWarning(QStringLiteral("Mail address is empty !"));
        return;
    }
    // Returning without accept leaves exec running, so the typed text stays for correction.
    if (!IsStorableField(nameText_->text()) || !IsStorableField(addressText_->text())) {
        boxes_.ShowWarning(QStringLiteral(
            "The name and the mail address cannot contain \",\", \"=\" or a line break."));
        return;
    }
    accept();
}

void GroupForm::CloseForShutdown()
{
    // Ends the exec that Edit is waiting in, so that Edit returns nothing.
    if (isVisible()) reject();
}

}  // namespace sorbel
