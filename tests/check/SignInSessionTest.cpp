// POP3 AUTH against a scripted server, for what Dovecot will not do: offer
// a weaker mechanism to fall back to after a refusal, let a client in
// without proving itself, ask for an initial response that did not fit.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include "FakePop3Server.h"
#include "RecordingUi.h"
#include "check/pop3/Pop3Session.h"
#include "settings/ProgramValues.h"

using namespace sorbel;
using test::FakePop3Server;

namespace {

// Runs whole POP3 sign-ins against a scripted server, then checks which commands went out and what
// the user was told. Tests set server.capabilities and, where an exchange is expected, script it
// through AnswerAuth; both must be in place before Connect_Action, because the dialogue runs
// inside that call. Afterwards server.commands shows what the client sent, and ui holds the status
// texts, warnings and transcript. A refused or abandoned sign-in returns 0.
class SignInSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program().ReplyTimeout = 10;
        Program().EnConnect = kOn;
        server.mailbox = {"Subject: one\r\n"};
    }
    // The server's standard replies, with `auth` for AUTH and the lines of
    // its exchange.
    void AnswerAuth(std::function<FakePop3Server::Reply(const QByteArray&)> auth)
    {
        // The handler runs after AnswerAuth has returned, so `auth` is copied into it. Whatever a
        // test's own lambda holds by reference must outlive the session.
        server.respond = [this, auth](const QByteArray& command) -> FakePop3Server::Reply {
            // Lines after AUTH are bare base64 or "*" with no command name, so only inAuth can
            // route them to `auth`.
            if (command.startsWith("AUTH") || inAuth) {
                inAuth = true;
                FakePop3Server::Reply reply = auth(command);
                // Only "+ " keeps the exchange open: "+OK" has no blank after the plus and ends
                // it, as "-ERR" does.
                if (!reply.chunks.isEmpty() && !reply.chunks[0].startsWith("+ ")) inAuth = false;
                return reply;
            }
            return server.StandardReply(command);
        };
    }
    QByteArrayList CommandsStarting(const QByteArray& prefix) const
    {
        // Commands add up over sessions, so after two sign-ins the result holds the lines of both,
        // in sending order.
        QByteArrayList found;
        for (const QByteArray& c : server.commands)
            if (c.startsWith(prefix)) found << c;
        return found;
    }

    FakePop3Server server;
    bool inAuth = false;
    test::RecordingUi ui;
    // Declared after ui, which it is built on: members are constructed in this order and destroyed
    // in reverse.
    Pop3Session session{ui};
};

TEST_F(SignInSession, RefusedScramIsNotFollowedByAWeakerSignIn)
{
    // PLAIN and USER are both on offer, so either fallback would be possible after the refusal.
    server.capabilities = {"SASL PLAIN SCRAM-SHA-256 SCRAM-SHA-1", "USER"};
    AnswerAuth([](const QByteArray&) { return FakePop3Server::Reply{{"-ERR [AUTH] Authentication failed.\r\n"}}; });
    EXPECT_EQ(session.Connect_Action(server.serverName(), "ann", "wrong"), 0);
    EXPECT_EQ(CommandsStarting("AUTH").size(), 1);
    EXPECT_TRUE(CommandsStarting("AUTH")[0].startsWith("AUTH SCRAM-SHA-256 "));
    EXPECT_TRUE(CommandsStarting("USER").isEmpty());
    EXPECT_TRUE(CommandsStarting("PASS").isEmpty());
    EXPECT_EQ(ui.warnings, QStringList{"Server Response: -ERR [AUTH] Authentication failed.\r\n"});
    EXPECT_EQ(ui.statusTexts.last(), "Connect " + server.serverName() + " fail");

    // The next check tries SCRAM again, never the weaker mechanisms.
    EXPECT_EQ(session.Connect_Action(server.serverName(), "ann", "wrong"), 0);
    EXPECT_EQ(CommandsStarting("AUTH SCRAM-SHA-256").size(), 2);
    EXPECT_EQ(CommandsStarting("AUTH").size(), 2);
}

