/*
 * Keeps one private D-Bus daemon for the process in a function-local pointer and points the
 * session bus variable at it; Start must come before Connect, which uses the pointer unchecked.
 */
#include "GoaTestBus.h"

#include <memory>

#include "PrivateBus.h"

namespace sorbel::test {

namespace {
std::unique_ptr<PrivateBus>& Bus()
{
    static std::unique_ptr<PrivateBus> bus;
    return bus;
}
}  // namespace

void GoaTestBus::Start()
{
    Bus() = std::make_unique<PrivateBus>();
    // Without a private bus the variable names a socket that does not exist, so connecting fails
    // instead of reaching the desktop's bus.
    const QString address = Bus()->error().isEmpty() ? Bus()->address()
                                                     : QStringLiteral("unix:path=/nonexistent/sorbel-no-bus");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
}

void GoaTestBus::Stop()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("qt_default_session_bus"));
    Bus().reset();
}

QString GoaTestBus::Error() { return Bus() ? Bus()->error() : QStringLiteral("no bus"); }
QString GoaTestBus::Address() { return Bus() ? Bus()->address() : QString(); }
QDBusConnection GoaTestBus::Connect(const QString& name) { return Bus()->Connect(name); }

}  // namespace sorbel::test
