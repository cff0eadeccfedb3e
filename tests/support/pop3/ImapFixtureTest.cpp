// The IMAP fixtures themselves: Dovecot serves IMAP on every security with
// the sign-in options of POP3 and pushes deliveries to an idling client;
// the scripted server answers a plain client as a real one would and lets
// a script take over.
#include <gtest/gtest.h>

#include <iostream>

#include "DovecotServer.h"
#include "FakeImapServer.h"
#include "ImapPeer.h"
#include "RunEvents.h"
#include "TestCertificates.h"

#include <QSslSocket>

namespace sorbel::test {
namespace {

QByteArray Header(int k)
{
    return MakeMessage({"From: sender" + QByteArray::number(k) + "@example.org",
                        "Subject: message " + QByteArray::number(k),
                        "Message-ID: <m" + QByteArray::number(k) + "@example.org>"},
                       "");
}

// One Dovecot serves the whole suite, so mail and users outlive a single test. A test that needs
// exact counts adds a user of its own.
class DovecotImap : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        certificates_ = new TestCertificates;
        // A failure here leaves its reason in error_ and the server unstarted; SetUp then reports
        // it for each test.
        if (!certificates_->Make(&error_)) return;
        server_.Start([](DovecotServer& s) {
            s.EnableTls(certificates_->certificateFile(), certificates_->keyFile());
            s.AddUser("peer", "secret");
            s.Deliver("peer", Header(1));
            s.Deliver("peer", Header(2));
        });
    }
    static void TearDownTestSuite()
    {
        // The server was given the paths of the certificate files, so it stops before their owner
        // is deleted.
        server_.Stop();
        delete certificates_;
        certificates_ = nullptr;
    }
    void SetUp() override
    {
        // The order picks the message: a missing program skips the test, then a certificate error
        // is named, and only then a server that does not run, which a certificate error would also
        // cause.
        if (DovecotServer::Program().isEmpty()) GTEST_SKIP() << server_.error().toStdString();
        ASSERT_TRUE(error_.isEmpty()) << error_.toStdString();
        ASSERT_TRUE(server_.running()) << server_.error().toStdString();
    }
    void TearDown() override
    {
        if (HasFailure() && server_.running()) std::cerr << server_->Log().toStdString();
    }

    static inline TestCertificates* certificates_ = nullptr;
    static inline QString error_;
    static inline SharedDovecot server_;
};

TEST_F(DovecotImap, SignsInOnEverySecurity)
{
    for (Security security : {Security::None, Security::StartTls, Security::Tls}) {
        const QString name = server_->imapServerName(security);
        SCOPED_TRACE(name.toStdString());
        ImapPeer peer;
        ASSERT_TRUE(peer.Connect(name)) << peer.error().toStdString();
        // The refused attempt comes first on purpose: the same connection must still accept the
        // right password afterwards.
        EXPECT_FALSE(peer.Login("peer", "wrong"));
        ASSERT_TRUE(peer.Login("peer", "secret")) << peer.error().toStdString();
        ASSERT_TRUE(peer.SelectInbox()) << peer.error().toStdString();
        EXPECT_GE(peer.exists, 2u);
        EXPECT_NE(peer.uidValidity, 0u);
        EXPECT_TRUE(peer.Logout());
    }
    EXPECT_TRUE(server_->imapServerName(Security::Tls).endsWith(QString::number(server_->imapsPort())));
    // Without this the check above would prove little, since a name with the plain port would pass
    // it if both ports were equal.
    EXPECT_NE(server_->imapsPort(), server_->imapPort());
}

