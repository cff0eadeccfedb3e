// The Accounts page: the grid, the account editor with its security choice,
// Delete and Default, and the import of the default account from Wine's
// registry.
#include <QScrollBar>

#include "OptionFormFixture.h"
#include "platform/Keyring.h"
#include "settings/ProgramValues.h"
#include "ui/AccountsPage.h"

namespace sorbel::test {
namespace {

// What AccountRows() gives when there is no account: one row of five empty cells, not an empty
// list. The cells are the number, the host, the user name, the type mark and the masked password.
const QList<QStringList> kPlaceholder{{"", "", "", "", ""}};

// The tests drive the page through its buttons and then look at two places: the grid through
// AccountRows() and the record to be saved through StoredServers() or form->Values(). Both are
// needed, because the grid shows only the host while the record keeps the scheme as well.
class AccountsPageTest : public OptionFormTest {
protected:
    void OpenWith(const QVector<AccountRecord>& accounts)
    {
        // Only the accounts differ from the fixture's usual record. The page is brought to the
        // front because widgets on a tab that is not current report isVisible() as false, and
        // several tests check visibility.
        OptionsRecord r = Record();
        r.Accounts = accounts;
        Open(r);
        Find<QTabWidget>("OptionTab")->setCurrentIndex(1);
    }
    // Accounts with sign-in values: the [Auth] section is read elsewhere,
    // so they go straight into the page, as the dialog's loading puts them.
    void OpenWithSignIn(const QVector<AccountRecord>& accounts)
    {
        // The page exists only once the form is open, so the form opens with no accounts and the
        // page is filled afterwards.
        OpenWith({});
        Find<AccountsPage>("ACCFrame")->SetValues(0, accounts);
    }
    QList<QStringList> AccountRows() const { return Rows(Grid("AccountMSFlexGrid")); }
    // The server texts as they would be saved now.
    QStringList StoredServers() const
    {
        QStringList servers;
        for (const AccountRecord& a : form->Values().Accounts) servers << a.ServerName;
        return servers;
    }
    // Counts from 0, while the grid's first column counts from 1: account 3 is the current one
    // when this returns 2.
    int CurrentRow() const { return Grid("AccountMSFlexGrid")->currentRow(); }
    // Adds one account that the editor must accept; a refusal fails here with the warnings that
    // were shown. Without a security argument the choice is "None", which for POP3 stores the
    // server as typed, with no scheme. Cases that expect a refusal call InEditor themselves.
    void Add(const QString& server, const QString& user, const QString& password, const char* security = "None")
    {
        // TypeAccount fills the fields and also presses OK, so nothing more is needed in the
        // lambda to finish the editor.
        const EditorRun run = InEditor("AddCommand", "AccountForm", [&](QWidget* editor) {
            TypeAccount(editor, server, user, password, security);
        });
        EXPECT_TRUE(run.shown);
        EXPECT_FALSE(run.stayedOpen) << boxes.warnings.join('|').toStdString();
    }
};

TEST_F(AccountsPageTest, SaysSoWhenPasswordsCannotGoToAKeyring)
{
    // The test runs on no session bus of a desktop (or on one without a
    // Secret Service): passwords stay in the file, and the page says so.
    OpenWith({});
    auto* note = form->findChild<QLabel*>("KeyringNoteLabel");
    // The comparison holds both ways: with a keyring the label must be missing, without one it
    // must exist. The test therefore passes on either kind of machine, and the texts below are
    // checked only when there is a label.
    ASSERT_EQ(note != nullptr, !keyring::Available());
    if (note) {
        EXPECT_EQ(note->text(), "No desktop keyring (Secret Service) is running: passwords are kept sealed in the "
                                "settings file.");
        EXPECT_TRUE(note->isVisible());
    }
}

TEST_F(AccountsPageTest, AddAndEditFillThePlaceholderRowFirst)
{
    // The page starts with no account, so Edit and then Add are both tried on the placeholder row,
    // with a Delete in between to bring it back.
    OpenWith({});
    EXPECT_EQ(AccountRows(), kPlaceholder);
    // Edit on the placeholder opens an empty editor; its OK makes account 1.
    EditorRun run = InEditor("EditCommand", "AccountForm", [](QWidget* editor) {
        EXPECT_EQ(editor->windowTitle(), "Account");
        EXPECT_TRUE(editor->findChild<QLineEdit*>("AccountText")->text().isEmpty());
        EXPECT_EQ(editor->findChild<QComboBox*>("SecurityCombo")->currentText(), "SSL/TLS");
        TypeAccount(editor, "pop.example.org", "ann", "pw");
    });
    EXPECT_FALSE(run.stayedOpen);
    EXPECT_EQ(AccountRows(), (QList<QStringList>{{"1", "pop.example.org", "ann", "POP3 TLS", "**"}}));
    EXPECT_EQ(StoredServers(), QStringList{"pop3s://pop.example.org"});
    // The count is already 1 although nothing has been saved yet, as the enabled Apply button
    // shows.
    EXPECT_EQ(Program().AccountCount, 1);
    EXPECT_TRUE(ApplyEnabled());

    // Deleting the only account leaves the placeholder, and POP3 with no
    // account cannot be saved.
    boxes.answers = {true};
    Click("DeleteCommand");
    // The question names the stored server text, scheme included, and not the bare host that the
    // grid shows for the same row.
    EXPECT_EQ(boxes.questions, QStringList{"Do you want to delete No.1 Hostname: pop3s://pop.example.org Account: ann?"});
    EXPECT_EQ(AccountRows(), kPlaceholder);
    Click("DeleteCommand");
    EXPECT_EQ(boxes.questions.size(), 1) << "nothing to delete, nothing asked";
    Click("OKCommand");
    // The dialog refuses to save an empty list, so it stays open and the rest of the test goes on
    // in the same form.
    EXPECT_EQ(boxes.warnings, QStringList{kPop3Empty});

    // Add on the placeholder row.
    Add("pop.example.org", "ann", "pw", "STARTTLS");
    EXPECT_EQ(AccountRows(), (QList<QStringList>{{"1", "pop.example.org", "ann", "POP3 STLS", "**"}}));
    EXPECT_EQ(StoredServers(), QStringList{"pop3+starttls://pop.example.org"});
    EXPECT_EQ(CurrentRow(), 0);
}

TEST_F(AccountsPageTest, DeletingRowTwoOfThreeNumbersTheRestAgain)
{
    OpenWith({{"a.example.org", "ann", "1"}, {"b.example.org", "bob", "22"}, {"c.example.org", "cy", "333"}});
    // Row index 1 is account No.2, the middle one, so a deletion has a row after it that must move
    // up.
    Grid("AccountMSFlexGrid")->setCurrentCell(1, 1);
    // The answers are used up in order, one for each question: the first Delete is declined and
    // the second one confirmed.
    boxes.answers = {false, true};
    Click("DeleteCommand");
    EXPECT_EQ(AccountRows().size(), 3) << "answered No";
    Click("DeleteCommand");
    EXPECT_EQ(boxes.questions.last(), "Do you want to delete No.2 Hostname: b.example.org Account: bob?");
    EXPECT_EQ(AccountRows(), (QList<QStringList>{{"1", "a.example.org", "ann", "POP3", "*"},
                                                 {"2", "c.example.org", "cy", "POP3", "***"}}));
    // With no placeholder to fill, a new account goes to the end and becomes the current row:
    // after a and c it gets number 3, which is row index 2.
    Add("d.example.org", "dee", "4444");
    EXPECT_EQ(AccountRows().last(), (QStringList{"3", "d.example.org", "dee", "POP3", "****"}));
    EXPECT_EQ(CurrentRow(), 2);
    Click("OKCommand");
    // Reading the file back shows that the deletion and the addition both reached it: b is gone,
    // and d stands at index 2 with its password readable again.
    const OptionsRecord saved = ReadOptionsSettings({});
    ASSERT_EQ(saved.Accounts.size(), 3);
    EXPECT_EQ(saved.Accounts[2], (AccountRecord{"d.example.org", "dee", "4444"}));
}

TEST_F(AccountsPageTest, EditKeepsTheNumberAndShowsTheStoredValues)
{
    OpenWith({{"a.example.org", "ann", "1"}, {"pop3s://b.example.org:2995", "bob", "p,w=1"}});
    Grid("AccountMSFlexGrid")->setCurrentCell(1, 2);
    // WhenShown stands in for InEditor because a double click, not a button, opens this editor.
    // The steps must be registered before the signal below is emitted, since the grid is checked
    // as soon as the emit returns.
    WhenShown("AccountForm", [](QWidget* editor) {
        // The field holds the host alone; the scheme is the drop-down's.
        EXPECT_EQ(editor->findChild<QLineEdit*>("AccountText")->text(), "b.example.org:2995");
        EXPECT_EQ(editor->findChild<QComboBox*>("SecurityCombo")->currentText(), "SSL/TLS");
        EXPECT_EQ(editor->findChild<QLineEdit*>("IDText")->text(), "bob");
        // The stored password, so that OK without changes keeps it.
        auto* password = editor->findChild<QLineEdit*>("PasswordText");
        EXPECT_EQ(password->text(), "p,w=1");
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        EXPECT_EQ(password->displayText(), "*****");
        editor->findChild<QLineEdit*>("IDText")->setText("robert");
        editor->findChild<QPushButton*>("OKCommand")->click();
    });
    emit Grid("AccountMSFlexGrid")->cellDoubleClicked(1, 2);
    EXPECT_EQ(AccountRows()[1], (QStringList{"2", "b.example.org:2995", "robert", "POP3 TLS", "*****"}));
    // The field held only "b.example.org:2995". Saving puts the scheme from the two drop-downs
    // back in front and keeps the port.
    EXPECT_EQ(StoredServers()[1], "pop3s://b.example.org:2995");

    // Cancel changes nothing, and the next opening starts empty again.
    EditorRun run = InEditor("EditCommand", "AccountForm", [](QWidget* editor) {
        // The change is typed before Cancel is pressed, so the row check below would show
        // "changed" if the editor wrote to the list while typing.
        editor->findChild<QLineEdit*>("IDText")->setText("changed");
        editor->findChild<QPushButton*>("CancelCommand")->click();
    });
    EXPECT_FALSE(run.stayedOpen);
    EXPECT_EQ(AccountRows()[1][2], "robert");
}

TEST_F(AccountsPageTest, EditorRefusesWhatTheFileCannotHold)
{
    OpenWith({});
    const QString unstorable =
        QStringLiteral("The server and the user name cannot contain \",\", \"=\" or a line break.");
    const struct {
        const char* server;
        const char* user;
        const char* password;
        QString message;  // empty: accepted
    } cases[] = {
        {"", "ann", "pw", kFieldEmpty},
        {"pop.example.org", "", "pw", kFieldEmpty},
        {"pop.example.org", "ann", "", kFieldEmpty},
        {"pop3s://", "ann", "pw", kFieldEmpty},
        {"pop,example.org", "ann", "pw", unstorable},
        {"pop.example.org", "ann=1", "pw", unstorable},
        {"pop.example.org", "ann\r", "pw", unstorable},
        {"pop.example.org\n", "ann", "pw", unstorable},
        // Blanks are not empty, and a password may hold anything.
        {"  ", " ", "a,b=c\r\n;%", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.server) + "|" + c.user + "|" + c.password);
        // Warnings pile up in the list, so they are cleared for each case; the comparison below
        // then also proves that one refusal gives exactly one warning.
        boxes.warnings.clear();
        const EditorRun run = InEditor("AddCommand", "AccountForm", [&](QWidget* editor) {
            TypeAccount(editor, c.server, c.user, c.password, "None");
            // This runs after OK was pressed, so it sees the editor as the refusal left it.
            if (!c.message.isEmpty()) {
                // The editor stays open with what was typed.
                EXPECT_EQ(editor->findChild<QLineEdit*>("IDText")->text(), c.user);
            }
        });
        EXPECT_EQ(run.stayedOpen, !c.message.isEmpty());
        EXPECT_EQ(boxes.warnings, c.message.isEmpty() ? QStringList{} : QStringList{c.message});
    }
    // The blanks are kept untrimmed in both columns. The nine stars match the nine characters of
    // "a,b=c\r\n;%", with the carriage return and the line feed counted as one each.
    EXPECT_EQ(AccountRows(), (QList<QStringList>{{"1", "  ", " ", "POP3", "*********"}}));

