#include "platform/LauncherCount.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace sorbel {

const QString LauncherCount::kPath = QStringLiteral("/com/canonical/unity/launcherentry/sorbel");
const QString LauncherCount::kInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");

LauncherCount::LauncherCount(const QDBusConnection& bus, const QString& desktopId)
    : bus_(bus), appUri_(QStringLiteral("application://") + desktopId)
{
}

void LauncherCount::Show(int count)
{
    if (!bus_.isConnected()) return;
    QDBusMessage update = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), qint64(count));
    properties.insert(QStringLiteral("count-visible"), count > 0);
    update << appUri_ << properties;
    bus_.send(update);
}

}  // namespace sorbel
