// IMAP connections against a real Dovecot: every security, what counts as
// new, push while idling, a restart, and signing in with passwords, SCRAM
// and bearer tokens. Another device (ImapPeer) reads and changes INBOX
// beside the connection.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include "DovecotServer.h"
#include "ImapPeer.h"
#include "ImapRecorder.h"
#include "RecordingProxy.h"
#include "RunEvents.h"
#include "TestCertificates.h"
#include "TokenEndpoint.h"
#include "check/imap/ImapConnection.h"
#include "settings/ProgramValues.h"

using namespace sorbel;
using namespace std::chrono_literals;
using test::DovecotServer;
using test::ImapPeer;
using test::MakeMessage;
using test::RunEventsUntil;
using test::SharedDovecot;

namespace {

using Found = ImapConnection::Found;
using Failure = ImapConnection::Failure;

// The space can't stand in an IMAP atom, so a LOGIN command has to send this password quoted or as
// a literal.
const QString kPassword = QStringLiteral("pass word");
// The last letter takes two bytes in UTF-8 (C3 A9), so signing in also depends on both sides
// encoding it alike.
const QString kScramPassword = QStringLiteral("Scr4m-only pass\u00e9");
const QString kGoodToken = QStringLiteral("ya29.good-token-of-tokenuser");

QByteArray Mail(const QByteArray& id)
{
    return MakeMessage({"From: Bob <bob@example.org>", "Message-ID: <" + id + "@example.org>", "Subject: " + id});
}

using Recorder = test::ImapRecorder;

// Callers attach a Recorder before the first Check, so that no answer is missed. An empty
// mechanism names no particular way of signing in; the token tests pass one.
std::unique_ptr<ImapConnection> Open(const QString& serverName, const QString& user, const QString& mechanism = {})
{
    auto c = std::make_unique<ImapConnection>(ImapConnection::Account{serverName, user, mechanism});
    // Waits this short let a test see a reconnection without long pauses.
    c->SetBackoff(50ms, 500ms);
    return c;
}

// Passes bytes between a client and the server, and can follow the server
// to another port when it comes back there after a restart. Cut() drops
// every connection at once, as a restart seen from the network does (a
// stopped Dovecot's mail processes may take their time to say BYE).
class Relay : public QObject {
public:
    explicit Relay(quint16 target) : target(target)
    {
        // Port 0 lets the system pick a free one; serverName() reads it back, and it stays the
        // same while target moves.
        listener_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&listener_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = listener_.nextPendingConnection()) {
                // A pending socket belongs to the QTcpServer at first. Cut() looks among the
                // relay's direct children, so it would find no client without this.
                client->setParent(this);
                // As a child of the client, the server-side socket is deleted along with it, and
                // Cut() doesn't meet it among the relay's direct children.
                auto* server = new QTcpSocket(client);
                QObject::connect(client, &QTcpSocket::readyRead, client,
                                 [client, server] { server->write(client->readAll()); });
                QObject::connect(server, &QTcpSocket::readyRead, client,
                                 [client, server] { client->write(server->readAll()); });
                QObject::connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
                // A refused dial ends here: a socket that never connected emits no disconnected(),
                // so without this the client would stay attached to a relay with nothing behind
                // it.
                QObject::connect(server, &QTcpSocket::errorOccurred, client, [client] { client->abort(); });
                // Runs whichever side ended first. deleteLater() is needed because the client is
                // still emitting its own signal here; deleting it takes the server socket along.
                QObject::connect(client, &QTcpSocket::disconnected, client, [client, server] {
                    server->disconnectFromHost();
                    client->deleteLater();
                });
                // Read for each new connection, so a changed target applies to later dials and
                // leaves open ones alone. The explicit this-> is needed: a bare name would mean
                // the constructor's parameter, which the lambda doesn't capture.
                server->connectToHost(QHostAddress::LocalHost, this->target);
            }
        });
    }
    QString serverName() const { return QStringLiteral("imap://127.0.0.1:%1").arg(listener_.serverPort()); }
    void Cut()
    {
        // abort() runs the disconnected handler at once, but that only schedules the deletion, so
        // the pointers in this list stay valid throughout the loop.
        for (QTcpSocket* client : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) client->abort();
    }
    // Set this once a restarted server's new port is known, before the client dials again.
    quint16 target;

private:
    QTcpServer listener_;
};

