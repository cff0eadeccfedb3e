#pragma once

#include <QDBusConnection>
#include <QString>
#include <memory>

namespace sorbel {

// The count a dock or task manager draws on the program's launcher (the
// com.canonical.Unity.LauncherEntry signal, which KDE's task manager and
// the GNOME docks follow). A dock that starts later asks for the count
// with the interface's Query method, which the program answers on the
// same path. Nothing happens without a session bus.
class LauncherCount {
public:
    // desktopId: the program's desktop entry, as docks know it.
    explicit LauncherCount(const QDBusConnection& bus,
                           const QString& desktopId = QStringLiteral("sorbel.desktop"));
    ~LauncherCount();

    // Shows `count` on the launcher; 0 takes the count away.
    void Show(int count);

    static const QString kPath;
    static const QString kInterface;

private:
    QDBusConnection bus_;
    QString appUri_;
    std::unique_ptr<QObject> entry_;  // answers Query
};

}  // namespace sorbel