// The other device's changes reach an idling client: a delivery as EXISTS,
// \Seen as FETCH.
TEST_F(DovecotImap, IdlingClientHearsDeliveriesAndFlags)
{
    // A mailbox of its own, added while the server runs, starts empty; the EXISTS 1 expected below
    // can then only come from the delivery that follows.
    server_->AddUser("idler", "secret");
    ImapPeer idler, other;
    ASSERT_TRUE(idler.Connect(server_->imapServerName()) && idler.Login("idler", "secret") && idler.SelectInbox())
        << idler.error().toStdString();
    ASSERT_EQ(idler.exists, 0u);
    ASSERT_TRUE(idler.StartIdle()) << idler.error().toStdString();

    server_->Deliver("idler", Header(3));
    ASSERT_TRUE(idler.WaitFor([&] { return !idler.existsNews.isEmpty(); })) << "no EXISTS while idling";
    EXPECT_EQ(idler.existsNews.last().number, 1u);

    // A second session of the same user plays the other device; the first stays in IDLE
    // throughout.
    ASSERT_TRUE(other.Connect(server_->imapServerName()) && other.Login("idler", "secret") && other.SelectInbox())
        << other.error().toStdString();
    const QList<quint32> unseen = other.SearchUnseen();
    ASSERT_EQ(unseen.size(), 1);
    ASSERT_TRUE(other.MarkSeen(unseen[0])) << other.error().toStdString();
    ASSERT_TRUE(idler.WaitFor([&] { return !idler.fetchNews.isEmpty(); })) << "no FETCH while idling";
    EXPECT_TRUE(idler.fetchNews.last().line.contains("\\Seen"));
    EXPECT_TRUE(other.SearchUnseen().isEmpty());

    ASSERT_TRUE(other.Expunge(unseen[0])) << other.error().toStdString();
    // The message was expunged while this client still idled, so leaving IDLE has to work even if
    // news of that arrives before the answer to DONE.
    ASSERT_TRUE(idler.StopIdle()) << idler.error().toStdString();
}

// Uses its own server, since the mechanisms are set before the start and would shut out the
// password logins of the shared one.
TEST(DovecotImapSignIn, MechanismsApplyToImap)
{
    if (DovecotServer::Program().isEmpty()) GTEST_SKIP() << "dovecot is not installed";
    DovecotServer server;
    server.AddUser("scram", "secret");
    server.SetAuthMechanisms("scram-sha-256");
    QString why;
    ASSERT_TRUE(server.Start(&why)) << why.toStdString();
    ImapPeer peer;
    ASSERT_TRUE(peer.Connect(server.imapServerName())) << peer.error().toStdString();
    QByteArrayList lines;
    ASSERT_TRUE(peer.Run("CAPABILITY", &lines));
    EXPECT_TRUE(lines.join().contains("AUTH=SCRAM-SHA-256"));
    EXPECT_FALSE(lines.join().contains("AUTH=PLAIN"));
    // The password is right, so the refusal comes from the mechanisms: only SCRAM is offered, and
    // this sign-in does not use it.
    EXPECT_FALSE(peer.Login("scram", "secret"));
}

// Each test gets a fresh server with UIDs 1 to 3, the first message seen and the other two not.
// The peer is declared last and so is destroyed first, while the server still exists.
class FakeImap : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.Add(Header(1), true);
        server.Add(Header(2));
        server.Add(Header(3));
    }
    // Stops at the first step that fails, so peer.error() belongs to that step when the caller
    // prints it.
    bool SignIn()
    {
        return peer.Connect(server.serverName()) && peer.Login("alice", "secret") && peer.SelectInbox();
    }
    FakeImapServer server;
    ImapPeer peer;
};

