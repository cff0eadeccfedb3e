// One IMAP connection against a scripted server: the check, push with IDLE
// or NOOP, reconnecting, and what a real server will not do (split
// replies, stalls, drops, hostile sizes, missing STARTTLS).
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include "FakeImapServer.h"
#include "ImapRecorder.h"
#include "RunEvents.h"
#include "TestCertificates.h"
#include "check/imap/ImapConnection.h"
#include "check/imap/ImapFramer.h"
#include "settings/ProgramValues.h"

using namespace sorbel;
using namespace std::chrono_literals;
using test::FakeImapServer;
using test::RunEventsUntil;

namespace {

using Found = ImapConnection::Found;
using Failure = ImapConnection::Failure;

QByteArray Header(int i)
{
    const QByteArray n = QByteArray::number(i);
    return "Message-ID: <m" + n + "@example.org>\r\nFrom: Bob <bob@example.org>\r\nReceived: from x\r\n"
           "Date: Thu, 17 Dec 2026 10:00:00 +0000\r\nSubject: message " + n + "\r\n\r\n";
}

using Recorder = test::ImapRecorder;

// Counts the recorded client lines whose command starts with `prefix`. The tag is cut off at the
// first space and the rest is put in upper case, so `prefix` must be in upper case and without a
// tag: "a1 uid search unseen" counts for "UID SEARCH".
int CountCommands(const FakeImapServer& server, const QByteArray& prefix)
{
    int n = 0;
    for (const QByteArray& line : server.commands) {
        const qsizetype space = line.indexOf(' ');
        // An untagged line without a space, such as DONE, gives -1 here and is passed over. The
        // tests therefore look for DONE in server.commands itself.
        if (space > 0 && line.mid(space + 1).toUpper().startsWith(prefix)) ++n;
    }
    return n;
}

// Puts both sides of the conversation and the reported failures into one text for a failing
// assertion. gtest evaluates what is streamed into an assertion only when it fails, so a passing
// test does not pay for the joins.
std::string Describe(const Recorder& r, const FakeImapServer& s)
{
    std::string out = "transcript:\n" + r.transcript.join('\n').toStdString() + "\nserver saw:\n" +
                      s.commands.join('\n').toStdString();
    for (const auto& [f, pushed] : r.failures)
        out += "\nfailed: " + f.reason.toStdString() + " | " + f.serverText.toStdString();
    return out;
}

// gtest builds a new fixture for each test, so `server` starts with an empty mailbox and command
// log every time. Tests that loop over cases make their own server inside the loop instead,
// because the counts of commands and connections would otherwise run on from one case to the next.
class ImapSession : public ::testing::Test {
protected:
    // Set again before each test, so that no test depends on what ran before it. Tests that turn
    // on a particular wait give their connection its own with SetReplyDeadline.
    void SetUp() override { Program().ReplyTimeout = 10; }

    // Messages 1..n, of which those in `seen` are \Seen.
    void Fill(int n, const QList<int>& seen = {})
    {
        // On a server that is still empty the UIDs come out as 1..n, in step with the numbers in
        // the headers. The tests count on this when they compare UIDs with message numbers.
        for (int i = 1; i <= n; ++i) server.Add(Header(i), seen.contains(i));
    }

    // Makes a connection for alice to the fixture's server, or to `serverName` when one is given.
    // Nothing is asked of the server until the test calls Check, so intervals and recorders can be
    // set up in between.
    std::unique_ptr<ImapConnection> Connection(const QString& serverName = {})
    {
        auto c = std::make_unique<ImapConnection>(ImapConnection::Account{
            serverName.isEmpty() ? server.serverName() : serverName, QStringLiteral("alice"), QString()});
        // Short waits keep the tests that reconnect quick; tests that measure the back-off itself
        // set their own.
        c->SetBackoff(20ms, 200ms);
        return c;
    }

    // Checks and waits until the connection idles on the server.
    bool CheckAndIdle(ImapConnection& c, Recorder& r, quint32 validity = 1, quint32 since = 0)
    {
        // The counts are taken before the check, since the recorder may already hold results and
        // failures of earlier ones. A test can so call this again after a refused sign-in and have
        // just the new outcome judged.
        const qsizetype checks = r.checks.size();
        const qsizetype failures = r.failures.size();
        // Waiting for a result or a failure ends the wait as soon as the outcome is known; a new
        // failure then makes the function return false.
        c.Check(QStringLiteral("secret"), validity, since);
        // Idle once the server's go-ahead has reached the connection.
        return RunEventsUntil([&] { return r.checks.size() > checks || r.failures.size() > failures; }) &&
               r.failures.size() == failures && RunEventsUntil([&] {
                   // Three things must hold together: the client's state, the server's count of
                   // idling clients, and the "+ " line as the last of the transcript. The server
                   // may count the client as idling while its go-ahead is still on the way, and
                   // what a test sends next is meant to reach a client that already has it.
                   return c.state() == ImapConnection::State::Idling && server.Idling() == 1 &&
                          r.transcript.last().startsWith("+ ");
               });
    }

