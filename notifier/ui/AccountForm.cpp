#include "ui/AccountForm.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "check/ServerAddress.h"
#include "platform/MessageBoxes.h"
#include "settings/SettingsFile.h"
#include "ui/FormBuilders.h"
#include "ui/Twips.h"
#include "ui/WindowPlacement.h"

namespace sorbel {

namespace {

const QString kFieldEmpty = QStringLiteral("Some field is empty !");
const QString kUnstorable = QStringLiteral(
    "The POP3 server and the user name cannot contain \",\", \"=\" or a line break.");

// The security drop-down sits in the server frame under the server field;
// the frame, and everything below it, is one row taller for it.
constexpr int kSecurityRow = 360;

}  // namespace

void FillSecurityChoices(QComboBox* combo)
{
    combo->clear();
    combo->addItem(QStringLiteral("None"), int(Security::None));
    combo->addItem(QStringLiteral("STARTTLS"), int(Security::StartTls));
    combo->addItem(QStringLiteral("SSL/TLS"), int(Security::Tls));
}

void SelectSecurity(QComboBox* combo, int security)
{
    combo->setCurrentIndex(combo->findData(security));
}

QString ServerTextFor(int chosenSecurity, const QString& typed)
{
    if (SecurityOf(typed) != Security::None) return typed;
    return WithSecurity(Security(chosenSecurity), typed);
}

AccountForm::AccountForm(MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      boxes_(boxes)
{
    setObjectName(QStringLiteral("AccountForm"));
    setWindowTitle(QStringLiteral("Account"));
    setModal(true);
    setFont(LayoutFont(font()));
    setFixedSize(Px(4680), Px(2865 + kSecurityRow));

    QGroupBox* server =
        MakeFrame("ServerFrame", QStringLiteral("Server Information"), this, {120, 120, 4455, 855 + kSecurityRow});
    MakeLabel("AccountLabel", QStringLiteral("POP3 Server :"), server, {240, 360, 1455, 255});
    accountText_ = MakeTextField("AccountText", server, {1680, 360, 2415, 285},
                                 QStringLiteral("Enter POP3 IP/Hostname"));
    MakeLabel("SecurityLabel", QStringLiteral("Security :"), server, {240, 720, 1455, 255});
    securityCombo_ = MakeComboBox("SecurityCombo", server, {1680, 705, 2415, 315});
    securityCombo_->setToolTip(QStringLiteral("How the connection to the server is protected"));
    FillSecurityChoices(securityCombo_);
    connect(accountText_, &QLineEdit::editingFinished, this, &AccountForm::TakeTypedScheme);

    QGroupBox* user = MakeFrame("UserFrame", QStringLiteral("User Information"), this,
                                {120, 1080 + kSecurityRow, 4455, 1335});
    MakeLabel("IDLabel", QStringLiteral("User Name :"), user, {360, 360, 1335, 255});
    idText_ = MakeTextField("IDText", user, {1680, 360, 2415, 285}, QStringLiteral("Your Username"));
    MakeLabel("PasswordLabel", QStringLiteral("Password :"), user, {480, 840, 1215, 255});
    passwordText_ = MakeTextField("PasswordText", user, {1680, 840, 2415, 285},
                                  QStringLiteral("Your Password"));
    MakePasswordField(passwordText_);

    QPushButton* ok = MakeButton("OKCommand", QStringLiteral("OK"), QStringLiteral("Save and Exit"),
                                 this, {2400, 2520 + kSecurityRow, 975, 255});
    ok->setDefault(true);
    QPushButton* cancel = MakeButton("CancelCommand", QStringLiteral("Cancel"),
                                     QStringLiteral("Cancel"), this, {3480, 2520 + kSecurityRow, 975, 255});
    connect(ok, &QPushButton::clicked, this, &AccountForm::Confirm);
    connect(cancel, &QPushButton::clicked, this, &AccountForm::reject);

    setTabOrder(accountText_, securityCombo_);
    setTabOrder(securityCombo_, idText_);
    setTabOrder(idText_, passwordText_);
    setTabOrder(passwordText_, ok);
    setTabOrder(ok, cancel);
}

std::optional<AccountRecord> AccountForm::Edit(Mode mode, const AccountRecord& account)
{
    mode_ = mode;
    // An account with no server yet is a new one: it starts on SSL/TLS,
    // which almost every provider asks for today.
    const Security security =
        account.ServerName.isEmpty() ? Security::Tls : SecurityOf(account.ServerName);
    accountText_->setText(WithoutScheme(account.ServerName));
    SelectSecurity(securityCombo_, int(security));
    idText_->setText(account.UserName);
    passwordText_->setText(account.PassWord);

    if (QWidget* over = parentWidget()) {
        move(over->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    accountText_->setFocus();
    std::optional<AccountRecord> typed;
    OpenInFront(*this);
    if (exec() == QDialog::Accepted)
        typed = AccountRecord{StoredServerText(), idText_->text(), passwordText_->text()};
    // The dialog below takes the keyboard back.
    if (QWidget* over = parentWidget()) over->activateWindow();
    // Whenever the editor closes its fields are emptied and the mode is
    // cleared.
    accountText_->clear();
    idText_->clear();
    passwordText_->clear();
    mode_ = Mode::None;
    return typed;
}

QString AccountForm::StoredServerText() const
{
    return ServerTextFor(securityCombo_->currentData().toInt(), accountText_->text());
}

void AccountForm::TakeTypedScheme()
{
    // "pop3s://host" pasted into the field: the scheme moves to the
    // drop-down, so the two never disagree.
    const QString typed = accountText_->text();
    const Security security = SecurityOf(typed);
    if (security == Security::None) return;
    SelectSecurity(securityCombo_, int(security));
    accountText_->setText(WithoutScheme(typed));
}

void AccountForm::Confirm()
{
    TakeTypedScheme();
    if (accountText_->text().isEmpty() || idText_->text().isEmpty() ||
        passwordText_->text().isEmpty()) {
        boxes_.ShowWarning(kFieldEmpty);
        return;
    }
    // The password is stored sealed and may hold anything; the server and
    // the user name go into the file as typed.
    if (!IsStorableField(accountText_->text()) || !IsStorableField(idText_->text())) {
        boxes_.ShowWarning(kUnstorable);
        return;
    }
    accept();
}

void AccountForm::CloseForShutdown()
{
    if (isVisible()) reject();
}

}  // namespace sorbel
