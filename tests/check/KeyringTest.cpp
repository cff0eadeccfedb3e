// Passwords in the desktop's keyring: a real gnome-keyring-daemon on the
// private session bus that dbus-run-session gives this test, unlocked by
// the test. Where either cannot start, the tests skip and say why.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <optional>
#include <signal.h>
#include <sys/prctl.h>

#include "FakePop3Server.h"
#include "RecordingUi.h"
#include "ScriptedBoxes.h"
#include "TempHome.h"
#include "check/MailChecker.h"
#include "check/signin/SecretSource.h"
#include "check/signin/SignInWait.h"
#include "platform/Keyring.h"
#include "settings/KeyringPasswords.h"
#include "settings/ProgramValues.h"
#include "settings/ProtectedPassword.h"
#include "settings/SettingsFile.h"

using namespace sorbel;

namespace {

bool WaitFor(const std::function<bool()>& done, int ms = 20000)
{
    return WaitForSignIn(done, QDeadlineTimer(ms)) == WaitEnd::Done;
}

// The daemon with a login keyring of its own, unlocked with a password
// given on its input, in a folder of the test.
class KeyringDaemon {
public:
    bool Start(QString& why)
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            why = "no private session bus: run under dbus-run-session (package dbus-daemon)";
            return false;
        }
        const QString program = QStandardPaths::findExecutable("gnome-keyring-daemon");
        if (program.isEmpty()) {
            why = "gnome-keyring-daemon is not installed (package gnome-keyring)";
            return false;
        }
        if (keyring::Available()) {
            why = "a Secret Service already runs on this bus; the test will not touch it";
            return false;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir_.path());
        env.insert("XDG_DATA_HOME", dir_.path() + "/data");
        env.insert("XDG_RUNTIME_DIR", dir_.path());
        env.insert("XDG_CONFIG_HOME", dir_.path() + "/config");
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(program, {"--foreground", "--unlock", "--components=secrets"});
        if (!process_.waitForStarted(5000)) {
            why = "gnome-keyring-daemon did not start: " + process_.errorString();
            return false;
        }
        process_.write("test-login-password");
        process_.closeWriteChannel();
        if (!WaitFor([] { return keyring::Available(); })) {
            why = "gnome-keyring-daemon did not register the Secret Service";
            return false;
        }
        return true;
    }
    void Stop()
    {
        process_.kill();
        process_.waitForFinished(5000);
        WaitFor([] { return !keyring::Available(); }, 5000);
    }
    ~KeyringDaemon()
    {
        if (process_.state() != QProcess::NotRunning) Stop();
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
};

// One daemon for the test process: QtKeychain keeps its connection to the
// Secret Service it first met.
class KeyringTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        daemon_ = std::make_unique<KeyringDaemon>();
        if (!daemon_->Start(why_)) daemon_.reset();
    }
    static void TearDownTestSuite() { daemon_.reset(); }
    void SetUp() override
    {
        if (!daemon_) GTEST_SKIP() << why_.toStdString();
        if (!keyring::Available()) GTEST_SKIP() << "an earlier test in this process stopped the keyring";
        Program().ReplyTimeout = 10;
        Program().EnConnect = kOn;
    }
    keyring::Result Read(const QString& id)
    {
        auto r = std::make_shared<std::optional<keyring::Result>>();
        keyring::Read(id, [r](const keyring::Result& x) { *r = x; });
        EXPECT_TRUE(WaitFor([&] { return r->has_value(); }));
        return r->value_or(keyring::Result{});
    }
    // Saves, and waits until the passwords have moved.
    void Save(const OptionsRecord& o)
    {
        ASSERT_TRUE(SaveINIFile(o, boxes));
        ASSERT_TRUE(WaitFor([] { return KeyringCallsPending() == 0; }));
    }
    QString StoredField(int account) { return ReadOptionsSettings(OptionsRecord{}).Accounts[account].PassWord; }

    static inline std::unique_ptr<KeyringDaemon> daemon_;
    static inline QString why_;
    test::TempHome home;
    test::ScriptedBoxes boxes;
    test::RecordingUi ui;
};

OptionsRecord Accounts(const QString& server, const QString& password)
{
    OptionsRecord o;
    o.EnOutlook = 0;
    o.Accounts = {{server, "ann", password}, {"cmd.example.org", "bob", "", {}, {}, "echo from-command"}};
    return o;
}

