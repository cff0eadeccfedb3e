/*
 * Publishes a number for the program's launcher in two ways: Show broadcasts it as an Update
 * signal, and a registered object returns the last one when queried. Both build their properties
 * with the same function, so they agree. If registration fails, the signals are still sent.
 */
#include "platform/LauncherCount.h"

#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>

namespace sorbel {

namespace {

// For 3 this gives count 3 and count-visible true; for 0, or less, count-visible is false, which
// hides the number. The count goes out as a 64-bit integer.
QVariantMap CountProperties(int count)
{
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), qint64(count));
    properties.insert(QStringLiteral("count-visible"), count > 0);
    return properties;
}

// The object a dock asks with Query when it starts after Sorbel, so that
// it need not wait for the next Update to show the count.
class LauncherEntry : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.Unity.LauncherEntry")
public:
    explicit LauncherEntry(QString appUri) : appUri_(std::move(appUri)), properties_(CountProperties(0)) {}
    void SetCount(int count) { properties_ = CountProperties(count); }

public slots:
    QString Query(QVariantMap& properties)
    {
        // Qt D-Bus treats the non-const reference as an output, sent after the returned URI.
        properties = properties_;
        return appUri_;
    }

private:
    QString appUri_;
    QVariantMap properties_;
};

}  // namespace

const QString LauncherCount::kPath = QStringLiteral("/com/canonical/unity/launcherentry/sorbel");
const QString LauncherCount::kInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");

LauncherCount::LauncherCount(const QDBusConnection& bus, const QString& desktopId)
    : bus_(bus), appUri_(QStringLiteral("application://") + desktopId)
{
    if (!bus_.isConnected()) return;
    auto entry = std::make_unique<LauncherEntry>(appUri_);
    // Kept only when registered, so a set `entry_` also tells the destructor that there is a path
    // to unregister.
    if (bus_.registerObject(kPath, entry.get(), QDBusConnection::ExportAllSlots)) entry_ = std::move(entry);
}

LauncherCount::~LauncherCount()
{
    if (entry_) bus_.unregisterObject(kPath);
}

void LauncherCount::Show(int count)
{
    if (!bus_.isConnected()) return;
    if (entry_) static_cast<LauncherEntry*>(entry_.get())->SetCount(count);
    QDBusMessage update = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Update"));
    update << appUri_ << CountProperties(count);
    bus_.send(update);
}

}  // namespace sorbel

#include "LauncherCount.moc"
