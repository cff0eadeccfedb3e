#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace sorbel {

// LEDs of the kernel's LED class that come and go while the program runs
// (a USB lamp plugged in or pulled out), as the kernel announces them.
// This base class announces only what it is told; ForThisSystem() gives one
// that listens to the system, and tests drive this one directly.
class LedEvents : public QObject {
    Q_OBJECT
public:
    LedEvents() = default;

    // Listens through udev's monitor where a udev daemon runs (it tells us
    // once the rules have run, so the files are ours by then), else on the
    // kernel's own uevent socket. Null when neither can be opened: lamps
    // are then only found at start and when the settings change.
    static std::unique_ptr<LedEvents> ForThisSystem();

    // One event for an LED-class device named `name`: "add", "remove";
    // other actions are passed over.
    void Announce(const QString& action, const QString& name);

signals:
    void added(const QString& name);
    void removed(const QString& name);
};

}  // namespace sorbel