// One server is shared by the whole suite, so tests that deliver mail or change flags each keep to
// a user of their own. The restart test runs a separate server, because stopping this one would
// break its neighbours.
class ImapDovecot : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        certificates_ = std::make_unique<test::TestCertificates>();
        // On failure error_ keeps the cause and no server is started; SetUp() then fails each test
        // with that message.
        if (!certificates_->Make(&error_)) return;
        server_.Start([](DovecotServer& s) {
            s.EnableTls(certificates_->certificateFile(), certificates_->keyFile());
            // "push" is given no mail below, because its test expects the first check to find
            // nothing.
            for (const char* user : {"secure", "news", "push", "lit", "wrong", "deleted"}) s.AddUser(user, kPassword);
            s.Deliver("secure", Mail("s1"));
            s.Deliver("secure", Mail("s2"));
            s.Deliver("news", Mail("n1"));
            s.Deliver("news", Mail("n2"));
            s.Deliver("news", Mail("n3"));
            s.Deliver("lit", Mail("l1"));
            s.Deliver("deleted", Mail("d1"));
            s.Deliver("deleted", Mail("d2"));
        });
    }
    static void TearDownTestSuite()
    {
        // The server was configured with file paths from certificates_, so it stops before they
        // go.
        server_.Stop();
        certificates_.reset();
    }
    void SetUp() override
    {
        // The order matters: a missing Dovecot skips the test, and a certificate error is reported
        // before the server that didn't start because of it.
        if (DovecotServer::Program().isEmpty()) GTEST_SKIP() << server_.error().toStdString();
        ASSERT_TRUE(error_.isEmpty()) << error_.toStdString();
        ASSERT_TRUE(server_.running()) << server_.error().toStdString();
        Program().ReplyTimeout = 10;
    }

    // A check that answers; the connection idles afterwards.
    static bool CheckOnce(ImapConnection& c, Recorder& r, const QString& secret, quint32 validity = 0,
                          quint32 since = 0)
    {
        // Counting from the present total lets one Recorder serve several checks: after one
        // answer, the next call waits for a second. A failure counts as an answer too, so true
        // means only that something came back, and callers must look at r.failures themselves.
        const qsizetype before = r.checks.size() + r.failures.size();
        c.Check(secret, validity, since);
        return RunEventsUntil([&] { return r.checks.size() + r.failures.size() > before; });
    }

    // Stops at the first step that fails; peer.error() is what callers print then. It signs in
    // with kPassword, so it suits only users created with that.
    static bool PeerIn(ImapPeer& peer, const QString& user)
    {
        return peer.Connect(server_->imapServerName()) && peer.Login(user, kPassword) && peer.SelectInbox();
    }

    static inline std::unique_ptr<test::TestCertificates> certificates_;
    static inline QString error_;
    static inline SharedDovecot server_;
};

TEST_F(ImapDovecot, EverySecurityReadsTheMailbox)
{
    test::CaFileVariable ca(certificates_->caFile());
    // All three rounds read the same user and each expects both messages, so a check that marked
    // mail as read would make the next round fail.
    for (const Security security : {Security::None, Security::StartTls, Security::Tls}) {
        const QString name = server_->imapServerName(security);
        SCOPED_TRACE(name.toStdString());
        auto c = Open(name, QStringLiteral("secure"));
        Recorder r(*c);
        ASSERT_TRUE(CheckOnce(*c, r, kPassword));
        ASSERT_TRUE(r.failures.isEmpty()) << r.Describe() << server_->Log().right(2000).toStdString();
        const Found& found = r.checks[0].first;
        // The second member tells a pushed result from one that was asked for with Check().
        EXPECT_FALSE(r.checks[0].second);
        EXPECT_NE(found.validity, 0u);
        ASSERT_EQ(found.uids.size(), 2);
        // Holds only if the UIDs are in ascending order, so this checks the order as well as the
        // highest value.
        EXPECT_EQ(found.highestUid, found.uids.last());
        QStringList ids;
        for (const QString& h : found.headers) ids << h.section(QStringLiteral("Message-ID: "), 1).section('\r', 0, 0);
        ids.sort();
        EXPECT_EQ(ids, (QStringList{"<s1@example.org>", "<s2@example.org>"}));
        EXPECT_TRUE(RunEventsUntil([&] { return c->state() == ImapConnection::State::Idling; }));
        EXPECT_FALSE(r.transcript.join('\n').contains(kPassword));
    }
}