TEST_F(SignInSession, ServerThatLetsUsInWithoutItsScramProofIsNotBelieved)
{
    server.capabilities = {"SASL SCRAM-SHA-256"};
    // The +OK comes straight after the client's first message, before any server signature could
    // be checked.
    AnswerAuth([](const QByteArray&) { return FakePop3Server::Reply{{"+OK Logged in.\r\n"}}; });
    EXPECT_EQ(session.Connect_Action(server.serverName(), "ann", "pw"), 0);
    EXPECT_TRUE(CommandsStarting("STAT").isEmpty());
    EXPECT_EQ(ui.statusTexts.last(), "Connect " + server.serverName() +
                                         " fail: the server let us in without proving that it knows the password");
    EXPECT_TRUE(session.LoggedInAt().isForever());
}

TEST_F(SignInSession, TokenTooLongForTheAuthLineAnswersTheFirstChallenge)
{
    server.capabilities = {"SASL OAUTHBEARER"};
    // In base64 1500 characters take 2000, before the rest of the response is added.
    const QString token(1500, u'k');
    AnswerAuth([&](const QByteArray& line) {
        if (line == "AUTH OAUTHBEARER") return FakePop3Server::Reply{{"+ \r\n"}};
        const QByteArray decoded = QByteArray::fromBase64(line);
        if (decoded.contains("auth=Bearer " + token.toLatin1())) return FakePop3Server::Reply{{"+OK Logged in.\r\n"}};
        return FakePop3Server::Reply{{"-ERR unexpected\r\n"}};
    });
    session.UseMechanism(QStringLiteral("oauthbearer"));
    EXPECT_EQ(session.Connect_Action(server.serverName(), "ann", token), 1);
    // Guards the index below: something before AUTH, AUTH itself, then the line with the token.
    ASSERT_GE(server.commands.size(), 3);
    // Equality, not a prefix: no initial response may follow the name.
    EXPECT_EQ(server.commands[1], "AUTH OAUTHBEARER");
    EXPECT_FALSE(ui.transcript.contains(token));
}

TEST_F(SignInSession, ServerThatGoesOnAfterTheClientCancelledIsLeft)
{
    server.capabilities = {"SASL SCRAM-SHA-256"};
    // Challenges that are not base64, without end.
    AnswerAuth([](const QByteArray&) { return FakePop3Server::Reply{{"+ ???\r\n"}}; });
    EXPECT_EQ(session.Connect_Action(server.serverName(), "ann", "pw"), 0);
    EXPECT_EQ(server.commands.last(), "*");
    // The "*" is met with yet another challenge, since inAuth is still set; the client must not
    // answer that one.
    EXPECT_EQ(server.commands.count("*"), 1);
    EXPECT_TRUE(ui.transcript.contains("The server went on with a sign-in that was cancelled."));
    // The first cause stays in the status text, not the server's later misbehaviour.
    EXPECT_TRUE(ui.statusTexts.last().endsWith("fail: the server's challenge is not base64"))
        << ui.statusTexts.last().toStdString();
}

TEST_F(SignInSession, AnAccountThatAsksForWhatTheServerLacksFailsBeforeSendingIt)
{
    server.capabilities = {"SASL PLAIN", "USER"};
    session.UseMechanism(QStringLiteral("scram-sha-256"));
    EXPECT_EQ(session.Connect_Action(server.serverName(), "ann", "pw"), 0);
    EXPECT_TRUE(CommandsStarting("AUTH").isEmpty());
    EXPECT_TRUE(CommandsStarting("USER").isEmpty());
    EXPECT_EQ(ui.statusTexts.last(), "Connect " + server.serverName() + " fail: the server does not offer SCRAM");
    EXPECT_EQ(ui.prompts, 1);
}

}  // namespace
