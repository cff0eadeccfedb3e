/*
 * Runs the first-run dialog that asks how mail is to be checked and saves the answer. The chosen
 * method shows or hides the server frame, and the later steps take the frame's hidden state as the
 * answer instead of asking the list again. OK leads to Confirm, which moves a typed scheme into
 * the choices, checks that the fields are complete and storable, and only then saves; a refusal
 * leaves the window open. The flags setupSaved_ and shuttingDown_ decide whether reject asks
 * before closing.
 */
#include "ui/SetupForm.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "check/ServerAddress.h"
#include "settings/SettingsFile.h"
#include "ui/AccountForm.h"
#include "ui/FormBuilders.h"
#include "ui/OnlineAccountChoice.h"

namespace sorbel {

namespace {

// The first-run window is laid out in pixels; the option windows in twips
// use the builders of FormBuilders.h.
QLabel* PlaceLabel(const char* name, const QString& text, QWidget* parent, QRect geometry)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    return label;
}

QLineEdit* PlaceField(const char* name, QWidget* parent, QRect geometry)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setGeometry(geometry);
    return field;
}

}  // namespace

SetupForm::SetupForm(MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      boxes_(boxes, this)
{
    setObjectName(QStringLiteral("SetupForm"));
    setModal(true);
    // One row below the server holds the protocol and security choices;
    // the window is wider so that both fit on it.
    constexpr int kRow = 34;
    constexpr int kWider = 64;
    // The additions make the window 480 by 302. Controls below the server row are moved down by
    // kRow, and the wide ones grow by kWider.
    setFixedSize(416 + kWider, 268 + kRow);

    auto* setupFrame = new QGroupBox(QStringLiteral("Connecting Setup"), this);
    setupFrame->setObjectName(QStringLiteral("SetupFrame"));
    setupFrame->setGeometry(8, 8, 400 + kWider, 216 + kRow);

    PlaceLabel("MethodLabel", QStringLiteral("Checking mail method : "), setupFrame,
              QRect(16, 30, 150, 20));
    methodCombo_ = new QComboBox(setupFrame);
    methodCombo_->setObjectName(QStringLiteral("MethodCombo"));
    methodCombo_->setGeometry(168, 28, 216 + kWider, 24);
    connect(methodCombo_, &QComboBox::currentIndexChanged, this, &SetupForm::MethodChosen);

    pop3Frame_ = new QGroupBox(QStringLiteral("POP3 Server Setup"), setupFrame);
    pop3Frame_->setObjectName(QStringLiteral("POP3Frame"));
    pop3Frame_->setGeometry(16, 64, 368 + kWider, 140 + kRow);

    serverLabel_ = PlaceLabel("ServerLabel", ServerCaption(int(Protocol::Pop3)), pop3Frame_,
                              QRect(16, 30, 100, 20));
    serverText_ = PlaceField("ServerText", pop3Frame_, QRect(120, 28, 232 + kWider, 24));
    connect(serverText_, &QLineEdit::editingFinished, this, &SetupForm::TakeTypedScheme);
    PlaceLabel("ProtocolLabel", QStringLiteral("Protocol :"), pop3Frame_, QRect(16, 64, 100, 20));
    protocolCombo_ = new QComboBox(pop3Frame_);
    protocolCombo_->setObjectName(QStringLiteral("ProtocolCombo"));
    protocolCombo_->setGeometry(120, 62, 88, 24);
    protocolCombo_->setToolTip(QStringLiteral("How the mailbox is read: POP3, or IMAP with push"));
    FillProtocolChoices(protocolCombo_);
    // Connected after the list is filled, so filling it does not run this; until a choice is made
    // the caption is the POP3 one set above.
    connect(protocolCombo_, &QComboBox::currentIndexChanged, this, [this] {
        serverLabel_->setText(ServerCaption(protocolCombo_->currentData().toInt()));
    });
    PlaceLabel("SecurityLabel", QStringLiteral("Security :"), pop3Frame_, QRect(220, 64, 64, 20));
    securityCombo_ = new QComboBox(pop3Frame_);
    securityCombo_->setObjectName(QStringLiteral("SecurityCombo"));
    // Ends at 288 + 128 = 416, flush with the server field above, which ends at 120 + 232 + 64.
    securityCombo_->setGeometry(288, 62, 128, 24);
    securityCombo_->setToolTip(QStringLiteral("How the connection to the server is protected"));
    FillSecurityChoices(securityCombo_);
    // Almost every provider asks for TLS today.
    SelectSecurity(securityCombo_, int(Security::Tls));
    PlaceLabel("NameLabel", QStringLiteral("Account Name :"), pop3Frame_, QRect(16, 64 + kRow, 100, 20));
    nameText_ = PlaceField("NameText", pop3Frame_, QRect(120, 62 + kRow, 232 + kWider, 24));
    PlaceLabel("PasswordLabel", QStringLiteral("Password :"), pop3Frame_, QRect(16, 98 + kRow, 100, 20));
    passwordText_ = PlaceField("PasswordText", pop3Frame_, QRect(120, 96 + kRow, 232 + kWider, 24));
    MakePasswordField(passwordText_);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKCommand"));
    ok->setGeometry(232 + kWider, 232 + kRow, 80, 26);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &SetupForm::Confirm);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelCommand"));
    cancel->setGeometry(324 + kWider, 232 + kRow, 80, 26);
    connect(cancel, &QPushButton::clicked, this, &SetupForm::reject);

    // Beside the buttons: an account of the desktop's Online Accounts
    // fills the server fields, and gives the password at each sign-in.
    onlineChoice_ = new OnlineAccountChoice(this);
    onlineChoice_->setGeometry(8, 232 + kRow, 216 + kWider, 26);
    connect(onlineChoice_, &OnlineAccountChoice::accountChosen, this, [this](const OnlineAccount* account) {
        // Without an account the server fields keep their contents; only the password field below
        // is affected.
        if (account) {
            const AccountRecord r = account->Record();
            // The entry is looked up by its data, not its position. Making it current shows the
            // server frame through MethodChosen.
            methodCombo_->setCurrentIndex(methodCombo_->findData(1));
            SelectProtocol(protocolCombo_, int(Protocol::Imap));
            SelectSecurity(securityCombo_, int(SecurityOf(r.ServerName)));
            serverText_->setText(WithoutScheme(r.ServerName));
            nameText_->setText(r.UserName);
        }
        // A password typed earlier does not carry over to another choice. The field accepts input
        // only while no online account is chosen.
        passwordText_->clear();
        passwordText_->setEnabled(onlineChoice_->source().isEmpty());
    });
    // An empty source selects the first entry, which stands for no account, so the password field
    // stays enabled.
    onlineChoice_->Load(QString());

    setTabOrder(methodCombo_, serverText_);
    setTabOrder(serverText_, protocolCombo_);
    setTabOrder(protocolCombo_, securityCombo_);
    setTabOrder(securityCombo_, nameText_);
    setTabOrder(nameText_, passwordText_);
    setTabOrder(passwordText_, ok);
    setTabOrder(ok, cancel);

    // Loading.
    setWindowTitle(QStringLiteral("Welcome ! Please Setup Your ") + kMessageTitle +
                   QStringLiteral("."));
    setupSaved_ = false;
    // Has to come after the server frame is built, because it ends in MethodChosen, which shows or
    // hides that frame. Index 0 starts the window with the frame hidden.
    FillMethodList(0);
}