TEST_F(FakeImap, ServesLikeAPlainServer)
{
    ASSERT_TRUE(SignIn()) << peer.error().toStdString();
    EXPECT_EQ(peer.exists, 3u);
    EXPECT_EQ(peer.uidNext, 4u);
    EXPECT_EQ(peer.SearchUnseen(), (QList<quint32>{2, 3}));

    QByteArrayList lines;
    ASSERT_TRUE(peer.Run("UID SEARCH UNSEEN UID 3:*", &lines));
    // Both conditions must hold: UNSEEN gives 2 and 3, and the range 3:* leaves only 3.
    EXPECT_EQ(lines, QByteArrayList{"* SEARCH 3"});
    ASSERT_TRUE(peer.Run("UID FETCH 2:3 (FLAGS BODY.PEEK[HEADER.FIELDS (FROM MESSAGE-ID)])", &lines));
    ASSERT_EQ(lines.size(), 2);
    const QByteArray fields = "From: sender2@example.org\r\nMessage-ID: <m2@example.org>\r\n\r\n";
    // The first 2 is the sequence number, the second the UID. The answer says BODY where the
    // request said BODY.PEEK, Subject is left out, and the literal announces the 59 bytes of the
    // two fields and the empty line.
    EXPECT_EQ(lines[0], "* 2 FETCH (UID 2 FLAGS () BODY[HEADER.FIELDS (FROM MESSAGE-ID)] " +
                            FakeImapServer::Literal(fields) + ")");
    EXPECT_FALSE(server.messages[1].seen);  // PEEK

    // Signed in with a literal and SASL as well.
    ImapPeer second;
    ASSERT_TRUE(second.Connect(server.serverName()));
    // "{5+}" sends its bytes without waiting while "{6}" asks the server to go on first, so both
    // literal forms are covered. The numbers are the lengths of "alice" and "secret".
    EXPECT_TRUE(second.Run("LOGIN {5+}\r\nalice {6}\r\nsecret")) << second.error().toStdString();
    ImapPeer third;
    ASSERT_TRUE(third.Connect(server.serverName()));
    // The lengths 12 and 13 are given because the text starts with a NUL byte; without them
    // QByteArray would stop there and be empty.
    EXPECT_FALSE(third.Run("AUTHENTICATE PLAIN " + QByteArray("\0alice\0wrong", 12).toBase64()));
    EXPECT_TRUE(third.Run("AUTHENTICATE PLAIN " + QByteArray("\0alice\0secret", 13).toBase64()));
    // The refused AUTHENTICATE did not cost the third client its connection.
    EXPECT_EQ(server.OpenConnections(), 3);
}

TEST_F(FakeImap, PushesWhileIdlingAndLetsAScriptTakeOver)
{
    int examines = 0;
    // Takes over SELECT alone. The first is answered in full but in single bytes, to show that the
    // client puts the lines together again; every later one gets BYE and a close.
    server.respond = [&](const FakeImapServer::Command& c) -> std::optional<FakeImapServer::Reply> {
        if (c.name != "SELECT") return std::nullopt;
        if (++examines == 1) {
            // The standard answer, one byte at a time.
            FakeImapServer::Reply r = server.StandardReply(c);
            return FakeImapServer::Reply{FakeImapServer::OneByteChunks(r.chunks.join()), false};
        }
        return FakeImapServer::Reply{{"* BYE going away\r\n"}, true};
    };
    ASSERT_TRUE(SignIn()) << peer.error().toStdString();
    EXPECT_EQ(peer.uidValidity, 1u);

    ASSERT_TRUE(peer.StartIdle());
    ASSERT_TRUE(RunEventsUntil([&] { return server.Idling() == 1; }));
    server.SendToAll("* 4 EXISTS\r\n");
    ASSERT_TRUE(peer.WaitFor([&] { return !peer.existsNews.isEmpty(); }));
    ASSERT_EQ(peer.existsNews.size(), 1);  // not the EXISTS of its own SELECT
    EXPECT_EQ(peer.existsNews[0].number, 4u);
    ASSERT_TRUE(peer.StopIdle());
    // No wait is needed: StopIdle succeeds on the server's answer, by which time the server has
    // left IDLE.
    EXPECT_EQ(server.Idling(), 0);

    EXPECT_FALSE(peer.SelectInbox());  // BYE from the script
    // The close reaches the client through the event loop, so it may come after SelectInbox has
    // already failed.
    EXPECT_TRUE(peer.WaitFor([&] { return !peer.connected(); }));

    // This client signs in without selecting, because the script would answer another SELECT with
    // BYE as well.
    ImapPeer second;
    ASSERT_TRUE(second.Connect(server.serverName()) && second.Login("alice", "secret"));
    ASSERT_TRUE(second.StartIdle());
    server.SendToAll("* BYE shutting down\r\n", true);
    EXPECT_TRUE(second.WaitFor([&] { return !second.connected(); }));
    EXPECT_TRUE(server.Received("IDLE"));
    // DONE carries no tag, so it is looked up as a whole line; Received compares what follows the
    // tag.
    EXPECT_TRUE(server.commands.contains("DONE"));
    EXPECT_FALSE(server.Received("STORE"));
}

