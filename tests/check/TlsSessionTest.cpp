// Sessions on accounts that ask for TLS, against the scripted server: it
// records every line it gets, so a failure can show that the user name and
// password never went out.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QElapsedTimer>

#include "FakePop3Server.h"
#include "RecordingUi.h"
#include "TempHome.h"
#include "TestCertificates.h"
#include "check/pop3/Pop3Session.h"
#include "settings/ProgramValues.h"

namespace sorbel {
namespace {

using test::FakePop3Server;

class TlsSession : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        certificates_ = new test::TestCertificates;
        if (!certificates_->Make(&error_)) {
            delete certificates_;
            certificates_ = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete certificates_;
        certificates_ = nullptr;
    }
    void SetUp() override
    {
        if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend";
        ASSERT_TRUE(certificates_) << error_.toStdString();
        Program().ReplyTimeout = 10;
        Program().EnConnect = kOn;
        server.mailbox = {"From: a@example.org\r\nMessage-ID: <m1@x>\r\n", "Message-ID: <m2@x>\r\n"};
    }
    QString Port() const { return QString::number(server.port()); }

    static inline test::TestCertificates* certificates_ = nullptr;
    static inline QString error_;
    test::TempHome home;
    test::RecordingUi ui;
    FakePop3Server server;
    Pop3Session session{ui};
};

TEST_F(TlsSession, SecuredSessionsReadTheMailbox)
{
    test::CaFileVariable trust(certificates_->caFile());
    for (const bool implicit : {true, false}) {
        FakePop3Server tls;
        tls.mailbox = server.mailbox;
        tls.capabilities = {"STLS", "PIPELINING"};
        tls.UseTls(certificates_->certificate(), certificates_->key(), implicit);
        const QString scheme = implicit ? "pop3s://" : "pop3+starttls://";
        const QString name = scheme + "127.0.0.1:" + QString::number(tls.port());
        ui = {};
        EXPECT_EQ(session.Connect_Action(name, "bob", "secret"), 2) << name.toStdString();
        EXPECT_EQ(ui.statusTexts.last(), "Check OK") << ui.statusTexts.join("|").toStdString();
        // STLS comes first, then the dialogue as ever, protected.
        QByteArrayList expected = {"CAPA", "USER bob", "PASS secret", "STAT", "TOP 1 0", "TOP 2 0", "QUIT"};
        if (!implicit) expected.prepend("STLS");
        EXPECT_EQ(tls.commands, expected);
    }
}

// Every way TLS can fail: the session fails through the usual path with a
// status text and a transcript line that say why, and neither the user
// name nor the password is ever sent.
TEST_F(TlsSession, FailuresNameTheReasonAndSendNoPassword)
{
    const struct {
        const char* name;
        const char* scheme;
        const char* host;
        bool serverTls;        // the server speaks TLS at all
        bool implicit;         // from the first byte (else after STLS)
        bool trustCa;          // the client trusts the test authority
        const char* reason;
    } cases[] = {
        {"untrusted, TLS from the start", "pop3s://", "127.0.0.1", true, true, false,
         "the server's certificate is not trusted"},
        {"untrusted, after STLS", "pop3+starttls://", "127.0.0.1", true, false, false,
         "the server's certificate is not trusted"},
        {"wrong host name", "pop3s://", "localhost", true, true, true,
         "the server's certificate is for another host name"},
        {"no STLS offered", "pop3+starttls://", "127.0.0.1", false, false, true,
         "the server does not offer STLS"},
        {"plain server on a TLS account", "pop3s://", "127.0.0.1", false, false, true, "the TLS handshake failed"},
    };
    for (const auto& c : cases) {
        test::CaFileVariable trust(c.trustCa ? certificates_->caFile() : QString());
        FakePop3Server fake;
        fake.mailbox = server.mailbox;
        if (c.serverTls) fake.UseTls(certificates_->certificate(), certificates_->key(), c.implicit);
        const QString name = QString(c.scheme) + c.host + ":" + QString::number(fake.port());
        ui = {};
        EXPECT_EQ(session.Connect_Action(name, "bob", "secret"), 0) << c.name;
        const QString status = ui.statusTexts.last();
        EXPECT_TRUE(status.startsWith("Connect " + name + " fail: " + c.reason)) << c.name << ": " << status.toStdString();
        EXPECT_TRUE(ui.transcript.contains(QString(c.reason).replace(0, 1, QString(c.reason[0]).toUpper())))
            << c.name << ": " << ui.transcript.toStdString();
        EXPECT_EQ(ui.prompts, 1) << c.name;
        EXPECT_TRUE(ui.warnings.isEmpty()) << c.name << ": " << ui.warnings.join("|").toStdString();
        for (const QByteArray& command : fake.commands)
            EXPECT_FALSE(command.startsWith("USER") || command.startsWith("PASS")) << c.name << ": " << command.constData();
        EXPECT_EQ(session.SocketState(), QAbstractSocket::UnconnectedState) << c.name;
    }
}

// A server whose TLS wrapper keeps the connection until the client's
// close_notify: once QUIT is answered the session ends the TLS and the
// connection itself, and takes its outcome at once.
TEST_F(TlsSession, QuitAnsweredEndsTheSessionWithACloseNotify)
{
    test::CaFileVariable trust(certificates_->caFile());
    Program().ReplyTimeout = 60;
    for (const bool implicit : {false, true, false}) {
        FakePop3Server tls;
        tls.mailbox = server.mailbox;
        tls.capabilities = {"STLS"};
        tls.UseTls(certificates_->certificate(), certificates_->key(), implicit);
        tls.respond = [&](const QByteArray& command) {
            return command == "QUIT" ? FakePop3Server::Reply{{"+OK bye\r\n"}} : tls.StandardReply(command);
        };
        const QString name = QString(implicit ? "pop3s://" : "pop3+starttls://") + "127.0.0.1:" +
                             QString::number(tls.port());
        ui = {};
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(session.Connect_Action(name, "bob", "secret"), 2) << name.toStdString();
        // Far less than the wait for a hang-up it must not do.
        EXPECT_LT(clock.elapsed(), 30000) << name.toStdString();
        EXPECT_EQ(ui.statusTexts.last(), "Check OK") << name.toStdString();
        EXPECT_EQ(session.SocketState(), QAbstractSocket::UnconnectedState);
        EXPECT_TRUE(test::RunEventsUntil([&] { return tls.closedByClient == 1; })) << name.toStdString();
        EXPECT_EQ(tls.closeNotifies, 1) << name.toStdString();
    }
}

// A server that takes the connection and never finishes the handshake:
// the wait question, and on No the reason, as for the other TLS failures.
TEST_F(TlsSession, StalledHandshakeSaysSo)
{
    Program().ReplyTimeout = 1;
    for (const bool implicit : {true, false}) {
        FakePop3Server stalls;  // no TLS at all: the handshake never ends
        if (implicit) stalls.greeting = {};
        stalls.respond = [](const QByteArray& command) {
            return command == "STLS" ? FakePop3Server::Reply{{"+OK Begin TLS\r\n"}} : FakePop3Server::Reply{};
        };
        const QString name = QString(implicit ? "pop3s://" : "pop3+starttls://") + "127.0.0.1:" +
                             QString::number(stalls.port());
        ui = {};
        EXPECT_EQ(session.Connect_Action(name, "bob", "secret"), 0) << name.toStdString();
        EXPECT_EQ(ui.questions.size(), 1) << name.toStdString();
        EXPECT_EQ(ui.statusTexts.last(), "Connect " + name + " fail: the TLS handshake did not complete");
        EXPECT_TRUE(ui.transcript.endsWith("The TLS handshake did not complete.\r\n")) << ui.transcript.toStdString();
        EXPECT_EQ(ui.prompts, 1);
        for (const QByteArray& command : stalls.commands)
            EXPECT_FALSE(command.startsWith("USER") || command.startsWith("PASS")) << command.constData();
    }
}

TEST_F(TlsSession, UnreadableCaFileFailsBeforeConnecting)
{
    test::CaFileVariable trust(home.root() + "/missing.pem");
    const QString name = "pop3s://127.0.0.1:" + Port();
    EXPECT_EQ(session.Connect_Action(name, "bob", "secret"), 0);
    EXPECT_EQ(ui.statusTexts.last(), "Connect " + name + " fail: the CA file named by SORBEL_CA_FILE cannot be read");
    EXPECT_EQ(server.connections, 0);
    // A plain account does not need it.
    EXPECT_EQ(session.Connect_Action(server.serverName(), "bob", "secret"), 2);
}

}  // namespace
}  // namespace sorbel
