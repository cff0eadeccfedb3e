#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace sorbel::test {

// A session bus of one test's own, as dbus-run-session makes one: a
// dbus-daemon on a socket in a temporary folder, with no service that
// could be started on demand, so nothing of the machine's desktop takes
// part. Stopped on destruction.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the bus runs; else why it could not start.
    const QString& error() const { return error_; }
    // The address for DBUS_SESSION_BUS_ADDRESS.
    const QString& address() const { return address_; }
    // A connection of its own to the bus, under a name unique in the
    // process (each one is a separate client of the bus).
    QDBusConnection Connect(const QString& name);

private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> daemon_;
    QString address_;
    QString error_;
    QStringList names_;
};

}  // namespace sorbel::test
