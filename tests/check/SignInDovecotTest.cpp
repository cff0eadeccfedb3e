// Signing in to a real Dovecot: SCRAM with plaintext refused, bearer tokens
// checked by Dovecot's oauth2 passdb against an introspection endpoint of
// the test, and tokens from a password command in a whole sweep.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QFile>

#include "DovecotServer.h"
#include "RecordingProxy.h"
#include "RecordingUi.h"
#include "TempHome.h"
#include "TokenEndpoint.h"
#include "check/MailChecker.h"
#include "check/pop3/Pop3Session.h"
#include "settings/ProgramValues.h"

using namespace sorbel;
using test::DovecotServer;
using test::MakeMessage;
using test::SharedDovecot;

namespace {

// The last letter is outside ASCII and takes two bytes in UTF-8, so signing in also depends on
// client and server encoding the password alike.
const QString kScramPassword = QStringLiteral("Scr4m-only pass\u00e9");
// This goes unquoted into a shell command further down, so it must stay free of spaces and of
// characters the shell treats specially.
const QString kGoodToken = QStringLiteral("ya29.good-token-of-tokenuser");

// The number goes into both Message-ID and subject, so messages made with different numbers have
// different identifiers.
QByteArray Mail(int i)
{
    return MakeMessage({"From: Bob <bob@example.org>", "Message-ID: <sign" + QByteArray::number(i) + "@example.org>",
                        "Subject: message " + QByteArray::number(i)});
}

class SignInTest : public ::testing::Test {
protected:
    // Derived fixtures that override this must call it themselves, or the two settings below stay
    // as TempHome left them.
    void SetUp() override
    {
        // Inside this class the name means the program's settings, not DovecotServer::Program(),
        // which the derived fixtures use to see whether a Dovecot was found.
        Program().ReplyTimeout = 10;
        Program().EnConnect = kOn;
    }
    test::TempHome home;  // made before SetUp, which sets the values it resets
    test::RecordingUi ui;
};

// Dovecot offering SCRAM-SHA-256 and nothing else.
class ScramDovecot : public SignInTest {
protected:
    // Runs once for the whole suite: the tests share one server and its mailbox, so a test that
    // removed or added mail would change the count of 2 that another expects.
    static void SetUpTestSuite()
    {
        server_.Start([](DovecotServer& s) {
            s.SetAuthMechanisms(QStringLiteral("scram-sha-256"));
            s.AddUser(QStringLiteral("scram"), kScramPassword);
            s.Deliver(QStringLiteral("scram"), Mail(1));
            s.Deliver(QStringLiteral("scram"), Mail(2));
        });
    }
    static void TearDownTestSuite() { server_.Stop(); }
    void SetUp() override
    {
        // Without a Dovecot the test is skipped; with one that did not start it fails. Both macros
        // return from SetUp at once, so the order matters: swapped, a machine without Dovecot
        // would report failures. The test body does not run in either case.
        if (DovecotServer::Program().isEmpty()) GTEST_SKIP() << server_.error().toStdString();
        ASSERT_TRUE(server_.running()) << server_.error().toStdString();
        SignInTest::SetUp();
    }
    // Static because the suite-wide functions have no fixture object to reach it through; inline
    // lets it be defined here in the class.
    static inline SharedDovecot server_;
};

TEST_F(ScramDovecot, AutomaticChoiceSignsInWithoutThePasswordCrossingTheWire)
{
    // The proxy stands between session and server and records what the client sends, so the
    // session must be given the proxy's name; connecting to the server directly would leave the
    // record empty.
    test::RecordingProxy proxy(server_->port());
    Pop3Session session(ui);
    // The result is the number of messages in the mailbox, here the two delivered at suite start;
    // a failed sign-in gives 0.
    EXPECT_EQ(session.Connect_Action(proxy.serverName(), QStringLiteral("scram"), kScramPassword), 2);
    EXPECT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();
    EXPECT_EQ(ui.statusTexts.last(), "Check OK");

    // Everything the server received: the mechanism, never the password in
    // any form a client could have sent it.
    const QByteArray seen = proxy.fromClient;
    EXPECT_TRUE(seen.contains("AUTH SCRAM-SHA-256 ")) << seen.toStdString();
    EXPECT_FALSE(seen.contains("USER ")) << seen.toStdString();
    const QByteArray password = kScramPassword.toUtf8();
    // The forms are the raw password, its base64, the base64 of a PLAIN response (NUL, user, NUL,
    // password) and the first six bytes, raw and encoded. PLAIN needs its own entry because the 7
    // bytes in front shift the base64 grouping; the explicit length 7 keeps the leading NUL from
    // ending the string. Six bytes encode to eight characters without padding, so that form also
    // matches the start of any longer encoding of the password.
    for (const QByteArray& form :
         {password, password.toBase64(), QByteArray("\0scram\0", 7).append(password).toBase64(),
          password.left(6), password.left(6).toBase64()})
        EXPECT_FALSE(seen.contains(form)) << form.toStdString();
}

TEST_F(ScramDovecot, WrongPasswordFailsOnceWithoutFallingBack)
{
    test::RecordingProxy proxy(server_->port());
    Pop3Session session(ui);
    EXPECT_EQ(session.Connect_Action(proxy.serverName(), QStringLiteral("scram"), QStringLiteral("wrong")), 0);
    // ASSERT rather than EXPECT, since the next line reads the first warning and must not run on
    // an empty list.
    ASSERT_EQ(ui.warnings.size(), 1);
    EXPECT_TRUE(ui.warnings[0].startsWith("Server Response: -ERR")) << ui.warnings[0].toStdString();
    EXPECT_EQ(ui.statusTexts.last(), "Connect " + proxy.serverName() + " fail");
    EXPECT_EQ(ui.prompts, 1);
    // One try with SCRAM; neither USER/PASS nor any other AUTH afterwards.
    EXPECT_EQ(proxy.fromClient.count("AUTH "), 1) << proxy.fromClient.toStdString();
    EXPECT_FALSE(proxy.fromClient.contains("USER ")) << proxy.fromClient.toStdString();
    EXPECT_FALSE(proxy.fromClient.contains("PASS ")) << proxy.fromClient.toStdString();
}

TEST_F(ScramDovecot, PasswordSignInIsNotAttemptedWhenTheAccountAsksForScramOnly)
{
    // The server refuses plaintext: an account set to send its password
    // whole is refused by the server, not silently turned into SCRAM.
    Pop3Session session(ui);
    // Overrides the automatic choice, which picks SCRAM on this server in the first test of this
    // suite.
    session.UseMechanism(QStringLiteral("user"));
    EXPECT_EQ(session.Connect_Action(server_->serverName(), QStringLiteral("scram"), kScramPassword), 0);
    ASSERT_EQ(ui.warnings.size(), 1);
    EXPECT_TRUE(ui.warnings[0].startsWith("Server Response: -ERR")) << ui.warnings[0].toStdString();
}

// Dovecot checking bearer tokens at the test's introspection endpoint.
class TokenDovecot : public SignInTest {
protected:
    static void SetUpTestSuite()
    {
        // The endpoint has to exist before the server starts, because the setup function below
        // puts its URL into Dovecot's configuration.
        endpoint_ = std::make_unique<test::TokenEndpoint>();
        endpoint_->users.insert(kGoodToken, QStringLiteral("tokenuser"));
        server_.Start([](DovecotServer& s) {
            s.SetAuthMechanisms(QStringLiteral("oauthbearer xoauth2"));
            s.UseTokenIntrospection(endpoint_->url());
            // The stored password differs from the token on purpose: a sign-in with the token can
            // then succeed only through the endpoint, not by matching the password.
            s.AddUser(QStringLiteral("tokenuser"), QStringLiteral("not-the-token"));
            s.Deliver(QStringLiteral("tokenuser"), Mail(3));
        });
    }
    // Takes things down in reverse order: Dovecot stops first, so it cannot ask an endpoint that
    // is already gone.
    static void TearDownTestSuite()
    {
        server_.Stop();
        endpoint_.reset();
    }
    void SetUp() override
    {
        if (DovecotServer::Program().isEmpty()) GTEST_SKIP() << server_.error().toStdString();
        ASSERT_TRUE(server_.running()) << server_.error().toStdString();
        SignInTest::SetUp();
    }
    static inline SharedDovecot server_;
    static inline std::unique_ptr<test::TokenEndpoint> endpoint_;
};

TEST_F(TokenDovecot, GoodTokenSignsInWithEitherMechanism)
{
    for (const QString& setting : {QStringLiteral("oauthbearer"), QStringLiteral("xoauth2")}) {
        SCOPED_TRACE(setting.toStdString());
        // A new recorder for each mechanism, so that warnings of the first round cannot be counted
        // in the second.
        test::RecordingUi fresh;
        Pop3Session session(fresh);
        session.UseMechanism(setting);
        // The endpoint and its counter are shared by the whole suite, so only the growth since
        // this point says anything about this sign-in.
        const int before = endpoint_->requests;
        EXPECT_EQ(session.Connect_Action(server_->serverName(), QStringLiteral("tokenuser"), kGoodToken), 1);
        EXPECT_TRUE(fresh.warnings.isEmpty()) << fresh.warnings.join("|").toStdString() << server_->Log().toStdString();
        EXPECT_GT(endpoint_->requests, before);  // Dovecot asked the endpoint
    }
}

TEST_F(TokenDovecot, RefusedTokenIsReportedAndTheSessionFails)
{
    for (const QString& setting : {QStringLiteral("oauthbearer"), QStringLiteral("xoauth2")}) {
        SCOPED_TRACE(setting.toStdString());
        test::RecordingUi fresh;
        Pop3Session session(fresh);
        session.UseMechanism(setting);
        // The endpoint's user table does not hold this token, so the refusal comes from
        // introspection and reaches the client through Dovecot.
        EXPECT_EQ(session.Connect_Action(server_->serverName(), QStringLiteral("tokenuser"),
                                         QStringLiteral("expired-token")),
                  0);
        ASSERT_EQ(fresh.warnings.size(), 1);
        EXPECT_TRUE(fresh.warnings[0].startsWith("Server Response: -ERR")) << fresh.warnings[0].toStdString();
        EXPECT_TRUE(fresh.warnings[0].contains("The server refused the token")) << fresh.warnings[0].toStdString();
        EXPECT_TRUE(fresh.statusTexts.last().startsWith("Connect " + server_->serverName() +
                                                         " fail: the server refused the token"))
            << fresh.statusTexts.last().toStdString();
        EXPECT_EQ(fresh.prompts, 1);
        // The session must have closed the connection itself by the time the call returns, not
        // left it open for a further try.
        EXPECT_EQ(session.SocketState(), QAbstractSocket::UnconnectedState);
    }
}

TEST_F(TokenDovecot, SweepTakesTheTokenFromThePasswordCommandAtEverySignIn)
{
    // The command notes each run, prints the token first and more after
    // it; its output is nowhere to be seen afterwards.
    const QString runs = home.root() + "/runs";
    // The password after the last comma is empty, so the token can come only from
    // PasswordCommand1, whose number ties it to AccountItem1. The doubled backslashes leave \n for
    // the shell's printf, which prints the token, a line end and then the second line. The >>
    // appends, so the file gains one "run" for each execution.
    const QByteArray settings =
        "@Dovra Velko 2.03\r\n[LED]\r\nLightDelay=3\r\nDarkDelay=3\r\n\r\n[Timer]\r\nInterTime=30\r\n\r\n"
        "[Method]\r\nEnOutlook=0\r\n\r\n[Account]\r\nAccountCount=1\r\nAccountItem1=" +
        server_->serverName().toUtf8() +
        ",tokenuser,\r\n\r\n[Auth]\r\nMechanism1=oauthbearer\r\n"
        "PasswordCommand1=echo run >> '" + runs.toUtf8() + "'; printf '%s\\nsecond line\\n' " + kGoodToken.toUtf8() +
        "\r\n\r\n[Group]\r\nEnCheckGroup=0\r\nGroupCount=0\r\n\r\n[Date]\r\nEnCheckDate=0\r\nDay=0\r\n\r\n"
        "[Connect]\r\nEnConnect=1\r\n";
    home.writeSettings(settings);
    MailChecker checker(ui);
    checker.ConnectEveryAccount();
    EXPECT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();
    EXPECT_EQ(checker.MessageCount(), 1) << ui.statusTexts.join("|").toStdString() << ui.transcript.toStdString()
                                         << ui.questions.join("|").toStdString() << server_->Log().right(3000).toStdString();
    EXPECT_EQ(ui.alerts, 1);
    // The second check is there for the run count: a token kept from the first sign-in would leave
    // a single "run" in the file.
    checker.ConnectEveryAccount();
    EXPECT_EQ(ui.statusTexts.last(), "Check OK");
    QFile f(runs);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "run\nrun\n");  // run anew at each sign-in
    EXPECT_FALSE(ui.transcript.contains(kGoodToken));
    EXPECT_FALSE(ui.transcript.contains("second line"));
}

