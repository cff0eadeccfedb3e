/*
 * Runs two real daemons, the keyring first and then the online accounts service, against a bus
 * supplied by the caller and a temporary home folder. Both go through one launch routine that
 * builds the environment, feeds the input and waits until the expected name appears on the bus.
 * Start must succeed before an account can be added, since it stores the address and the
 * connection that the later steps use. Adding an account is then one blocking D-Bus call to the
 * running service. Failures come back as text in `why`.
 */
#include "GoaDaemon.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <csignal>
#include <sys/prctl.h>

namespace sorbel::test {

namespace {

constexpr int kStartCapMs = 30000;
const QString kGoaProgram = QStringLiteral("/usr/libexec/goa-daemon");

// interface() is null on a connection that is not open, so a dead bus reads as "not registered"
// and the caller runs into its time limit.
bool Registered(QDBusConnection& bus, const QString& name)
{
    return bus.interface() && bus.interface()->isServiceRegistered(name).value();
}

}  // namespace

// The accounts daemon goes first because it is the client of the keyring. A process gets 10
// seconds to end after SIGTERM and up to 10 more after SIGKILL. This body runs before the members
// are destroyed, so the processes are dealt with before home_ deletes its folder.
GoaDaemon::~GoaDaemon()
{
    for (QProcess* p : {&goa_, &keyring_}) {
        if (p->state() == QProcess::NotRunning) continue;
        p->terminate();
        if (!p->waitForFinished(10000)) p->kill();
        p->waitForFinished(10000);
    }
}

QString GoaDaemon::accountsFile() const { return home_.filePath(QStringLiteral("config/goa-1.0/accounts.conf")); }

// Success means that `name` is owned on the bus, not merely that the program was launched. Launch
// and name have separate limits of 30 seconds, so one call can take about 60 and Start about 120.
bool GoaDaemon::StartProcess(QProcess& process, const QString& program, const QStringList& arguments,
                             const QString& name, const QByteArray& input, QString& why)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    env.insert(QStringLiteral("HOME"), home_.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
    // Without these two the child does not find the display of the desktop the tests run on.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs in the child between fork and exec, and asks the kernel for a SIGTERM when the parent
    // dies.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(program, arguments);
    if (!process.waitForStarted(kStartCapMs)) {
        why = program + QStringLiteral(" did not start: ") + process.errorString();
        return false;
    }
    process.write(input);
    // The end of input tells a reader that the password is complete; with empty input it is all
    // the child sees.
    process.closeWriteChannel();
    const QDeadlineTimer deadline(kStartCapMs);
    while (!Registered(bus_, name)) {
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning) {
            why = program + QStringLiteral(" did not take the name ") + name + QStringLiteral(" on the bus");
            return false;
        }
        process.waitForFinished(50);  // a pause that also sees it end
        QCoreApplication::processEvents();
    }
    return true;
}

bool GoaDaemon::Start(const QString& address, QDBusConnection bus, QString& why)
{
    address_ = address;
    bus_ = bus;
    if (!QFile::exists(kGoaProgram)) {
        why = QStringLiteral("goa-daemon is not installed (package gnome-online-accounts)");
        return false;
    }
    if (!home_.isValid()) {
        why = QStringLiteral("no temporary folder");
        return false;
    }
    // The login keyring's password comes on the input; the keyring is then
    // unlocked, as after a desktop login.
    if (!StartProcess(keyring_, QStringLiteral("gnome-keyring-daemon"),
                      {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")},
                      QStringLiteral("org.freedesktop.secrets"), "test-login-password", why)) {
        // Only a failed launch gets the hint about the package; a keyring that ran but did not
        // take its name keeps the text from StartProcess.
        if (keyring_.error() == QProcess::FailedToStart)
            why = QStringLiteral("gnome-keyring-daemon is not installed (package gnome-keyring)");
        return false;
    }
    return StartProcess(goa_, kGoaProgram, {}, QStringLiteral("org.gnome.OnlineAccounts"), {}, why);
}

QString GoaDaemon::AddImapAccount(const QString& identity, const QString& password,
                                  const QMap<QString, QString>& details, QString& why)
{
    // QtDBus can only marshal this map type once it is registered; the details travel as string to
    // string, unlike the credentials, which are string to variant.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.OnlineAccounts"), QStringLiteral("/org/gnome/OnlineAccounts/Manager"),
        QStringLiteral("org.gnome.OnlineAccounts.Manager"), QStringLiteral("AddAccount"));
    QVariantMap credentials{{QStringLiteral("imap-password"), password},
                            {QStringLiteral("smtp-password"), password}};
    // The provider keeps its one switch under "Enabled".
    QMap<QString, QString> all = details;
    // Replaces an "Enabled" entry the caller may have put in `details`.
    all.insert(QStringLiteral("Enabled"), QStringLiteral("true"));
    // The identity is passed twice: as the account's identity and as the one presented to the
    // user.
    call << QStringLiteral("imap_smtp") << identity << identity << credentials << QVariant::fromValue(all);
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kStartCapMs);
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) {
        why = QStringLiteral("AddAccount failed: ") + reply.errorMessage();
        return {};
    }
    return qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path();
}

}  // namespace sorbel::test