    // The password comes back from the file as it was typed.
    Click("OKCommand");
    const QByteArray file = home.readSettings();
    // The check looks at the raw bytes and needs only the start of the password; the record read
    // below proves that the whole of it can be recovered.
    EXPECT_FALSE(file.contains("a,b=c")) << "never stored in the clear";
    const OptionsRecord saved = ReadOptionsSettings({});
    ASSERT_EQ(saved.Accounts.size(), 1);
    EXPECT_EQ(saved.Accounts[0], (AccountRecord{"  ", " ", "a,b=c\r\n;%"}));
}

TEST_F(AccountsPageTest, ProtocolAndSecurityChoicesBecomeTheScheme)
{
    OpenWith({});
    const struct {
        const char* typed;
        const char* protocol;
        const char* security;
        const char* stored;
        const char* fieldAfter;
        const char* mark;
    } cases[] = {
        {"pop.example.org", "POP3", "None", "pop.example.org", "pop.example.org", "POP3"},
        {"pop.example.org:1100", "POP3", "STARTTLS", "pop3+starttls://pop.example.org:1100",
         "pop.example.org:1100", "POP3 STLS"},
        {"pop.example.org", "POP3", "SSL/TLS", "pop3s://pop.example.org", "pop.example.org", "POP3 TLS"},
        {"imap.example.org", "IMAP", "None", "imap://imap.example.org", "imap.example.org", "IMAP"},
        {"imap.example.org", "IMAP", "STARTTLS", "imap+starttls://imap.example.org", "imap.example.org",
         "IMAP STLS"},
        {"imap.example.org:1993", "IMAP", "SSL/TLS", "imaps://imap.example.org:1993",
         "imap.example.org:1993", "IMAP TLS"},
        // A scheme typed into the field wins over both drop-downs.
        {"pop3+starttls://mail.example.net", "IMAP", "SSL/TLS", "pop3+starttls://mail.example.net",
         "mail.example.net", "POP3 STLS"},
        {"POP3S://mail.example.net", "POP3", "None", "pop3s://mail.example.net", "mail.example.net",
         "POP3 TLS"},
        {"imap://mail.example.net", "POP3", "SSL/TLS", "imap://mail.example.net", "mail.example.net", "IMAP"},
        {"imaps://mail.example.net", "POP3", "None", "imaps://mail.example.net", "mail.example.net",
         "IMAP TLS"},
        {"imap+starttls://mail.example.net", "POP3", "None", "imap+starttls://mail.example.net",
         "mail.example.net", "IMAP STLS"},
    };
    // The accounts pile up in one form, so each case looks at the last row. Add makes the new row
    // current, which is why Edit further down opens the account just added.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const EditorRun run = InEditor("AddCommand", "AccountForm", [&](QWidget* editor) {
            TypeAccount(editor, c.typed, "ann", "pw", c.security, c.protocol);
        });
        // The test stops here on a refusal, because last() would then be the account of the case
        // before, or nothing at all in the first case.
        ASSERT_FALSE(run.stayedOpen);
        EXPECT_EQ(StoredServers().last(), c.stored);
        EXPECT_EQ(AccountRows().last()[1], c.fieldAfter) << "the grid shows the host";
        EXPECT_EQ(AccountRows().last()[3], c.mark);
        EXPECT_EQ(Grid("AccountMSFlexGrid")->item(AccountRows().size() - 1, 1)->toolTip(), c.stored);
        // Edit reads it back into the three widgets, and the label names
        // the protocol.
        WhenShown("AccountForm", [&](QWidget* editor) {
            EXPECT_EQ(editor->findChild<QLineEdit*>("AccountText")->text(), c.fieldAfter);
            const QString protocol = editor->findChild<QComboBox*>("ProtocolCombo")->currentText();
            // Both protocol names have four letters, so the start of the mark is the protocol:
            // "IMAP STLS" gives "IMAP".
            EXPECT_EQ(protocol, QString::fromLatin1(c.mark).left(4));
            EXPECT_EQ(editor->findChild<QLabel*>("AccountLabel")->text(), protocol + " Server :");
            editor->findChild<QPushButton*>("OKCommand")->click();
        });
        Click("EditCommand");
        EXPECT_EQ(StoredServers().last(), c.stored) << "OK without changes keeps it";
    }
}