TEST_F(ImapDovecot, UntrustedCertificateFailsBeforeAnythingIsSent)
{
    test::CaFileVariable ca({});
    for (const Security security : {Security::StartTls, Security::Tls}) {
        SCOPED_TRACE(int(security));
        auto c = Open(server_->imapServerName(security), QStringLiteral("secure"));
        Recorder r(*c);
        // True here as well, since the expected failure is an answer.
        ASSERT_TRUE(CheckOnce(*c, r, kPassword));
        ASSERT_EQ(r.failures.size(), 1);
        EXPECT_EQ(r.failures[0].first.reason, "the server's certificate is not trusted");
        // Our commands: a tag, then the command.
        const QRegularExpression signIn(QStringLiteral("^A\\d+ (LOGIN|AUTHENTICATE)"));
        // Only sign-in commands are looked for, because with STARTTLS some commands must go out
        // before the certificate is even seen.
        for (const QString& line : r.transcript) EXPECT_FALSE(signIn.match(line).hasMatch()) << line.toStdString();
        // Matches a whole transcript line, the form in which a secret would be shown.
        EXPECT_FALSE(r.transcript.contains(QStringLiteral("<hidden>")));
    }
}

TEST_F(ImapDovecot, OnlyUnseenMailAboveTheLastCheckCountsAndNoFlagChanges)
{
    ImapPeer peer;
    ASSERT_TRUE(PeerIn(peer, "news")) << peer.error().toStdString();
    QList<quint32> unseen = peer.SearchUnseen();
    ASSERT_EQ(unseen.size(), 3);
    // Reading the middle message leaves a gap: with UIDs 1, 2, 3 the check must report 1 and 3,
    // which a plain range from the lowest to the highest would get wrong.
    ASSERT_TRUE(peer.MarkSeen(unseen[1])) << peer.error().toStdString();
    unseen.removeAt(1);

    auto c = Open(server_->imapServerName(), QStringLiteral("news"));
    Recorder r(*c);
    ASSERT_TRUE(CheckOnce(*c, r, kPassword));
    ASSERT_TRUE(r.failures.isEmpty()) << r.Describe();
    // A copy, not a reference: the second check appends to r.checks, which may move its elements.
    const Found first = r.checks[0].first;
    EXPECT_EQ(QList<quint32>(first.uids.begin(), first.uids.end()), unseen);
    EXPECT_EQ(first.validity, peer.uidValidity);
    // Still unseen for everyone else.
    EXPECT_EQ(peer.SearchUnseen(), unseen);

    // Closed, more mail, and a check from where the last one ended.
    c->Close();
    server_->Deliver("news", Mail("n4"));
    // n1 and n3 are still unread but not above first.highestUid, so n4 alone may be reported.
    ASSERT_TRUE(CheckOnce(*c, r, kPassword, first.validity, first.highestUid));
    ASSERT_EQ(r.checks.size(), 2) << r.Describe();
    const Found& second = r.checks[1].first;
    ASSERT_EQ(second.uids.size(), 1);
    EXPECT_GT(second.uids[0], first.highestUid);
    EXPECT_TRUE(second.headers[0].contains("Message-ID: <n4@example.org>"));
    EXPECT_FALSE(second.resynchronised);
    ASSERT_TRUE(peer.Run("NOOP"));  // the peer learns of the new message
    // n1, n3 and n4: neither check has marked anything as read.
    EXPECT_EQ(peer.SearchUnseen().size(), 3);
}

