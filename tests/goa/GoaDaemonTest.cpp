// A password account of the desktop's Online Accounts as a user has it: a
// real goa-daemon with its own unlocked keyring on the tests' bus, the
// account added through the daemon itself (so accounts.conf and the keyring
// hold it as GOA does), pointing at a real Dovecot, plain and over TLS.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QFile>

#include "DovecotServer.h"
#include "GoaDaemon.h"
#include "GoaTestBus.h"
#include "RecordingUi.h"
#include "RunEvents.h"
#include "ScriptedBoxes.h"
#include "TempHome.h"
#include "TestCertificates.h"
#include "check/MailChecker.h"
#include "check/signin/OnlineAccounts.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsFile.h"

using namespace sorbel;
using test::DovecotServer;
using test::MakeMessage;
using test::RunEventsUntil;
using test::SharedDovecot;

namespace {

// Distinct enough to search for: the test looks for this text in accounts.conf, the home folder,
// the transcript and the status texts.
const QString kPassword = QStringLiteral("goa-kept pass 7");

QByteArray Mail(const QByteArray& id)
{
    return MakeMessage({"From: Bob <bob@example.org>", "Message-ID: <" + id + "@example.org>", "Subject: " + id});
}

// The certificates and the Dovecot server are made once for the suite, while the daemon, the home
// folder and the scripted boxes are new for each test. A missing bus, Dovecot or goa-daemon skips
// the test; failed certificates or a server that does not run fail it.
class GoaDaemonAccount : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        certificates_ = std::make_unique<test::TestCertificates>();
        // The server is then not started; SetUp finds the reason in error_ and fails the test with
        // it.
        if (!certificates_->Make(&error_)) return;
        server_.Start([](DovecotServer& s) {
            s.EnableTls(certificates_->certificateFile(), certificates_->keyFile());
            for (const char* user : {"plain", "tls"}) {
                s.AddUser(user, kPassword);
                // One mail waits for each user ("plain1", "tls1"), which accounts for the single
                // alert of the first check.
                s.Deliver(user, Mail(QByteArray(user) + "1"));
            }
        });
    }
    static void TearDownTestSuite()
    {
        // The server goes first, since it was given the certificate and key files that
        // certificates_ owns.
        server_.Stop();
        certificates_.reset();
    }
    void SetUp() override
    {
        if (!test::GoaTestBus::Error().isEmpty()) GTEST_SKIP() << test::GoaTestBus::Error().toStdString();
        if (DovecotServer::Program().isEmpty()) GTEST_SKIP() << server_.error().toStdString();
        ASSERT_TRUE(error_.isEmpty()) << error_.toStdString();
        ASSERT_TRUE(server_.running()) << server_.error().toStdString();
        QString why;
        if (!goa_.Start(test::GoaTestBus::Address(), test::GoaTestBus::Connect("goa-test"), why))
            GTEST_SKIP() << "goa-daemon cannot run here: " << why.toStdString();
        // Set before any MailChecker exists, so the checks and the push run with these values.
        Program().ReplyTimeout = 10;
        Program().EnConnect = kOn;
    }

    static inline std::unique_ptr<test::TestCertificates> certificates_;
    static inline QString error_;
    static inline SharedDovecot server_;
    test::GoaDaemon goa_;
    test::TempHome home;
    test::ScriptedBoxes boxes;
};