TEST_F(AccountsPageTest, LocalStoreMethodHidesTheListButKeepsIt)
{
    OpenWith({{"pop.example.org", "ann", "pw"}});
    auto* check = Find<QCheckBox>("EnOutlookCheck");
    const char* buttons[] = {"AddCommand", "EditCommand", "DeleteCommand", "DefaultCommand"};
    // The box starts unchecked, so the first click switches the local store on and the second one
    // switches it off again. Each expectation is an equality with the state, which proves that the
    // controls also come back.
    for (const bool outlook : {true, false}) {
        check->click();
        EXPECT_EQ(Grid("AccountMSFlexGrid")->isVisible(), !outlook);
        EXPECT_EQ(Grid("AccountMSFlexGrid")->focusPolicy() == Qt::NoFocus, outlook);
        EXPECT_EQ(Find<QWidget>("AccountFrame")->isEnabled(), !outlook);
        for (const char* b : buttons) EXPECT_EQ(Find<QPushButton>(b)->isEnabled(), !outlook) << b;
    }
    // A third click leaves the local store on for the save, so the file must hold both the switch
    // and the account that the page now hides.
    check->click();
    Click("OKCommand");
    const QByteArray file = home.readSettings();
    EXPECT_TRUE(file.contains("EnOutlook=1\r\n"));
    // The match ends at the comma after the user name because the password that follows is not
    // written in plain form.
    EXPECT_TRUE(file.contains("AccountCount=1\r\nAccountItem1=pop.example.org,ann,"));
}

