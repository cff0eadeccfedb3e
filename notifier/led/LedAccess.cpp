#include "led/LedAccess.h"

#include <memory>
#include <optional>
#include <utility>

#include "led/LedClassDevice.h"
#include "led/LedCommand.h"
#include "led/LedDeviceChoice.h"
#include "led/LedLibrary.h"
#include "led/ScreenLed.h"
#include "platform/MessageBoxes.h"
#include "settings/SettingsFile.h"

namespace sorbel {

namespace {
const QString kNoDevice = QStringLiteral("Warning : No Velko Device");
const QString kCannotOpen = QStringLiteral("Could not open Velko device !");
const QString kUnsupported = QStringLiteral("Warning : Not support OS version.");
}  // namespace

struct LedAccess::Impl {
    MessageBoxes& boxes;
    std::function<void()> closeMainWindow;

    QSystemTrayIcon* tray = nullptr;
    QWidget* window = nullptr;

    // The device named by the settings, chosen once per start-up check.
    std::optional<LedDeviceChoice> choice;
    std::unique_ptr<LedDevice> device;    // the command path (platform 2)
    std::unique_ptr<LedLibrary> library;  // the library path (platform 1)

    Impl(MessageBoxes& b, std::function<void()> close) : boxes(b), closeMainWindow(std::move(close)) {}

    const LedDeviceChoice& Choice()
    {
        if (!choice) Choose();
        return *choice;
    }

    void Choose()
    {
        choice = ChooseLedDevice(ReadLEDDevice());
        device.reset();
        library.reset();
        switch (choice->kind) {
        case LedDeviceChoice::Kind::Screen: {
            auto screen = std::make_unique<ScreenLed>();
            screen->SetTargets(tray, window);
            device = std::move(screen);
            break;
        }
        case LedDeviceChoice::Kind::LedClass:
            device = std::make_unique<LedClassDevice>(choice->path);
            break;
        case LedDeviceChoice::Kind::Library:
            library = std::make_unique<LedLibrary>(choice->path);
            break;
        case LedDeviceChoice::Kind::Unsupported:
            break;
        }
    }

    // The missing device: one warning, NoDevice for the rest of the run, and
    // the main window closes without asking.
    void DeviceMissing()
    {
        boxes.ShowWarning(kNoDevice);
        Program().NoDevice = kOn;
        if (closeMainWindow) closeMainWindow();
    }
};

LedAccess::LedAccess(MessageBoxes& boxes, std::function<void()> closeMainWindow)
    : d(std::make_unique<Impl>(boxes, std::move(closeMainWindow)))
{
}

LedAccess::~LedAccess() = default;

void LedAccess::SetScreenTargets(QSystemTrayIcon* tray, QWidget* window)
{
    d->tray = tray;
    d->window = window;
    if (auto* screen = dynamic_cast<ScreenLed*>(d->device.get())) screen->SetTargets(tray, window);
}

int LedAccess::GetPlatformId()
{
    return d->Choice().PlatformId();
}

bool LedAccess::InitLEDDevice()
{
    Program().NoDevice = kOff;
    d->Choose();
    switch (GetPlatformId()) {
    case 1:
        // The library stays loaded from here on.
        if (d->library->Load()) return true;
        break;
    case 2:
        if (d->device->CanOpen()) return true;
        break;
    default:
        d->boxes.ShowWarning(kUnsupported);
        Program().NoDevice = kOn;
        return false;
    }
    d->boxes.ShowWarning(kNoDevice);
    Program().NoDevice = kOn;
    return false;
}

void LedAccess::SetLED(Flag OnOff, std::uint8_t LightDelay, std::uint8_t DarkDelay)
{
    if (IsOn(Program().NoDevice)) return;

    // The device takes each time x 10 in one byte: a stored time above 25
    // cannot be sent and counts as a missing device.
    const unsigned light = LightDelay * 10u;
    const unsigned dark = DarkDelay * 10u;
    if (light > 255 || dark > 255) {
        d->DeviceMissing();
        return;
    }

    switch (GetPlatformId()) {
    case 1: {
        const std::optional<std::int32_t> result =
            IsOn(OnOff) ? d->library->On(std::uint8_t(light), std::uint8_t(dark)) : d->library->Off();
        if (!result || !LedLibrary::Succeeded(*result)) d->DeviceMissing();
        return;
    }
    case 2:
        if (!SendLEDCommand(OnOff, std::uint8_t(light), std::uint8_t(dark))) d->DeviceMissing();
        return;
    default:
        d->boxes.ShowWarning(kUnsupported);
        Program().NoDevice = kOn;
        if (d->closeMainWindow) d->closeMainWindow();
        return;
    }
}

bool LedAccess::SendLEDCommand(Flag OnOff, std::uint8_t Light, std::uint8_t Dark)
{
    LEDCommand command;
    if (IsOn(OnOff)) command = {1, Light, Dark};
    LedDevice* device = d->Choice().PlatformId() == 2 ? d->device.get() : nullptr;
    if (!device || !device->Send(command)) {
        d->boxes.ShowWarning(kCannotOpen);
        return false;
    }
    return true;
}

}  // namespace sorbel
