// Accounts of Online Accounts that sign in with OAuth 2.0 tokens, against a
// scripted org.gnome.OnlineAccounts service on the tests' bus (providers
// such as Google need the network) and a real Dovecot that checks each
// token at the test's introspection endpoint. Also what the sweep says when
// Online Accounts will not let an account be used, and the editors' choice.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "DovecotServer.h"
#include "GoaTestBus.h"
#include "RecordingProxy.h"
#include "RecordingUi.h"
#include "RunEvents.h"
#include "ScriptedBoxes.h"
#include "ScriptedOnlineAccounts.h"
#include "TempHome.h"
#include "TokenEndpoint.h"
#include "check/MailChecker.h"
#include "check/imap/ImapAccounts.h"
#include "check/signin/OnlineAccounts.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsFile.h"
#include "ui/AccountForm.h"
#include "ui/AccountsPage.h"

using namespace sorbel;
using namespace std::chrono_literals;
using test::DovecotServer;
using test::MakeMessage;
using test::RunEventsUntil;
using test::ScriptedOnlineAccounts;
using test::SharedDovecot;

namespace {

const QString kFirstToken = QStringLiteral("ya29.first-token");
const QString kSecondToken = QStringLiteral("ya29.second-token");
// The settings file refers to the account by this id, as "goa:account_1700000000_0".
const QString kId = QStringLiteral("account_1700000000_0");

// The id becomes both subject and Message-ID, so a test can tell from the subject which mail was
// reported.
QByteArray Mail(const QByteArray& id)
{
    return MakeMessage({"From: Bob <bob@example.org>", "Message-ID: <" + id + "@example.org>", "Subject: " + id});
}

// Runs `act` once the window is up (its Edit may handle events before it
// shows: it asks Online Accounts first), and closes it whatever `act` did.
void WhenShown(QDialog& window, const std::function<void()>& act)
{
    // Owned by the window, so the timer cannot outlive the window its handler uses.
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, act, poll] {
        if (!window.isVisible()) return;
        // Deleted later, because this code runs inside the timer's own signal.
        poll->deleteLater();
        act();
        // A failed ASSERT inside act returns from act alone. Closing the window here lets the
        // blocked Edit return, so the test ends instead of hanging.
        if (window.isVisible()) window.reject();
    });
    poll->start(10);
}

