/*
 * Writes a bus configuration to a temporary folder, starts dbus-daemon on it and reads the address
 * that the daemon prints. The address is the sign that the bus is ready, and Connect uses it to
 * open clients. The names of those connections are kept so that the destructor can drop them
 * before it stops the daemon.
 */
#include "PrivateBus.h"

#include <QDeadlineTimer>
#include <csignal>
#include <sys/prctl.h>
#include <QFile>
#include <QStandardPaths>

namespace sorbel::test {

namespace {
constexpr int kStartCapMs = 30000;
}

PrivateBus::PrivateBus()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        error_ = QStringLiteral("dbus-daemon is not installed (Debian package dbus-daemon)");
        return;
    }
    // unix:dir lets the daemon choose the socket's file name, so the address is known only once it
    // runs. The policy lets a client own any name, which fake services need, and see messages
    // meant for others.
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write the bus configuration");
        return;
    }
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>unix:dir=%1</listen>\n"
                   "  <auth>EXTERNAL</auth>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n")
                   .arg(dir_.path())
                   .toUtf8());
    // Flushes the buffered text to disk; the daemon must find the whole file when it starts.
    file.close();

    daemon_ = std::make_unique<QProcess>();
    // Standard output carries the address and standard error the reason for a failure, so they
    // must not mix.
    daemon_->setProcessChannelMode(QProcess::SeparateChannels);
    // A test that crashes must not leave it running.
    daemon_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    daemon_->start(program, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                             QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    const QDeadlineTimer deadline(kStartCapMs);
    // The address may arrive in pieces, so output is collected until a newline ends it. The wait
    // is at least 1 ms, even when the deadline has just passed.
    QByteArray out;
    while (!out.contains('\n') && !deadline.hasExpired() &&
           daemon_->state() != QProcess::NotRunning) {
        daemon_->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        out += daemon_->readAllStandardOutput();
    }
    if (!out.contains('\n')) {
        error_ = QStringLiteral("dbus-daemon did not start: ") +
                 QString::fromLocal8Bit(daemon_->readAllStandardError());
        daemon_.reset();
        return;
    }
    address_ = QString::fromUtf8(out.left(out.indexOf('\n'))).trimmed();
}

// Removes the connections from Qt's list by name while the daemon still runs.
PrivateBus::~PrivateBus()
{
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    if (daemon_) {
        daemon_->terminate();
        if (!daemon_->waitForFinished(10000)) daemon_->kill();
        daemon_->waitForFinished(10000);
    }
}

QDBusConnection PrivateBus::Connect(const QString& name)
{
    // connectToBus returns the existing connection when a name is already in use. The counter is
    // shared by all buses in the process, so asking twice for "app" gives, say, "app-1" and
    // "app-2", two separate clients.
    static int serial = 0;
    const QString unique = QStringLiteral("%1-%2").arg(name).arg(++serial);
    names_ << unique;
    return QDBusConnection::connectToBus(address_, unique);
}

}  // namespace sorbel::test
