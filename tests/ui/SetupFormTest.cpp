// The first-run window: method choice, validation, the file it writes, and
// the question when it is left without saving.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "TempHome.h"
#include "UiTestSupport.h"
#include "settings/ProgramValues.h"
#include "settings/ProtectedPassword.h"
#include "settings/SettingsFile.h"
#include "ui/SetupForm.h"

#include <gtest/gtest.h>

namespace sorbel::test {
namespace {

// Works the first-run window through its named child widgets and checks what comes out: the
// warnings and questions that the scripted boxes record, whether the window stays open, and the
// settings file in a temporary home. The fixture shows a new form for each test; a test fills in
// the fields, clicks, and compares. Tests that save also look at the values the program holds in
// memory, or read the accounts back through the settings code.
const QString kEmpty = QStringLiteral("Some data of POP3 setup is empty !");
const QString kLeave = QStringLiteral("You have not save setup!\r\nDo you want to exit setup?");

class SetupFormTest : public ::testing::Test {
protected:
    // Shown before the test body because Qt reports a child as visible only while its ancestors
    // are; the checks on POP3Frame would mean nothing on a hidden form.
    void SetUp() override { form.show(); }

    // EXPECT_NE notes the missing name but does not stop the test, as ASSERT_* cannot be used in a
    // function that returns a value. Callers use the pointer unchecked, so a renamed widget gives
    // this message and then a null dereference.
    template <class T> T* Find(const char* name)
    {
        T* found = form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Leaves the protocol and security choices as they stand. setText() does not emit
    // editingFinished, so OK meets the server text exactly as given here.
    void ChoosePop3(const QString& server, const QString& name, const QString& password)
    {
        Find<QComboBox>("MethodCombo")->setCurrentIndex(1);
        Find<QLineEdit>("ServerText")->setText(server);
        Find<QLineEdit>("NameText")->setText(name);
        Find<QLineEdit>("PasswordText")->setText(password);
    }
    void ClickOk() { Find<QPushButton>("OKCommand")->click(); }

    // Order matters: the form is built from the boxes, so they must be declared before it, and
    // members are destroyed in reverse, form first.
    TempHome home;
    ScriptedBoxes boxes;
    SetupForm form{boxes};
};

TEST_F(SetupFormTest, OpensWithTheLocalStoreChosen)
{
    EXPECT_EQ(form.windowTitle(), "Welcome ! Please Setup Your Velko.");
    auto* combo = Find<QComboBox>("MethodCombo");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "Microsoft Outlook Express");
    EXPECT_EQ(combo->itemText(1), "POP3 Server");
    // A missing item value would convert to 0, so 1 shows that the entry really carries its own
    // number.
    EXPECT_EQ(combo->itemData(1).toInt(), 1);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_FALSE(Find<QGroupBox>("POP3Frame")->isVisible());
    combo->setCurrentIndex(1);
    EXPECT_TRUE(Find<QGroupBox>("POP3Frame")->isVisible());
    EXPECT_EQ(Find<QLineEdit>("PasswordText")->echoMode(), QLineEdit::Password);
    combo->setCurrentIndex(0);
    EXPECT_FALSE(Find<QGroupBox>("POP3Frame")->isVisible());
}

TEST_F(SetupFormTest, IncompleteOrUnstorableInputIsRefused)
{
    // The message is only a tag: "empty" selects kEmpty, anything else the text about unstorable
    // characters.
    struct Case { const char* server; const char* name; const char* password; const char* message; };
    const QString unstorable =
        QStringLiteral("The POP3 server and the account name cannot contain \",\", \"=\" or a line break.");
    // A server of spaces counts as empty. Comma and "=" are refused because an account is stored
    // as one "AccountItem1=server,name,password" line, which they or a line break would split
    // wrongly.
    const Case cases[] = {
        {"", "ann", "pw", "empty"},
        {"   ", "ann", "pw", "empty"},
        {"pop.example.org", "", "pw", "empty"},
        {"pop.example.org", "ann", "", "empty"},
        {"pop,example.org", "ann", "pw", "unstorable"},
        {"pop.example.org", "ann=1", "pw", "unstorable"},
        {"pop.example.org", "ann\nx", "pw", "unstorable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + "|" + c.name + "|" + c.password);
        boxes.warnings.clear();
        ChoosePop3(c.server, c.name, c.password);
        ClickOk();
        // Comparing the whole list also proves that a refusal gives exactly one warning; hence the
        // clear() at the start of each case.
        EXPECT_EQ(boxes.warnings,
                  QStringList{std::string(c.message) == "empty" ? kEmpty : unstorable});
        EXPECT_TRUE(form.isVisible()) << "the window stays open with its contents";
        EXPECT_EQ(Find<QLineEdit>("ServerText")->text(), c.server);
        // The home is shared by all the cases, so a file written by an earlier one would show up
        // here too.
        EXPECT_TRUE(home.readSettings().isEmpty());
    }
}

TEST_F(SetupFormTest, Pop3WritesTheFirstFileWithOneAccount)
{
    // An account name of spaces is taken as typed; so is a password with
    // the characters the file format reserves.
    ChoosePop3(" pop.example.org ", "  ", "p,w=1");
    // POP3 with "None" is stored without a scheme, so the server must appear in the file just as
    // typed, outer spaces included.
    Find<QComboBox>("SecurityCombo")->setCurrentText("None");
    ClickOk();
    EXPECT_TRUE(boxes.warnings.isEmpty());
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.SetupSaved());
    const QByteArray file = home.readSettings();
    const QByteArray head = CrLf({"@Dovra Velko 2.03", "[LED]", "LightDelay=3", "DarkDelay=3", "",
                                  "[Timer]", "InterTime=30", "", "[Method]", "EnOutlook=0", "",
                                  "[Account]", "AccountCount=1"});
    ASSERT_TRUE(file.startsWith(head)) << file.toStdString();
    // The head ends with its own line break, so the item starts right at head.size() and runs up
    // to the next "\r\n".
    const QByteArray item = file.mid(head.size(), file.indexOf("\r\n", head.size()) - head.size());
    ASSERT_TRUE(item.startsWith("AccountItem1= pop.example.org ,  ,"));
    EXPECT_FALSE(item.contains("p,w=1")) << "the password is not stored in the clear";
    // Skips the 34 characters up to the second comma (13 for the key and "=", 17 for the server, 2
    // for the name, 2 commas); what remains is the protected password.
    EXPECT_EQ(RevealPassword(QString::fromUtf8(item.mid(int(qstrlen("AccountItem1= pop.example.org ,  ,"))))),
              "p,w=1");
    EXPECT_TRUE(file.endsWith(CrLf({"", "[Group]", "EnCheckGroup=0", "GroupCount=0", "", "[Date]",
                                    "EnCheckDate=0", "Day=0", "", "[Connect]", "EnConnect=1"})));
    EXPECT_EQ(Program().InterTime, 30);
    EXPECT_FALSE(IsOn(Program().EnOutlook));
    EXPECT_TRUE(IsOn(Program().EnConnect));
}

TEST_F(SetupFormTest, ProtocolAndSecurityChoicesBecomeTheScheme)
{
    const auto items = [this](const char* name) {
        auto* combo = Find<QComboBox>(name);
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
        return texts;
    };
    EXPECT_EQ(items("ProtocolCombo"), (QStringList{"POP3", "IMAP"}));
    EXPECT_EQ(items("SecurityCombo"), (QStringList{"None", "STARTTLS", "SSL/TLS"}));
    EXPECT_FALSE(Find<QComboBox>("ProtocolCombo")->toolTip().isEmpty());
    const struct {
        const char* protocol;  // null: as the window opens
        const char* security;
        const char* typed;
        const char* stored;    // null: refused as empty
    } cases[] = {
        {nullptr, nullptr, "pop.example.org", "pop3s://pop.example.org"},
        {nullptr, "STARTTLS", "pop.example.org:1100", "pop3+starttls://pop.example.org:1100"},
        {nullptr, "None", "pop.example.org", "pop.example.org"},
        {"IMAP", nullptr, "imap.example.org", "imaps://imap.example.org"},
        {"IMAP", "STARTTLS", "imap.example.org", "imap+starttls://imap.example.org"},
        {"IMAP", "None", "imap.example.org:1143", "imap://imap.example.org:1143"},
        // A typed scheme picks both choices.
        {nullptr, "None", "pop3s://mail.example.net", "pop3s://mail.example.net"},
        {"POP3", "SSL/TLS", "imap://mail.example.net", "imap://mail.example.net"},
        {"POP3", "None", "IMAPS://mail.example.net", "imaps://mail.example.net"},
        {"IMAP", "SSL/TLS", "pop3+starttls://mail.example.net", "pop3+starttls://mail.example.net"},
        {nullptr, "SSL/TLS", "pop3s://", nullptr},
        {"IMAP", "None", "imaps://", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        boxes.warnings.clear();
        // A new window per case, since a null choice stands for the state in which the window
        // opens.
        SetupForm setup(boxes);
        setup.show();
        setup.findChild<QComboBox*>("MethodCombo")->setCurrentIndex(1);
        if (c.protocol) setup.findChild<QComboBox*>("ProtocolCombo")->setCurrentText(c.protocol);
        if (c.security) setup.findChild<QComboBox*>("SecurityCombo")->setCurrentText(c.security);
        setup.findChild<QLineEdit*>("ServerText")->setText(c.typed);
        setup.findChild<QLineEdit*>("NameText")->setText("ann");
        setup.findChild<QLineEdit*>("PasswordText")->setText("pw");
        setup.findChild<QPushButton*>("OKCommand")->click();
        if (!c.stored) {
            EXPECT_EQ(boxes.warnings, QStringList{kEmpty});
            // The refused window is still open; this closes it without the question about leaving,
            // for which no answer is scripted.
            setup.CloseForShutdown();
            continue;
        }
        EXPECT_TRUE(boxes.warnings.isEmpty());
        const SweepSettings read = ReadSweepSettings();
        // Accepted cases save into the same home, so a count of 1 also shows that a save replaces
        // the previous account instead of adding one.
        ASSERT_EQ(read.Accounts.size(), 1);
        EXPECT_EQ(read.Accounts[0].ServerName, c.stored);
    }
}

// As in the account editor: a scheme typed into the server field moves
// into the choices beside it when the field is left, and the label names
// the protocol.
TEST_F(SetupFormTest, TypedSchemeMovesIntoTheChoices)
{
    Find<QComboBox>("MethodCombo")->setCurrentIndex(1);
    auto* server = Find<QLineEdit>("ServerText");
    const struct {
        const char* typed;
        const char* field;
        const char* protocol;
        const char* security;
    } cases[] = {
        {"imaps://imap.example.org", "imap.example.org", "IMAP", "SSL/TLS"},
        {"pop3+starttls://pop.example.org:1100", "pop.example.org:1100", "POP3", "STARTTLS"},
        {"imap://imap.example.org", "imap.example.org", "IMAP", "None"},
        {"pop3s://pop.example.org", "pop.example.org", "POP3", "SSL/TLS"},
        {"imap+starttls://imap.example.org", "imap.example.org", "IMAP", "STARTTLS"},
        // Without a scheme the choices stay as they are.
        {"other.example.org", "other.example.org", "IMAP", "STARTTLS"},
    };
    // Each case begins with IMAP and STARTTLS, set here and again at the end of the loop. The last
    // case, which has no scheme, must find exactly these two unchanged.
    Find<QComboBox>("ProtocolCombo")->setCurrentText("IMAP");
    Find<QComboBox>("SecurityCombo")->setCurrentText("STARTTLS");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        server->setText(c.typed);
        // setText() does not emit this signal, so leaving the field is imitated by hand; without
        // it the scheme would stay in the text.
        emit server->editingFinished();
        EXPECT_EQ(server->text(), c.field);
        EXPECT_EQ(Find<QComboBox>("ProtocolCombo")->currentText(), c.protocol);
        EXPECT_EQ(Find<QComboBox>("SecurityCombo")->currentText(), c.security);
        EXPECT_EQ(Find<QLabel>("ServerLabel")->text(), QString::fromLatin1(c.protocol) + " Server :");
        // The next case starts from the last one's choices.
        Find<QComboBox>("ProtocolCombo")->setCurrentText("IMAP");
        Find<QComboBox>("SecurityCombo")->setCurrentText("STARTTLS");
    }
}

TEST_F(SetupFormTest, LocalStoreIgnoresTheHiddenPop3Fields)
{
    // This input would be refused twice over under POP3: a comma in the server, and an empty name
    // and password.
    ChoosePop3("pop,example.org", "", "");
    Find<QComboBox>("MethodCombo")->setCurrentIndex(0);
    ClickOk();
    EXPECT_TRUE(boxes.warnings.isEmpty());
    // The whole file is compared, so this also proves that no [Account] section is written for the
    // local store.
    EXPECT_EQ(home.readSettings(),
              CrLf({"@Dovra Velko 2.03", "[LED]", "LightDelay=3", "DarkDelay=3", "", "[Timer]",
                    "InterTime=30", "", "[Method]", "EnOutlook=1", "", "[Group]", "EnCheckGroup=0",
                    "GroupCount=0", "", "[Date]", "EnCheckDate=0", "Day=0", "", "[Connect]",
                    "EnConnect=1"}));
    EXPECT_TRUE(IsOn(Program().EnOutlook));
}

TEST_F(SetupFormTest, LeavingUnsavedAsksFirst)
{
    ChoosePop3("pop.example.org", "ann", "pw");
    // One answer per attempt to leave: No to Cancel, No to the close box, then Yes to Cancel.
    boxes.answers = {false, false, true};
    Find<QPushButton>("CancelCommand")->click();
    EXPECT_TRUE(form.isVisible());
    form.close();  // the close box
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(Find<QLineEdit>("ServerText")->text(), "pop.example.org");
    Find<QPushButton>("CancelCommand")->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(boxes.questions, (QStringList{kLeave, kLeave, kLeave}));
    // The fields held a complete account, yet leaving with Yes must not save it.
    EXPECT_TRUE(home.readSettings().isEmpty());
}

TEST_F(SetupFormTest, ShutdownClosesWithoutAsking)
{
    // No answer is scripted, and the empty question list below proves that none was needed.
    form.CloseForShutdown();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(boxes.questions.isEmpty());
    EXPECT_TRUE(home.readSettings().isEmpty());
}

}  // namespace
}  // namespace sorbel::test