TEST_F(ImapDovecot, DeliveryWhileIdlingIsPushedAndReadingElsewhereIsTold)
{
    auto c = Open(server_->imapServerName(), QStringLiteral("push"));
    Recorder r(*c);
    ASSERT_TRUE(CheckOnce(*c, r, kPassword));
    ASSERT_TRUE(r.failures.isEmpty()) << r.Describe();
    EXPECT_TRUE(r.checks[0].first.uids.isEmpty());
    // The "+ " line is the server's go-ahead for IDLE. Delivering only after it makes sure the
    // message arrives while the connection is idling.
    ASSERT_TRUE(RunEventsUntil([&] { return r.transcript.last().startsWith("+ "); })) << r.Describe();

    server_->Deliver("push", Mail("p1"));
    // Stopping on a failure too saves waiting out the time limit when the connection has broken.
    ASSERT_TRUE(RunEventsUntil([&] { return r.checks.size() == 2 || !r.failures.isEmpty(); })) << r.Describe();
    const auto& [found, pushed] = r.checks[1];
    EXPECT_TRUE(pushed);
    ASSERT_EQ(found.uids.size(), 1);
    EXPECT_TRUE(found.headers[0].contains("Message-ID: <p1@example.org>"));
    const quint32 uid = found.uids[0];

    // Has to come before the peer reads the message, so that the change concerns a UID already
    // being watched. r.lit then receives the watched UIDs that are still unread, and an empty list
    // means none is left.
    c->WatchLit({uid});
    ImapPeer peer;
    ASSERT_TRUE(PeerIn(peer, "push")) << peer.error().toStdString();
    ASSERT_TRUE(peer.MarkSeen(uid));
    ASSERT_TRUE(RunEventsUntil([&] { return !r.lit.isEmpty(); })) << r.Describe();
    EXPECT_TRUE(r.lit[0].isEmpty());
    EXPECT_TRUE(r.failures.isEmpty());
}

// A message flagged for deletion but not expunged yet is on its way out:
// it is not news, and flagging a lit one so counts as reading it elsewhere.
TEST_F(ImapDovecot, UnreadMailFlaggedDeletedIsNotNew)
{
    ImapPeer peer;
    ASSERT_TRUE(PeerIn(peer, "deleted")) << peer.error().toStdString();
    const QList<quint32> unseen = peer.SearchUnseen();
    ASSERT_EQ(unseen.size(), 2);
    // Sets \Deleted without \Seen, so the message stays unread and only the deletion flag can
    // account for the results below. SILENT asks the server not to send the new flags back to the
    // peer.
    const auto flagDeleted = [&](quint32 uid) {
        return peer.Run("UID STORE " + QByteArray::number(uid) + " +FLAGS.SILENT (\\Deleted)");
    };
    ASSERT_TRUE(flagDeleted(unseen[0])) << peer.error().toStdString();

    auto c = Open(server_->imapServerName(), QStringLiteral("deleted"));
    Recorder r(*c);
    ASSERT_TRUE(CheckOnce(*c, r, kPassword));
    ASSERT_TRUE(r.failures.isEmpty()) << r.Describe();
    // Both are unread, but the first is already flagged, so the second alone is news.
    EXPECT_EQ(r.checks[0].first.uids, QVector<quint32>{unseen[1]});
    ASSERT_TRUE(RunEventsUntil([&] { return r.transcript.last().startsWith("+ "); })) << r.Describe();

    c->WatchLit({unseen[1]});
    ASSERT_TRUE(flagDeleted(unseen[1])) << peer.error().toStdString();
    ASSERT_TRUE(RunEventsUntil([&] { return !r.lit.isEmpty(); })) << r.Describe();
    EXPECT_TRUE(r.lit[0].isEmpty());
    EXPECT_EQ(peer.SearchUnseen(), unseen);  // still unread, as it was
}

TEST_F(ImapDovecot, WrongPasswordIsRefusedOnceWithDovecotsWords)
{
    // The proxy keeps what the client sent, which is how the single attempt is proved below.
    test::RecordingProxy proxy(server_->imapPort());
    auto c = Open("imap://" + proxy.serverName(), QStringLiteral("wrong"));
    Recorder r(*c);
    ASSERT_TRUE(CheckOnce(*c, r, QStringLiteral("not the password")));
    ASSERT_EQ(r.failures.size(), 1);
    const Failure& f = r.failures[0].first;
    EXPECT_TRUE(f.loginRefused);
    EXPECT_FALSE(r.failures[0].second);
    EXPECT_TRUE(f.serverText.startsWith("NO [AUTHENTICATIONFAILED]")) << f.serverText.toStdString();
    // A refused password ends the connection instead of leading to another try.
    EXPECT_EQ(c->state(), ImapConnection::State::Closed);
    const QByteArray sent = proxy.fromClient;
    // Either command may carry the password, so the two are counted together: one of them, once.
    EXPECT_EQ(sent.count(" AUTHENTICATE ") + sent.count(" LOGIN "), 1) << sent.toStdString();
}

