// The Accounts page: the grid, the account editor with its security choice,
// Delete and Default, and the import of the default account from Wine's
// registry.
#include "OptionFormFixture.h"
#include "platform/Keyring.h"
#include "settings/ProgramValues.h"

namespace sorbel::test {
namespace {

const QList<QStringList> kPlaceholder{{"", "", "", ""}};

class AccountsPageTest : public OptionFormTest {
protected:
    void OpenWith(const QVector<AccountRecord>& accounts)
    {
        OptionsRecord r = Record();
        r.Accounts = accounts;
        Open(r);
        Find<QTabWidget>("OptionTab")->setCurrentIndex(1);
    }
    QList<QStringList> AccountRows() const { return Rows(Grid("AccountMSFlexGrid")); }
    int CurrentRow() const { return Grid("AccountMSFlexGrid")->currentRow(); }
    void Add(const QString& server, const QString& user, const QString& password, const char* security = "None")
    {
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
    ASSERT_EQ(note != nullptr, !keyring::Available());
    if (note) {
        EXPECT_EQ(note->text(), "No desktop keyring (Secret Service) is running: passwords are kept sealed in the "
                                "settings file.");
        EXPECT_TRUE(note->isVisible());
    }
}

TEST_F(AccountsPageTest, AddAndEditFillThePlaceholderRowFirst)
{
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
    EXPECT_EQ(AccountRows(), (QList<QStringList>{{"1", "pop3s://pop.example.org", "ann", "**"}}));
    EXPECT_EQ(Program().AccountCount, 1);
    EXPECT_TRUE(ApplyEnabled());

    // Deleting the only account leaves the placeholder, and POP3 with no
    // account cannot be saved.
    boxes.answers = {true};
    Click("DeleteCommand");
    EXPECT_EQ(boxes.questions, QStringList{"Do you want to delete No.1 Hostname: pop3s://pop.example.org Account: ann?"});
    EXPECT_EQ(AccountRows(), kPlaceholder);
    Click("DeleteCommand");
    EXPECT_EQ(boxes.questions.size(), 1) << "nothing to delete, nothing asked";
    Click("OKCommand");
    EXPECT_EQ(boxes.warnings, QStringList{kPop3Empty});

    // Add on the placeholder row.
    Add("pop.example.org", "ann", "pw", "STARTTLS");
    EXPECT_EQ(AccountRows(), (QList<QStringList>{{"1", "pop3+starttls://pop.example.org", "ann", "**"}}));
    EXPECT_EQ(CurrentRow(), 0);
}

TEST_F(AccountsPageTest, DeletingRowTwoOfThreeNumbersTheRestAgain)
{
    OpenWith({{"a.example.org", "ann", "1"}, {"b.example.org", "bob", "22"}, {"c.example.org", "cy", "333"}});
    Grid("AccountMSFlexGrid")->setCurrentCell(1, 1);
    boxes.answers = {false, true};
    Click("DeleteCommand");
    EXPECT_EQ(AccountRows().size(), 3) << "answered No";
    Click("DeleteCommand");
    EXPECT_EQ(boxes.questions.last(), "Do you want to delete No.2 Hostname: b.example.org Account: bob?");
    EXPECT_EQ(AccountRows(), (QList<QStringList>{{"1", "a.example.org", "ann", "*"},
                                                 {"2", "c.example.org", "cy", "***"}}));
    Add("d.example.org", "dee", "4444");
    EXPECT_EQ(AccountRows().last(), (QStringList{"3", "d.example.org", "dee", "****"}));
    EXPECT_EQ(CurrentRow(), 2);
    Click("OKCommand");
    const OptionsRecord saved = ReadOptionsSettings({});
    ASSERT_EQ(saved.Accounts.size(), 3);
    EXPECT_EQ(saved.Accounts[2], (AccountRecord{"d.example.org", "dee", "4444"}));
}

TEST_F(AccountsPageTest, EditKeepsTheNumberAndShowsTheStoredValues)
{
    OpenWith({{"a.example.org", "ann", "1"}, {"pop3s://b.example.org:2995", "bob", "p,w=1"}});
    Grid("AccountMSFlexGrid")->setCurrentCell(1, 2);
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
    EXPECT_EQ(AccountRows()[1], (QStringList{"2", "pop3s://b.example.org:2995", "robert", "*****"}));

    // Cancel changes nothing, and the next opening starts empty again.
    EditorRun run = InEditor("EditCommand", "AccountForm", [](QWidget* editor) {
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
        QStringLiteral("The POP3 server and the user name cannot contain \",\", \"=\" or a line break.");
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
        boxes.warnings.clear();
        const EditorRun run = InEditor("AddCommand", "AccountForm", [&](QWidget* editor) {
            TypeAccount(editor, c.server, c.user, c.password, "None");
            if (!c.message.isEmpty()) {
                // The editor stays open with what was typed.
                EXPECT_EQ(editor->findChild<QLineEdit*>("IDText")->text(), c.user);
            }
        });
        EXPECT_EQ(run.stayedOpen, !c.message.isEmpty());
        EXPECT_EQ(boxes.warnings, c.message.isEmpty() ? QStringList{} : QStringList{c.message});
    }
    EXPECT_EQ(AccountRows(), (QList<QStringList>{{"1", "  ", " ", "*********"}}));

    // The password comes back from the file as it was typed.
    Click("OKCommand");
    const QByteArray file = home.readSettings();
    EXPECT_FALSE(file.contains("a,b=c")) << "never stored in the clear";
    const OptionsRecord saved = ReadOptionsSettings({});
    ASSERT_EQ(saved.Accounts.size(), 1);
    EXPECT_EQ(saved.Accounts[0], (AccountRecord{"  ", " ", "a,b=c\r\n;%"}));
}

TEST_F(AccountsPageTest, SecurityChoiceBecomesTheScheme)
{
    OpenWith({});
    const struct {
        const char* typed;
        const char* security;
        const char* stored;
        const char* fieldAfter;
    } cases[] = {
        {"pop.example.org", "None", "pop.example.org", "pop.example.org"},
        {"pop.example.org:1100", "STARTTLS", "pop3+starttls://pop.example.org:1100", "pop.example.org:1100"},
        {"pop.example.org", "SSL/TLS", "pop3s://pop.example.org", "pop.example.org"},
        // A scheme typed into the field wins over the drop-down.
        {"pop3+starttls://mail.example.net", "SSL/TLS", "pop3+starttls://mail.example.net", "mail.example.net"},
        {"POP3S://mail.example.net", "None", "pop3s://mail.example.net", "mail.example.net"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Add(c.typed, "ann", "pw", c.security);
        EXPECT_EQ(AccountRows().last()[1], c.stored);
        // Edit reads it back into the two widgets.
        WhenShown("AccountForm", [&](QWidget* editor) {
            EXPECT_EQ(editor->findChild<QLineEdit*>("AccountText")->text(), c.fieldAfter);
            editor->findChild<QPushButton*>("OKCommand")->click();
        });
        Click("EditCommand");
        EXPECT_EQ(AccountRows().last()[1], c.stored) << "OK without changes keeps it";
    }
}

TEST_F(AccountsPageTest, EditorTabOrderAndFocus)
{
    OpenWith({});
    const EditorRun run = InEditor("AddCommand", "AccountForm", [](QWidget* editor) {
        QStringList order;
        QWidget* w = editor->findChild<QWidget*>("AccountText");
        EXPECT_EQ(editor->focusWidget(), w);
        for (int i = 0; i < 6; ++i) {
            order << w->objectName();
            do w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(editor));
        }
        EXPECT_EQ(order, (QStringList{"AccountText", "SecurityCombo", "IDText", "PasswordText",
                                      "OKCommand", "CancelCommand"}));
        auto* combo = editor->findChild<QComboBox*>("SecurityCombo");
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
        EXPECT_EQ(items, (QStringList{"None", "STARTTLS", "SSL/TLS"}));
        editor->close();  // the close box is Cancel
    });
    EXPECT_TRUE(run.shown);
    EXPECT_FALSE(run.stayedOpen);
    EXPECT_EQ(AccountRows(), kPlaceholder);
}

TEST_F(AccountsPageTest, LocalStoreMethodHidesTheListButKeepsIt)
{
    OpenWith({{"pop.example.org", "ann", "pw"}});
    auto* check = Find<QCheckBox>("EnOutlookCheck");
    const char* buttons[] = {"AddCommand", "EditCommand", "DeleteCommand", "DefaultCommand"};
    for (const bool outlook : {true, false}) {
        check->click();
        EXPECT_EQ(Grid("AccountMSFlexGrid")->isVisible(), !outlook);
        EXPECT_EQ(Grid("AccountMSFlexGrid")->focusPolicy() == Qt::NoFocus, outlook);
        EXPECT_EQ(Find<QWidget>("AccountFrame")->isEnabled(), !outlook);
        for (const char* b : buttons) EXPECT_EQ(Find<QPushButton>(b)->isEnabled(), !outlook) << b;
    }
    check->click();
    Click("OKCommand");
    const QByteArray file = home.readSettings();
    EXPECT_TRUE(file.contains("EnOutlook=1\r\n"));
    EXPECT_TRUE(file.contains("AccountCount=1\r\nAccountItem1=pop.example.org,ann,"));
}

// ---- the default account from Wine's registry --------------------------------

TEST_F(AccountsPageTest, DefaultImportsTheAccountManagersDefaultAccount)
{
    const QString homeDir = QString::fromLocal8Bit(qgetenv("HOME"));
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
        Reopen();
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
            EXPECT_EQ(AccountRows(), (QList<QStringList>{{"1", "first.example.org", "zed", "**"}}));
        } else {
            EXPECT_TRUE(boxes.warnings.isEmpty());
            EXPECT_EQ(AccountRows().last(), (QStringList{"2", c.row[0], c.row[1], ""}));
            EXPECT_EQ(CurrentRow(), 1);
        }
    }
}

TEST_F(AccountsPageTest, DefaultTwiceAddsTwiceAndNoAsksNothingMore)
{
    wine.WriteUserReg(OutlookAccountKeys("00000001", "00000001",
                                         "\"POP3 Server\"=\"pop.example.org\"\n\"POP3 User Name\"=\"ann\"\n"));
    OpenWith({});
    boxes.answers = {false};
    Click("DefaultCommand");
    EXPECT_EQ(AccountRows(), kPlaceholder);
    EXPECT_FALSE(ApplyEnabled());
    boxes.answers = {true, true};
    Click("DefaultCommand");
    Click("DefaultCommand");
    EXPECT_EQ(AccountRows(), (QList<QStringList>{{"1", "pop.example.org", "ann", ""},
                                                 {"2", "pop.example.org", "ann", ""}}));
    // The imported row has no password: the editor will not take it as it
    // is, but the dialog saves it.
    const EditorRun run = InEditor("EditCommand", "AccountForm", [](QWidget* editor) {
        editor->findChild<QPushButton*>("OKCommand")->click();
    });
    EXPECT_TRUE(run.stayedOpen);
    EXPECT_EQ(boxes.warnings, QStringList{kFieldEmpty});
    Click("OKCommand");
    EXPECT_EQ(ReadOptionsSettings({}).Accounts,
              (QVector<AccountRecord>{{"pop.example.org", "ann", ""}, {"pop.example.org", "ann", ""}}));
}

}  // namespace
}  // namespace sorbel::test
