// The desktop's services on a private session bus with a notification
// service of the tests' own: the notification, the launcher count, and the
// mail program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>

#include "FakeNotifications.h"
#include "PrivateBus.h"
#include "QtPrinters.h"
#include "platform/DesktopNotifier.h"
#include "platform/LauncherCount.h"
#include "platform/MailClient.h"

namespace sorbel::test {
namespace {

constexpr int kCapMs = 30000;

bool WaitFor(const std::function<bool()>& done, int capMs = kCapMs)
{
    const QDeadlineTimer deadline(capMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

class NotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.error().isEmpty()) GTEST_SKIP() << bus.error().toStdString();
        ASSERT_TRUE(service.Register(bus.Connect("service")));
        notifier = std::make_unique<DesktopNotifier>(bus.Connect("program"));
    }

    // The notifier has heard the service's answer to its last Notify.
    bool Shown() { return WaitFor([&] { return notifier->ShownId() != 0; }); }

    PrivateBus bus;
    FakeNotifications service;
    std::unique_ptr<DesktopNotifier> notifier;
};

TEST_F(NotifierTest, ShowsOneNotificationThatLaterOnesReplace)
{
    notifier->Show("New mail", {"Ann \u2014 Lunch <today> & more", "and 2 more"});
    ASSERT_TRUE(Shown());
    ASSERT_EQ(service.sent.size(), 1);
    const FakeNotifications::Sent first = service.sent[0];
    EXPECT_EQ(first.summary, "New mail");
    EXPECT_EQ(first.appIcon, "sorbel");
    EXPECT_EQ(first.replacesId, 0u);
    // The service reads markup: the text is escaped for it.
    EXPECT_EQ(first.body, "Ann \u2014 Lunch &lt;today&gt; &amp; more\nand 2 more");
    EXPECT_EQ(first.actions, (QStringList{"default", "Dismiss", "open-mail", "Open mail", "dismiss",
                                          "Dismiss"}));
    EXPECT_EQ(first.hints.value("desktop-entry").toString(), "sorbel");

    notifier->Show("New mail", {"Bob \u2014 Re: lunch"});
    ASSERT_TRUE(WaitFor([&] { return service.sent.size() == 2; }));
    EXPECT_EQ(service.sent[1].replacesId, first.id);
    EXPECT_TRUE(WaitFor([&] { return notifier->ShownId() == service.sent[1].id; }));
    EXPECT_EQ(service.Showing(), 1);
}

TEST_F(NotifierTest, PlainServerGetsPlainTextAndNoActions)
{
    service.capabilities = {"body"};
    notifier->Show("New mail", {"Ann \u2014 a < b"});
    ASSERT_TRUE(Shown());
    EXPECT_EQ(service.sent[0].body, "Ann \u2014 a < b");
    EXPECT_TRUE(service.sent[0].actions.isEmpty());
}

TEST_F(NotifierTest, UserActionsReachTheProgram)
{
    QSignalSpy dismissed(notifier.get(), &DesktopNotifier::dismissed);
    QSignalSpy openMail(notifier.get(), &DesktopNotifier::openMailChosen);
    struct Step {
        const char* what;
        std::function<void(uint)> act;
        int dismissals;
        int openings;
    } steps[] = {
        {"click", [&](uint id) { service.Invoke(id, "default"); }, 1, 0},
        {"Dismiss", [&](uint id) { service.Invoke(id, "dismiss"); }, 1, 0},
        {"closed by the user", [&](uint id) { service.CloseByUser(id); }, 1, 0},
        {"Open mail", [&](uint id) { service.Invoke(id, "open-mail", "token-7"); }, 0, 1},
    };
    for (const Step& step : steps) {
        dismissed.clear();
        openMail.clear();
        notifier->Show("New mail", {"Ann"});
        ASSERT_TRUE(Shown()) << step.what;
        step.act(notifier->ShownId());
        ASSERT_TRUE(WaitFor([&] { return dismissed.size() + openMail.size() > 0; })) << step.what;
        // Whatever the user did, it is done with: nothing is left on screen.
        ASSERT_TRUE(WaitFor([&] { return service.Showing() == 0; })) << step.what;
        QCoreApplication::processEvents();
        EXPECT_EQ(dismissed.size(), step.dismissals) << step.what;
        EXPECT_EQ(openMail.size(), step.openings) << step.what;
        EXPECT_EQ(notifier->ShownId(), 0u) << step.what;
    }
}

TEST_F(NotifierTest, OpenMailCarriesTheActivationToken)
{
    QSignalSpy openMail(notifier.get(), &DesktopNotifier::openMailChosen);
    notifier->Show("New mail", {"Ann"});
    ASSERT_TRUE(Shown());
    service.Invoke(notifier->ShownId(), "open-mail", "token-7");
    ASSERT_TRUE(WaitFor([&] { return openMail.size() == 1; }));
    EXPECT_EQ(openMail[0][0].toString(), "token-7");
}

TEST_F(NotifierTest, ExpiringOrClosingByTheProgramIsNoDismissal)
{
    QSignalSpy dismissed(notifier.get(), &DesktopNotifier::dismissed);
    notifier->Show("New mail", {"Ann"});
    ASSERT_TRUE(Shown());
    const uint id = notifier->ShownId();
    service.Expire(id);
    ASSERT_TRUE(WaitFor([&] { return notifier->ShownId() == 0; }));

    notifier->Show("New mail", {"Ann"});
    ASSERT_TRUE(Shown());
    notifier->Close();
    ASSERT_TRUE(WaitFor([&] { return service.closed.size() == 1; }));
    EXPECT_EQ(service.Showing(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(dismissed.size(), 0);
}

TEST_F(NotifierTest, CloseBeforeTheServiceAnsweredStillCloses)
{
    service.holdNotifyReplies = true;
    notifier->Show("New mail", {"Ann"});
    ASSERT_TRUE(WaitFor([&] { return service.sent.size() == 1; }));
    notifier->Close();  // shown, but the program does not know its id yet
    service.ReleaseNotifyReplies();
    ASSERT_TRUE(WaitFor([&] { return service.closed.size() == 1; }));
    EXPECT_EQ(service.closed[0], service.sent[0].id);
    EXPECT_EQ(service.Showing(), 0);
}

TEST(NotifierWithoutService, NothingHappensAndNothingWaits)
{
    PrivateBus bus;
    if (!bus.error().isEmpty()) GTEST_SKIP() << bus.error().toStdString();
    DesktopNotifier notifier(bus.Connect("program"));
    QSignalSpy dismissed(&notifier, &DesktopNotifier::dismissed);
    QElapsedTimer clock;
    clock.start();
    notifier.Show("New mail", {"Ann"});
    notifier.Close();
    // The calls return at once; the bus's "no such service" answer is
    // taken in quietly.
    EXPECT_LT(clock.elapsed(), 5000);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(notifier.ShownId(), 0u);
    EXPECT_EQ(dismissed.size(), 0);

    // No bus at all: the same.
    DesktopNotifier unconnected(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"),
                                                              QStringLiteral("nowhere")));
    unconnected.Show("New mail", {"Ann"});
    unconnected.Close();
    EXPECT_EQ(unconnected.ShownId(), 0u);
}

TEST(LauncherCount, SendsTheCountAndTakesItAway)
{
    PrivateBus bus;
    if (!bus.error().isEmpty()) GTEST_SKIP() << bus.error().toStdString();
    LauncherCountRecorder dock;
    ASSERT_TRUE(dock.Listen(bus.Connect("dock")));
    LauncherCount count(bus.Connect("program"));
    count.Show(3);
    count.Show(0);
    ASSERT_TRUE(WaitFor([&] { return dock.updates.size() == 2; }));
    EXPECT_EQ(dock.updates[0].first, "application://sorbel.desktop");
    EXPECT_EQ(dock.updates[0].second.value("count").toLongLong(), 3);
    EXPECT_TRUE(dock.updates[0].second.value("count-visible").toBool());
    EXPECT_FALSE(dock.updates[1].second.value("count-visible").toBool());
}

// A dock that starts after the program asks for the count it missed.
TEST(LauncherCount, AnswersADockThatAsksLater)
{
    PrivateBus bus;
    if (!bus.error().isEmpty()) GTEST_SKIP() << bus.error().toStdString();
    const QDBusConnection program = bus.Connect("program");
    LauncherCount count(program);
    count.Show(4);
    const QDBusMessage query = QDBusMessage::createMethodCall(program.baseService(), LauncherCount::kPath,
                                                             LauncherCount::kInterface, "Query");
    const QDBusMessage reply = bus.Connect("dock").call(query, QDBus::BlockWithGui, kCapMs);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_EQ(reply.arguments().size(), 2);
    EXPECT_EQ(reply.arguments()[0].toString(), "application://sorbel.desktop");
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments()[1]);
    EXPECT_EQ(properties.value("count").toLongLong(), 4);
    EXPECT_TRUE(properties.value("count-visible").toBool());
}

// A program of the test's own stands in for the mail program: it writes
// its arguments and activation token into a file.
class MailClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        script = dir.filePath("mail program");
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n"
                   "out=\"$(dirname \"$0\")/ran\"\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.tmp\"\n"
                   "printf 'token=%s\\n' \"$XDG_ACTIVATION_TOKEN\" >> \"$out.tmp\"\n"
                   "mv \"$out.tmp\" \"$out\"\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QStringList Ran()
    {
        QFile file(dir.filePath("ran"));
        if (!WaitFor([&] { return file.exists(); })) return {"(never ran)"};
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QTemporaryDir dir;
    QString script;
};

TEST_F(MailClientTest, CommandRunsWithoutAShell)
{
    // Quotes group words as a shell would; nothing else is a shell's.
    const QString command = "\"" + script + "\" --compose \"a b\" $HOME;touch\\ x `id`";
    ASSERT_TRUE(OpenMailClient(command, "tok-1"));
    EXPECT_EQ(Ran(), (QStringList{"--compose", "a b", "$HOME;touch\\", "x", "`id`", "token=tok-1"}));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("x")));
}

TEST_F(MailClientTest, WithoutACommandTheDesktopsMailtoHandlerOpens)
{
    // xdg-open is looked up on PATH: ours comes first.
    ASSERT_TRUE(QFile::copy(script, dir.filePath("xdg-open")));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir.path()) + ":" + path);
    const bool started = OpenMailClient(QString());
    qputenv("PATH", path);
    ASSERT_TRUE(started);
    EXPECT_EQ(Ran(), (QStringList{"mailto:", "token="}));
}

TEST_F(MailClientTest, MissingProgramSaysWhy)
{
    QString why;
    EXPECT_FALSE(OpenMailClient(dir.filePath("no-such-program"), {}, &why));
    EXPECT_FALSE(why.isEmpty());
}

}  // namespace
}  // namespace sorbel::test

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