TEST_F(KeyringTest, TypedPasswordMovesIntoTheKeyringAndTheFileKeepsAMarker)
{
    Save(Accounts("pop.example.org", "typed p,w=1"));
    const QByteArray file = home.readSettings();
    EXPECT_FALSE(file.contains("~S1~")) << file.toStdString();  // no sealed copy left behind
    EXPECT_FALSE(file.contains("typed p,w=1"));
    const QString marker = StoredField(0);
    ASSERT_TRUE(IsKeyringMarker(marker)) << marker.toStdString();
    EXPECT_EQ(StoredField(1), "");  // an account with a command has nothing to keep
    EXPECT_EQ(Read(KeyringIdOf(marker)).secret, "typed p,w=1");

    // A sign-in takes it from the keyring.
    const AccountRecord account = ReadSweepSettings().Accounts[0];
    const AccountSecret secret = SecretSource::For(account);
    EXPECT_EQ(secret.problem, "");
    EXPECT_EQ(secret.secret, "typed p,w=1");

    // Saving again unchanged keeps the entry; a new password replaces it and
    // the old entry leaves the keyring.
    Save(ReadOptionsSettings(OptionsRecord{}));
    EXPECT_EQ(StoredField(0), marker);
    Save(Accounts("pop.example.org", "changed"));
    const QString newMarker = StoredField(0);
    ASSERT_TRUE(IsKeyringMarker(newMarker));
    EXPECT_NE(newMarker, marker);
    EXPECT_EQ(Read(KeyringIdOf(newMarker)).secret, "changed");
    EXPECT_TRUE(Read(KeyringIdOf(marker)).notFound);
}

TEST_F(KeyringTest, PasswordOfTheFirstRunWindowGoesToTheKeyringToo)
{
    ASSERT_TRUE(SaveSetup(true, {"pop.example.org", "ann", "first run"}, boxes));
    ASSERT_TRUE(WaitFor([] { return KeyringCallsPending() == 0; }));
    const QString marker = StoredField(0);
    ASSERT_TRUE(IsKeyringMarker(marker)) << home.readSettings().toStdString();
    EXPECT_EQ(Read(KeyringIdOf(marker)).secret, "first run");
}

TEST_F(KeyringTest, SealedPasswordsOfAnOlderFileMoveAtTheNextSave)
{
    PasswordKey key = KeyForSealing();
    ASSERT_TRUE(key.usable());
    home.writeSettings(test::CrLf({"@Dovra Velko 2.03", "[Method]", "EnOutlook=0", "", "[Account]", "AccountCount=1",
                                   ("AccountItem1=h,ann," + ProtectPassword("old secret", key)).toUtf8().constData(),
                                   "", "[Connect]", "EnConnect=1"}));
    EXPECT_EQ(SecretSource::For(ReadSweepSettings().Accounts[0]).secret, "old secret");  // works as it is
    Save(ReadOptionsSettings(OptionsRecord{}));
    const QString marker = StoredField(0);
    ASSERT_TRUE(IsKeyringMarker(marker));
    EXPECT_EQ(SecretSource::For(ReadSweepSettings().Accounts[0]).secret, "old secret");
}

TEST_F(KeyringTest, GoneKeyringSkipsTheAccountWithAClearStatus)
{
    test::FakePop3Server server;
    server.capabilities = {"USER"};
    OptionsRecord one = Accounts(server.serverName(), "pw");
    one.Accounts.removeLast();
    Save(one);
    ASSERT_TRUE(IsKeyringMarker(StoredField(0)));
    daemon_->Stop();

    MailChecker checker(ui);
    checker.ConnectEveryAccount();
    const QString skip = "Skip " + server.serverName() +
                         ": the password is kept in the desktop's keyring, and no keyring (Secret Service) is running";
    EXPECT_TRUE(ui.statusTexts.contains(skip)) << ui.statusTexts.join("|").toStdString();
    // The account was not signed in to at all.
    EXPECT_EQ(server.connections, 0);
    EXPECT_TRUE(ui.warnings.isEmpty()) << ui.warnings.join("|").toStdString();

    // A save now keeps passwords sealed, never in the clear.
    Save(Accounts(server.serverName(), "typed while gone"));
    EXPECT_TRUE(IsProtectedPassword(StoredField(0)) || home.readSettings().contains("~S1~"));
    EXPECT_FALSE(home.readSettings().contains("typed while gone"));
}

// Last: nothing here unlocks the keyring again.
TEST_F(KeyringTest, LockedKeyringSaysSoAndSkipsItsAccounts)
{
    test::FakePop3Server server;
    server.capabilities = {"USER"};
    OptionsRecord two = Accounts(server.serverName(), "pw");
    two.Accounts[1] = {server.serverName(), "bob", "pw2"};
    Save(two);
    ASSERT_TRUE(IsKeyringMarker(StoredField(0)));
    ASSERT_TRUE(IsKeyringMarker(StoredField(1)));
    // Lock every collection, as a screen lock or the user would.
    QDBusMessage lock = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                       "org.freedesktop.Secret.Service", "Lock");
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(lock);
    ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();

    // The entry is there, behind the lock: asking to unlock it finds it,
    // and no one here answers the service's prompt.
    const AccountSecret secret = SecretSource::For(ReadSweepSettings().Accounts[0], 10000);
    EXPECT_TRUE(secret.secret.isEmpty());
    EXPECT_TRUE(secret.problem.contains("keyring is locked")) << secret.problem.toStdString();

    // A check skips both accounts with that reason, and signs in to none.
    Program().ReplyTimeout = 10;
    MailChecker checker(ui);
    checker.ConnectEveryAccount();
    EXPECT_EQ(server.connections, 0);
    const QString status = ui.statusTexts.join("|");
    EXPECT_EQ(status.count("keyring is locked"), 2) << status.toStdString();
    EXPECT_FALSE(status.contains("holds no password")) << status.toStdString();
}

}  // namespace
