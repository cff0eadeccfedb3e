#include "ui/AccountForm.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "check/ServerAddress.h"
#include "led/LampCatalogue.h"
#include "led/LedColour.h"
#include "settings/SettingsFile.h"
#include "ui/FoldersForm.h"
#include "ui/FormBuilders.h"
#include "ui/OnlineAccountChoice.h"
#include "ui/GeneralPageColour.h"
#include "ui/Twips.h"
#include "ui/WindowPlacement.h"

namespace sorbel {

namespace {

const QString kFieldEmpty = QStringLiteral("Some field is empty !");
const QString kUnstorable = QStringLiteral(
    "The server and the user name cannot contain \",\", \"=\" or a line break.");
const QString kCommandUnstorable =
    QStringLiteral("The password command cannot contain a line break.");

// The protocol and security drop-downs sit in the server frame under the
// server field; the frame, and everything below it, is one row taller for
// them. The two sign-in rows make the user frame taller, and the window is
// wider so that both drop-downs fit on their row.
constexpr int kSecurityRow = 360;
constexpr int kSignInRows = 960;
// The lamp colour row under the sign-in choice.
constexpr int kColourRow = 480;
// Wider still for the row of the buttons, which also holds Folders… and
// the Online Accounts choice.
constexpr int kWider = 1620;
// The fields start a little further right than their first place, so that
// the longest caption ("Password command :") fits before them.
constexpr int kField = 1800;
constexpr int kFieldWidth = 4935 - kField;

// The sign-in choices and the [Auth] Mechanism values they store.
struct MechanismChoice {
    const char* caption;
    const char* stored;
};
constexpr MechanismChoice kMechanisms[] = {
    {"Automatic", ""},
    {"SCRAM", "scram-sha-256"},
    {"Password", "plain"},
    {"OAuth 2.0 token", "oauthbearer"},
};

bool HasLineBreak(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

}  // namespace

void FillProtocolChoices(QComboBox* combo)
{
    combo->clear();
    combo->addItem(QStringLiteral("POP3"), int(Protocol::Pop3));
    combo->addItem(QStringLiteral("IMAP"), int(Protocol::Imap));
}

void SelectProtocol(QComboBox* combo, int protocol)
{
    combo->setCurrentIndex(combo->findData(protocol));
}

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

QString ServerTextFor(int chosenProtocol, int chosenSecurity, const QString& typed)
{
    if (HasScheme(typed)) return typed;
    return WithScheme(Protocol(chosenProtocol), Security(chosenSecurity), typed);
}

QString ServerCaption(int protocol)
{
    return Protocol(protocol) == Protocol::Imap ? QStringLiteral("IMAP Server :")
                                                : QStringLiteral("POP3 Server :");
}

AccountForm::AccountForm(MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      boxes_(boxes, this)
{
    setObjectName(QStringLiteral("AccountForm"));
    setWindowTitle(QStringLiteral("Account"));
    MakeModalOverParent(*this);
    setFont(LayoutFont(font()));
    setFixedSize(Px(4680 + kWider), Px(2865 + kSecurityRow + kSignInRows + kColourRow));

    QGroupBox* server = MakeFrame("ServerFrame", QStringLiteral("Server Information"), this,
                                  {120, 120, 4455 + kWider, 855 + kSecurityRow});
    accountLabel_ = MakeLabel("AccountLabel", ServerCaption(int(Protocol::Pop3)), server,
                              {240, 360, 1455, 255});
    accountText_ = MakeTextField("AccountText", server, {kField, 360, kFieldWidth, 285},
                                 QStringLiteral("Enter POP3 IP/Hostname"));
    MakeLabel("ProtocolLabel", QStringLiteral("Protocol :"), server, {240, 720, 1455, 255});
    protocolCombo_ = MakeComboBox("ProtocolCombo", server, {kField, 705, 960, 315});
    protocolCombo_->setToolTip(QStringLiteral("How the mailbox is read: POP3, or IMAP with push"));
    FillProtocolChoices(protocolCombo_);
    MakeLabel("SecurityLabel", QStringLiteral("Security :"), server, {2880, 720, 840, 255});
    securityCombo_ = MakeComboBox("SecurityCombo", server, {3720, 705, 1215, 315});
    securityCombo_->setToolTip(QStringLiteral("How the connection to the server is protected"));
    FillSecurityChoices(securityCombo_);
    connect(accountText_, &QLineEdit::editingFinished, this, &AccountForm::TakeTypedScheme);
    connect(protocolCombo_, &QComboBox::currentIndexChanged, this, &AccountForm::ShowProtocol);

    QGroupBox* user = MakeFrame("UserFrame", QStringLiteral("User Information"), this,
                                {120, 1080 + kSecurityRow, 4455 + kWider, 1335 + kSignInRows + kColourRow});
    MakeLabel("IDLabel", QStringLiteral("User Name :"), user, {360, 360, 1335, 255});
    idText_ = MakeTextField("IDText", user, {kField, 360, kFieldWidth, 285},
                            QStringLiteral("Your Username"));
    MakeLabel("PasswordLabel", QStringLiteral("Password :"), user, {480, 840, 1215, 255});
    passwordText_ = MakeTextField("PasswordText", user, {kField, 840, kFieldWidth, 285},
                                  QStringLiteral("Your Password"));
    MakePasswordField(passwordText_);
    MakeLabel("PasswordCommandLabel", QStringLiteral("Password command :"), user,
              {120, 1320, kField - 120, 255});
    commandText_ = MakeTextField(
        "PasswordCommandText", user, {kField, 1320, kFieldWidth, 285},
        QStringLiteral("A command whose first line of output is the password or token "
                       "(instead of a stored password)"));
    MakeLabel("MechanismLabel", QStringLiteral("Sign-in :"), user, {720, 1800, 975, 255});
    mechanismCombo_ = MakeComboBox("MechanismCombo", user, {kField, 1785, 2415, 315});
    mechanismCombo_->setToolTip(QStringLiteral(
        "How to sign in: Automatic takes the strongest way the server offers"));
    FillMechanismChoices(QString());
    connect(commandText_, &QLineEdit::textChanged, this, &AccountForm::CommandChanged);
    // This account's mail in a colour of its own ("work mail blinks blue").
    colourChoice_ = new LampColourChoice("AccountColourCombo", QStringLiteral("Lamp colour :"),
                                         QStringLiteral("As on the Desktop page"), user,
                                         {120, 2265, kField - 120 + 2415, 315});

    const int buttonsTop = 2520 + kSecurityRow + kSignInRows + kColourRow;
    QPushButton* ok = MakeButton("OKCommand", QStringLiteral("OK"), QStringLiteral("Save and Exit"),
                                 this, {2400 + kWider, buttonsTop, 975, 255});
    ok->setDefault(true);
    QPushButton* cancel = MakeButton("CancelCommand", QStringLiteral("Cancel"),
                                     QStringLiteral("Cancel"), this, {3480 + kWider, buttonsTop, 975, 255});
    connect(ok, &QPushButton::clicked, this, &AccountForm::Confirm);
    connect(cancel, &QPushButton::clicked, this, &AccountForm::reject);
    foldersButton_ = MakeButton("FoldersCommand", QStringLiteral("Folders…"),
                                QStringLiteral("Choose the IMAP folders whose new mail lights the LED"), this,
                                {120, buttonsTop, 1095, 255});
    connect(foldersButton_, &QPushButton::clicked, this, &AccountForm::ChooseFolders);

    // Beside the buttons: an account of the desktop's Online Accounts fills
    // the fields and gives the secret at each sign-in.
    onlineChoice_ = new OnlineAccountChoice(this);
    onlineChoice_->setGeometry(TwipRect({1335, buttonsTop - 30, 2400 + kWider - 105 - 1335, 315}));
    connect(onlineChoice_, &OnlineAccountChoice::accountChosen, this, &AccountForm::UseOnlineAccount);

    setTabOrder(accountText_, protocolCombo_);
    setTabOrder(protocolCombo_, securityCombo_);
    setTabOrder(securityCombo_, idText_);
    setTabOrder(idText_, passwordText_);
    setTabOrder(passwordText_, commandText_);
    setTabOrder(commandText_, mechanismCombo_);
    setTabOrder(mechanismCombo_, colourChoice_);
    setTabOrder(colourChoice_, ok);
    setTabOrder(ok, cancel);
    setTabOrder(cancel, foldersButton_);
}

void AccountForm::ChooseFolders()
{
    FoldersForm form(this);
    AccountRecord typed;
    typed.ServerName = StoredServerText();
    typed.UserName = idText_->text();
    typed.PassWord = passwordText_->text();
    typed.PasswordCommand = commandText_->text();
    typed.Mechanism = StoredMechanism();
    if (const auto chosen = form.Choose(typed, folders_)) folders_ = *chosen;
}

void AccountForm::FillMechanismChoices(const QString& stored)
{
    mechanismCombo_->clear();
    for (const MechanismChoice& c : kMechanisms)
        mechanismCombo_->addItem(QString::fromLatin1(c.caption), QString::fromLatin1(c.stored));
    int index = mechanismCombo_->findData(stored);
    if (stored.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) index = 0;
    if (index < 0) {
        // A mechanism the choice does not list stays a choice, as the file
        // has it.
        mechanismCombo_->addItem(stored.toUpper(), stored);
        index = mechanismCombo_->count() - 1;
    }
    mechanismCombo_->setCurrentIndex(index);
    storedMechanism_ = stored;
    storedMechanismIndex_ = index;
}

QString AccountForm::StoredMechanism() const
{
    if (mechanismCombo_->currentIndex() == storedMechanismIndex_) return storedMechanism_;
    return mechanismCombo_->currentData().toString();
}

std::optional<AccountRecord> AccountForm::Edit(Mode mode, const AccountRecord& account)
{
    mode_ = mode;
    // An account with no server yet is a new one: it starts on SSL/TLS,
    // which almost every provider asks for today.
    const bool fresh = account.ServerName.isEmpty();
    const Security security = fresh ? Security::Tls : SecurityOf(account.ServerName);
    const Protocol protocol = fresh ? Protocol::Pop3 : ProtocolOf(account.ServerName);
    accountText_->setText(WithoutScheme(account.ServerName));
    SelectProtocol(protocolCombo_, int(protocol));
    SelectSecurity(securityCombo_, int(security));
    ShowProtocol();
    idText_->setText(account.UserName);
    commandText_->setText(account.PasswordCommand);
    passwordText_->setText(account.PassWord);
    CommandChanged();
    FillMechanismChoices(account.Mechanism);
    onlineChoice_->Load(account.Source);
    UseOnlineAccount(onlineChoice_->chosen());
    // The colours of the lamp in use; any colour while it is of one colour.
    const QStringList colours = ColoursFor(ReadLEDDevice());
    colourChoice_->Offer(colours.isEmpty() ? LampColours() : colours);
    colourChoice_->SetColour(account.Colour);
    folders_ = account.Folders;

    if (QWidget* over = parentWidget()) {
        move(over->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    accountText_->setFocus();
    std::optional<AccountRecord> typed;
    OpenInFront(*this);
    if (exec() == QDialog::Accepted) {
        AccountRecord r = account;
        r.ServerName = StoredServerText();
        r.UserName = idText_->text();
        r.PassWord = commandText_->text().isEmpty() ? passwordText_->text() : QString();
        r.PasswordCommand = commandText_->text();
        r.Mechanism = StoredMechanism();
        r.Source = onlineChoice_->source();
        if (!r.Source.isEmpty()) r.PassWord.clear();
        r.Colour = colourChoice_->Colour();
        r.Folders = ProtocolOf(r.ServerName) == Protocol::Imap ? folders_ : WatchedFolders{};
        // A password that could not be opened is replaced by what the user
        // gave now.
        if (r.PassWord != account.PassWord || r.PasswordCommand != account.PasswordCommand)
            r.PassWordProblem.clear();
        typed = r;
    }
    // The dialog below takes the keyboard back.
    if (QWidget* over = parentWidget()) over->activateWindow();
    // Whenever the editor closes its fields are emptied and the mode is
    // cleared.
    accountText_->clear();
    idText_->clear();
    passwordText_->clear();
    commandText_->clear();
    FillMechanismChoices(QString());
    mode_ = Mode::None;
    return typed;
}

QString AccountForm::StoredServerText() const
{
    return ServerTextFor(protocolCombo_->currentData().toInt(), securityCombo_->currentData().toInt(),
                         accountText_->text());
}

void AccountForm::ShowProtocol()
{
    const int protocol = protocolCombo_->currentData().toInt();
    accountLabel_->setText(ServerCaption(protocol));
    if (foldersButton_) foldersButton_->setEnabled(Protocol(protocol) == Protocol::Imap);
    accountText_->setToolTip(Protocol(protocol) == Protocol::Imap
                                 ? QStringLiteral("Enter IMAP IP/Hostname")
                                 : QStringLiteral("Enter POP3 IP/Hostname"));
}

void AccountForm::CommandChanged()
{
    // A command or Online Accounts gives the secret: no password is kept
    // beside it.
    const bool command = !commandText_->text().isEmpty();
    if (command) passwordText_->clear();
    passwordText_->setEnabled(!command && onlineChoice_->source().isEmpty());
}

void AccountForm::UseOnlineAccount(const OnlineAccount* account)
{
    const bool online = !onlineChoice_->source().isEmpty();
    if (account) {
        const AccountRecord r = account->Record();
        accountText_->setText(WithoutScheme(r.ServerName));
        SelectProtocol(protocolCombo_, int(Protocol::Imap));
        SelectSecurity(securityCombo_, int(SecurityOf(r.ServerName)));
        ShowProtocol();
        idText_->setText(r.UserName);
        FillMechanismChoices(r.Mechanism);
    }
    if (online) {
        passwordText_->clear();
        commandText_->clear();
    }
    commandText_->setEnabled(!online);
    CommandChanged();
}

void AccountForm::TakeTypedScheme()
{
    // "imaps://host" pasted into the field: the scheme moves to the
    // drop-downs, so the field and the choices never disagree.
    const QString typed = accountText_->text();
    if (!HasScheme(typed)) return;
    SelectProtocol(protocolCombo_, int(ProtocolOf(typed)));
    SelectSecurity(securityCombo_, int(SecurityOf(typed)));
    accountText_->setText(WithoutScheme(typed));
}

void AccountForm::Confirm()
{
    TakeTypedScheme();
    const bool command = !commandText_->text().isEmpty() || !onlineChoice_->source().isEmpty();
    if (accountText_->text().isEmpty() || idText_->text().isEmpty() ||
        (passwordText_->text().isEmpty() && !command)) {
        boxes_.ShowWarning(kFieldEmpty);
        return;
    }
    // The password is stored sealed and may hold anything; the server and
    // the user name go into the file as typed.
    if (!IsStorableField(accountText_->text()) || !IsStorableField(idText_->text())) {
        boxes_.ShowWarning(kUnstorable);
        return;
    }
    // The command takes the rest of its line in the file: "," and "=" are
    // fine there.
    if (HasLineBreak(commandText_->text())) {
        boxes_.ShowWarning(kCommandUnstorable);
        return;
    }
    accept();
}

void AccountForm::CloseForShutdown()
{
    if (isVisible()) reject();
}

}  // namespace sorbel