    // Outlives the connections and recorders that a test body makes as locals, because the fixture
    // is destroyed after the body has returned.
    FakeImapServer server;
};

TEST_F(ImapSession, CheckReadsUnseenHeadersAboveTheGivenUidWithoutChangingFlags)
{
    // However the bytes are cut, the same answer.
    struct Case {
        const char* name;
        bool oneByteAtATime;
    };
    // Both cases must give the same result: with UIDs 1 to 5, 4 already seen and a check from UID
    // 2, the range is 3 to 5 and the answer is 3 and 5.
    for (const Case& k : {Case{"whole responses", false}, Case{"one byte at a time", true}}) {
        SCOPED_TRACE(k.name);
        FakeImapServer fresh;
        for (int i = 1; i <= 5; ++i) fresh.Add(Header(i), i == 4);
        if (k.oneByteAtATime) {
            fresh.greeting = {FakeImapServer::OneByteChunks("* OK [CAPABILITY IMAP4rev1 IDLE AUTH=PLAIN SASL-IR] hi\r\n")};
            // Takes the reply the server would have given anyway, joins its chunks and cuts them
            // into single bytes. The content and the closing flag stay as they were, so only the
            // boundaries between reads differ from the first case.
            fresh.respond = [&fresh](const FakeImapServer::Command& cmd) -> std::optional<FakeImapServer::Reply> {
                const FakeImapServer::Reply r = fresh.StandardReply(cmd);
                return FakeImapServer::Reply{FakeImapServer::OneByteChunks(r.chunks.join()), r.close};
            };
        }
        ImapConnection c({fresh.serverName(), QStringLiteral("alice"), QString()});
        Recorder r(c);
        c.Check(QStringLiteral("secret"), 1, 2);
        // Waiting for either outcome lets a failure show at once with its transcript, rather than
        // after the wait has run out.
        ASSERT_TRUE(RunEventsUntil([&] { return !r.checks.isEmpty() || !r.failures.isEmpty(); }));
        ASSERT_TRUE(r.failures.isEmpty()) << Describe(r, fresh);
        // The second half of each recorded pair tells who asked: false for the answer to a Check,
        // true for what the connection found by itself.
        const auto& [found, pushed] = r.checks.first();
        EXPECT_FALSE(pushed);
        EXPECT_EQ(found.validity, 1u);
        EXPECT_EQ(found.highestUid, 5u);
        EXPECT_FALSE(found.resynchronised);
        EXPECT_EQ(found.uids, (QVector<quint32>{3, 5}));
        ASSERT_EQ(found.headers.size(), 2);
        // The headers are handed on with a "+OK" line in front, the way a POP3 reply begins, and
        // not as bare IMAP text.
        EXPECT_TRUE(found.headers[0].startsWith("+OK\r\n")) << found.headers[0].toStdString();
        EXPECT_TRUE(found.headers[0].contains("Message-ID: <m3@example.org>\r\n"));
        EXPECT_TRUE(found.headers[1].contains("Subject: message 5\r\n"));
        EXPECT_FALSE(found.headers[1].contains("Received:"));

        ASSERT_TRUE(RunEventsUntil([&] { return fresh.Idling() == 1; })) << Describe(r, fresh);
        EXPECT_EQ(c.state(), ImapConnection::State::Idling);
        // EXAMINE opens the mailbox read-only, where SELECT would open it for writing. With no UID
        // STORE either, the check has no command left that sets a flag on purpose.
        EXPECT_TRUE(fresh.Received("EXAMINE INBOX"));
        EXPECT_FALSE(fresh.Received("SELECT"));
        EXPECT_FALSE(fresh.Received("UID STORE"));
        for (const QByteArray& line : fresh.commands)
            if (line.contains("FETCH")) {
                // Fetching BODY[...] sets \Seen as a side effect and BODY.PEEK[...] does not, so
                // each FETCH line is looked at by itself.
                EXPECT_TRUE(line.contains("BODY.PEEK[")) << line.toStdString();
            }
        for (const FakeImapServer::Message& m : fresh.messages) EXPECT_EQ(m.seen, m.uid == 4) << m.uid;
        // The transcript can end up in front of a user, so the password must not stand in it.
        EXPECT_FALSE(r.transcript.join('\n').contains("secret"));
        EXPECT_TRUE(r.statuses.contains("Idle on " + fresh.serverName())) << r.statuses.join('|').toStdString();
    }
}

TEST_F(ImapSession, OtherValidityGivesEveryUnseenMessage)
{
    Fill(4, {2});
    // The server's validity is 1, so neither 0 nor 77 matches and the given UID 3 means nothing in
    // this mailbox. Were it still used, only 4 would be found; without it the answer is 1, 3 and
    // 4, since 2 is seen.
    for (quint32 validity : {0u, 77u}) {
        SCOPED_TRACE(validity);
        auto c = Connection();
        Recorder r(*c);
        c->Check(QStringLiteral("secret"), validity, 3);
        ASSERT_TRUE(RunEventsUntil([&] { return !r.checks.isEmpty() || !r.failures.isEmpty(); }));
        ASSERT_TRUE(r.failures.isEmpty()) << Describe(r, server);
        EXPECT_TRUE(r.checks[0].first.resynchronised);
        EXPECT_EQ(r.checks[0].first.uids, (QVector<quint32>{1, 3, 4}));
        EXPECT_EQ(r.checks[0].first.highestUid, 4u);
    }
}

TEST_F(ImapSession, NothingAboveTheHighestUidFindsNothing)
{
    // "5:*" takes in UID 4 when 4 is the highest: it is not news.
    Fill(4);
    auto c = Connection();
    Recorder r(*c);
    // The check starts from UID 4, the highest there is. Message 4 is unseen and may be in the
    // search result, so the client has to drop it by its number; with nothing left, no UID FETCH
    // is sent.
    ASSERT_TRUE(CheckAndIdle(*c, r, 1, 4)) << Describe(r, server);
    EXPECT_TRUE(r.checks[0].first.uids.isEmpty());
    EXPECT_EQ(r.checks[0].first.highestUid, 4u);
    EXPECT_FALSE(server.Received("UID FETCH"));
}

TEST_F(ImapSession, SignInTakesTheWayTheServerAllows)
{
    struct Case {
        const char* name;
        QByteArrayList capabilities;
        QByteArray password;
        QByteArray expected;  // how the sign-in command starts after its tag
    };
    // Ten characters but eleven bytes, as the e with two dots takes two in UTF-8. The literal must
    // announce {11}; a count of characters would leave the server one byte short. The literal is
    // needed because a quoted string in IMAP4rev1 holds 7-bit text only.
    const QByteArray utf8 = QStringLiteral("s\u00ebcret \"x\"").toUtf8();
    // The capabilities decide the form. With SASL-IR the answer travels on the AUTHENTICATE line,
    // without it the client waits for the server's continuation. LOGIN is used when AUTH=PLAIN is
    // not offered, with quotes and backslashes escaped, and LOGINDISABLED turns the client back to
    // AUTHENTICATE PLAIN even though AUTH=PLAIN is not listed.
    for (const Case& k : {
             Case{"SASL-IR", {"IMAP4rev1", "IDLE", "SASL-IR", "AUTH=PLAIN"}, "secret", "AUTHENTICATE PLAIN AGFsaWNl"},
             Case{"PLAIN after a continuation", {"IMAP4rev1", "IDLE", "AUTH=PLAIN"}, "secret", "AUTHENTICATE PLAIN"},
             Case{"LOGIN quoted", {"IMAP4rev1", "IDLE"}, "se\"cr\\et", "LOGIN \"alice\" \"se\\\"cr\\\\et\""},
             Case{"LOGIN with a literal", {"IMAP4rev1", "IDLE"}, utf8, "LOGIN \"alice\" {" + QByteArray::number(utf8.size()) + "}"},
             Case{"LOGINDISABLED", {"IMAP4rev1", "IDLE", "LOGINDISABLED"}, "secret", "AUTHENTICATE PLAIN"},
         }) {
        SCOPED_TRACE(k.name);
        FakeImapServer fresh;
        fresh.capabilities = k.capabilities;
        fresh.password = k.password;
        fresh.Add(Header(1));
        ImapConnection c({fresh.serverName(), QStringLiteral("alice"), QString()});
        Recorder r(c);
        c.Check(QString::fromUtf8(k.password), 1, 0);
        ASSERT_TRUE(RunEventsUntil([&] { return !r.checks.isEmpty() || !r.failures.isEmpty(); }));
        ASSERT_TRUE(r.failures.isEmpty()) << Describe(r, fresh);
        EXPECT_EQ(r.checks[0].first.uids, QVector<quint32>{1});
        EXPECT_TRUE(fresh.Received(k.expected)) << Describe(r, fresh);
        // One command in all: the client picks a way from the capabilities and does not try a
        // second one after it.
        EXPECT_EQ(CountCommands(fresh, "LOGIN") + CountCommands(fresh, "AUTHENTICATE"), 1);
        const QString transcript = r.transcript.join('\n');
        // The secret could show up as typed or inside the base64 of a PLAIN answer, so the
        // transcript is searched for both forms.
        EXPECT_FALSE(transcript.contains(QString::fromUtf8(k.password))) << transcript.toStdString();
        EXPECT_FALSE(transcript.contains("AGFsaWNl")) << transcript.toStdString();
    }
}

// A sign-in that asks nothing more of the client is followed at once by
// EXAMINE and the search, without waiting for the server's yes: shown by a
// server that never answers the sign-in.
TEST_F(ImapSession, ExamineAndSearchFollowAOneLineSignInWithoutWaiting)
{
    for (const auto& [name, capabilities] : {
             std::pair{"AUTHENTICATE PLAIN with its answer", QByteArrayList{"IMAP4rev1", "SASL-IR", "AUTH=PLAIN"}},
             std::pair{"LOGIN", QByteArrayList{"IMAP4rev1"}},
         }) {
        SCOPED_TRACE(name);
        FakeImapServer fresh;
        fresh.capabilities = capabilities;
        // A Reply without chunks means the server takes the command and stays silent; nullopt
        // hands the command to the standard reply. Many tests below script the server with these
        // two.
        fresh.respond = [](const FakeImapServer::Command& cmd) -> std::optional<FakeImapServer::Reply> {
            if (cmd.name == "LOGIN" || cmd.name == "AUTHENTICATE") return FakeImapServer::Reply{};
            return std::nullopt;
        };
        ImapConnection c({fresh.serverName(), QStringLiteral("alice"), QString()});
        // The sign-in is left unanswered on purpose, so the deadline is put far beyond the test's
        // length. Otherwise it could report a failure before the pipelined commands are counted.
        c.SetReplyDeadline(1h);
        Recorder r(c);
        c.Check(QStringLiteral("secret"), 1, 4);
        ASSERT_TRUE(RunEventsUntil([&] { return fresh.Received("UID SEARCH") || !r.failures.isEmpty(); }))
            << Describe(r, fresh);
        EXPECT_EQ(CountCommands(fresh, "EXAMINE INBOX"), 1);
        // The check starts from UID 4, so the range begins one above it, at 5. UNDELETED keeps out
        // messages that are marked for removal but not yet expunged.
        EXPECT_EQ(CountCommands(fresh, "UID SEARCH UNSEEN UNDELETED UID 5:*"), 1) << Describe(r, fresh);
        EXPECT_TRUE(r.failures.isEmpty());
        // Sending early is not the same as believing early: while the sign-in is unanswered
        // nothing may be reported as checked.
        EXPECT_TRUE(r.checks.isEmpty());
    }
}

TEST_F(ImapSession, RefusedSignInFailsOnceWithTheServersWords)
{
    Fill(1);
    server.password = "other";
    auto c = Connection();
    Recorder r(*c);
    c->Check(QStringLiteral("secret"), 1, 0);
    ASSERT_TRUE(RunEventsUntil([&] { return !r.failures.isEmpty(); }));
    const auto& [f, pushed] = r.failures[0];
    EXPECT_FALSE(pushed);
    // loginRefused sets a wrong password apart from trouble on the line, which matters because
    // repeating the same password cannot help.
    EXPECT_TRUE(f.loginRefused);
    // The server's words are passed on without the command's tag but with the response code in
    // brackets.
    EXPECT_EQ(f.serverText, "NO [AUTHENTICATIONFAILED] Authentication failed.");
    EXPECT_TRUE(r.checks.isEmpty());
    EXPECT_EQ(c->state(), ImapConnection::State::Closed);
    // One attempt in all: the refusal leads neither to the other kind of sign-in nor to a second
    // try.
    EXPECT_EQ(CountCommands(server, "LOGIN") + CountCommands(server, "AUTHENTICATE"), 1) << Describe(r, server);
}

TEST_F(ImapSession, ImapStartTlsWithoutTheOfferSendsNoSecret)
{
    Fill(1);
    // The name asks for STARTTLS, while this server speaks plain text and does not offer it. The
    // client must stop before the sign-in and not go on unencrypted.
    auto c = Connection(server.serverName(true));
    Recorder r(*c);
    c->Check(QStringLiteral("secret"), 1, 0);
    ASSERT_TRUE(RunEventsUntil([&] { return !r.failures.isEmpty(); }));
    EXPECT_EQ(r.failures[0].first.reason, "the server does not offer STARTTLS");
    // No sign-in was tried, so this must not look like a refused password to the owner.
    EXPECT_FALSE(r.failures[0].first.loginRefused);
    EXPECT_FALSE(server.Received("LOGIN"));
    EXPECT_FALSE(server.Received("AUTHENTICATE"));
    EXPECT_FALSE(server.Received("STARTTLS"));
    EXPECT_EQ(c->state(), ImapConnection::State::Closed);
}

TEST_F(ImapSession, StartTlsAndImplicitTlsWithTheTrustedAuthority)
{
    test::TestCertificates certificates;
    QString why;
    ASSERT_TRUE(certificates.Make(&why)) << why.toStdString();
    // Kept to the end of the test, so that every connection made in the loop is opened while it is
    // in place.
    test::CaFileVariable ca(certificates.caFile());
    for (const bool implicit : {false, true}) {
        SCOPED_TRACE(implicit ? "imaps" : "imap+starttls");
        FakeImapServer fresh;
        // With implicit TLS the handshake comes first on the new connection; otherwise the session
        // starts in the clear and turns to TLS after STARTTLS. The server and the name given to
        // the client must agree on which it is, hence `!implicit` below.
        fresh.UseTls(certificates.certificate(), certificates.key(), implicit);
        fresh.Add(Header(1));
        const QString name = fresh.serverName(!implicit);
        ImapConnection c({name, QStringLiteral("alice"), QString()});
        Recorder r(c);
        c.Check(QStringLiteral("secret"), 1, 0);
        ASSERT_TRUE(RunEventsUntil([&] { return !r.checks.isEmpty() || !r.failures.isEmpty(); }));
        ASSERT_TRUE(r.failures.isEmpty()) << Describe(r, fresh);
        EXPECT_EQ(r.checks[0].first.uids, QVector<quint32>{1});
        EXPECT_EQ(fresh.Received("STARTTLS"), !implicit);
        // What the server said it could do in the clear is asked again.
        if (!implicit) {
            EXPECT_GE(CountCommands(fresh, "CAPABILITY"), 2);
        }
    }
}

TEST_F(ImapSession, StalledRepliesEndWithTheDeadline)
{
    struct Case {
        const char* name;
        QByteArray stalledCommand;  // empty: the greeting
    };
    // The stall is put at three stages: before the server has said anything, while the mailbox is
    // opened, and after the search has already succeeded. A command with UID has both words in its
    // name, so "UID FETCH" is compared whole.
    for (const Case& k : {Case{"greeting", ""}, Case{"EXAMINE", "EXAMINE"}, Case{"FETCH", "UID FETCH"}}) {
        SCOPED_TRACE(k.name);
        FakeImapServer fresh;
        fresh.Add(Header(1));
        if (k.stalledCommand.isEmpty()) fresh.greeting = {};
        fresh.respond = [&](const FakeImapServer::Command& cmd) -> std::optional<FakeImapServer::Reply> {
            // The connection stays open and nothing comes, so the deadline is the one thing that
            // can end the wait.
            if (!k.stalledCommand.isEmpty() && cmd.name == k.stalledCommand) return FakeImapServer::Reply{};
            return std::nullopt;
        };
        ImapConnection c({fresh.serverName(), QStringLiteral("alice"), QString()});
        c.SetReplyDeadline(300ms);
        Recorder r(c);
        c.Check(QStringLiteral("secret"), 1, 0);
        ASSERT_TRUE(RunEventsUntil([&] { return !r.failures.isEmpty(); })) << Describe(r, fresh);
        // The reason carries the deadline set above, 300 ms, and the failure counts as the answer
        // to the check, not as a push.
        EXPECT_EQ(r.failures[0].first.reason, "no reply within 300 ms");
        EXPECT_FALSE(r.failures[0].second);
        EXPECT_EQ(c.state(), ImapConnection::State::Closed);
    }
}

TEST_F(ImapSession, StalledTlsHandshakeIsNamed)
{
    // A server that takes the connection and never answers the handshake.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // The accepted sockets are taken and then neither read nor written, so the client's hello
    // stays unanswered. Qt makes them children of `silent`, which removes them at the end of the
    // test.
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held.append(silent.nextPendingConnection()); });
    ImapConnection c({QStringLiteral("imaps://127.0.0.1:%1").arg(silent.serverPort()), QStringLiteral("alice"), {}});
    c.SetReplyDeadline(300ms);
    Recorder r(c);
    c.Check(QStringLiteral("secret"), 1, 0);
    ASSERT_TRUE(RunEventsUntil([&] { return !r.failures.isEmpty(); }));
    // The same deadline as for a stalled reply, but the reason names the handshake, so a server
    // that does not speak TLS on this port can be told from a slow one.
    EXPECT_EQ(r.failures[0].first.reason, "the TLS handshake did not complete");
}