// Dovecot and the token endpoint are shared by the suite, so tokens and mails left by one test are
// still there in the next. The scripted service, the home folder and the recording UI are new for
// each test. Tests that sign in put the first token back themselves.
class ScriptedService : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        endpoint_ = std::make_unique<test::TokenEndpoint>();
        // The endpoint's map decides which tokens are good: adding an entry makes a token valid
        // for that user, removing it makes the token expire.
        endpoint_->users.insert(kFirstToken, QStringLiteral("tokenuser"));
        server_.Start([](DovecotServer& s) {
            // Only token mechanisms are offered, so the password given to AddUser below cannot be
            // what signs the user in.
            s.SetAuthMechanisms(QStringLiteral("oauthbearer xoauth2"));
            s.UseTokenIntrospection(endpoint_->url());
            s.AddUser(QStringLiteral("tokenuser"), QStringLiteral("not-the-token"));
            s.Deliver(QStringLiteral("tokenuser"), Mail("t1"));
        });
    }
    static void TearDownTestSuite()
    {
        // The server stops before the endpoint it asks about tokens goes away.
        server_.Stop();
        endpoint_.reset();
    }
    void SetUp() override
    {
        if (!test::GoaTestBus::Error().isEmpty()) GTEST_SKIP() << test::GoaTestBus::Error().toStdString();
        if (DovecotServer::Program().isEmpty()) GTEST_SKIP() << server_.error().toStdString();
        ASSERT_TRUE(server_.running()) << server_.error().toStdString();
        Program().ReplyTimeout = 10;
        Program().EnConnect = kOn;
        // Registered here but still without accounts; each test puts in its own.
        service_ = std::make_unique<ScriptedOnlineAccounts>(test::GoaTestBus::Connect("goa"));
        ASSERT_TRUE(service_->Register());
    }
    void TearDown() override { service_.reset(); }

    // The account as the scripted service holds it, reached through `proxy`.
    ScriptedOnlineAccounts::Account GoogleAccount(const test::RecordingProxy& proxy) const
    {
        ScriptedOnlineAccounts::Account a;
        a.id = kId;
        // The host is the proxy's address, not Dovecot's, so a test can read what the client sent
        // and cut the connection.
        a.imapHost = proxy.serverName();
        a.imapUserName = QStringLiteral("tokenuser");
        a.secret = kFirstToken;
        return a;
    }
    // A settings file with the account as the editor stores it.
    void WriteSettings(const ScriptedOnlineAccounts::Account& a)
    {
        // Filled in by hand from the scripted account, so the file can be written without asking
        // the service. Record() then turns it into the reference form that the editor stores.
        OnlineAccount online;
        online.id = a.id;
        online.imapHost = a.imapHost;
        online.imapUserName = a.imapUserName;
        online.oauth2Based = a.oauth2;
        OptionsRecord o;
        o.EnOutlook = 0;
        o.Accounts = {online.Record()};
        ASSERT_TRUE(SaveINIFile(o, boxes));
    }

    static inline SharedDovecot server_;
    static inline std::unique_ptr<test::TokenEndpoint> endpoint_;
    test::TempHome home;
    test::ScriptedBoxes boxes;
    test::RecordingUi ui;
    std::unique_ptr<ScriptedOnlineAccounts> service_;
};

