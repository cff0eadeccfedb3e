// Sorbel in a Wayland session: a real headless compositor (weston), the
// program started natively on Wayland (and, for comparison, on XWayland),
// a real check against Dovecot, and the desktop's notification service and
// tray host played by the test on a private session bus.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <csignal>
#include <memory>

#include "DovecotServer.h"
#include "FakeLeds.h"
#include "FakeNotifications.h"
#include "HeadlessWeston.h"
#include "PrivateBus.h"
#include "QtPrinters.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace sorbel::test {
namespace {

// Sanitizer builds on a loaded machine start slowly; waits are for
// conditions, and this is where they give up.
constexpr int kCapMs = 60000;

// The alert's client area: 3285 x 1860 twips.
const QSize kAlertSize(219, 124);

enum class Session { Native, XWayland };
void PrintTo(Session session, std::ostream* os)
{
    *os << (session == Session::Native ? "native Wayland" : "XWayland");
}

class WaylandSessionTest : public ::testing::TestWithParam<Session> {
protected:
    static void SetUpTestSuite()
    {
        server_.Start([](DovecotServer& s) {
            s.AddUser("ann", "secret");
            s.Deliver("ann", MakeMessage({"From: =?UTF-8?Q?J=C3=B6rg?= <jorg@example.org>",
                                          "To: ann@example.org", "Message-ID: <w1@example.org>",
                                          "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?="}));
        });
    }
    static void TearDownTestSuite() { server_.Stop(); }

    void SetUp() override
    {
        if (!bus.error().isEmpty()) GTEST_SKIP() << bus.error().toStdString();
        weston = std::make_unique<HeadlessWeston>(GetParam() == Session::XWayland);
        if (!weston->error().isEmpty()) GTEST_SKIP() << weston->error().toStdString();
        if (DovecotServer::Program().isEmpty()) GTEST_SKIP() << server_.error().toStdString();
        ASSERT_TRUE(server_.running()) << server_.error().toStdString();
        ASSERT_TRUE(service.Register(bus.Connect("notifications")));

        TestSettings settings;
        settings.enConnect = 1;  // the first check runs at start
        settings.accounts = {server_->serverName() + ",ann,secret"};
        settings.ledDevice = led;
        QByteArray bytes = settings.Bytes();
        bytes.replace("[Connect]", "[Desktop]\r\nReadElsewhereOff=1\r\nNotify=1\r\nMailCommand=\r\n\r\n[Connect]");
        QDir(home.path()).mkpath("config/sorbel");
        QFile file(home.filePath("config/sorbel/Dovra.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    void TearDown() override
    {
        if (!sorbel) return;
        if (sorbel->state() != QProcess::NotRunning) {
            ::kill(pid_t(sorbel->processId()), SIGTERM);
            if (!sorbel->waitForFinished(kCapMs)) sorbel->kill();
        }
        sorbel->waitForFinished(kCapMs);
    }

    void StartSorbel()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
            env.remove(name);
        env.insert("XDG_RUNTIME_DIR", weston->runtimeDir());
        if (GetParam() == Session::Native) {
            env.insert("WAYLAND_DISPLAY", weston->socket());
            env.insert("QT_QPA_PLATFORM", "wayland");
        } else {
            env.insert("DISPLAY", weston->xDisplay());
            env.insert("QT_QPA_PLATFORM", "xcb");
        }
        env.insert("XDG_SESSION_TYPE", "wayland");
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("QT_LOGGING_RULES", "sorbel.messagebox.info=true");
        sorbel = std::make_unique<QProcess>();
        sorbel->setProcessEnvironment(env);
        sorbel->setProcessChannelMode(QProcess::MergedChannels);
        sorbel->start(QStringLiteral(SORBEL_PROGRAM), {});
        ASSERT_TRUE(sorbel->waitForStarted(kCapMs));
    }

    QString Output()
    {
        output += sorbel->readAll();
        return QString::fromUtf8(output);
    }

    // The windows of the program on the compositor's screen. An X11
    // window's view belongs to the compositor (it runs XWayland).
    QVector<HeadlessWeston::View> Windows() const
    {
        QVector<HeadlessWeston::View> mine;
        for (const HeadlessWeston::View& v : weston->Views())
            if (GetParam() == Session::XWayland || v.pid == sorbel->processId()) mine << v;
        return mine;
    }
    // The alert: its own size natively (no frame); under XWayland the
    // compositor draws a frame around it.
    static bool IsAlert(const HeadlessWeston::View& v)
    {
        const QSize extra = v.geometry.size() - kAlertSize;
        return extra.width() >= 0 && extra.height() >= 0 && extra.width() <= 80 && extra.height() <= 80;
    }
    bool AlertShown() const
    {
        for (const auto& v : Windows())
            if (IsAlert(v)) return true;
        return false;
    }
    bool MainWindowShown() const
    {
        for (const auto& v : Windows())
            if (v.title == QLatin1String("Velko")) return true;
        return false;
    }

    static inline SharedDovecot server_;
    PrivateBus bus;
    FakeNotifications service;
    std::unique_ptr<HeadlessWeston> weston;
    FakeLeds leds;
    QString led = leds.Add("input3::mail");
    QTemporaryDir home;
    std::unique_ptr<QProcess> sorbel;
    QByteArray output;
};

TEST_P(WaylandSessionTest, CheckShowsAlertAndNotificationAndTheNotificationSwitchesOff)
{
    StartSorbel();
    ASSERT_TRUE(WaitUntil([&] { return !service.sent.isEmpty(); }, kCapMs)) << Output().toStdString();
    const FakeNotifications::Sent sent = service.sent.first();
    EXPECT_EQ(sent.summary, "New mail");
    EXPECT_EQ(sent.body, "J\u00f6rg \u2014 Gr\u00fc\u00dfe");
    EXPECT_TRUE(sent.actions.contains("open-mail"));
    EXPECT_EQ(FakeLeds::Read(led, "trigger"), "timer");

    ASSERT_TRUE(WaitUntil([&] { return AlertShown(); }, kCapMs)) << Output().toStdString();
    if (GetParam() == Session::Native) {
        // No frame of Qt's own around a window that has no title bar.
        bool exact = false;
        for (const auto& v : Windows()) exact |= v.geometry.size() == kAlertSize;
        EXPECT_TRUE(exact);
    }
    // No tray host on this desktop: the main window is where the user
    // finds the program.
    EXPECT_TRUE(WaitUntil([&] { return MainWindowShown(); }, kCapMs));

    service.Invoke(sent.id, "dismiss");
    EXPECT_TRUE(WaitUntil([&] { return FakeLeds::Read(led, "trigger") == "none"; }, kCapMs));
    EXPECT_TRUE(WaitUntil([&] { return !AlertShown(); }, kCapMs)) << Output().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return service.Showing() == 0; }, kCapMs));
    EXPECT_FALSE(Output().contains("up: \"")) << Output().toStdString();
}

