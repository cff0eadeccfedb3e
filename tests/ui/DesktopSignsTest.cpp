// The main window's signs of new mail on the desktop, besides the LED and
// the alert: the notification (on a private session bus with a service of
// the tests' own), the count on the tray icon and the launcher, and "Open
// mail".
#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QLabel>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QSystemTrayIcon>

#include "DovecotServer.h"
#include "FakeNotifications.h"
#include "PrivateBus.h"
#include "QtPrinters.h"
#include "UiFixture.h"
#include "led/MailForm.h"
#include "platform/DesktopNotifier.h"
#include "platform/SingleInstance.h"

namespace sorbel::test {
namespace {

class DesktopSignsTest : public UiTest {
protected:
    void SetUp() override
    {
        if (!bus.error().isEmpty()) GTEST_SKIP() << bus.error().toStdString();
        ASSERT_TRUE(service.Register(bus.Connect("service")));
        ASSERT_TRUE(dock.Listen(bus.Connect("dock")));
    }

    // A settings file with the given [Desktop] lines (none: the defaults)
    // and LED.
    void DesktopSettings(const QString& ledDevice, const QByteArray& desktopLines,
                         const QStringList& accounts = {})
    {
        TestSettings settings;
        settings.accounts = accounts;
        settings.ledDevice = ledDevice;
        QByteArray bytes = settings.Bytes();
        if (!desktopLines.isEmpty())
            bytes.replace("[Connect]", "[Desktop]\r\n" + desktopLines + "\r\n[Connect]");
        home.writeSettings(bytes);
    }

    WinsockForm& LoadOnBus()
    {
        form = std::make_unique<WinsockForm>(&boxes);
        form->SetTrayProbe([this] { return trayAvailable; });
        programBus = std::make_unique<QDBusConnection>(bus.Connect("program"));
        form->UseDesktopBus(*programBus);
        EXPECT_TRUE(form->Load());
        return *form;
    }

    // What a check that found these messages does at its end.
    void CheckFinds(const QVector<NewMailItem>& items)
    {
        form->SetLED(kOn, 3, 3);
        form->ReportNewMail(items);
        form->ShowAlert();
    }

    bool NotificationShown()
    {
        return WaitUntil([&] { return form->Notifier().ShownId() != 0; }, 30000);
    }

    QString Tip() const { return form->TrayIcon()->toolTip(); }

    static NewMailItem Mail(const QString& from, const QString& subject)
    {
        return {from, subject, "pop.example.org"};
    }