TEST(FakeImapTls, SpeaksTlsAfterStartTlsOrFromTheFirstByte)
{
    if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend";
    TestCertificates certificates;
    QString why;
    ASSERT_TRUE(certificates.Make(&why)) << why.toStdString();
    // The first round upgrades a plain connection with STARTTLS, the second encrypts from the
    // first byte; the last check of the loop tells the two apart by whether that command arrived.
    for (bool implicit : {false, true}) {
        FakeImapServer server;
        server.UseTls(certificates.certificate(), certificates.key(), implicit);
        const QString name = server.serverName(!implicit);
        EXPECT_TRUE(name.startsWith(implicit ? "imaps://" : "imap+starttls://")) << name.toStdString();
        ImapPeer peer;
        ASSERT_TRUE(peer.Connect(name)) << peer.error().toStdString();
        QByteArrayList lines;
        ASSERT_TRUE(peer.Run("CAPABILITY", &lines));
        EXPECT_FALSE(lines.join().contains("STARTTLS"));  // not once TLS runs
        EXPECT_TRUE(peer.Login("alice", "secret")) << peer.error().toStdString();
        EXPECT_EQ(server.Received("STARTTLS"), !implicit);
    }
}

TEST(FakeImapSets, MatchAsRfc3501Says)
{
    // The gaps matter: "6:3" covers 3 to 6 but may return only the 5 that exists. A valid set that
    // matches nothing, such as "10", is still ok, unlike the malformed "0".
    const QList<quint32> uids{2, 5, 9};
    const struct {
        QByteArray set;
        QList<quint32> matched;
        bool ok;
    } cases[] = {
        {"1:*", {2, 5, 9}, true},
        {"12:*", {9}, true},  // * is the largest: the range runs down to it
        {"6:3", {5}, true},
        {"2,9", {2, 9}, true},
        {"10", {}, true},
        {"0", {}, false},
        {"a:3", {}, false},
        {"", {}, false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so a call that never sets it fails the
        // test.
        bool ok = !c.ok;
        EXPECT_EQ(FakeImapServer::InSet(c.set, uids, &ok), c.matched) << c.set.constData();
        EXPECT_EQ(ok, c.ok) << c.set.constData();
    }
}

// Folders as the folder tests need them: Sieve files a delivery into
// "Lists/dev" and the server tells a NOTIFY client of it; without NOTIFY
// announced, the same delivery shows in STATUS.
TEST(DovecotFolders, SieveFilesADeliveryAndNotifyTellsOfIt)
{
    if (DovecotServer::Program().isEmpty() || DovecotServer::LdaProgram().isEmpty())
        GTEST_SKIP() << "dovecot or dovecot-lda is not installed";
    for (const bool notify : {true, false}) {
        SCOPED_TRACE(notify ? "with NOTIFY" : "without NOTIFY");
        DovecotServer server;
        server.EnableFolders(notify);
        server.AddUser("ann", "secret");
        // Mail whose List-Id contains the text goes to the folder; other mail stays in the inbox.
        server.SetSieve("ann", "require [\"fileinto\"];\n"
                               "if header :contains \"List-Id\" \"dev.example.org\" { fileinto \"Lists/dev\"; }\n");
        QString why;
        ASSERT_TRUE(server.Start(&why)) << why.toStdString();
        // The first delivery makes the folder.
        ASSERT_TRUE(server.DeliverFiled("ann", MakeMessage({"List-Id: <dev.example.org>", "Subject: first"}), &why))
            << why.toStdString();

        ImapPeer peer;
        ASSERT_TRUE(peer.Connect(server.imapServerName()) && peer.Login("ann", "secret")) << peer.error().toStdString();
        QByteArrayList untagged;
        ASSERT_TRUE(peer.Run("CAPABILITY", &untagged));
        // The leading space ties the match to the start of a capability name.
        EXPECT_EQ(untagged.join().contains(" NOTIFY"), notify);
        untagged.clear();
        ASSERT_TRUE(peer.Run(R"(LIST "" "*" RETURN (SPECIAL-USE STATUS (UNSEEN)))", &untagged));
        const QByteArray listing = untagged.join('\n');
        EXPECT_TRUE(listing.contains(R"(* LIST (\Junk) "/" Junk)")) << listing.toStdString();
        EXPECT_TRUE(listing.contains(R"("/" Lists/dev)")) << listing.toStdString();
        EXPECT_TRUE(listing.contains(R"(* STATUS Lists/dev (UNSEEN 1))")) << listing.toStdString();

        ASSERT_TRUE(peer.SelectInbox(true));
        // INBOX is the selected folder here, so news of Lists/dev has to come as an unasked
        // STATUS. This branch also delivers a second message to that folder, which the last check
        // counts on.
        if (notify) {
            ASSERT_TRUE(peer.Run("NOTIFY SET (SELECTED (MessageNew (UID) MessageExpunge FlagChange)) "
                                 "(MAILBOXES (\"Lists/dev\") (MessageNew MessageExpunge))"));
            ASSERT_TRUE(server.DeliverFiled("ann", MakeMessage({"List-Id: <dev.example.org>", "Subject: second"}), &why));
            // Told unasked, as IDLE tells.
            EXPECT_TRUE(peer.WaitFor([&] { return !peer.statusNews.isEmpty(); }));
            EXPECT_TRUE(peer.statusNews.value(0).line.startsWith("* STATUS Lists/dev (")) << peer.statusNews.value(0).line.toStdString();
        }
        // Has no List-Id, so the rule does not apply and the counts of Lists/dev must stay as they
        // are.
        ASSERT_TRUE(server.DeliverFiled("ann", MakeMessage({"Subject: to the inbox"}), &why)) << why.toStdString();
        untagged.clear();
        ASSERT_TRUE(peer.Run(R"(STATUS "Lists/dev" (UIDNEXT UNSEEN))", &untagged));
        // With NOTIFY two messages were filed, so the next UID is 3 and two are unseen; without it
        // only the first was, giving 2 and 1.
        EXPECT_TRUE(untagged.join().contains(notify ? "(UIDNEXT 3 UNSEEN 2)" : "(UIDNEXT 2 UNSEEN 1)"))
            << untagged.join().toStdString();
    }
}

TEST(FakeImapHeader, PicksFieldsWithTheirFoldedLines)
{
    // The last From stands after the empty line and so belongs to the body, which must not be
    // searched. "FROM" is matched whatever its case and returned as written, and " two" stays with
    // its Subject.
    const QByteArray header = "Subject: one\r\n two\r\nX-Other: x\r\nFROM: a@b\r\n\r\nFrom: body@b\r\n";
    EXPECT_EQ(FakeImapServer::HeaderFields(header, {"SUBJECT", "FROM"}),
              "Subject: one\r\n two\r\nFROM: a@b\r\n\r\n");
    // With no matching field the empty line is still returned, so the result is never an empty
    // string here.
    EXPECT_EQ(FakeImapServer::HeaderFields(header, {"DATE"}), "\r\n");
}

}  // namespace
}  // namespace sorbel::test