TEST_F(TokenDovecot, FailingPasswordCommandSkipsTheAccountNamingTheFailure)
{
    // The command ends with status 3 and prints nothing, and the account has no password of its
    // own to use instead.
    const QByteArray settings =
        "@Dovra Velko 2.03\r\n[LED]\r\nLightDelay=3\r\nDarkDelay=3\r\n\r\n[Timer]\r\nInterTime=30\r\n\r\n"
        "[Method]\r\nEnOutlook=0\r\n\r\n[Account]\r\nAccountCount=1\r\nAccountItem1=" +
        server_->serverName().toUtf8() +
        ",tokenuser,\r\n\r\n[Auth]\r\nMechanism1=oauthbearer\r\nPasswordCommand1=exit 3\r\n\r\n"
        "[Connect]\r\nEnConnect=1\r\n";
    home.writeSettings(settings);
    MailChecker checker(ui);
    const int before = endpoint_->requests;
    checker.ConnectEveryAccount();
    ASSERT_EQ(ui.warnings.size(), 1);
    EXPECT_TRUE(ui.warnings[0].contains("The password command \"exit 3\" failed with exit status 3."))
        << ui.warnings[0].toStdString();
    EXPECT_TRUE(ui.statusTexts.last().startsWith("Skip " + server_->serverName())) << ui.statusTexts.last().toStdString();
    EXPECT_FALSE(ui.statusTexts.contains("Connecting " + server_->serverName()));  // no connection
    // An unchanged count shows that Dovecot was not given any token to check either.
    EXPECT_EQ(endpoint_->requests, before);
}

}  // namespace