void SetupForm::FillMethodList(int selectIndex)
{
    // Clearing and adding entries change the current index, so signals are blocked to keep
    // MethodChosen from running on a half-filled list.
    methodCombo_->blockSignals(true);
    methodCombo_->clear();
    methodCombo_->addItem(QStringLiteral("Microsoft Outlook Express"), 0);
    methodCombo_->addItem(QStringLiteral("POP3 Server"), 1);
    methodCombo_->blockSignals(false);
    methodCombo_->setCurrentIndex(selectIndex);
    // The first entry added is already current, so setCurrentIndex(0) emits nothing; the direct
    // call makes the frame match in that case too.
    MethodChosen(selectIndex);
}

void SetupForm::MethodChosen(int index)
{
    // An index of -1 has no data, which converts to 0 and hides the frame.
    pop3Frame_->setVisible(methodCombo_->itemData(index).toInt() == 1);
}

// Returns true when something is missing, so callers must stop on true. An empty password counts
// as missing only if no online account is chosen.
bool SetupForm::ValidateSetup()
{
    // isHidden reads the frame's own state, so it does not depend on whether the dialog itself is
    // on screen. Without the frame there is nothing to fill in.
    if (pop3Frame_->isHidden()) return false;
    // A scheme typed into the field is no server.
    const bool incomplete = WithoutScheme(serverText_->text()).trimmed().isEmpty() ||
                            nameText_->text().isEmpty() ||
                            (passwordText_->text().isEmpty() && onlineChoice_->source().isEmpty());
    if (incomplete) boxes_.ShowWarning(QStringLiteral("Some data of POP3 setup is empty !"));
    return incomplete;
}