    // Whatever the program has sent the service by now, and what it sends
    // on the answers, has reached the service: its calls travel on one
    // connection, in order, ahead of ours.
    void SettleProgramCalls()
    {
        // The service answers on this thread: the call is waited for with
        // the event loop running.
        for (int i = 0; i < 2; ++i) {
            QDBusPendingCall pending = programBus->asyncCall(QDBusMessage::createMethodCall(
                "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                "org.freedesktop.Notifications", "GetCapabilities"));
            ASSERT_TRUE(WaitUntil([&] { return pending.isFinished(); }, 30000));
            QCoreApplication::processEvents();
        }
    }

    PrivateBus bus;
    FakeNotifications service;
    LauncherCountRecorder dock;
    std::unique_ptr<QDBusConnection> programBus;
};

TEST_F(DesktopSignsTest, NewMailIsNotifiedCountedAndReplacedByTheNextCheck)
{
    DesktopSettings("screen", {});  // defaults: notify when the LED is the on-screen one
    LoadOnBus();
    EXPECT_EQ(Tip(), "Tarvin");

    CheckFinds({Mail("=?UTF-8?Q?J=C3=B6rg?= <jorg@example.org>", "=?utf-8?B?TG9uZyBkYXk=?="),
                Mail("\"Ann <A&B>\" <ann@example.org>", "Plans <Friday>")});
    ASSERT_TRUE(NotificationShown());
    ASSERT_EQ(service.sent.size(), 1);
    EXPECT_EQ(service.sent[0].summary, "New mail");
    EXPECT_EQ(service.sent[0].body,
              "J\u00f6rg \u2014 Long day\nAnn &lt;A&amp;B&gt; \u2014 Plans &lt;Friday&gt;");
    EXPECT_EQ(Tip(), "2 new messages");

    // The LED lit again before anyone looked: the count adds up, the newest
    // come first, and the one notification is replaced.
    CheckFinds({Mail("carl@example.org", "One"), Mail("dora@example.org", ""),
                Mail("", "Three")});
    ASSERT_TRUE(WaitUntil([&] { return service.sent.size() == 2; }, 30000));
    EXPECT_EQ(service.sent[1].replacesId, service.sent[0].id);
    EXPECT_EQ(service.sent[1].body,
              "carl@example.org \u2014 One\ndora@example.org\nThree\nand 2 more");
    EXPECT_EQ(Tip(), "5 new messages");
    EXPECT_EQ(service.Showing(), 1);
    EXPECT_EQ(VisibleWindows("MailForm").size(), 1);

    ASSERT_TRUE(WaitUntil([&] { return dock.updates.size() == 2; }, 30000));
    EXPECT_EQ(dock.updates[1].second.value("count").toLongLong(), 5);

    // A check without new mail switches the LED off: the count goes, the
    // alert and the notification stay until seen.
    form->SetLED(kOff, 0, 0);
    EXPECT_EQ(Tip(), "Tarvin");
    ASSERT_TRUE(WaitUntil([&] { return dock.updates.size() == 3; }, 30000));
    EXPECT_FALSE(dock.updates[2].second.value("count-visible").toBool());
    EXPECT_EQ(service.Showing(), 1);
}

TEST_F(DesktopSignsTest, ModeDecidesWhetherToNotify)
{
    struct Case {
        const char* what;
        bool screenLed;
        QByteArray desktop;
        bool notified;
    } cases[] = {
        {"default, a mail LED", false, {}, false},
        {"default, the on-screen LED", true, {}, true},
        {"on, a mail LED", false, "ReadElsewhereOff=1\r\nNotify=1\r\nMailCommand=\r\n", true},
        {"off, the on-screen LED", true, "ReadElsewhereOff=1\r\nNotify=0\r\nMailCommand=\r\n", false},
    };
    for (const Case& c : cases) {
        service.sent.clear();
        DesktopSettings(c.screenLed ? "screen" : led, c.desktop);
        LoadOnBus();
        CheckFinds({Mail("ann@example.org", "Hi")});
        // The tooltip counts in every mode.
        EXPECT_EQ(Tip(), "1 new message") << c.what;
        if (c.notified) {
            EXPECT_TRUE(NotificationShown()) << c.what;
        } else {
            SettleProgramCalls();
            EXPECT_TRUE(service.sent.isEmpty()) << c.what;
        }
        form.reset();
    }
}

TEST_F(DesktopSignsTest, DismissingTheNotificationActsAsAClickOnTheAlert)
{
    for (const char* action : {"dismiss", "default"}) {
        DesktopSettings(led, "ReadElsewhereOff=1\r\nNotify=1\r\nMailCommand=\r\n");
        LoadOnBus();
        CheckFinds({Mail("ann@example.org", "Hi")});
        ASSERT_TRUE(NotificationShown());
        EXPECT_EQ(LedFile("trigger"), "timer");

        service.Invoke(form->Notifier().ShownId(), action);
        EXPECT_TRUE(WaitUntil([&] { return VisibleWindows("MailForm").isEmpty(); }, 30000)) << action;
        EXPECT_EQ(LedFile("trigger"), "none") << action;
        EXPECT_EQ(LedFile("brightness"), "0") << action;
        EXPECT_EQ(Tip(), "Tarvin") << action;
        EXPECT_TRUE(WaitUntil([&] { return service.Showing() == 0; }, 30000)) << action;
        form.reset();
    }
}

TEST_F(DesktopSignsTest, TheUserClosingTheNotificationSwitchesTheLedOffWithoutAnAlert)
{
    DesktopSettings(led, "ReadElsewhereOff=1\r\nNotify=1\r\nMailCommand=\r\n");
    LoadOnBus();
    CheckFinds({Mail("ann@example.org", "Hi")});
    ASSERT_TRUE(NotificationShown());
    VisibleWindows("MailForm").first()->close();  // the alert is gone already
    service.CloseByUser(form->Notifier().ShownId());
    EXPECT_TRUE(WaitUntil([&] { return LedFile("trigger") == "none"; }, 30000));
}

TEST_F(DesktopSignsTest, ClickOnTheAlertClosesTheNotification)
{
    DesktopSettings(led, "ReadElsewhereOff=1\r\nNotify=1\r\nMailCommand=\r\n");
    LoadOnBus();
    CheckFinds({Mail("ann@example.org", "Hi")});
    ASSERT_TRUE(NotificationShown());
    const uint id = form->Notifier().ShownId();
    auto* alert = qobject_cast<MailForm*>(VisibleWindows("MailForm").first());
    ASSERT_NE(alert, nullptr);
    QTest::mouseClick(alert->findChild<QLabel*>("MailLabel"), Qt::LeftButton);
    EXPECT_EQ(LedFile("trigger"), "none");
    ASSERT_TRUE(WaitUntil([&] { return service.closed.contains(id); }, 30000));
    EXPECT_EQ(service.Showing(), 0);
    EXPECT_EQ(Tip(), "Tarvin");
}

// A mail program of the test's own writes what it was given into a file.
class OpenMailTest : public DesktopSignsTest {
protected:
    void SetUp() override
    {
        DesktopSignsTest::SetUp();
        if (IsSkipped()) return;
        script = scratch.filePath("mail program");
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" \"token=$XDG_ACTIVATION_TOKEN\" > \"$0.tmp\"\n"
                   "mv \"$0.tmp\" \"$0.ran\"\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        DesktopSettings(led, "ReadElsewhereOff=1\r\nNotify=1\r\nMailCommand=\"" + script.toUtf8() +
                                 "\" --inbox\r\n");
    }
    QString Ran()
    {
        QFile file(script + ".ran");
        if (!WaitUntil([&] { return file.exists(); }, 30000)) return "(never ran)";
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
    QTemporaryDir scratch;
    QString script;
};

TEST_F(OpenMailTest, TrayEntryRunsTheMailCommandAndSwitchesOff)
{
    LoadOnBus();
    CheckFinds({Mail("ann@example.org", "Hi")});
    ASSERT_TRUE(NotificationShown());
    Action("mOpenMail")->trigger();
    EXPECT_EQ(Ran(), "--inbox\ntoken=\n");
    EXPECT_EQ(LedFile("trigger"), "none");
    EXPECT_TRUE(VisibleWindows("MailForm").isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return service.Showing() == 0; }, 30000));
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

TEST_F(OpenMailTest, NotificationActionHandsItsActivationTokenOn)
{
    LoadOnBus();
    CheckFinds({Mail("ann@example.org", "Hi")});
    ASSERT_TRUE(NotificationShown());
    service.Invoke(form->Notifier().ShownId(), "open-mail", "wayland-token-42");
    EXPECT_EQ(Ran(), "--inbox\ntoken=wayland-token-42\n");
    EXPECT_TRUE(WaitUntil([&] { return LedFile("trigger") == "none"; }, 30000));
    EXPECT_TRUE(VisibleWindows("MailForm").isEmpty());
}

TEST_F(OpenMailTest, AMailCommandThatCannotStartIsReported)
{
    DesktopSettings(led, "ReadElsewhereOff=1\r\nNotify=1\r\nMailCommand=" +
                             scratch.filePath("missing").toUtf8() + "\r\n");
    LoadOnBus();
    CheckFinds({Mail("ann@example.org", "Hi")});
    Action("mOpenMail")->trigger();
    ASSERT_EQ(boxes.warnings.size(), 1);
    EXPECT_TRUE(boxes.warnings[0].startsWith("Could not start the mail program : "));
    // Nothing opened: the mail is still unread.
    EXPECT_EQ(LedFile("trigger"), "timer");
    EXPECT_EQ(VisibleWindows("MailForm").size(), 1);
}

// A real check against Dovecot: the notification names the message it
// fetched, subject decoded.
class DesktopSignsOnServerTest : public DesktopSignsTest {
protected:
    static void SetUpTestSuite()
    {
        server_.Start([](DovecotServer& s) {
            s.AddUser("ann", "secret");
            s.Deliver("ann", MakeMessage({"From: =?UTF-8?Q?J=C3=B6rg?= <jorg@example.org>",
                                          "To: ann@example.org", "Message-ID: <n1@example.org>",
                                          "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?="}));
        });
    }
    static void TearDownTestSuite() { server_.Stop(); }
    void SetUp() override
    {
        DesktopSignsTest::SetUp();
        if (IsSkipped()) return;
        if (DovecotServer::Program().isEmpty()) GTEST_SKIP() << server_.error().toStdString();
        ASSERT_TRUE(server_.running()) << server_.error().toStdString();
    }
    static inline SharedDovecot server_;
};

TEST_F(DesktopSignsOnServerTest, CheckNotifiesTheMessagesThatLitTheLed)
{
    DesktopSettings("screen", {}, {server_->serverName() + ",ann,secret"});
    LoadOnBus();
    form->ConnectCommandClick();
    ASSERT_TRUE(NotificationShown()) << boxes.warnings.join('|').toStdString();
    EXPECT_EQ(service.sent[0].body, "J\u00f6rg \u2014 Gr\u00fc\u00dfe");
    EXPECT_EQ(Tip(), "1 new message");
    EXPECT_EQ(VisibleWindows("MailForm").size(), 1);
}

// A later check that finds nothing new switches the LED off, even with the
// alert still open; kept on until the mail is seen, the light waits for the
// user instead.
TEST_F(DesktopSignsOnServerTest, NothingNewSwitchesOffUnlessTheLightIsKeptUntilSeen)
{
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept on" : "default");
        TempHome freshHome;  // nothing seen yet
        DesktopSettings(led, "ReadElsewhereOff=1\r\nNotify=1\r\nMailCommand=\r\n" +
                                 QByteArray(keep ? "KeepLight=1\r\n" : ""),
                        {server_->serverName() + ",ann,secret"});
        freshHome.writeSettings(home.readSettings());
        LoadOnBus();
        form->ConnectCommandClick();
        ASSERT_TRUE(NotificationShown()) << boxes.warnings.join('|').toStdString();
        EXPECT_EQ(LedFile("trigger"), "timer");

        form->ConnectCommandClick();  // the same message: nothing new
        EXPECT_TRUE(boxes.warnings.isEmpty()) << boxes.warnings.join('|').toStdString();
        EXPECT_EQ(VisibleWindows("MailForm").size(), 1);
        EXPECT_EQ(LedFile("trigger"), keep ? "timer" : "none");
        if (keep) {
            EXPECT_EQ(Tip(), "1 new message");
            service.Invoke(form->Notifier().ShownId(), "dismiss");
            EXPECT_TRUE(WaitUntil([&] { return LedFile("trigger") == "none"; }, 30000));
        }
        form.reset();
    }
}

}  // namespace
}  // namespace sorbel::test

