// A sweep whose session fails after the headers were fetched must not
// record them: the next sweep still has to report that mail.
#include <gtest/gtest.h>

#include "FakePop3Server.h"
#include "RecordingUi.h"
#include "TempHome.h"
#include "check/MailChecker.h"
#include "settings/ProgramValues.h"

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

}  // namespace
}  // namespace sorbel
