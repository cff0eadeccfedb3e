// A sweep whose session fails after the headers were fetched must not
// record them: the next sweep still has to report that mail.
#include <gtest/gtest.h>

#include <QFile>

#include "FakePop3Server.h"
#include "RecordingUi.h"
#include "TempHome.h"
#include "check/MailChecker.h"
#include "settings/ProgramValues.h"
#include "settings/ProtectedPassword.h"

namespace sorbel {
namespace {

using test::FakePop3Server;

TEST(SweepAfterFailedSession, MailFetchedBeforeTheFailureIsReportedLater)
{
    test::TempHome home;
    Program().ReplyTimeout = 10;
    FakePop3Server server;
    server.mailbox = {"From: bob@example.org\r\nMessage-ID: <m1@example.org>\r\n",
                      "From: bob@example.org\r\nMessage-ID: <m2@example.org>\r\n"};
    home.writeSettings(test::CrLf({"@Dovra Velko 2.03", "[Account]", "AccountCount=1",
                                   ("AccountItem1=" + server.serverName() + ",bob,pw")
                                       .toUtf8()
                                       .constData()}));
    test::RecordingUi ui;
    MailChecker checker(ui);

    // Every header arrives, then QUIT is refused: the session fails.
    server.respond = [&](const QByteArray& command) {
        if (command == "QUIT") return FakePop3Server::Reply{{"-ERR not now\r\n"}};
        return server.StandardReply(command);
    };
    checker.ConnectEveryAccount();
    EXPECT_EQ(ui.alerts, 0);
    ASSERT_FALSE(ui.ledCalls.empty());
    EXPECT_EQ(ui.ledCalls.back().onOff, kOff);

    server.respond = nullptr;
    checker.ConnectEveryAccount();
    EXPECT_EQ(ui.alerts, 1);
    EXPECT_EQ(ui.ledCalls.back().onOff, kOn);
}

TEST(SweepWithAnUnopenablePassword, TheAccountFailsNamingTheKeyAndSendsNoPass)
{
    // The first account's password was sealed with a key that is gone; the
    // second one's is a plain old password.
    test::TempHome home;
    Program().ReplyTimeout = 5;
    FakePop3Server locked, open;
    locked.mailbox = {"From: bob@example.org\r\nMessage-ID: <l1@example.org>\r\n"};
    open.mailbox = {"From: bob@example.org\r\nMessage-ID: <o1@example.org>\r\n"};
    const QString sealed = ProtectPassword("secret", KeyForSealing());
    QFile::remove(PasswordKeyPath());
    home.writeSettings(test::CrLf(
        {"@Dovra Velko 2.03", "[Account]", "AccountCount=2",
         ("AccountItem1=" + locked.serverName() + ",ann," + sealed).toUtf8().constData(),
         ("AccountItem2=" + open.serverName() + ",bob,pw").toUtf8().constData()}));
    test::RecordingUi ui;
    MailChecker checker(ui);
    checker.ConnectEveryAccount();

    EXPECT_EQ(locked.connections, 0);
    EXPECT_EQ(open.connections, 1);
    ASSERT_EQ(ui.warnings.size(), 1);
    EXPECT_TRUE(ui.warnings[0].contains(locked.serverName()));
    EXPECT_TRUE(ui.warnings[0].contains(PasswordKeyPath()));
    EXPECT_EQ(ui.alerts, 1);  // the other account is checked as ever
}

}  // namespace
}  // namespace sorbel
