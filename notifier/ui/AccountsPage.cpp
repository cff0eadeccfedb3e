/*
 * Keeps a working copy of the mail accounts for one options page and lets the user add, edit,
 * delete or import them. The list accounts_ is the source, and ShowAccounts rebuilds the grid and
 * the program's account count from it after each change except Reset, which leaves the redraw to a
 * later SetupAccountGrid or SetValues. Answers from Online Accounts arrive by signal and may
 * rewrite server and user names in that list. The changed() signal tells the page's owner about
 * edits, while the check box decides whether the account widgets can be used at all.
 */
#include "ui/AccountsPage.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>

#include "platform/Keyring.h"
#include "platform/MessageBoxes.h"
#include "check/ServerAddress.h"
#include "platform/RegistryModule.h"
#include "settings/SettingsFile.h"
#include "ui/AccountForm.h"
#include "ui/FormBuilders.h"
#include "ui/OnlineAccountChoice.h"
#include "ui/Twips.h"
#include "ui/RecordGrid.h"

namespace sorbel {

namespace {

const QString kImportFailed =
    QStringLiteral("Cannot load default account from Microsoft Outlook Express !");
const QString kListFull = QStringLiteral("No more accounts can be added !");
// The closing backslash matters: AddIEDefault appends the subkey names directly to this text.
const QString kAccountManagerKey = QStringLiteral("SOFTWARE\\Microsoft\\Internet Account Manager\\");

// Tells whether the account signs in with a token. Case is ignored, so "XOAUTH2" from the settings
// file counts too, although the editor's own choices do not list it.
bool IsTokenMechanism(const QString& mechanism)
{
    return mechanism.compare(QLatin1String("oauthbearer"), Qt::CaseInsensitive) == 0 ||
           mechanism.compare(QLatin1String("xoauth2"), Qt::CaseInsensitive) == 0;
}

}  // namespace

// Builds the short text of the Type column and its longer tooltip side by side. An IMAP account
// over TLS with "oauthbearer" and a password command gives "IMAP TLS token" and "IMAP, SSL/TLS,
// OAuth 2.0 token from a password command".
AccountMark MarkOf(const AccountRecord& account, bool missingFromOnlineAccounts)
{
    const bool imap = ProtocolOf(account.ServerName) == Protocol::Imap;
    QStringList text{imap ? QStringLiteral("IMAP") : QStringLiteral("POP3")};
    QStringList tip = text;
    switch (SecurityOf(account.ServerName)) {
    case Security::Tls:
        text << QStringLiteral("TLS");
        tip << QStringLiteral("SSL/TLS");
        break;
    case Security::StartTls:
        text << QStringLiteral("STLS");
        tip << QStringLiteral("STARTTLS");
        break;
    // Only the tooltip mentions missing encryption; the cell then shows just the protocol, such as
    // "POP3".
    case Security::None: tip << QStringLiteral("no encryption"); break;
    }
    const bool command = !account.PasswordCommand.isEmpty();
    // This must come before the Source test below: a missing account has a Source as well and
    // would otherwise be shown as a working one.
    if (missingFromOnlineAccounts) {
        return {QStringLiteral("IMAP (Online Accounts, missing)"),
                QStringLiteral("Missing from Online Accounts (%1)").arg(OnlineAccountIdOf(account.Source))};
    }
    if (!account.Source.isEmpty()) {
        // Online Accounts gives the server, the user name and the secret.
        return {QStringLiteral("IMAP (Online Accounts)"), tip.join(QStringLiteral(", ")) +
                                                                QStringLiteral(", from Online Accounts")};
    }
    // The token test goes first because a token may also come from a command. Such an account
    // reads "token", and "cmd" is left for a command that gives a password.
    if (IsTokenMechanism(account.Mechanism)) {
        text << QStringLiteral("token");
        tip << (command ? QStringLiteral("OAuth 2.0 token from a password command")
                        : QStringLiteral("OAuth 2.0 token"));
    } else if (command) {
        text << QStringLiteral("cmd");
        tip << QStringLiteral("password from a command");
    }
    return {text.join(u' '), tip.join(QStringLiteral(", "))};
}

AccountsPage::AccountsPage(MessageBoxes& boxes, AccountForm& editor, QWidget* parent)
    : QGroupBox(QStringLiteral("Accounts"), parent), boxes_(boxes), editor_(editor)
{
    setObjectName(QStringLiteral("ACCFrame"));
    // The page frames lie on top of one another over the tab strip.
    setGeometry(TwipRect(kOptionPageTwips));

    MakeIcon("AccountImage", "page-accounts.png", this, {360, 240, 480, 480});
    enOutlookCheck_ = MakeCheckBox("EnOutlookCheck",
                                   QStringLiteral("Enable checking mail by Microsoft Outlook Express."),
                                   this, {240, 840, 4095, 255},
                                   QStringLiteral("Use Microsoft Outlook Express to Check Mail"));
    WidenToText(enOutlookCheck_);
    // Passwords typed here go to the desktop's keyring where one runs; the
    // user should know when they stay in the file instead.
    if (!keyring::Available()) {
        QLabel* note = MakeLabel("KeyringNoteLabel",
                                 QStringLiteral("No desktop keyring (Secret Service) is running: passwords "
                                                "are kept sealed in the settings file."),
                                 this, {960, 240, 4815, 480});
        note->setWordWrap(true);
    }
    accountFrame_ = MakeFrame("AccountFrame", QStringLiteral("Accounts Setup"), this, {120, 1320, 5655, 2295});
    // The 3360 twips of width equal the first three columns below: 480 + 1440 + 1440.
    gridWidget_ = MakeGrid("AccountMSFlexGrid", accountFrame_, {480, 360, 3360, 1815});
    // The type mark comes after the user name; it and the password lie
    // beyond the grid's right edge, a sideways scroll away.
    grid_ = std::make_unique<RecordGrid>(
        gridWidget_, QList<RecordGrid::Column>{
                         {QStringLiteral("No."), 480, Qt::AlignCenter},
                         {QStringLiteral("Account"), 1440, Qt::AlignLeft | Qt::AlignVCenter},
                         {QStringLiteral("User Name"), 1440, Qt::AlignLeft | Qt::AlignVCenter},
                         {QStringLiteral("Type"), 1455, Qt::AlignLeft | Qt::AlignVCenter},
                         {QStringLiteral("Password"), 960, Qt::AlignRight | Qt::AlignVCenter}});
    QPushButton* add = MakeButton("AddCommand", QStringLiteral("Add"), QStringLiteral("Add New Account"),
                                  accountFrame_, {4200, 480, 975, 255});
    QPushButton* edit = MakeButton("EditCommand", QStringLiteral("Edit"), QStringLiteral("Edit Account"),
                                   accountFrame_, {4200, 840, 975, 255});
    QPushButton* del = MakeButton("DeleteCommand", QStringLiteral("Delete"),
                                  QStringLiteral("Delete Account"), accountFrame_, {4200, 1200, 975, 255});
    QPushButton* import = MakeButton("DefaultCommand", QStringLiteral("Default"),
                                     QStringLiteral("Add Micosoft Outlook Express Default Account"),
                                     accountFrame_, {4200, 1560, 975, 255});
    // Kept together so that UpdateAccountWidgets can switch all four at once.
    buttons_ = {add, edit, del, import};

    // Runs for changes made by code as well as by the user, so SetValues can emit changed() too;
    // Reset blocks the signal to avoid that.
    connect(enOutlookCheck_, &QCheckBox::stateChanged, this, [this] {
        UpdateAccountWidgets();
        emit changed();
    });
    connect(add, &QPushButton::clicked, this, &AccountsPage::AddCommandClick);
    connect(edit, &QPushButton::clicked, this, &AccountsPage::EditCommandClick);
    connect(del, &QPushButton::clicked, this, &AccountsPage::DeleteCommandClick);
    connect(import, &QPushButton::clicked, this, &AccountsPage::DefaultCommandClick);
    // The clicked cell's row and column are dropped; EditCommandClick asks the grid for the
    // selected row instead.
    connect(gridWidget_, &QTableWidget::cellDoubleClicked, this, &AccountsPage::EditCommandClick);
    connect(&online_, &OnlineAccounts::changed, this, &AccountsPage::FollowOnlineAccounts);
}

// Defined here, where RecordGrid is a complete type, as the owning pointer needs that to delete
// it.
AccountsPage::~AccountsPage() = default;

void AccountsPage::Reset()
{
    const QSignalBlocker block(enOutlookCheck_);
    // Setting a box to PartiallyChecked makes Qt turn on its third state, so a value of 2 loaded
    // earlier would otherwise leave the user clicking through three states.
    enOutlookCheck_->setTristate(false);
    enOutlookCheck_->setCheckState(Qt::Unchecked);
    accounts_.clear();
}

void AccountsPage::SetupAccountGrid()
{
    // The grid is as wide as its first three columns.
    grid_->Setup(3);
    ShowAccounts();
}

void AccountsPage::UpdateAccountWidgets()
{
    const Qt::CheckState state = enOutlookCheck_->checkState();
    // The undecided state leaves the widgets as they were.
    if (state == Qt::PartiallyChecked) return;
    const bool pop3 = state == Qt::Unchecked;
    accountFrame_->setEnabled(pop3);
    gridWidget_->setFocusPolicy(pop3 ? Qt::StrongFocus : Qt::NoFocus);
    gridWidget_->setVisible(pop3);
    for (QPushButton* button : buttons_) button->setEnabled(pop3);
}

// Takes over the stored settings. Accounts beyond kMaxAccounts are dropped from the working copy,
// and the rows are drawn at once rather than after Online Accounts has answered.
void AccountsPage::SetValues(std::int16_t enOutlook, const QVector<AccountRecord>& accounts)
{
    accounts_ = accounts.mid(0, kMaxAccounts);
    ShowAccounts();
    // Online Accounts is asked only where an account uses it; its answer
    // comes through FollowOnlineAccounts.
    const bool usesOnlineAccounts = std::any_of(accounts_.begin(), accounts_.end(),
                                                [](const AccountRecord& a) { return !a.Source.isEmpty(); });
    if (usesOnlineAccounts) online_.Load(OnlineAccountChoice::kTimeLimitMs);
    // Values other than 0 and 1 all become the partial state, which EnOutlook reads back as 2: a
    // stored 7 comes out as 2. Setting the state the box already has emits no signal.
    enOutlookCheck_->setCheckState(enOutlook == 0   ? Qt::Unchecked
                                   : enOutlook == 1 ? Qt::Checked
                                                    : Qt::PartiallyChecked);
}

std::int16_t AccountsPage::EnOutlook() const
{
    switch (enOutlookCheck_->checkState()) {
    case Qt::Unchecked: return 0;
    case Qt::Checked: return 1;
    default: return 2;
    }
}

// Rebuilds all rows from accounts_. Each row and each tooltip list needs five cells in the order
// of the columns given in the constructor; an empty string keeps the place of a cell without a
// tooltip.
void AccountsPage::ShowAccounts()
{
    QList<QStringList> rows;
    QList<QStringList> tips;
    for (int i = 0; i < accounts_.size(); ++i) {
        const AccountRecord& a = accounts_[i];
        const AccountMark mark = MarkOf(a, MissingFromOnlineAccounts(a));
        // The host tells accounts apart; the scheme shows as the type. The
        // grid never shows a password, only how long it is.
        rows << QStringList{QString::number(i + 1), WithoutScheme(a.ServerName), a.UserName,
                            mark.text, QString(a.PassWord.size(), u'*')};
        tips << QStringList{QString(), a.ServerName, QString(), mark.tip, QString()};
    }
    grid_->Show(rows, tips);
    // The program-wide count is set here, so code that changes accounts_ must end in this method
    // to keep the two equal.
    Program().AccountCount = std::int16_t(accounts_.size());
}

bool AccountsPage::MissingFromOnlineAccounts(const AccountRecord& account) const
{
    // Where Online Accounts does not run nothing is known, so nothing is
    // marked. Mail switched off there counts as missing, as in the editor.
    if (account.Source.isEmpty() || !online_.known()) return false;
    // An account counts as missing both when its id is not found and when it is found but not
    // offered.
    const OnlineAccount* found = online_.Find(OnlineAccountIdOf(account.Source));
    return !found || !found->Offered();
}

// Runs when Online Accounts reports a change and copies the current server and user name into the
// accounts that come from it. Their other fields, such as colour and folders, stay as they are.
void AccountsPage::FollowOnlineAccounts()
{
    bool taken = false;
    for (AccountRecord& a : accounts_) {
        if (a.Source.isEmpty()) continue;
        // Only an offered account's texts are taken: those the file can hold.
        const OnlineAccount* found = online_.known() ? online_.Find(OnlineAccountIdOf(a.Source)) : nullptr;
        // An account that has gone keeps its last known names, so its row can still be recognised
        // beside the missing mark.
        if (!found || !found->Offered()) continue;
        const AccountRecord now = found->Record();
        // Equal names are skipped so that a repeated answer does not report an edit that never
        // happened.
        if (a.ServerName == now.ServerName && a.UserName == now.UserName) continue;
        a.ServerName = now.ServerName;
        a.UserName = now.UserName;
        taken = true;
    }
    // Redrawn even when no name was taken, because the missing marks depend on the new answer too.
    ShowAccounts();
    if (taken) emit changed();
}

// Does not test the limit; both callers compare the size with kMaxAccounts first. The grid is
// redrawn before the selection, as the new row does not exist in it until then.
void AccountsPage::AddAccount(const AccountRecord& account)
{
    accounts_.append(account);
    ShowAccounts();
    grid_->SelectRow(int(accounts_.size()) - 1);
}

void AccountsPage::AddCommandClick()
{
    // Tested before the editor opens, so the user does not type an account that cannot be kept.
    if (accounts_.size() >= kMaxAccounts) {
        boxes_.ShowWarning(kListFull);
        return;
    }
    const std::optional<AccountRecord> typed = editor_.Edit(AccountForm::Mode::Add, {});
    if (!typed) return;
    AddAccount(*typed);
    emit changed();
}

void AccountsPage::EditCommandClick()
{
    // On the placeholder row the editor opens empty, and its OK makes the
    // first account.
    const int row = accounts_.isEmpty() ? 0 : grid_->SelectedRow();
    // A copy, not a reference: the editor runs its own event loop, in which FollowOnlineAccounts
    // may change the list.
    const AccountRecord current = accounts_.isEmpty() ? AccountRecord{} : accounts_[row];
    const std::optional<AccountRecord> typed = editor_.Edit(AccountForm::Mode::Edit, current);
    if (!typed) return;
    if (accounts_.isEmpty()) {
        accounts_.append(*typed);
    } else if (row < accounts_.size()) {
        accounts_[row] = *typed;
    }
    ShowAccounts();
    emit changed();
}

// Asks before removing the selected account. The number in the question counts from 1 like the
// "No." column, so row 1 is asked about as "No.2", and the redraw afterwards renumbers the rows
// that follow.
void AccountsPage::DeleteCommandClick()
{
    if (!accounts_.isEmpty()) {
        const int row = grid_->SelectedRow();
        const AccountRecord& a = accounts_[row];
        const QString question = QStringLiteral("Do you want to delete No.") + QString::number(row + 1) +
                                 QStringLiteral(" Hostname: ") + a.ServerName +
                                 QStringLiteral(" Account: ") + a.UserName + u'?';
        if (boxes_.AskYesNo(question) && row < accounts_.size()) {
            accounts_.removeAt(row);
            ShowAccounts();
        }
    }
    emit changed();
}

void AccountsPage::DefaultCommandClick()
{
    if (!boxes_.AskYesNo(
            QStringLiteral("Do you want to add Micosoft Outlook Express default account ?")))
        return;
    AddIEDefault();
    emit changed();
}

// Looks up the default account in two steps: the first value gives an id, and that id names the
// subkey holding the server and user name. An id of "00000001" leads to "...Internet Account
// Manager\Accounts\00000001\".
void AccountsPage::AddIEDefault()
{
    // Every read comes before the list is touched, so a failure leaves it
    // as it was.
    const QString id = ReadRegistryValue(HKEY_CURRENT_USER, kAccountManagerKey,
                                         QStringLiteral("Default Mail Account"));
    if (id.isEmpty()) {
        boxes_.ShowWarning(kImportFailed);
        return;
    }
    const QString accountKey = kAccountManagerKey + QStringLiteral("Accounts\\") + id + u'\\';
    const QString server = ReadRegistryValue(HKEY_CURRENT_USER, accountKey, QStringLiteral("POP3 Server"));
    const QString user = ReadRegistryValue(HKEY_CURRENT_USER, accountKey, QStringLiteral("POP3 User Name"));
    // A value the settings file cannot hold is as unusable as a missing
    // account: the import fails rather than break the file.
    if (!IsStorableField(server) || !IsStorableField(user) || accounts_.size() >= kMaxAccounts) {
        // A full list ends here as well, with this message instead of kListFull.
        boxes_.ShowWarning(kImportFailed);
        return;
    }
    // No password is imported. When the account is later edited, the editor accepts OK only once a
    // password, a command or an Online Accounts choice is given.
    AddAccount({server, user, QString()});
}

}  // namespace sorbel