TEST_F(GoaDaemonAccount, IsListedChosenSignsInAndPushesWithoutThePasswordReachingOurFiles)
{
    struct Case {
        const char* user;
        bool tls;
    };
    // Both passes share one daemon and one home. The second therefore meets the first pass's
    // account in the list as well, and replaces its settings.
    for (const Case c : {Case{"plain", false}, Case{"tls", true}}) {
        SCOPED_TRACE(c.user);
        const quint16 port = c.tls ? server_->imapsPort() : server_->imapPort();
        const QString host = QStringLiteral("127.0.0.1:%1").arg(port);
        QString why;
        const QString path = goa_.AddImapAccount(
            QString::fromLatin1(c.user) + "@example.org", kPassword,
            {{"EmailAddress", QString::fromLatin1(c.user) + "@example.org"},
             {"Name", "Ann"},
             {"ImapHost", host},
             {"ImapUserName", c.user},
             {"ImapUseSsl", c.tls ? "true" : "false"},
             {"ImapUseTls", "false"},
             {"ImapAcceptSslErrors", "true"},
             {"SmtpHost", "127.0.0.1:1"},
             {"SmtpUserName", c.user},
             {"SmtpUseAuth", "true"},
             {"SmtpAuthLogin", "false"},
             {"SmtpAuthPlain", "true"},
             {"SmtpUseSsl", "false"},
             {"SmtpUseTls", "false"},
             {"SmtpAcceptSslErrors", "false"}},
            why);
        ASSERT_FALSE(path.isEmpty()) << why.toStdString();
        // GOA's own files hold it; the password only in its keyring.
        QFile conf(goa_.accountsFile());
        ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
        const QByteArray confText = conf.readAll();
        EXPECT_TRUE(confText.contains("ImapHost=" + host.toUtf8())) << confText.toStdString();
        EXPECT_FALSE(confText.contains(kPassword.toUtf8()));

        // Listed, by its presentation name.
        OnlineAccounts accounts;
        ASSERT_TRUE(accounts.Load(20000));
        const OnlineAccount* listed = nullptr;
        // The pointer is looked up afresh on each try, because events handled in between may
        // change the list it points into. Matching by path keeps the other pass's account out.
        ASSERT_TRUE(RunEventsUntil([&] {
            listed = nullptr;
            for (const OnlineAccount& a : accounts.accounts())
                if (a.path == path && a.Offered()) listed = &a;
            return listed != nullptr;
        }));
        EXPECT_EQ(listed->Presentation(), "IMAP and SMTP — " + QString::fromLatin1(c.user) + "@example.org");
        EXPECT_TRUE(listed->passwordBased);

        // Chosen: the file keeps the reference, the server and the user.
        OptionsRecord o;
        o.EnOutlook = 0;
        // Only this account is stored, so the checker below signs in to one server and the alert
        // counts stay exact.
        o.Accounts = {listed->Record()};
        ASSERT_TRUE(SaveINIFile(o, boxes));
        // Read back from the file, not from o, so the checks cover what was really saved. The
        // empty password shows that signing in must get it through the reference.
        const AccountRecord stored = ReadSweepSettings().Accounts.value(0);
        EXPECT_EQ(stored.ServerName, (c.tls ? "imaps://" : "imap://") + host);
        EXPECT_EQ(stored.Source, "goa:" + listed->id);
        EXPECT_EQ(stored.PassWord, "");

        // Names the tests' own authority for as long as this pass lasts; it is set before the
        // checker connects, which the TLS pass needs.
        test::CaFileVariable trust(certificates_->caFile());
        test::RecordingUi ui;
        MailChecker checker(ui);
        checker.ConnectEveryAccount();
        EXPECT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();
        EXPECT_EQ(ui.alerts, 1) << ui.statusTexts.join("|").toStdString() << ui.transcript.toStdString()
                                << server_->Log().right(2000).toStdString();
        // Nothing asks for a check after this delivery, so the second alert can come only from the
        // connection kept open for push.
        server_->Deliver(c.user, Mail(QByteArray(c.user) + "2"));
        EXPECT_TRUE(RunEventsUntil([&] { return ui.alerts == 2; })) << ui.statusTexts.join("|").toStdString();

        // An empty list means that no file under the temporary home holds the password.
        EXPECT_EQ(home.filesHolding(kPassword.toUtf8()), QStringList());
        EXPECT_FALSE(ui.transcript.contains(kPassword));
        EXPECT_FALSE(ui.statusTexts.join("|").contains(kPassword));
    }
}

}  // namespace