namespace sorbel::test {
namespace {

// A later start hands the running copy the XDG activation token its
// launcher gave it: on Wayland only that lets the window come forward.
TEST(ActivationHandOver, LaterStartHandsItsTokenToTheRunningCopy)
{
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    ASSERT_EQ(first.TryBecomeFirst(), SingleInstance::Claim::First);
    QSignalSpy knocks(&first, &SingleInstance::activationRequested);

    const QByteArray had = qgetenv("XDG_ACTIVATION_TOKEN");
    SingleInstance second(folder.path());
    ASSERT_EQ(second.TryBecomeFirst(), SingleInstance::Claim::AnotherRunning);
    qputenv("XDG_ACTIVATION_TOKEN", "launcher-token_17");
    EXPECT_TRUE(second.NotifyFirst());
    qunsetenv("XDG_ACTIVATION_TOKEN");
    EXPECT_TRUE(second.NotifyFirst());
    if (!had.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", had);
    ASSERT_TRUE(WaitUntil([&] { return knocks.size() == 2; }, 30000));
    EXPECT_EQ(knocks[0][0].toString(), "launcher-token_17");
    EXPECT_EQ(knocks[1][0].toString(), "");

    // Anything else on the socket is no knock: an endless line is cut off.
    QLocalSocket stranger;
    stranger.connectToServer(first.ServerName());
    ASSERT_TRUE(stranger.waitForConnected(30000));
    stranger.write(QByteArray(64 * 1024, 'x'));
    EXPECT_TRUE(WaitUntil([&] { return stranger.state() == QLocalSocket::UnconnectedState; }, 30000));
    EXPECT_EQ(knocks.size(), 2);
}

}  // namespace
}  // namespace sorbel::test