TEST_F(ImapSession, HostileResponsesBreakTheSessionWithinBounds)
{
    struct Case {
        const char* name;
        QByteArray command;  // answered by `reply` instead of the server
        // Gets the tag of the command it answers, so that a reply can be properly tagged and wrong
        // in just one respect.
        std::function<FakeImapServer::Reply(const QByteArray& tag)> reply;
        QString reason;  // empty: any
    };
    const QByteArray megabyte(1024 * 1024, 'x');
    // The first case sends 12 MB without a line end, which the client must give up on instead of
    // storing it for as long as it comes.
    const std::vector<Case> cases = {
        {"endless line", "EXAMINE",
         [&](const QByteArray&) { return FakeImapServer::Reply{QByteArrayList(12, megabyte)}; }, {}},
        {"2 GB literal", "UID FETCH",
         [&](const QByteArray&) {
             // The literal announces 2147483648 bytes, one more than a signed 32-bit number can
             // hold, and only two megabytes follow. The client has to fail without waiting for the
             // rest.
             return FakeImapServer::Reply{
                 {"* 1 FETCH (UID 1 BODY[HEADER.FIELDS (FROM)] {2147483648}\r\n", megabyte, megabyte}};
         },
         {}},
        {"more UIDs than messages", "UID SEARCH",
         [](const QByteArray& tag) {
             // Well formed and properly tagged, but it lists four UIDs while the mailbox made
             // below holds two messages. Only a comparison with the size of the mailbox shows that
             // something is wrong.
             return FakeImapServer::Reply{{"* SEARCH 1 2 3 4\r\n" + tag + " OK done\r\n"}};
         },
         QStringLiteral("the server listed more messages than the mailbox holds")},
        {"an answer to nothing", "EXAMINE",
         [](const QByteArray&) { return FakeImapServer::Reply{{"Z99 OK what?\r\n"}}; },
         QStringLiteral("the server answered a command that was not sent")},
        {"not IMAP", "CAPABILITY",
         [](const QByteArray&) { return FakeImapServer::Reply{{"HTTP/1.1 400 Bad Request\r\n"}}; }, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FakeImapServer fresh;
        fresh.Add(Header(1));
        fresh.Add(Header(2));
        fresh.capabilities = {"IMAP4rev1", "IDLE", "AUTH=PLAIN"};
        fresh.respond = [&](const FakeImapServer::Command& cmd) -> std::optional<FakeImapServer::Reply> {
            if (cmd.name == k.command) return k.reply(cmd.tag);
            return std::nullopt;
        };
        ImapConnection c({fresh.serverName(), QStringLiteral("alice"), QString()});
        Recorder r(c);
        c.Check(QStringLiteral("secret"), 1, 0);
        ASSERT_TRUE(RunEventsUntil([&] { return !r.failures.isEmpty() || !r.checks.isEmpty(); }));
        // Exactly one failure, although more bytes may still be arriving when the session is given
        // up; the rest of the stream must not raise a second one.
        ASSERT_EQ(r.failures.size(), 1) << Describe(r, fresh);
        const Failure& f = r.failures[0].first;
        EXPECT_TRUE(f.broken);
        EXPECT_FALSE(f.reason.isEmpty());
        if (!k.reason.isEmpty()) {
            EXPECT_EQ(f.reason, k.reason);
        }
        EXPECT_EQ(c.state(), ImapConnection::State::Closed);
    }
}

TEST_F(ImapSession, FloodsOfUnaskedNewsCostNothingThatStays)
{
    // Thousands of EXISTS before EXAMINE's answer, then thousands of flag
    // changes nobody watches while idling: the check and the push still
    // come right. (Past an allowance, such a stream is cut off: see
    // ProtocolViolationsLengthenTheBackoff.)
    Fill(2);
    QByteArray exists;
    // Every line repeats the true count, 2, so the flood adds nothing new and the check must still
    // find UIDs 1 and 2.
    for (int i = 0; i < 9000; ++i) exists += "* 2 EXISTS\r\n";
    server.respond = [&](const FakeImapServer::Command& cmd) -> std::optional<FakeImapServer::Reply> {
        if (cmd.name != "EXAMINE") return std::nullopt;
        FakeImapServer::Reply r = server.StandardReply(cmd);
        // The flood goes in front of the standard answer, so the client has to read through all of
        // it before EXAMINE completes.
        r.chunks.prepend(exists);
        return r;
    };
    auto c = Connection();
    Recorder r(*c);
    ASSERT_TRUE(CheckAndIdle(*c, r)) << Describe(r, server);
    EXPECT_EQ(r.checks[0].first.uids, (QVector<quint32>{1, 2}));

    QByteArray flags;
    // These lines only claim that message 1 was seen; the server's own list is unchanged. As the
    // test has not called WatchLit, they must lead to no report, which the empty `lit` shows.
    for (int i = 0; i < 9000; ++i) flags += "* 1 FETCH (FLAGS (\\Seen))\r\n";
    server.SendToAll(flags);
    // The message is put into the mailbox before it is announced, so that the search set off by
    // EXISTS can find it.
    server.Add(Header(3));
    server.SendToAll("* 3 EXISTS\r\n");
    ASSERT_TRUE(RunEventsUntil([&] { return r.checks.size() == 2 || !r.failures.isEmpty(); })) << Describe(r, server);
    EXPECT_TRUE(r.checks[1].second);
    // Messages 1 and 2 are still unseen on the server. Only 3 is reported because a push searches
    // above the highest UID found so far, here 2.
    EXPECT_EQ(r.checks[1].first.uids, QVector<quint32>{3});
    EXPECT_TRUE(r.lit.isEmpty());
    EXPECT_TRUE(r.failures.isEmpty());
}

TEST_F(ImapSession, NewMailWhileIdlingIsPushedWithOneSearchPerBurst)
{
    Fill(2);
    auto c = Connection();
    Recorder r(*c);
    ASSERT_TRUE(CheckAndIdle(*c, r, 1, 0)) << Describe(r, server);
    const int searches = CountCommands(server, "UID SEARCH");

    server.Add(Header(3));
    server.Add(Header(4), true);
    server.Add(Header(5));
    // Three announcements in one write stand for a burst. Message 4 is already seen, so one search
    // has to bring 3 and 5 while the highest UID still moves on to 5.
    server.SendToAll("* 3 EXISTS\r\n* 4 EXISTS\r\n* 5 EXISTS\r\n");
    ASSERT_TRUE(RunEventsUntil([&] { return r.checks.size() == 2; })) << Describe(r, server);
    const auto& [found, pushed] = r.checks[1];
    EXPECT_TRUE(pushed);
    EXPECT_EQ(found.uids, (QVector<quint32>{3, 5}));
    EXPECT_EQ(found.highestUid, 5u);
    ASSERT_EQ(found.headers.size(), 2);
    EXPECT_TRUE(found.headers[1].contains("Message-ID: <m5@example.org>"));
    // The counts below are taken once the client idles again; before that the second IDLE might
    // not have been sent.
    ASSERT_TRUE(RunEventsUntil([&] { return server.Idling() == 1; })) << Describe(r, server);
    EXPECT_EQ(CountCommands(server, "UID SEARCH"), searches + 1) << Describe(r, server);
    EXPECT_EQ(CountCommands(server, "IDLE"), 2);
    // DONE ends IDLE, and the search can go out only after it. It has no tag, so it is compared as
    // a whole line.
    EXPECT_TRUE(server.commands.contains("DONE"));
}

TEST_F(ImapSession, IdleIsRenewedWithoutSearchingAgain)
{
    Fill(1);
    auto c = Connection();
    c->SetProbeInterval(100ms);
    Recorder r(*c);
    ASSERT_TRUE(CheckAndIdle(*c, r)) << Describe(r, server);
    const int searches = CountCommands(server, "UID SEARCH");
    // Three IDLE commands on one connection mean two renewals, each of which ends the running IDLE
    // with DONE. A renewal brings no news, so the number of searches and of results must stay as
    // it was.
    ASSERT_TRUE(RunEventsUntil([&] { return CountCommands(server, "IDLE") >= 3; })) << Describe(r, server);
    EXPECT_GE(server.commands.count("DONE"), 2);
    EXPECT_EQ(CountCommands(server, "UID SEARCH"), searches);
    EXPECT_EQ(r.checks.size(), 1);
    EXPECT_EQ(server.connections, 1);
    EXPECT_TRUE(r.failures.isEmpty());
}

TEST_F(ImapSession, WithoutIdleNoopPollingFindsNewMail)
{
    Fill(1);
    server.capabilities = {"IMAP4rev1", "AUTH=PLAIN", "SASL-IR"};
    auto c = Connection();
    c->SetPollInterval(50ms);
    Recorder r(*c);
    c->Check(QStringLiteral("secret"), 1, 0);
    ASSERT_TRUE(RunEventsUntil([&] { return !r.checks.isEmpty(); })) << Describe(r, server);
    // Idling is also the state between two NOOPs, so an owner need not know whether the server has
    // IDLE.
    EXPECT_EQ(c->state(), ImapConnection::State::Idling);
    server.Add(Header(2));
    // The server tells at the next NOOP.
    server.respond = [&](const FakeImapServer::Command& cmd) -> std::optional<FakeImapServer::Reply> {
        // Set only after the first check, so that the new message becomes known through a NOOP.
        // The untagged EXISTS stands before the tagged OK, as the news belongs to that command's
        // answer.
        if (cmd.name != "NOOP") return std::nullopt;
        return FakeImapServer::Reply{{"* 2 EXISTS\r\n" + cmd.tag + " OK NOOP completed.\r\n"}};
    };
    ASSERT_TRUE(RunEventsUntil([&] { return r.checks.size() == 2; })) << Describe(r, server);
    EXPECT_TRUE(r.checks[1].second);
    EXPECT_EQ(r.checks[1].first.uids, QVector<quint32>{2});
    EXPECT_FALSE(server.Received("IDLE"));
}

TEST_F(ImapSession, FlagChangesAndExpungesTellWhichLitMessagesAreStillUnseen)
{
    Fill(3);
    auto c = Connection();
    Recorder r(*c);
    ASSERT_TRUE(CheckAndIdle(*c, r)) << Describe(r, server);
    // Names the UIDs whose state is of interest. From here on a flag change or an expunge makes
    // the client ask which of them are still unseen, and `lit` receives that list.
    c->WatchLit({1, 3});

    // Another device reads message 1 and says so twice in one burst.
    server.messages[0].seen = true;
    // One notice has the UID and the other only the sequence number. Together they must cause a
    // single search, over exactly the watched UIDs 1 and 3, and the answer is 3.
    server.SendToAll("* 1 FETCH (FLAGS (\\Seen))\r\n* 1 FETCH (UID 1 FLAGS (\\Seen))\r\n");
    ASSERT_TRUE(RunEventsUntil([&] { return r.lit.size() == 1; })) << Describe(r, server);
    EXPECT_EQ(r.lit[0], QVector<quint32>{3});
    EXPECT_EQ(CountCommands(server, "UID SEARCH UNSEEN UNDELETED UID 1,3"), 1) << Describe(r, server);
    // Back to idling first, so that the expunge comes as news during IDLE and not in the middle of
    // the search.
    ASSERT_TRUE(RunEventsUntil([&] { return server.Idling() == 1; }));

    // Then message 3 goes.
    server.messages.removeAt(2);
    server.SendToAll("* 3 EXPUNGE\r\n");
    ASSERT_TRUE(RunEventsUntil([&] { return r.lit.size() == 2; })) << Describe(r, server);
    EXPECT_TRUE(r.lit[1].isEmpty());
    EXPECT_TRUE(r.failures.isEmpty());
}

TEST_F(ImapSession, TroubleWhileIdlingReconnectsAndFindsWhatCameMeanwhile)
{
    struct Case {
        const char* name;
        bool idle;
        std::function<void(FakeImapServer&)> trouble;
    };
    // Three ways to lose a connection: the server says goodbye, it closes on the next command, or
    // it stops answering. The last two happen once, so the connection made afterwards gets
    // standard replies.
    const std::vector<Case> cases = {
        {"BYE", true, [](FakeImapServer& s) { s.SendToAll("* BYE Server shutting down.\r\n"); }},
        {"dropped", true,
         [](FakeImapServer& s) {
             // The next command the server reads ends the connection.
             s.respond = [&s](const FakeImapServer::Command&) -> std::optional<FakeImapServer::Reply> {
                 s.respond = nullptr;
                 return FakeImapServer::Reply{{}, true};
             };
             // An idling client sends nothing by itself for a while. The news of a second message
             // makes it send a command, and the reading of that command closes the connection.
             s.SendToAll("* 1 EXISTS\r\n* 2 EXISTS\r\n");
         }},
        {"stalled NOOP", false,
         [](FakeImapServer& s) {
             s.respond = [&s](const FakeImapServer::Command& cmd) -> std::optional<FakeImapServer::Reply> {
                 if (cmd.name != "NOOP") return std::nullopt;
                 s.respond = nullptr;
                 return FakeImapServer::Reply{};
             };
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FakeImapServer fresh;
        fresh.Add(Header(1));
        if (!k.idle) fresh.capabilities = {"IMAP4rev1", "AUTH=PLAIN", "SASL-IR"};
        ImapConnection c({fresh.serverName(), QStringLiteral("alice"), QString()});
        c.SetBackoff(20ms, 100ms);
        // Matters for the stalled NOOP: a poll goes out after 50 ms, gets no answer, and the
        // connection is given up 400 ms later.
        c.SetReplyDeadline(400ms);
        c.SetPollInterval(50ms);
        Recorder r(c);
        c.Check(QStringLiteral("secret"), 1, 0);
        ASSERT_TRUE(RunEventsUntil([&] { return !r.checks.isEmpty(); })) << Describe(r, fresh);
        ASSERT_TRUE(RunEventsUntil([&] { return c.state() == ImapConnection::State::Idling; }));

        // Added while the first connection is up, so the search after the reconnect has to start
        // where the first check ended, at UID 1.
        fresh.Add(Header(2));
        k.trouble(fresh);
        ASSERT_TRUE(RunEventsUntil([&] { return r.checks.size() == 2 || !r.failures.isEmpty(); }))
            << Describe(r, fresh);
        ASSERT_TRUE(r.failures.isEmpty()) << Describe(r, fresh);
        EXPECT_TRUE(r.checks[1].second);
        EXPECT_EQ(r.checks[1].first.uids, QVector<quint32>{2}) << Describe(r, fresh);
        // The validity is the same after the reconnect, so the old position still holds and
        // message 1 is not reported a second time.
        EXPECT_FALSE(r.checks[1].first.resynchronised);
        EXPECT_GE(fresh.connections, 2);
        EXPECT_TRUE(std::any_of(r.statuses.begin(), r.statuses.end(),
                                [&](const QString& s) { return s.startsWith("Reconnecting to " + fresh.serverName()); }))
            << r.statuses.join('|').toStdString();
        ASSERT_TRUE(RunEventsUntil([&] { return c.state() == ImapConnection::State::Idling; }));
    }
}

// The client's end of its connection to `port` in the kernel's table: the
// timer that runs on it ("tr": 2 is keepalive) and when it fires, in
// hundredths of a second. Nothing when there is no such socket.
std::optional<std::pair<int, qint64>> ClientTimer(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) return std::nullopt;
    // The table writes ports as four upper-case hexadecimal digits, so port 993 would be ":03E1".
    // It is compared with the remote address only, which leaves out the server's own end, where
    // the same port is the local one.
    const QByteArray remote = ":" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // sl local remote st queues tr:when ...; 01 is ESTABLISHED.
        if (f.size() < 6 || !f[2].endsWith(remote) || f[3] != "01") continue;
        const QList<QByteArray> timer = f[5].split(':');
        if (timer.size() != 2) continue;
        // Both numbers are hexadecimal: "02:00001770" gives 2 and 6000, a keepalive due in 60
        // seconds.
        return std::pair{timer[0].toInt(nullptr, 16), timer[1].toLongLong(nullptr, 16)};
    }
    return std::nullopt;
}

// A link that dies without a word (a suspend, a lost NAT entry) is found
// out by the probe of the idle connection, under the reply deadline, and
// at once when the machine wakes or the network changes; the kernel's
// keepalive watches it too, within minutes rather than hours.
TEST_F(ImapSession, ADeadLinkUnderAnIdleConnectionIsFoundOut)
{
    for (const bool probe : {true, false}) {
        SCOPED_TRACE(probe ? "probe" : "redial on wake");
        FakeImapServer fresh;
        fresh.Add(Header(1));
        ImapConnection c({fresh.serverName(), QStringLiteral("alice"), QString()});
        c.SetBackoff(20ms, 200ms);
        // Each case leaves one way to notice the dead link. With the probe, a renewal after 50 ms
        // goes unanswered for 300 ms; in the other case both times are an hour, so only Redial can
        // bring the connection back.
        c.SetReplyDeadline(probe ? 300ms : 1h);
        c.SetProbeInterval(probe ? 50ms : 1h);
        Recorder r(c);
        c.Check(QStringLiteral("secret"), 1, 0);
        ASSERT_TRUE(RunEventsUntil([&] { return fresh.Idling() == 1; })) << Describe(r, fresh);

        const auto timer = ClientTimer(fresh.port());
        ASSERT_TRUE(timer);
        EXPECT_EQ(timer->first, 2);
        // The timer counts hundredths of a second, so the limit is 120 seconds.
        EXPECT_LE(timer->second, 120 * 100);

        fresh.Silence();
        fresh.Add(Header(2));
        if (!probe) c.Redial();
        ASSERT_TRUE(RunEventsUntil([&] { return r.checks.size() == 2 && fresh.Idling() == 1; }))
            << Describe(r, fresh);
        EXPECT_TRUE(r.checks[1].second);
        EXPECT_EQ(r.checks[1].first.uids, QVector<quint32>{2});
        // One new connection is enough, and as it succeeds the owner hears of no failure, only of
        // the message that came meanwhile.
        EXPECT_EQ(fresh.connections, 2);
        EXPECT_TRUE(r.failures.isEmpty());
    }
}

// A push connection that a check finds broken comes back by itself, with
// the back-off, as a dropped one does: it does not wait for the next check.
TEST_F(ImapSession, APushConnectionACheckFindsBrokenReconnects)
{
    Fill(1);
    auto c = Connection();
    Recorder r(*c);
    ASSERT_TRUE(CheckAndIdle(*c, r)) << Describe(r, server);
    server.respond = [&](const FakeImapServer::Command& cmd) -> std::optional<FakeImapServer::Reply> {
        // The search of the next check is met with a closed connection, once; the reconnect after
        // it gets standard replies.
        if (cmd.name != "UID SEARCH") return std::nullopt;
        server.respond = nullptr;
        return FakeImapServer::Reply{{}, true};
    };
    c->Check(QStringLiteral("secret"), 1, 1);
    ASSERT_TRUE(RunEventsUntil([&] { return !r.failures.isEmpty(); })) << Describe(r, server);
    // The failure belongs to the check that was asked for, so it is not marked as pushed. The
    // result that follows from the reconnect is.
    EXPECT_FALSE(r.failures[0].second);
    server.Add(Header(2));
    ASSERT_TRUE(RunEventsUntil([&] { return server.connections == 2 && server.Idling() == 1; }))
        << Describe(r, server);
    ASSERT_EQ(r.checks.size(), 2) << Describe(r, server);
    EXPECT_TRUE(r.checks[1].second);
    EXPECT_EQ(r.checks[1].first.uids, QVector<quint32>{2});
}

// A server that breaks the protocol each time the connection is back is a
// failure like any other: the wait before the next try doubles each time
// instead of starting over with every successful sign-in.
TEST_F(ImapSession, ProtocolViolationsLengthenTheBackoff)
{
    struct Case {
        const char* name;
        // What the server sends once the client idles; empty: a new
        // UIDVALIDITY at every EXAMINE, and BYE.
        QByteArray afterIdle;
        const char* why;
    };
    // In the first case a lone LF does not end a line, so the two-byte pieces add up to a single
    // line longer than kMaxLine. The second sends 12000 complete responses, where the flood of
    // 9000 in an earlier test is still accepted.
    const Case cases[] = {
        {"an endless line of lone line feeds", QByteArray("x\n").repeated(ImapFramer::kMaxLine / 2 + 8),
         "line longer"},
        {"untagged responses without end", QByteArray("* OK still here\r\n").repeated(12000),
         "untagged responses without end"},
        {"a new UIDVALIDITY and BYE", {}, "closed the connection"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FakeImapServer fresh;
        fresh.Add(Header(1));
        fresh.respond = [&](const FakeImapServer::Command& cmd) -> std::optional<FakeImapServer::Reply> {
            // Raised before the standard reply is made, so every EXAMINE reports another validity
            // and each reconnect starts with a full resynchronisation. That success must not reset
            // the back-off.
            if (cmd.name == "EXAMINE" && k.afterIdle.isEmpty()) ++fresh.uidValidity;
            if (cmd.name != "IDLE") return std::nullopt;
            if (k.afterIdle.isEmpty()) return FakeImapServer::Reply{{"+ idling\r\n* BYE rebuilt\r\n"}, true};
            return FakeImapServer::Reply{{"+ idling\r\n", k.afterIdle}};
        };
        const auto first = 20ms;
        ImapConnection c({fresh.serverName(), QStringLiteral("alice"), QString()});
        // An upper limit of one hour keeps the doubling from being cut short while it is measured.
        c.SetBackoff(first, 1h);
        Recorder r(c);
        c.Check(QStringLiteral("secret"), 1, 0);
        // The fourth connection proves that three were lost and waited for.
        ASSERT_TRUE(RunEventsUntil([&] { return fresh.connections >= 4; })) << Describe(r, fresh);
        // Three drops waited 20, 40 and 80 ms; the next waits at least 160.
        EXPECT_GE(c.NextBackoff(), 8 * first);
        EXPECT_TRUE(r.transcript.join('\n').contains(k.why)) << Describe(r, fresh);
        c.Close();
    }
}

TEST_F(ImapSession, NewValidityAfterReconnectResynchronisesWithEveryUnseenMessage)
{
    Fill(3, {2});
    auto c = Connection();
    Recorder r(*c);
    // Starting from UID 3, the highest, nothing is news under the old validity. Whatever the
    // reconnect brings is therefore due to the new one.
    ASSERT_TRUE(CheckAndIdle(*c, r, 1, 3)) << Describe(r, server);
    EXPECT_TRUE(r.checks[0].first.uids.isEmpty());

    // Changed before the BYE, so that the EXAMINE after the reconnect already shows it. Position 3
    // then no longer applies, and the unseen messages 1 and 3 are both reported.
    server.uidValidity = 2;
    server.SendToAll("* BYE Mailbox rebuilt.\r\n");
    ASSERT_TRUE(RunEventsUntil([&] { return r.checks.size() == 2; })) << Describe(r, server);
    const Found& found = r.checks[1].first;
    EXPECT_TRUE(r.checks[1].second);
    EXPECT_TRUE(found.resynchronised);
    EXPECT_EQ(found.validity, 2u);
    EXPECT_EQ(found.uids, (QVector<quint32>{1, 3}));
}

TEST_F(ImapSession, RefusedSignInOnReconnectIsReportedOnceAndNotRetried)
{
    Fill(1);
    auto c = Connection();
    Recorder r(*c);
    ASSERT_TRUE(CheckAndIdle(*c, r)) << Describe(r, server);
    // The running session is already signed in and does not notice. The BYE forces a new sign-in,
    // for which the connection uses the secret from the last check.
    server.password = "changed";
    server.SendToAll("* BYE bye\r\n");
    ASSERT_TRUE(RunEventsUntil([&] { return !r.failures.isEmpty(); })) << Describe(r, server);
    EXPECT_TRUE(r.failures[0].second);
    EXPECT_TRUE(r.failures[0].first.loginRefused);
    EXPECT_EQ(c->state(), ImapConnection::State::Closed);
    // The first connection and one reconnect: after the refusal the back-off does not go on trying
    // the same password.
    EXPECT_EQ(server.connections, 2);

    // The next check asks again, with the secret it is given.
    server.password = "secret";
    ASSERT_TRUE(CheckAndIdle(*c, r)) << Describe(r, server);
    EXPECT_EQ(r.failures.size(), 1);
    EXPECT_EQ(server.connections, 3);
}

TEST_F(ImapSession, CheckWhileIdlingSearchesAgainAndChecksFold)
{
    Fill(3);
    auto c = Connection();
    Recorder r(*c);
    // Two checks asked at once are answered once.
    c->Check(QStringLiteral("secret"), 1, 0);
    // Asked before the event loop has run, so the first check cannot have been answered yet. Both
    // share one result.
    c->Check(QStringLiteral("secret"), 1, 0);
    ASSERT_TRUE(RunEventsUntil([&] { return server.Idling() == 1; })) << Describe(r, server);
    EXPECT_EQ(r.checks.size(), 1);

    c->Check(QStringLiteral("secret"), 1, 1);
    ASSERT_TRUE(RunEventsUntil([&] { return r.checks.size() == 2; })) << Describe(r, server);
    EXPECT_FALSE(r.checks[1].second);
    EXPECT_EQ(r.checks[1].first.uids, (QVector<quint32>{2, 3}));
    EXPECT_EQ(server.connections, 1);
    // The new check leaves IDLE and searches on the same connection from UID 1, which gives 2 and
    // 3. The mailbox is still open, so it needs no second EXAMINE.
    EXPECT_EQ(CountCommands(server, "EXAMINE"), 1);
    ASSERT_TRUE(RunEventsUntil([&] { return server.Idling() == 1; }));
}

TEST_F(ImapSession, CloseLogsOutAtOnceAndAFreshCheckOpensAgain)
{
    Fill(1);
    auto c = Connection();
    Recorder r(*c);
    ASSERT_TRUE(CheckAndIdle(*c, r)) << Describe(r, server);
    // For the owner the connection is closed when the call returns, before any event is handled.
    // DONE and LOGOUT still go out afterwards, which the test waits to see at the server.
    c->Close();
    EXPECT_EQ(c->state(), ImapConnection::State::Closed);
    ASSERT_TRUE(RunEventsUntil([&] { return server.Received("LOGOUT") && server.OpenConnections() == 0; }))
        << Describe(r, server);
    EXPECT_TRUE(server.commands.contains("DONE"));

    ASSERT_TRUE(CheckAndIdle(*c, r)) << Describe(r, server);
    EXPECT_EQ(server.connections, 2);
    // Gone with the connection open: the socket goes at once.
    c.reset();
    ASSERT_TRUE(RunEventsUntil([&] { return server.OpenConnections() == 0; }));
}

TEST_F(ImapSession, OwnerMayDeleteTheConnectionFromItsSignals)
{
    Fill(1);
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        // Chooses which signal fires: the right password leads to `checked`, the wrong one to
        // `failed`.
        server.password = refused ? "other" : "secret";
        auto* c = new ImapConnection({server.serverName(), QStringLiteral("alice"), QString()});
        bool gone = false;
        // The object is deleted while its own signal is being delivered. The connection may
        // therefore touch none of its members once it has emitted `checked` or `failed`; a line
        // added after either emit would run on freed memory.
        QObject::connect(c, &ImapConnection::checked, [&] { delete c; gone = true; });
        QObject::connect(c, &ImapConnection::failed, [&] { delete c; gone = true; });
        c->Check(QStringLiteral("secret"), 1, 0);
        // Events go on being handled until the server sees the socket closed, so a late callback
        // into the deleted object would have its chance to show up here.
        ASSERT_TRUE(RunEventsUntil([&] { return gone && server.OpenConnections() == 0; }));
    }
}

}  // namespace