TEST_F(ScriptedService, TokenSignsInAndAnExpiredOneIsRefreshedWhilePushGoesOn)
{
    // The endpoint outlives each test, so the starting state is set here: the first token good,
    // the second unknown.
    endpoint_->users.insert(kFirstToken, QStringLiteral("tokenuser"));
    endpoint_->users.remove(kSecondToken);
    test::RecordingProxy proxy(server_->imapPort());
    service_->Put(GoogleAccount(proxy));
    WriteSettings(GoogleAccount(proxy));
    const QByteArray file = home.readSettings();
    EXPECT_TRUE(file.contains("Source1=goa:" + kId.toUtf8())) << file.toStdString();
    EXPECT_TRUE(file.contains("Mechanism1=oauthbearer")) << file.toStdString();

    MailChecker checker(ui);
    // Short waits between reconnects, so the retries after the cut fit into the time
    // RunEventsUntil allows.
    checker.Imap().SetBackoff(50ms, 500ms);
    checker.ConnectEveryAccount();
    EXPECT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();
    // The one alert is for "t1", delivered when the suite was set up.
    EXPECT_EQ(ui.alerts, 1) << ui.statusTexts.join("|").toStdString() << ui.transcript.toStdString();
    EXPECT_EQ(service_->secretRequests(), 1);
    EXPECT_TRUE(proxy.fromClient.contains(" AUTHENTICATE OAUTHBEARER")) << proxy.fromClient.toStdString();

    // The token expires while the connection idles; the network drops it,
    // the reconnect's token is refused, and Online Accounts hands out a
    // fresh one: the push goes on without a word to the user.
    endpoint_->users.remove(kFirstToken);
    // The new token is valid at the endpoint and held by the service before the cut, so whenever
    // the client asks again it gets one that works.
    endpoint_->users.insert(kSecondToken, QStringLiteral("tokenuser"));
    service_->Change(kId, [](ScriptedOnlineAccounts::Account& a) { a.secret = kSecondToken; });
    // The cut must hit a signed-in connection; otherwise this would test a first sign-in and not a
    // reconnect.
    ASSERT_TRUE(RunEventsUntil([&] { return checker.Imap().SignedIn(ReadSweepSettings().Accounts[0]); }));
    proxy.Cut();
    // The count runs from the start of the test: one request for the first check, and one more
    // after the cut.
    ASSERT_TRUE(RunEventsUntil([&] { return service_->secretRequests() == 2; })) << ui.statusTexts.join("|").toStdString();
    server_->Deliver(QStringLiteral("tokenuser"), Mail("t2"));
    // Delivered only after the second token was requested, so this alert shows that push works on
    // the new connection.
    ASSERT_TRUE(RunEventsUntil([&] { return ui.alerts == 2; })) << ui.statusTexts.join("|").toStdString()
                                                                 << ui.transcript.toStdString();
    EXPECT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();
    EXPECT_EQ(ui.prompts, 0);
    // Two reports, and the second begins with "t2": the reconnect did not announce "t1" again.
    ASSERT_EQ(ui.reported.size(), 2u);
    EXPECT_TRUE(ui.reported[1][0].Subject.contains("t2"));

    // Then marked in Online Accounts as needing attention: the next check
    // passes it over with the fix, and its push stops.
    service_->Change(kId, [](ScriptedOnlineAccounts::Account& a) {
        // Both flags are needed. With attentionNeeded alone, EnsureCredentials clears the mark and
        // the account signs in, as the next test shows.
        a.attentionNeeded = true;
        a.ensureFails = true;
    });
    checker.ConnectEveryAccount();
    EXPECT_TRUE(ui.statusTexts.last().endsWith("sign in again in Settings › Online Accounts"))
        << ui.statusTexts.last().toStdString();
    // The connection that was open before this check must be gone too, not just left out of the
    // check.
    EXPECT_FALSE(checker.Imap().SignedIn(ReadSweepSettings().Accounts[0]));
    EXPECT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();

    // No token anywhere Sorbel writes or shows.
    for (const QString& token : {kFirstToken, kSecondToken}) {
        // Both tokens are searched for, since each was in use at some time during the test.
        EXPECT_EQ(home.filesHolding(token.toUtf8()), QStringList()) << token.toStdString();
        EXPECT_FALSE(ui.transcript.contains(token));
        EXPECT_FALSE(ui.statusTexts.join("|").contains(token));
    }
}