TEST_F(ImapDovecot, RestartedServerIsReconnectedAndWhatCameMeanwhileIsPushed)
{
    // A server of its own, reached through a relay that follows it to the
    // ports it comes back on.
    DovecotServer own;
    own.AddUser("restart", kPassword);
    own.Deliver("restart", Mail("r1"));
    QString why;
    ASSERT_TRUE(own.Start(&why)) << why.toStdString();
    Relay relay(own.imapPort());
    auto c = Open(relay.serverName(), QStringLiteral("restart"));
    Recorder r(*c);
    ASSERT_TRUE(CheckOnce(*c, r, kPassword));
    ASSERT_TRUE(r.failures.isEmpty()) << r.Describe();
    ASSERT_EQ(r.checks[0].first.uids.size(), 1);
    ASSERT_TRUE(RunEventsUntil([&] { return c->state() == ImapConnection::State::Idling; }));

    // Stopping comes before cutting, so that a quick redial doesn't find the old server still
    // there. r2 is delivered only once the connection is seen reconnecting, and so while the
    // server is down.
    own.Stop();
    relay.Cut();
    ASSERT_TRUE(RunEventsUntil([&] { return c->state() == ImapConnection::State::Reconnecting; })) << r.Describe();
    own.Deliver("restart", Mail("r2"));
    ASSERT_TRUE(own.Start(&why)) << why.toStdString();
    // The restarted server may listen on another port. Redial() comes after this, or the attempt
    // would go to the old one.
    relay.target = own.imapPort();
    c->Redial();
    ASSERT_TRUE(RunEventsUntil([&] { return r.checks.size() == 2 || !r.failures.isEmpty(); })) << r.Describe();
    ASSERT_TRUE(r.failures.isEmpty()) << r.Describe();
    // Nobody called Check() again, so the result counts as pushed.
    EXPECT_TRUE(r.checks[1].second);
    EXPECT_FALSE(r.checks[1].first.resynchronised);
    // r1 is still unread, yet only r2 is reported: the connection went on from the highest UID it
    // had found before the restart.
    ASSERT_EQ(r.checks[1].first.uids.size(), 1);
    EXPECT_TRUE(r.checks[1].first.headers[0].contains("Message-ID: <r2@example.org>"));
    EXPECT_TRUE(RunEventsUntil([&] { return c->state() == ImapConnection::State::Idling; }));
}

// Dovecot offering SCRAM-SHA-256 and nothing else.
class ImapScramDovecot : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_.Start([](DovecotServer& s) {
            // The mechanisms apply to the whole server, hence a server apart from the one the
            // password tests share.
            s.SetAuthMechanisms(QStringLiteral("scram-sha-256"));
            s.AddUser(QStringLiteral("scram"), kScramPassword);
            s.Deliver(QStringLiteral("scram"), Mail("c1"));
        });
    }
    static void TearDownTestSuite() { server_.Stop(); }
    void SetUp() override
    {
        if (DovecotServer::Program().isEmpty()) GTEST_SKIP() << server_.error().toStdString();
        ASSERT_TRUE(server_.running()) << server_.error().toStdString();
        Program().ReplyTimeout = 10;
    }
    static inline SharedDovecot server_;
};

TEST_F(ImapScramDovecot, SignsInWithoutThePasswordCrossingTheWireAndDoesNotFallBack)
{
    struct Case {
        QString password;
        bool accepted;
    };
    // Each case gets a new proxy and connection, so the counts below cover one sign-in only.
    for (const Case& k : {Case{kScramPassword, true}, Case{QStringLiteral("wrong"), false}}) {
        SCOPED_TRACE(k.accepted);
        test::RecordingProxy proxy(server_->imapPort());
        auto c = Open("imap://" + proxy.serverName(), QStringLiteral("scram"));
        Recorder r(*c);
        c->Check(k.password, 0, 0);
        ASSERT_TRUE(RunEventsUntil([&] { return r.Answered(); }));
        EXPECT_EQ(r.checks.size(), k.accepted ? 1 : 0) << r.Describe() << server_->Log().right(2000).toStdString();
        if (!k.accepted) {
            ASSERT_EQ(r.failures.size(), 1);
            EXPECT_TRUE(r.failures[0].first.loginRefused);
        }
        const QByteArray seen = proxy.fromClient;
        // Exactly one also for the wrong password: a refusal is neither retried nor followed by a
        // weaker mechanism.
        EXPECT_EQ(seen.count(" AUTHENTICATE SCRAM-SHA-256"), 1) << seen.toStdString();
        EXPECT_FALSE(seen.contains(" LOGIN ")) << seen.toStdString();
        EXPECT_FALSE(seen.contains(" AUTHENTICATE PLAIN")) << seen.toStdString();
        const QByteArray password = k.password.toUtf8();
        // The forms are the password as it is, in base64, inside the response PLAIN would send
        // (NUL, user, NUL, password), and its first six bytes, in case only part of it was sent
        // unchanged. The length 7 is needed because the literal starts with a NUL: 1 + 5 + 1
        // bytes.
        for (const QByteArray& form : {password, password.toBase64(),
                                       QByteArray("\0scram\0", 7).append(password).toBase64(), password.left(6)})
            EXPECT_FALSE(seen.contains(form)) << form.toStdString();
    }
}

