// The sign-in pieces free of any server: the choice of mechanism, the SASL
// exchange with its wire form, the token error, and the password command.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QFile>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include "check/signin/MechanismChoice.h"
#include "check/signin/PasswordCommand.h"
#include "check/signin/SaslExchange.h"
#include "check/signin/TokenError.h"

using namespace sorbel;

namespace {

// Checks the steps of a sign-in one by one, without a connection. ChooseSignIn turns the account's
// setting and the server's offer into a mechanism name, or into a reason why none fits.
// SaslExchange then drives that mechanism: Begin comes first and gives the initial response,
// Answer takes each later challenge, and Complete says whether the mechanism's own part is
// finished. TokenError reads the JSON a server sends when it refuses a token, and PasswordCommand
// gets the secret from a shell command, returning either the secret or a problem to show.
TEST(ChooseSignIn, TakesTheStrongestOfferedAndOnlyWhatTheAccountAllows)
{
    // One name is in lower case on purpose: offers are matched without regard to case, and the
    // choice comes back in capitals.
    const QByteArrayList all{"PLAIN", "SCRAM-SHA-1", "scram-sha-256", "OAUTHBEARER", "XOAUTH2"};
    struct Case {
        const char* setting;
        QByteArrayList offered;
        // Whether the secret itself may be sent over this connection. With false, only the SCRAM
        // row succeeds; PLAIN, USER/PASS and tokens are refused.
        bool wholeAllowed;
        bool ok;
        QByteArray mechanism;  // empty with ok: USER/PASS
    } cases[] = {
        {"", all, true, true, "SCRAM-SHA-256"},
        {"auto", {"PLAIN", "SCRAM-SHA-1"}, true, true, "SCRAM-SHA-1"},
        {"auto", {"PLAIN"}, true, true, "PLAIN"},
        {"auto", {}, true, true, ""},                     // no SASL: USER/PASS as before
        {"auto", {"OAUTHBEARER"}, true, true, ""},         // a password is never sent as a token
        {"auto", {"SCRAM-SHA-256"}, false, true, "SCRAM-SHA-256"},  // SCRAM needs no TLS
        {"auto", {"PLAIN"}, false, false, ""},
        {"scram-sha-256", {"SCRAM-SHA-1"}, true, true, "SCRAM-SHA-1"},
        {"scram-sha-256", {"PLAIN"}, true, false, ""},
        {"plain", {"PLAIN", "SCRAM-SHA-256"}, true, true, "PLAIN"},
        {"plain", {}, true, true, ""},
        {"plain", {"PLAIN"}, false, false, ""},
        {"user", all, true, true, ""},
        {"user", all, false, false, ""},
        {"oauthbearer", all, true, true, "OAUTHBEARER"},
        {"oauthbearer", {"XOAUTH2"}, true, true, "XOAUTH2"},
        {"oauthbearer", {"PLAIN"}, true, false, ""},
        {"oauthbearer", all, false, false, ""},
        {"xoauth2", {"OAUTHBEARER"}, true, false, ""},
        {"xoauth2", all, true, true, "XOAUTH2"},
        {"cram-md5", all, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " / " + c.offered.join(' ').toStdString());
        const SignInChoice choice = ChooseSignIn(QString::fromLatin1(c.setting), c.offered, c.wholeAllowed);
        EXPECT_EQ(choice.ok, c.ok);
        EXPECT_EQ(choice.mechanism, c.mechanism);
        // A reason is given exactly when the choice fails.
        EXPECT_EQ(choice.why.isEmpty(), c.ok);
    }
}

SaslExchange Exchange(const char* mechanism, const QString& secret = QStringLiteral("pw"))
{
    // The comma and equals sign in the name show the escaping: SCRAM and OAUTHBEARER write them as
    // =2C and =3D, PLAIN and XOAUTH2 leave them alone.
    return SaslExchange(MakeMechanism(mechanism, QStringLiteral("ann,x=y"), secret));
}

TEST(SaslExchange, InitialResponsesOnTheCommandLine)
{
    auto plain = Exchange("PLAIN");
    // The length is spelled out because the literal starts with a NUL and would otherwise be taken
    // as empty: 1 + 7 + 1 + 2 = 11 bytes.
    EXPECT_EQ(QByteArray::fromBase64(plain.Begin(255)), QByteArray("\0ann,x=y\0pw", 11));
    // PLAIN expects nothing more from the server, so it is finished as soon as its response is
    // handed out.
    EXPECT_TRUE(plain.Complete());

    auto bearer = Exchange("OAUTHBEARER", QStringLiteral("tok"));
    // The literal is split after \x01 because a hex escape swallows every hex digit that follows,
    // and the "a" of "auth" is one.
    EXPECT_EQ(QByteArray::fromBase64(bearer.Begin(255)), "n,a=ann=2Cx=3Dy,\x01" "auth=Bearer tok\x01\x01");

    auto xoauth = Exchange("XOAUTH2", QStringLiteral("tok"));
    EXPECT_EQ(QByteArray::fromBase64(xoauth.Begin(255)), "user=ann,x=y\x01" "auth=Bearer tok\x01\x01");

    auto scram = Exchange("SCRAM-SHA-256");
    const QByteArray first = QByteArray::fromBase64(scram.Begin(255));
    // Only the start is compared, since the nonce after "r=" differs from run to run.
    EXPECT_TRUE(first.startsWith("n,,n=ann=2Cx=3Dy,r=")) << first.toStdString();
    EXPECT_FALSE(scram.Complete());  // the server has not proved itself yet
}

TEST(SaslExchange, ALongInitialResponseAnswersTheFirstEmptyChallenge)
{
    const QString token(2000, u't');
    auto bearer = Exchange("OAUTHBEARER", token);
    // The token alone needs 2668 base64 characters, far over the 200 allowed. Null, rather than
    // empty, says that nothing goes on the AUTH line.
    EXPECT_TRUE(bearer.Begin(200).isNull());
    EXPECT_FALSE(bearer.Complete());
    // The empty challenge is the server asking for the response that Begin held back.
    const QByteArray answer = bearer.Answer("");
    EXPECT_TRUE(QByteArray::fromBase64(answer).contains("auth=Bearer " + token.toLatin1()));
    EXPECT_TRUE(bearer.Complete());
}

TEST(SaslExchange, TokenErrorIsReadAndAnsweredAsEachMechanismWants)
{
    const QByteArray error = R"({"status":"invalid_token","schemes":"bearer","scope":"mail"})";
    auto bearer = Exchange("OAUTHBEARER", QStringLiteral("tok"));
    bearer.Begin(255);
    // Blanks around the challenge are ignored.
    EXPECT_EQ(bearer.Answer(" " + error.toBase64() + " "), "AQ==");  // a lone %x01
    EXPECT_TRUE(bearer.TokenRefused());
    // Begin had already handed out the whole response, but a refusal takes completion back.
    EXPECT_FALSE(bearer.Complete());
    EXPECT_EQ(bearer.ErrorText(), "the server refused the token (invalid_token)");
    EXPECT_EQ(bearer.Answer(error.toBase64()), "*");  // a second error is not answered

    auto xoauth = Exchange("XOAUTH2", QStringLiteral("tok"));
    xoauth.Begin(255);
    // XOAUTH2 acknowledges the error with an empty line instead of the %x01.
    EXPECT_EQ(xoauth.Answer(error.toBase64()), "");
    EXPECT_TRUE(xoauth.TokenRefused());
}

TEST(SaslExchange, GarbageFromTheServerCancels)
{
    auto notBase64 = Exchange("SCRAM-SHA-256");
    notBase64.Begin(255);
    // The blank and the "!" are outside the base64 alphabet; decoding must reject them, not skip
    // them.
    EXPECT_EQ(notBase64.Answer("not base64!"), "*");
    EXPECT_TRUE(notBase64.Cancelled());
    EXPECT_EQ(notBase64.ErrorText(), "the server's challenge is not base64");

    // A server-first message that is not SCRAM.
    auto scram = Exchange("SCRAM-SHA-256");
    scram.Begin(255);
    EXPECT_EQ(scram.Answer(QByteArray("x=nonsense").toBase64()), "*");
    EXPECT_TRUE(scram.Cancelled());
    EXPECT_FALSE(scram.ErrorText().isEmpty());

    auto plain = Exchange("PLAIN");
    plain.Begin(255);
    // PLAIN has nothing left to say after its initial response, so even an empty challenge cancels
    // it and undoes Complete.
    EXPECT_EQ(plain.Answer(""), "*");
    EXPECT_FALSE(plain.Complete());
}

TEST(TokenError, KeepsOnlyWhatCanBeShown)
{
    struct Case {
        QByteArray json;
        // True for a JSON object even if its status is not a string, as with 7. An array, plain
        // text or a document longer than kMaxJson gives false.
        bool parsed;
        QString status;
    } cases[] = {
        {R"({"status":"invalid_token"})", true, "invalid_token"},
        {R"({"status":"a\u0007b\nc"})", true, "abc"},
        {R"({"status":7})", true, ""},
        {R"(["status"])", false, ""},
        {"not json", false, ""},
        {"{\"status\":\"" + QByteArray(300, 'x') + "\"}", true, QString(TokenError::kMaxField, u'x')},
        {"{\"status\":\"x\",\"pad\":\"" + QByteArray(TokenError::kMaxJson, ' ') + "\"}", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.left(60).toStdString());
        const TokenError e = TokenError::Parse(c.json);
        EXPECT_EQ(e.parsed, c.parsed);
        EXPECT_EQ(e.status, c.status);
    }
    // With no status there is no bracketed part, unlike "(invalid_token)" above.
    EXPECT_EQ(TokenError{}.Describe(), "the server refused the token");
}

TEST(PasswordCommand, FirstLineIsTheSecretAndFailuresNameTheCommand)
{
    struct Case {
        const char* command;
        // The first line without its CR LF, inner blanks kept. A command that fails yields no
        // secret even if it printed one, as "echo x; exit 4" shows.
        const char* secret;
        // Empty exactly when a secret was found. The last row prints 70000 bytes, over the limit
        // of 65536.
        const char* problem;
    } cases[] = {
        {"printf 'pa ss,=1\\r\\nsecond\\n'", "pa ss,=1", ""},
        {"printf 'no newline'", "no newline", ""},
        {"echo x; exit 4", "", "The password command \"echo x; exit 4\" failed with exit status 4."},
        {"true", "", "The password command \"true\" printed no password."},
        {"kill -9 $$", "", "The password command \"kill -9 $$\" was ended by a signal."},
        // Nothing to read from and no terminal to ask on.
        {"read x; echo \"got$x\"", "got", ""},
        {"cat /dev/tty", "", "The password command \"cat /dev/tty\" failed with exit status 1."},
        {"head -c 70000 /dev/zero | tr '\\0' a", "", "The password command \"head -c 70000 /dev/zero | tr '\\0' a\" printed more than 64 KB."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const CommandSecret r = PasswordCommand::Run(QString::fromUtf8(c.command));
        EXPECT_EQ(r.secret, QString::fromUtf8(c.secret));
        EXPECT_EQ(r.problem, QString::fromUtf8(c.problem));
    }
}

// The pid a command wrote to `pidFile`, once it has ended: gone, or a
// zombie waiting for init to reap it (a signal takes a moment to land).
bool PidInFileEnds(const QString& pidFile)
{
    QFile f(pidFile);
    if (!f.open(QIODevice::ReadOnly)) {
        // ASSERT_ macros need a function returning void, so the failure is recorded by hand.
        ADD_FAILURE() << "the command wrote no pid";
        return false;
    }
    const QByteArray pid = f.readAll().trimmed();
    const auto stopped = [&] {
        QFile status("/proc/" + QString::fromLatin1(pid) + "/status");
        return !status.open(QIODevice::ReadOnly) || status.readAll().contains("State:\tZ");
    };
    QDeadlineTimer limit(20000);
    while (!stopped() && !limit.hasExpired()) QThread::msleep(20);
    // Asked once more, so that a process ending just at the limit still counts as stopped.
    return stopped();
}

TEST(PasswordCommand, ACommandThatHangsIsStoppedWithEverythingItStarted)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("pid");
    // The shell's child holds the output open: stopping only the shell would
    // leave it running.
    const QString command = QStringLiteral("sleep 600 & echo $! > '%1'; wait").arg(pidFile);
    // Long enough for a loaded machine to start the shell and its child.
    const CommandSecret r = PasswordCommand::Run(command, 5000);
    EXPECT_EQ(r.problem, "The password command \"" + command + "\" did not finish within 5 seconds.");
    // The file holds $!, the pid of sleep and not of the shell, so this proves that the child was
    // stopped too.
    EXPECT_TRUE(PidInFileEnds(pidFile));
}

TEST(PasswordCommand, WhatItLeftInTheBackgroundEndsWithIt)
{
    struct Case {
        // In the first row sleep keeps the output open, yet the password must still come back. In
        // the second the command itself fails, and its leftover must end all the same. In the
        // third, signalling the shell's process group would miss the job.
        const char* script;  // %1: where the background process's pid goes
        const char* secret;
    } cases[] = {
        {"sleep 600 & echo $! > '%1'; echo pw", "pw"},
        {"sleep 600 >/dev/null 2>&1 & echo $! > '%1'; exit 3", ""},
        // Job control puts the background job in a group of its own.
        {"set -m; sleep 600 >/dev/null & echo $! > '%1'; echo pw", "pw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // A new directory for each row, so that a pid left by an earlier row cannot be read by
        // mistake.
        QTemporaryDir dir;
        const CommandSecret r = PasswordCommand::Run(QString::fromUtf8(c.script).arg(dir.filePath("pid")));
        EXPECT_EQ(r.secret, QString::fromUtf8(c.secret));
        EXPECT_TRUE(PidInFileEnds(dir.filePath("pid")));
    }
}

}  // namespace
