#include "platform/ResumeWatch.h"

#include <QDBusConnection>

namespace sorbel {

ResumeWatch::ResumeWatch(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    // Only the owner of logind's name is heard: no other client of the
    // system bus can make us redial.
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                SLOT(OnPrepareForSleep(bool)));
}

void ResumeWatch::OnPrepareForSleep(bool sleeping)
{
    if (!sleeping) emit resumed();
}

}  // namespace sorbel