TEST_P(WaylandSessionTest, TrayIconThroughStatusNotifierItemWhereTheDesktopHostsOne)
{
    FakeStatusNotifierWatcher watcher;
    QDBusConnection host = bus.Connect("tray-host");
    ASSERT_TRUE(watcher.Register(host));
    StartSorbel();
    ASSERT_TRUE(WaitUntil([&] { return !watcher.items.isEmpty(); }, kCapMs)) << Output().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !service.sent.isEmpty(); }, kCapMs)) << Output().toStdString();
    EXPECT_TRUE(WaitUntil(
        [&] { return FakeStatusNotifierWatcher::ToolTipTitle(host, watcher.items.first()) == "1 new message"; },
        kCapMs));
    ASSERT_TRUE(WaitUntil([&] { return AlertShown(); }, kCapMs));
    // With a tray, the main window stays hidden.
    EXPECT_FALSE(MainWindowShown());

    // The panel draws the tray menu itself, at the icon: the item names a
    // menu it exports, with the popup menu's entries.
    const QString item = watcher.items.first();
    const FakeStatusNotifierWatcher::Menu menu = FakeStatusNotifierWatcher::ReadMenu(host, item);
    EXPECT_TRUE(menu.path.startsWith(u'/') && menu.path != "/NO_DBUSMENU") << menu.path.toStdString();
    QStringList labels;
    for (const auto& entry : menu.entries) labels << entry.second;
    EXPECT_EQ(labels, (QStringList{"_Menu", "-", "_Connect", "_Start", "_Stop", "_Connecting", "_LED Off",
                                   "Open mail", "-", "_Use Help", "About Velko", "_Exit"}));
    // Choosing an entry there runs it.
    ASSERT_TRUE(FakeStatusNotifierWatcher::ClickMenuEntry(host, item, menu, menu.IdOf("_Menu")));
    EXPECT_TRUE(WaitUntil([&] { return MainWindowShown(); }, kCapMs)) << Output().toStdString();

    // The end of the session takes the notification with the program: its
    // buttons would lead nowhere.
    ::kill(pid_t(sorbel->processId()), SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return service.Showing() == 0; }, kCapMs));
    EXPECT_TRUE(sorbel->waitForFinished(kCapMs));
}

INSTANTIATE_TEST_SUITE_P(Sessions, WaylandSessionTest,
                         ::testing::Values(Session::Native, Session::XWayland),
                         [](const auto& info) {
                             return info.param == Session::Native ? "Native" : "XWayland";
                         });

}  // namespace
}  // namespace sorbel::test
