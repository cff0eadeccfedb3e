#pragma once

#include <QDialog>
#include <optional>

#include "platform/MessageBoxes.h"
#include "settings/Records.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace sorbel {

class OnlineAccountChoice;
struct OnlineAccount;
class LampColourChoice;

// The account editor: one mail account typed in or changed, modal over the
// options dialog. The server field holds the host (and port) alone; the
// "Protocol :" and "Security :" choices beside it become the scheme in
// front of the stored server text. How the account signs in and where its
// secret comes from (a password, or a command that prints it) go with it.
class AccountForm : public QDialog {
    Q_OBJECT
public:
    enum class Mode { None, Add, Edit };

    AccountForm(MessageBoxes& boxes, QWidget* parent);

    // Opens modally in `mode` with the fields of `account` (a new account
    // when its server text is empty: POP3 over SSL/TLS is chosen) and
    // returns the account as typed after a successful OK; nothing after
    // Cancel or the close box.
    std::optional<AccountRecord> Edit(Mode mode, const AccountRecord& account);

    Mode mode() const { return mode_; }
    void ClearMode() { mode_ = Mode::None; }

    // The program is ending: close as Cancel does.
    void CloseForShutdown();

    // The stored server text for the fields as they stand. A scheme typed
    // into the server field wins over the drop-downs.
    QString StoredServerText() const;
    // The stored sign-in mechanism for the choice as it stands.
    QString StoredMechanism() const;

private:
    void Confirm();
    void TakeTypedScheme();
    void ShowProtocol();
    void CommandChanged();
    void FillMechanismChoices(const QString& stored);
    void UseOnlineAccount(const OnlineAccount* account);
    void ChooseFolders();

    WindowBoxes boxes_;
    Mode mode_ = Mode::None;
    QLabel* accountLabel_;
    QLineEdit* accountText_;
    QComboBox* protocolCombo_;
    QComboBox* securityCombo_;
    QLineEdit* idText_;
    QLineEdit* passwordText_;
    QLineEdit* commandText_;
    QComboBox* mechanismCombo_;
    OnlineAccountChoice* onlineChoice_;
    LampColourChoice* colourChoice_;
    QPushButton* foldersButton_ = nullptr;
    WatchedFolders folders_;  // IMAP only
    // A stored mechanism stays as the file has it until the choice changes
    // (the choice does not list every one: "plain", "xoauth2").
    QString storedMechanism_;
    int storedMechanismIndex_ = 0;
};

// The choices of the "Protocol :" and "Security :" drop-downs, in their
// order, and the one to select.
void FillProtocolChoices(QComboBox* combo);
void SelectProtocol(QComboBox* combo, int protocol);
void FillSecurityChoices(QComboBox* combo);
void SelectSecurity(QComboBox* combo, int security);

// The stored server text for what the user typed into a server field and
// the protocol and security chosen beside it: a scheme typed into the
// field wins.
QString ServerTextFor(int chosenProtocol, int chosenSecurity, const QString& typed);

// The caption of a server field's label for a protocol: "POP3 Server :"
// or "IMAP Server :".
QString ServerCaption(int protocol);

}  // namespace sorbel
