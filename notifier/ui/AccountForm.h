#pragma once

#include <QDialog>
#include <optional>

#include "settings/Records.h"

class QComboBox;
class QLineEdit;

namespace sorbel {

class MessageBoxes;

// The account editor: one POP3 account typed in or changed, modal over the
// options dialog. The server field holds the host (and port) alone; the
// "Security :" choice beside it becomes the scheme in front of the stored
// server text.
class AccountForm : public QDialog {
    Q_OBJECT
public:
    enum class Mode { None, Add, Edit };

    AccountForm(MessageBoxes& boxes, QWidget* parent);

    // Opens modally in `mode` with the fields of `account` (a new account
    // when its server text is empty: SSL/TLS is chosen) and returns the
    // account as typed after a successful OK; nothing after Cancel or the
    // close box.
    std::optional<AccountRecord> Edit(Mode mode, const AccountRecord& account);

    Mode mode() const { return mode_; }
    void ClearMode() { mode_ = Mode::None; }

    // The program is ending: close as Cancel does.
    void CloseForShutdown();

    // The stored server text for the fields as they stand. A scheme typed
    // into the server field wins over the drop-down.
    QString StoredServerText() const;

private:
    void Confirm();
    void TakeTypedScheme();

    MessageBoxes& boxes_;
    Mode mode_ = Mode::None;
    QLineEdit* accountText_;
    QComboBox* securityCombo_;
    QLineEdit* idText_;
    QLineEdit* passwordText_;
};

// The three choices of the "Security :" drop-downs, in their order.
void FillSecurityChoices(QComboBox* combo);
void SelectSecurity(QComboBox* combo, int security);

// The stored server text for what the user typed into a server field and
// the security chosen beside it: a scheme typed into the field wins.
QString ServerTextFor(int chosenSecurity, const QString& typed);

}  // namespace sorbel