// ---- the default account from Wine's registry --------------------------------

TEST_F(AccountsPageTest, DefaultImportsTheAccountManagersDefaultAccount)
{
    // The environment case expects %HOME% to be replaced by this value, in the server as well as
    // in the user name.
    const QString homeDir = QString::fromLocal8Bit(qgetenv("HOME"));
    // The row holds only the host and the user name. A list with an empty host, {"", "ann"}, is
    // not an empty list, so it means a successful import with no server. The first case has port
    // dword:0000006e, which is 110, and still expects no port in the host.
    const struct {
        const char* what;
        QByteArray userReg;  // empty: no user.reg at all
        QStringList row;     // empty: the import fails
    } cases[] = {
        {"present",
         OutlookAccountKeys("00000002", "00000002",
                            "\"Account Name\"=\"Work\"\n\"POP3 Server\"=\"pop.example.org\"\n"
                            "\"POP3 User Name\"=\"ann\"\n\"POP3 Port\"=dword:0000006e\n"),
         {"pop.example.org", "ann"}},
        {"no user.reg", "", {}},
        {"no default account",
         "[Software\\\\Microsoft\\\\Internet Account Manager]\n\"Other\"=\"1\"\n", {}},
        {"no POP3 Server value (another kind of account)",
         OutlookAccountKeys("00000001", "00000001", "\"IMAP Server\"=\"imap.example.org\"\n\"POP3 User Name\"=\"ann\"\n"),
         {"", "ann"}},
        {"value names differ in case",
         OutlookAccountKeys("00000001", "00000001", "\"pop3 server\"=\"pop.example.org\"\n\"POP3 User Name\"=\"ann\"\n"),
         {"", "ann"}},
        {"environment references",
         OutlookAccountKeys("00000001", "00000001",
                            "\"POP3 Server\"=str(2):\"%HOME%.example.org\"\n\"POP3 User Name\"=\"%HOME%\"\n"),
         {homeDir + ".example.org", homeDir}},
        {"a server the settings file cannot hold",
         OutlookAccountKeys("00000001", "00000001", "\"POP3 Server\"=\"a,b\"\n\"POP3 User Name\"=\"ann\"\n"), {}},
    };
    OpenWith({{"first.example.org", "zed", "pw"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again from the one account first.example.org. Rows left from earlier
        // imports would give the new one a number other than 2.
        Reopen();
        // The old file is removed even when a new one follows, so that the case without user.reg
        // does not find the registry of the case before.
        QFile::remove(wine.userReg());
        if (!c.userReg.isEmpty()) wine.WriteUserReg(c.userReg);
        boxes.warnings.clear();
        boxes.questions.clear();
        boxes.answers = {true};
        Click("DefaultCommand");
        EXPECT_EQ(boxes.questions, QStringList{"Do you want to add Micosoft Outlook Express default account ?"});
        EXPECT_TRUE(ApplyEnabled()) << "whether or not it worked";
        if (c.row.isEmpty()) {
            EXPECT_EQ(boxes.warnings, QStringList{kImportFailed});
            // A failed import leaves the list as it was, with no half-filled row behind the
            // existing account.
            EXPECT_EQ(AccountRows(), (QList<QStringList>{{"1", "first.example.org", "zed", "POP3", "**"}}));
        } else {
            EXPECT_TRUE(boxes.warnings.isEmpty());
            // The host comes without a scheme, so the mark is plain POP3, and the last cell is
            // empty because no password is imported.
            EXPECT_EQ(AccountRows().last(), (QStringList{"2", c.row[0], c.row[1], "POP3", ""}));
            EXPECT_EQ(CurrentRow(), 1);
        }
    }
}

TEST_F(AccountsPageTest, DefaultTwiceAddsTwiceAndNoAsksNothingMore)
{
    wine.WriteUserReg(OutlookAccountKeys("00000001", "00000001",
                                         "\"POP3 Server\"=\"pop.example.org\"\n\"POP3 User Name\"=\"ann\"\n"));
    OpenWith({});
    // Declining leaves Apply disabled, unlike a confirmed import, which enables it even when it
    // fails.
    boxes.answers = {false};
    Click("DefaultCommand");
    EXPECT_EQ(AccountRows(), kPlaceholder);
    EXPECT_FALSE(ApplyEnabled());
    // Two clicks ask two questions, so two answers are queued. The first import fills the
    // placeholder row and the second adds a row; equal accounts are not merged.
    boxes.answers = {true, true};
    Click("DefaultCommand");
    Click("DefaultCommand");
    EXPECT_EQ(AccountRows(), (QList<QStringList>{{"1", "pop.example.org", "ann", "POP3", ""},
                                                 {"2", "pop.example.org", "ann", "POP3", ""}}));
    // The imported row has no password: the editor will not take it as it
    // is, but the dialog saves it.
    const EditorRun run = InEditor("EditCommand", "AccountForm", [](QWidget* editor) {
        editor->findChild<QPushButton*>("OKCommand")->click();
    });
    EXPECT_TRUE(run.stayedOpen);
    // The only warning is the editor's own, which also shows that both imports went through
    // without one.
    EXPECT_EQ(boxes.warnings, QStringList{kFieldEmpty});
    Click("OKCommand");
    EXPECT_EQ(ReadOptionsSettings({}).Accounts,
              (QVector<AccountRecord>{{"pop.example.org", "ann", ""}, {"pop.example.org", "ann", ""}}));
}

// The Sign-in choice stores the [Auth] mechanism; a mechanism the choice
// does not list stays as the file has it until the user picks another.
TEST_F(AccountsPageTest, SignInChoiceKeepsWhatItDoesNotList)
{
    // Two stored texts share the label "Automatic", so the label alone cannot tell what to save:
    // left untouched, "auto" stays "auto" and an empty text stays empty, while picking "Automatic"
    // by hand stores the empty text. A mechanism that is not on the list appears under its name in
    // capitals, as "user" does as "USER".
    const struct {
        const char* stored;
        const char* shown;
        const char* chosen;  // null: OK without touching the choice
        const char* saved;
    } cases[] = {
        {"", "Automatic", nullptr, ""},
        {"auto", "Automatic", nullptr, "auto"},
        {"scram-sha-256", "SCRAM", nullptr, "scram-sha-256"},
        {"plain", "Password", nullptr, "plain"},
        {"oauthbearer", "OAuth 2.0 token", nullptr, "oauthbearer"},
        {"user", "USER", nullptr, "user"},
        {"xoauth2", "XOAUTH2", nullptr, "xoauth2"},
        {"user", "USER", "SCRAM", "scram-sha-256"},
        {"xoauth2", "XOAUTH2", "Automatic", ""},
        {"auto", "Automatic", "Password", "plain"},
        {"", "Automatic", "OAuth 2.0 token", "oauthbearer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " -> " + (c.chosen ? c.chosen : "(unchanged)"));
        AccountRecord account{"imaps://imap.example.org", "ann", "pw"};
        account.Mechanism = c.stored;
        // The form of the case before is cancelled and destroyed first, so its account does not
        // carry over. On the first round there is no form yet.
        if (form) Click("CancelCommand");
        form.reset();
        OpenWithSignIn({account});
        WhenShown("AccountForm", [&](QWidget* editor) {
            auto* combo = editor->findChild<QComboBox*>("MechanismCombo");
            EXPECT_EQ(combo->currentText(), c.shown);
            if (c.chosen) combo->setCurrentText(c.chosen);
            editor->findChild<QPushButton*>("OKCommand")->click();
        });
        Click("EditCommand");
        ASSERT_EQ(form->Values().Accounts.size(), 1);
        EXPECT_EQ(form->Values().Accounts[0].Mechanism, c.saved);
    }
    // The next editor starts from the plain list again.
    const EditorRun run = InEditor("AddCommand", "AccountForm", [](QWidget* editor) {
        auto* combo = editor->findChild<QComboBox*>("MechanismCombo");
        // The four are Automatic, SCRAM, Password and OAuth 2.0 token; an entry left over for an
        // unlisted mechanism would make five.
        EXPECT_EQ(combo->count(), 4);
        EXPECT_EQ(combo->currentText(), "Automatic");
    });
    // The lambda presses neither OK nor Cancel, so the test asks only whether the editor appeared.
    EXPECT_TRUE(run.shown);
}

TEST_F(AccountsPageTest, PasswordCommandTakesThePasswordsPlace)
{
    OpenWith({});
    const QString kNoLineBreak = QStringLiteral("The password command cannot contain a line break.");
    // A command clears and locks the password field; without it the field
    // is back.
    EditorRun run = InEditor("AddCommand", "AccountForm", [&](QWidget* editor) {
        auto* password = editor->findChild<QLineEdit*>("PasswordText");
        auto* command = editor->findChild<QLineEdit*>("PasswordCommandText");
        EXPECT_TRUE(password->isEnabled());
        // The password is typed before the command, so that there is something for the command to
        // clear.
        password->setText("secret");
        command->setText("pass show mail/work");
        EXPECT_TRUE(password->text().isEmpty());
        EXPECT_FALSE(password->isEnabled());
        command->clear();
        EXPECT_TRUE(password->isEnabled());
        // Neither a password nor a command: a field is empty.
        TypeAccount(editor, "pop.example.org", "ann", "");
        // A refused OK leaves the editor open, so the attempts below continue in the same one. The
        // warnings are cleared between them to count each refusal on its own.
        EXPECT_EQ(boxes.warnings, QStringList{kFieldEmpty});
        // A line break cannot go into the file.
        boxes.warnings.clear();
        command->setText("pass show\nmail");
        editor->findChild<QPushButton*>("OKCommand")->click();
        EXPECT_EQ(boxes.warnings, QStringList{kNoLineBreak});
        // "," and "=" can.
        boxes.warnings.clear();
        command->setText("secret-tool lookup host=pop.example.org,user=ann");
        editor->findChild<QPushButton*>("OKCommand")->click();
        EXPECT_TRUE(boxes.warnings.isEmpty());
    });
    EXPECT_FALSE(run.stayedOpen);
    ASSERT_EQ(form->Values().Accounts.size(), 1);
    const AccountRecord added = form->Values().Accounts[0];
    EXPECT_EQ(added.PasswordCommand, "secret-tool lookup host=pop.example.org,user=ann");
    // The account is accepted without a password because it has a command; one of the two is
    // enough.
    EXPECT_TRUE(added.PassWord.isEmpty());
    // The mark is built from the protocol, the encryption and "cmd" for the password command. The
    // last cell stays empty since there is no password to mask.
    EXPECT_EQ(AccountRows(), (QList<QStringList>{{"1", "pop.example.org", "ann", "POP3 TLS cmd", ""}}));

    // Edit shows the command with the password field locked; a token
    // mechanism marks the account as a token one.
    WhenShown("AccountForm", [](QWidget* editor) {
        EXPECT_EQ(editor->findChild<QLineEdit*>("PasswordCommandText")->text(),
                  "secret-tool lookup host=pop.example.org,user=ann");
        EXPECT_FALSE(editor->findChild<QLineEdit*>("PasswordText")->isEnabled());
        editor->findChild<QComboBox*>("ProtocolCombo")->setCurrentText("IMAP");
        editor->findChild<QComboBox*>("SecurityCombo")->setCurrentText("SSL/TLS");
        editor->findChild<QComboBox*>("MechanismCombo")->setCurrentText("OAuth 2.0 token");
        editor->findChild<QPushButton*>("OKCommand")->click();
    });
    Click("EditCommand");
    // "token" takes the place of "cmd" in the mark although the command is still there; the
    // tooltip names both.
    EXPECT_EQ(AccountRows()[0][3], "IMAP TLS token");
    EXPECT_EQ(Grid("AccountMSFlexGrid")->item(0, 3)->toolTip(),
              "IMAP, SSL/TLS, OAuth 2.0 token from a password command");
}

// The grid tells accounts apart by host and by a type mark; the stored
// server text stays as it is.
TEST_F(AccountsPageTest, GridShowsHostsAndTypeMarks)
{
    // Gives an account the password "pw" only when its command is an empty string, so each record
    // has one source for its password. The command must not be null, because its first character
    // is read.
    const auto account = [](const char* server, const char* mechanism, const char* command) {
        AccountRecord a{server, "ann", command[0] ? "" : "pw"};
        a.Mechanism = mechanism;
        a.PasswordCommand = command;
        return a;
    };
    const QVector<AccountRecord> accounts{
        account("pop3s://127.0.1.1", "", ""),
        account("pop3+starttls://127.0.1.1", "", ""),
        account("127.0.1.1", "", ""),
        account("imap://127.0.1.1:1143", "scram-sha-256", ""),
        account("imaps://outlook.office365.com", "xoauth2", "oauth2-helper"),
        account("imap+starttls://[::1]:143", "", "pass show mail"),
        account("imaps://imap.example.org", "oauthbearer", ""),
    };
    OpenWithSignIn(accounts);
    // Each entry holds the host text, the type mark and the tooltip of the mark, in the order of
    // the accounts above. The first three share one host and differ only in the mark. Ports and
    // the brackets of an IPv6 address stay in the host, and "scram-sha-256" leaves no trace in the
    // mark.
    const QList<QStringList> expected{
        {"127.0.1.1", "POP3 TLS", "POP3, SSL/TLS"},
        {"127.0.1.1", "POP3 STLS", "POP3, STARTTLS"},
        {"127.0.1.1", "POP3", "POP3, no encryption"},
        {"127.0.1.1:1143", "IMAP", "IMAP, no encryption"},
        {"outlook.office365.com", "IMAP TLS token", "IMAP, SSL/TLS, OAuth 2.0 token from a password command"},
        {"[::1]:143", "IMAP STLS cmd", "IMAP, STARTTLS, password from a command"},
        {"imap.example.org", "IMAP TLS token", "IMAP, SSL/TLS, OAuth 2.0 token"},
    };
    auto* grid = Grid("AccountMSFlexGrid");
    // The loop reads item() for each expected row, and that is null for a row that does not exist,
    // so a wrong count must end the test here.
    ASSERT_EQ(grid->rowCount(), expected.size());
    for (int r = 0; r < expected.size(); ++r) {
        SCOPED_TRACE(accounts[r].ServerName.toStdString());
        EXPECT_EQ(grid->item(r, 1)->text(), expected[r][0]);
        EXPECT_EQ(grid->item(r, 1)->toolTip(), accounts[r].ServerName);
        EXPECT_EQ(grid->item(r, 3)->text(), expected[r][1]);
        EXPECT_EQ(grid->item(r, 3)->toolTip(), expected[r][2]);
    }
    EXPECT_EQ(grid->horizontalHeaderItem(3)->text(), "Type");
    // The grid shows the number, the host and the user name; the type mark
    // and the password are a sideways scroll away, and the mark fits its
    // column whole.
    EXPECT_EQ(grid->columnWidth(0) + grid->columnWidth(1) + grid->columnWidth(2), grid->width());
    EXPECT_GT(grid->horizontalScrollBar()->maximum(), 0);
    const QFontMetrics m = grid->fontMetrics();
    for (int r = 0; r < expected.size(); ++r)
        EXPECT_LE(m.horizontalAdvance(grid->item(r, 3)->text()) + 8, grid->columnWidth(3)) << r;
    // No row above has this mark, so the loop does not cover it; the column must be wide enough
    // for it all the same, with the same 8 pixels to spare.
    EXPECT_LE(m.horizontalAdvance("IMAP STLS token") + 8, grid->columnWidth(3)) << "the longest mark";
    // Saving keeps every stored text, sign-in values included.
    EXPECT_EQ(form->Values().Accounts, accounts);
}

}  // namespace
}  // namespace sorbel::test
