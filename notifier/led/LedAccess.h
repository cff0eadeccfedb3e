#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "settings/ProgramValues.h"

class QSystemTrayIcon;
class QWidget;

namespace sorbel {

class LedEvents;
class MessageBoxes;

// The program's one way to the LED. Which device is driven comes from the
// LEDDevice value of the settings file's [Device] section.
class LedAccess {
public:
    // closeMainWindow closes the main window without the exit question
    // (NoDevice is set when it is called).
    LedAccess(MessageBoxes& boxes, std::function<void()> closeMainWindow);
    ~LedAccess();
    LedAccess(const LedAccess&) = delete;
    LedAccess& operator=(const LedAccess&) = delete;

    // Where the on-screen LED blinks: the tray icon and the main window's icon.
    // Either may be null.
    void SetScreenTargets(QSystemTrayIcon* tray, QWidget* window);

    int GetPlatformId();
    bool InitLEDDevice();
    void SetLED(Flag OnOff, std::uint8_t LightDelay, std::uint8_t DarkDelay);
    bool SendLEDCommand(Flag OnOff, std::uint8_t Light, std::uint8_t Dark);

    // The LEDDevice value the device in use was chosen from.
    QString DeviceSetting() const;
    // Whether the LED in use is the on-screen one (the automatic choice
    // included, when it found no mail LED).
    bool UsesScreen() const;
    // Runs after every off request SetLED has delivered, whoever made it:
    // what shows how many messages lit the LED goes with it.
    void SetSwitchedOffHandler(std::function<void()> handler);

    // Makes the device `setting` names the one in use, if it can be opened
    // now; the device in use before is switched off. False, and nothing
    // changes, when it cannot be opened.
    bool UseDevice(const QString& setting);

    // The LED request of SetLED, sent to the device `setting` names. For the
    // device in use this is SetLED itself, failures and all. Any other
    // device is only tried: when it cannot be reached the result is false
    // and nothing else happens; the device in use and NoDevice stay.
    bool SetLEDOn(const QString& setting, Flag OnOff, std::uint8_t LightDelay,
                  std::uint8_t DarkDelay);

    // Switches off a device that SetLEDOn tried and that did not become the
    // one in use, and lets it go.
    void EndTrial();

    // The colour the next on request shows on a lamp of several colours:
    // the colour of the account whose mail lit it, or empty for the colour
    // of the settings file's [Device] section (red unless set).
    void SetColour(const QString& colour);
    // The same for a device SetLEDOn tries (the options page's unsaved
    // colour); empty: as above.
    void SetTrialColour(const QString& colour);

    // Lamps that come and go: a USB lamp named in the settings (or found by
    // the automatic choice) that is unplugged hands its requests to the
    // on-screen LED until it is plugged in again, and is then set as the
    // last request left it. `notice` hears of each change once (the status
    // bar and transcript).
    void SetNoticeHandler(std::function<void(const QString&)> notice);
    // Where the kernel's announcements come from; by default the system's
    // (LedEvents::ForThisSystem), opened once a lamp that may come and go
    // is in use. Tests hand in their own.
    void UseEvents(std::unique_ptr<LedEvents> events);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace sorbel