// Dovecot checking bearer tokens at the test's introspection endpoint.
class ImapTokenDovecot : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Made before the server starts, because the server's configuration needs its URL.
        endpoint_ = std::make_unique<test::TokenEndpoint>();
        endpoint_->users.insert(kGoodToken, QStringLiteral("tokenuser"));
        server_.Start([](DovecotServer& s) {
            s.SetAuthMechanisms(QStringLiteral("oauthbearer xoauth2"));
            s.UseTokenIntrospection(endpoint_->url());
            // The password differs from the token, so a successful sign-in can only come from the
            // endpoint's answer.
            s.AddUser(QStringLiteral("tokenuser"), QStringLiteral("not-the-token"));
            s.Deliver(QStringLiteral("tokenuser"), Mail("o1"));
        });
    }
    static void TearDownTestSuite()
    {
        // The server goes first, since it sends its token queries to the endpoint.
        server_.Stop();
        endpoint_.reset();
    }
    void SetUp() override
    {
        if (DovecotServer::Program().isEmpty()) GTEST_SKIP() << server_.error().toStdString();
        ASSERT_TRUE(server_.running()) << server_.error().toStdString();
        Program().ReplyTimeout = 10;
    }
    static inline SharedDovecot server_;
    static inline std::unique_ptr<test::TokenEndpoint> endpoint_;
};

TEST_F(ImapTokenDovecot, GoodTokenSignsInAndARefusedOneSaysWhy)
{
    for (const QString& mechanism : {QStringLiteral("oauthbearer"), QStringLiteral("xoauth2")}) {
        for (const bool good : {true, false}) {
            SCOPED_TRACE(mechanism.toStdString() + (good ? " good" : " bad"));
            test::RecordingProxy proxy(server_->imapPort());
            auto c = Open("imap://" + proxy.serverName(), QStringLiteral("tokenuser"), mechanism);
            Recorder r(*c);
            // The endpoint was never given "expired-token", so it has no user for it.
            c->Check(good ? kGoodToken : QStringLiteral("expired-token"), 0, 0);
            ASSERT_TRUE(RunEventsUntil([&] { return r.Answered(); }));
            if (good) {
                ASSERT_EQ(r.checks.size(), 1) << r.Describe() << server_->Log().right(2000).toStdString();
                // o1 is found with both mechanisms, which also shows that the earlier round left
                // it unread.
                EXPECT_EQ(r.checks[0].first.uids.size(), 1);
            } else {
                ASSERT_EQ(r.failures.size(), 1);
                const Failure& f = r.failures[0].first;
                EXPECT_TRUE(f.loginRefused);
                // The open bracket is part of the match: a reason has to follow the general words.
                EXPECT_TRUE(f.reason.startsWith("the server refused the token (")) << f.reason.toStdString();
                EXPECT_FALSE(f.serverText.isEmpty());
            }
            // One try, with the mechanism asked for.
            const QByteArray seen = proxy.fromClient;
            // With these mechanisms a server first sends its error as a challenge, which the
            // client must answer before the final NO arrives. That answer must not turn into a
            // second AUTHENTICATE.
            EXPECT_EQ(seen.count(" AUTHENTICATE "), 1) << seen.toStdString();
            // The account names the mechanism in lower case and the command in capitals: "xoauth2"
            // is sent as AUTHENTICATE XOAUTH2.
            EXPECT_TRUE(seen.contains(" AUTHENTICATE " + mechanism.toUpper().toLatin1())) << seen.toStdString();
            EXPECT_FALSE(seen.contains(" LOGIN ")) << seen.toStdString();
            EXPECT_FALSE(r.transcript.join('\n').contains(kGoodToken));
        }
    }
}

}  // namespace
