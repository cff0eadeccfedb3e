#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "settings/ProgramValues.h"

class QSystemTrayIcon;
class QWidget;

namespace sorbel {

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

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace sorbel