TEST_F(ScriptedService, AccountOnlineAccountsWillNotLetUsUseIsPassedOverNamingTheFix)
{
    struct Case {
        const char* name;
        // Gets the service and a copy of the account before that copy is put into the service, so
        // a case can change either of them.
        std::function<void(ScriptedOnlineAccounts&, ScriptedOnlineAccounts::Account&)> set;
        // Empty for the case that signs in, where it is not read.
        const char* status;  // the start of the reason
        bool signsIn;
    };
    const QString fix = QStringLiteral("Settings › Online Accounts");
    const Case cases[] = {
        {"attention needed, and GOA cannot sign in either",
         [](auto&, auto& a) {
             a.attentionNeeded = true;
             a.ensureFails = true;
         },
         "Online Accounts needs you to sign in to this account again", false},
        {"attention needed, cleared by EnsureCredentials",
         [](auto&, auto& a) { a.attentionNeeded = true; }, "", true},
        {"mail switched off", [](auto&, auto& a) { a.mailDisabled = true; }, "mail (IMAP) is switched off", false},
        {"account removed", [](auto& s, auto& a) { a.id = "account_other"; (void)s; },
         "the account was removed from Online Accounts", false},
        {"service not running", [](auto& s, auto&) { s.Vanish(); }, "Online Accounts is not running", false},
    };
    // The refresh test removes this token from the shared endpoint, and the case that signs in
    // needs it.
    endpoint_->users.insert(kFirstToken, QStringLiteral("tokenuser"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingProxy proxy(server_->imapPort());
        ScriptedOnlineAccounts::Account a = GoogleAccount(proxy);
        // Written before the case changes the account. In "account removed" the file thus still
        // names kId while the service holds only "account_other", so the lookup finds nothing.
        WriteSettings(a);
        // A new service for each case, so its request counts start from zero and nothing of the
        // previous case remains. The assignment destroys the old one before the new one registers.
        service_ = std::make_unique<ScriptedOnlineAccounts>(test::GoaTestBus::Connect("goa"));
        ASSERT_TRUE(service_->Register());
        c.set(*service_, a);
        service_->Put(a);
        // A recorder for this case alone, so the last status text cannot come from an earlier one.
        test::RecordingUi seen;
        MailChecker checker(seen);
        checker.ConnectEveryAccount();
        EXPECT_TRUE(seen.warnings.isEmpty()) << seen.warnings.join("|").toStdString();  // a status, not a box
        if (c.signsIn) {
            EXPECT_EQ(seen.statusTexts.last(), "Check OK") << seen.statusTexts.join("|").toStdString();
            // The mark was cleared by exactly one EnsureCredentials call, and the check then went
            // on as usual.
            EXPECT_EQ(service_->ensureRequests(), 1);
            continue;
        }
        const QString skip = "Skip imap://" + proxy.serverName() + ": " + c.status;
        ASSERT_FALSE(seen.statusTexts.isEmpty());
        EXPECT_TRUE(seen.statusTexts.last().startsWith(skip)) << seen.statusTexts.last().toStdString();
        EXPECT_TRUE(seen.statusTexts.last().contains(fix)) << seen.statusTexts.last().toStdString();
        EXPECT_TRUE(proxy.fromClient.isEmpty());  // no connection at all
        // The account is judged before its token is asked for, so a skipped account costs no
        // secret request.
        EXPECT_EQ(service_->secretRequests(), 0);
        // Its settings stay, so that it works again as soon as GOA does.
        EXPECT_EQ(ReadSweepSettings().Accounts.value(0).Source, "goa:" + kId);
    }
}

TEST_F(ScriptedService, ListFollowsTheServiceGoingAndComingBackAndItsChanges)
{
    test::RecordingProxy proxy(server_->imapPort());
    service_->Put(GoogleAccount(proxy));
    OnlineAccounts accounts;
    ASSERT_TRUE(accounts.Load(20000));
    ASSERT_NE(accounts.Find(kId), nullptr);
    EXPECT_EQ(accounts.Find(kId)->Presentation(), "Google — ann@example.org");
    EXPECT_TRUE(accounts.Find(kId)->Offered());

    // Changed there: seen from the signal, with no asking.
    service_->Change(kId, [](auto& a) { a.mailDisabled = true; });
    // The account is still found but no longer offered, which differs from the removal below,
    // where Find returns null.
    ASSERT_TRUE(RunEventsUntil([&] { return accounts.Find(kId) && !accounts.Find(kId)->Offered(); }));
    service_->Remove(kId);
    // known() is part of the condition because an account can also be absent when the service is
    // away; here the service runs and the account is really gone.
    ASSERT_TRUE(RunEventsUntil([&] { return accounts.known() && !accounts.Find(kId); }));

    service_->Vanish();
    ASSERT_TRUE(RunEventsUntil([&] { return !accounts.known(); }));
    ScriptedOnlineAccounts::Account back = GoogleAccount(proxy);
    // Changed while the service is away, so finding "renamed" later proves that the list was read
    // again and not kept from before.
    back.imapUserName = QStringLiteral("renamed");
    // Put in before Register, so the account is already there when the service appears on the bus.
    service_->Put(back);
    ASSERT_TRUE(service_->Register());
    ASSERT_TRUE(RunEventsUntil([&] { return accounts.known() && accounts.Find(kId); }));
    EXPECT_EQ(accounts.Find(kId)->imapUserName, "renamed");
}

TEST_F(ScriptedService, EditorOffersTheAccountAndStoresOnlyItsReference)
{
    test::RecordingProxy proxy(server_->imapPort());
    ScriptedOnlineAccounts::Account a = GoogleAccount(proxy);
    a.imapUseSsl = true;
    service_->Put(a);
    // A copy that differs only in its id and in having mail off, so the switch alone explains why
    // it is not offered.
    ScriptedOnlineAccounts::Account off = a;
    off.id = "account_mail_off";
    off.mailDisabled = true;
    service_->Put(off);

    QWidget parent;
    AccountForm form(boxes, &parent);
    std::optional<AccountRecord> typed;
    // Arranged before Edit, which does not return until the window closes; the steps run from the
    // timer while Edit waits.
    WhenShown(form, [&] {
        auto* choice = form.findChild<QComboBox*>("OnlineAccountCombo");
        ASSERT_NE(choice, nullptr);
        EXPECT_TRUE(choice->isVisible());
        ASSERT_EQ(choice->count(), 2);  // the prompt, and the one with mail on
        EXPECT_EQ(choice->itemText(0), "Use an account from Online Accounts");
        EXPECT_EQ(choice->itemText(1), "Google — ann@example.org");
        choice->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user,
        // so the test emits it itself.
        emit choice->activated(1);
        EXPECT_EQ(form.findChild<QLineEdit*>("AccountText")->text(), proxy.serverName());
        EXPECT_EQ(form.findChild<QLineEdit*>("IDText")->text(), "tokenuser");
        EXPECT_FALSE(form.findChild<QLineEdit*>("PasswordText")->isEnabled());
        // Closes the window with its values accepted, so WhenShown finds it hidden and does not
        // reject it.
        form.findChild<QPushButton*>("OKCommand")->click();
    });
    typed = form.Edit(AccountForm::Mode::Add, AccountRecord{});
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->ServerName, "imaps://" + proxy.serverName());
    EXPECT_EQ(typed->UserName, "tokenuser");
    // Neither a password nor a command is stored; the source and the mechanism are what the later
    // sign-in has to go by.
    EXPECT_EQ(typed->PassWord, "");
    EXPECT_EQ(typed->PasswordCommand, "");
    EXPECT_EQ(typed->Mechanism, "oauthbearer");
    EXPECT_EQ(typed->Source, "goa:" + kId);
    EXPECT_EQ(MarkOf(*typed).text, "IMAP (Online Accounts)");

    // Where Online Accounts does not run, the choice is absent.
    service_->Vanish();
    // The same form is opened a second time, so this also shows that the choice is decided at each
    // opening and does not linger from the first.
    WhenShown(form, [&] {
        EXPECT_FALSE(form.findChild<QComboBox*>("OnlineAccountCombo")->isVisible());
        form.findChild<QPushButton*>("CancelCommand")->click();
    });
    // Cancel gives no record at all, not an empty one.
    EXPECT_FALSE(form.Edit(AccountForm::Mode::Add, AccountRecord{}).has_value());
}

