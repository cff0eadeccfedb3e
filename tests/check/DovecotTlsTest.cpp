// Sessions over TLS against a real Dovecot whose certificate a throw-away
// authority signed: trusted through the CA file, or not at all.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include "DovecotServer.h"
#include "RecordingUi.h"
#include "TempHome.h"
#include "TestCertificates.h"
#include "check/pop3/Pop3Session.h"
#include "settings/ProgramValues.h"

namespace sorbel {
namespace {

using test::DovecotServer;
using test::SharedDovecot;

// Two servers hold the same two messages for one user, one with TLS and one without, so a case
// differs only in address, trust and expected outcome. They are started once for the suite.
class DovecotTls : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        certificates_ = new test::TestCertificates;
        // Without certificates neither server is started. The reason stays in error_, and SetUp
        // turns it into a failure of each test.
        if (!certificates_->Make(&error_)) return;
        const auto fill = [](DovecotServer& s) {
            s.AddUser("tls", "secret");
            s.Deliver("tls", test::MakeMessage({"From: a@example.org", "Message-ID: <t1@example.org>"}));
            s.Deliver("tls", test::MakeMessage({"From: b@example.org", "Message-ID: <t2@example.org>"}));
        };
        withTls_.Start([&](DovecotServer& s) {
            s.EnableTls(certificates_->certificateFile(), certificates_->keyFile());
            fill(s);
        });
        withoutTls_.Start(fill);
    }
    static void TearDownTestSuite()
    {
        // The servers stop first, since one of them was started with the certificate and key
        // files.
        withTls_.Stop();
        withoutTls_.Stop();
        delete certificates_;
        certificates_ = nullptr;
    }
    void SetUp() override
    {
        // The skips come before the assertions, so a machine without Dovecot or without a TLS
        // backend is not reported as a failure.
        if (DovecotServer::Program().isEmpty()) GTEST_SKIP() << withTls_.error().toStdString();
        if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend";
        ASSERT_TRUE(error_.isEmpty()) << error_.toStdString();
        ASSERT_TRUE(withTls_.running()) << withTls_.error().toStdString();
        ASSERT_TRUE(withoutTls_.running()) << withoutTls_.error().toStdString();
        Program().ReplyTimeout = 10;
        Program().EnConnect = kOn;
    }

    static inline test::TestCertificates* certificates_ = nullptr;
    static inline QString error_;
    static inline SharedDovecot withTls_;
    static inline SharedDovecot withoutTls_;
    test::TempHome home;
    test::RecordingUi ui;
    Pop3Session session{ui};
};

TEST_F(DovecotTls, EverySecurityAgainstARealServer)
{
    const QString tlsPort = QString::number(withTls_->tlsPort());
    const QString plainPort = QString::number(withTls_->port());
    const QString noTlsPort = QString::number(withoutTls_->port());
    // pop3s goes to the port that speaks TLS from the first byte, pop3+starttls to the plain port,
    // where the session asks for the upgrade. The localhost row reaches the same server as the
    // first row with the CA trusted, so only the host name check can refuse it. The POP3S row
    // shows that the scheme's case and a trailing slash do not matter.
    const struct {
        QString server;
        bool trustCa;
        const char* failure;  // nullptr: the mailbox is read
    } cases[] = {
        {"pop3s://127.0.0.1:" + tlsPort, true, nullptr},
        {"pop3+starttls://127.0.0.1:" + plainPort, true, nullptr},
        {"POP3S://127.0.0.1:" + tlsPort + "/", true, nullptr},
        {"127.0.0.1:" + plainPort, false, nullptr},  // plain, as every older settings file has it
        {"pop3s://127.0.0.1:" + tlsPort, false, "the server's certificate is not trusted"},
        {"pop3+starttls://127.0.0.1:" + plainPort, false, "the server's certificate is not trusted"},
        {"pop3s://localhost:" + tlsPort, true, "the server's certificate is for another host name"},
        {"pop3+starttls://127.0.0.1:" + noTlsPort, true, "the server does not offer STLS"},
    };
    for (const auto& c : cases) {
        // Made anew for each row, so each case sets its own choice of CA before it connects.
        test::CaFileVariable trust(c.trustCa ? certificates_->caFile() : QString());
        ui = {};
        // The result is the number of messages in the mailbox, 2 as filled above, and 0 when the
        // connection fails.
        const std::int32_t n = session.Connect_Action(c.server, "tls", "secret");
        const std::string name = c.server.toStdString();
        if (!c.failure) {
            EXPECT_EQ(n, 2) << name << ": " << ui.statusTexts.join(" | ").toStdString();
            EXPECT_EQ(ui.statusTexts.last(), "Check OK") << name;
            EXPECT_TRUE(ui.transcript.startsWith("+OK Dovecot")) << name;
            continue;
        }
        EXPECT_EQ(n, 0) << name;
        // The status repeats the server exactly as configured, scheme included, followed by the
        // reason. A TLS failure is told there and by one prompt, not in a warning.
        EXPECT_EQ(ui.statusTexts.last(), "Connect " + c.server + " fail: " + c.failure) << name;
        EXPECT_EQ(ui.prompts, 1) << name;
        EXPECT_TRUE(ui.warnings.isEmpty()) << name << ": " << ui.warnings.join("|").toStdString();
    }
}

}  // namespace
}  // namespace sorbel