bool SetupForm::FieldsStorable()
{
    // The password is stored in a protected form that holds any character;
    // the server and the account name are written as typed.
    if (pop3Frame_->isHidden()) return true;
    // Checks the combined server text, since that is what SaveSetup writes.
    if (IsStorableField(ServerText()) && IsStorableField(nameText_->text())) return true;
    boxes_.ShowWarning(QStringLiteral(
        "The POP3 server and the account name cannot contain \",\", \"=\" or a line break."));
    return false;
}

void SetupForm::SaveSetup()
{
    // For the other method the record is passed on with its default values, and anything typed
    // into the hidden fields is ignored.
    const bool pop3 = !pop3Frame_->isHidden();
    AccountRecord account;
    if (pop3) {
        account.ServerName = ServerText();
        account.UserName = nameText_->text();
        account.PassWord = passwordText_->text();
        // From Online Accounts: no password here, a token where it signs in with one.
        if (const OnlineAccount* online = onlineChoice_->chosen()) {
            // Reached only while Online Accounts still holds the chosen account; chosen() gives
            // nullptr otherwise.
            account.Source = online->Source();
            account.Mechanism = online->Mechanism();
            account.PassWord.clear();
        }
    }
    // A failed write has shown its message and still set the values.
    sorbel::SaveSetup(pop3, account, boxes_);
}

QString SetupForm::ServerText() const
{
    // Both choices are passed by their item data, so the order of the list entries does not matter
    // here.
    return ServerTextFor(protocolCombo_->currentData().toInt(), securityCombo_->currentData().toInt(),
                         serverText_->text());
}

void SetupForm::TakeTypedScheme()
{
    // "imaps://host" typed into the field: the scheme moves to the
    // choices beside it, as in the account editor.
    const QString typed = serverText_->text();
    // Text without a scheme leaves the choices as the user set them. Otherwise both are taken from
    // the full text before the field is stripped; setText does not emit editingFinished, so this
    // does not run again.
    if (!HasScheme(typed)) return;
    SelectProtocol(protocolCombo_, int(ProtocolOf(typed)));
    SelectSecurity(securityCombo_, int(SecurityOf(typed)));
    serverText_->setText(WithoutScheme(typed));
}

void SetupForm::Confirm()
{
    // Brings the choices in line before the checks read them; it changes nothing if the scheme has
    // already been moved.
    if (!pop3Frame_->isHidden()) TakeTypedScheme();
    if (ValidateSetup()) return;
    if (!FieldsStorable()) return;
    SaveSetup();
    // From here on reject closes the window without asking.
    setupSaved_ = true;
    accept();
}

// Cancel, Escape and the close box all come through here. Returning without the base call keeps
// the window open when the user answers no.
void SetupForm::reject()
{
    if (!setupSaved_ && !shuttingDown_ &&
        !boxes_.AskYesNo(QStringLiteral("You have not save setup!\r\nDo you want to exit setup?"))) {
        return;
    }
    QDialog::reject();
}

void SetupForm::CloseForShutdown()
{
    // The base reject is called directly, so the question is skipped; the flag also silences a
    // later call of the override.
    shuttingDown_ = true;
    QDialog::reject();
}

}  // namespace sorbel