TEST_F(ScriptedService, GridMarksAnAccountGoneFromTheServiceAndTakesItsNewTexts)
{
    test::RecordingProxy proxy(server_->imapPort());
    const ScriptedOnlineAccounts::Account a = GoogleAccount(proxy);
    service_->Put(a);
    OnlineAccount online;
    // Holds the same texts as the service's account, so opening the page finds nothing to take
    // over and changes stays 0.
    online.id = a.id;
    online.imapHost = a.imapHost;
    online.imapUserName = a.imapUserName;
    online.oauth2Based = true;
    // An account with its own password in row 0, there to show that the service's state affects
    // only row 1.
    const AccountRecord plain{"imap://mail.example.org", "bob", "secret"};

    QWidget parent;
    AccountForm editor(boxes, &parent);
    AccountsPage page(boxes, editor, &parent);
    int changes = 0;
    QObject::connect(&page, &AccountsPage::changed, [&] { ++changes; });
    page.SetupAccountGrid();
    page.SetValues(0, {plain, online.Record()});
    auto* grid = page.findChild<QTableWidget*>("AccountMSFlexGrid");
    ASSERT_NE(grid, nullptr);
    // Column 3 holds the account's type and its tooltip; columns 1 and 2, read further down, hold
    // the server and the user name.
    const auto type = [&](int row) { return grid->item(row, 3)->text(); };
    const auto tip = [&](int row) { return grid->item(row, 3)->toolTip(); };
    EXPECT_EQ(type(1), "IMAP (Online Accounts)");
    EXPECT_EQ(changes, 0);  // nothing taken where nothing changed

    // Each state the service can be in, reached while the page is open.
    struct Step {
        const char* name;
        std::function<void()> act;
        const char* type;
        // Whether the tooltip must begin with the "Missing from Online Accounts" text.
        bool missing;
    };
    // The steps build on each other, so their order matters: the service vanishes with the account
    // already removed, comes back with mail off, and then has mail turned on. Missing is shown
    // only while the service runs and does not offer the account; when it is away, the mark is
    // taken back.
    const Step steps[] = {
        {"removed there", [&] { service_->Remove(kId); }, "IMAP (Online Accounts, missing)", true},
        {"not running: nothing is known", [&] { service_->Vanish(); }, "IMAP (Online Accounts)", false},
        {"back, with mail switched off",
         [&] {
             ScriptedOnlineAccounts::Account off = a;
             off.mailDisabled = true;
             service_->Put(off);
             ASSERT_TRUE(service_->Register());
         },
         "IMAP (Online Accounts, missing)", true},
        {"mail on again", [&] { service_->Change(kId, [](auto& x) { x.mailDisabled = false; }); },
         "IMAP (Online Accounts)", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // The mark follows from D-Bus signals, so events must run before the grid can show it.
        ASSERT_TRUE(RunEventsUntil([&] { return type(1) == step.type; })) << type(1).toStdString();
        EXPECT_EQ(tip(1).startsWith("Missing from Online Accounts (" + kId + ")"), step.missing)
            << tip(1).toStdString();
        EXPECT_EQ(type(0), "IMAP");  // an account of its own is never marked
    }

    // A new server and user name there: the grid shows them and the page
    // holds them, so OK or Apply writes them to the file.
    EXPECT_EQ(changes, 0);
    // All three values change in one call, and the page reports them as one change: the count goes
    // from 0 to 1.
    service_->Change(kId, [](auto& x) {
        x.imapHost = QStringLiteral("imap.example.org:993");
        x.imapUserName = QStringLiteral("renamed");
        x.imapUseSsl = true;
    });
    ASSERT_TRUE(RunEventsUntil([&] { return grid->item(1, 2)->text() == "renamed"; }));
    EXPECT_EQ(grid->item(1, 1)->text(), "imap.example.org:993");
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(page.Accounts().size(), 2);
    // The grid shows the bare address, while the record for the file carries the scheme that
    // follows from imapUseSsl.
    EXPECT_EQ(page.Accounts()[1].ServerName, "imaps://imap.example.org:993");
    EXPECT_EQ(page.Accounts()[1].UserName, "renamed");
    // The reference stays as it was, so the account can still be found after its texts change.
    EXPECT_EQ(page.Accounts()[1].Source, "goa:" + kId);
    EXPECT_EQ(page.Accounts()[0].ServerName, plain.ServerName);

    // A text the file cannot hold is not taken; the account is not offered.
    service_->Change(kId, [](auto& x) { x.imapUserName = QStringLiteral("a,b"); });
    ASSERT_TRUE(RunEventsUntil([&] { return type(1) == "IMAP (Online Accounts, missing)"; }));
    // The record keeps the last name the file could hold, "renamed", and does not take "a,b".
    EXPECT_EQ(page.Accounts()[1].UserName, "renamed");
}

}  // namespace
