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

namespace {

// One LED as the program drives it: the choice a setting makes and the
// object that reaches it.
struct Backend {
    QString setting;
    LedDeviceChoice choice;
    std::unique_ptr<LedDevice> device;    // the command path (platform 2)
    std::unique_ptr<LedLibrary> library;  // the library path (platform 1)

    Backend(const QString& value, QSystemTrayIcon* tray, QWidget* window)
        : setting(value), choice(ChooseLedDevice(value))
    {
        switch (choice.kind) {
        case LedDeviceChoice::Kind::Screen: {
            auto screen = std::make_unique<ScreenLed>();
            screen->SetTargets(tray, window);
            device = std::move(screen);
            break;
        }
        case LedDeviceChoice::Kind::LedClass:
            device = std::make_unique<LedClassDevice>(choice.path);
            break;
        case LedDeviceChoice::Kind::Library:
            library = std::make_unique<LedLibrary>(choice.path);
            break;
        case LedDeviceChoice::Kind::Unsupported:
            break;
        }
    }

    // Whether the device can be reached now; a library stays loaded.
    bool Open()
    {
        if (library) return library->Load();
        return device && device->CanOpen();
    }

    // One request with the times as the device takes them; false when the
    // device could not be reached or refused.
    bool Send(Flag onOff, std::uint8_t light, std::uint8_t dark)
    {
        if (library) {
            const std::optional<std::int32_t> result =
                IsOn(onOff) ? library->On(light, dark) : library->Off();
            return result && LedLibrary::Succeeded(*result);
        }
        LEDCommand command;
        if (IsOn(onOff)) command = {1, light, dark};
        return device && device->Send(command);
    }

    bool SameDeviceAs(const LedDeviceChoice& other) const
    {
        return choice.kind == other.kind && choice.path == other.path;
    }
};

}  // namespace

struct LedAccess::Impl {
    MessageBoxes& boxes;
    std::function<void()> closeMainWindow;

    QSystemTrayIcon* tray = nullptr;
    QWidget* window = nullptr;

    // The device named by the settings, chosen once per start-up check and
    // replaced only by UseDevice.
    std::unique_ptr<Backend> current;
    // A device the options dialog tried that is not (yet) the one in use.
    std::unique_ptr<Backend> trial;
    std::function<void()> switchedOff;

    Impl(MessageBoxes& b, std::function<void()> close) : boxes(b), closeMainWindow(std::move(close)) {}

    Backend& Current()
    {
        if (!current) Choose();
        return *current;
    }

    void Choose() { current = MakeBackend(ReadLEDDevice()); }

    // The automatic choice is never a missing device: a mail LED this user
    // cannot drive (not yet in the LED group, say) leaves the on-screen LED.
    std::unique_ptr<Backend> MakeBackend(const QString& setting)
    {
        auto backend = std::make_unique<Backend>(setting, tray, window);
        if (setting.isEmpty() && backend->choice.kind == LedDeviceChoice::Kind::LedClass &&
            !backend->Open()) {
            backend = std::make_unique<Backend>(QStringLiteral("screen"), tray, window);
            backend->setting.clear();
        }
        return backend;
    }

    void SetScreenTargets(Backend* backend)
    {
        if (!backend) return;
        if (auto* screen = dynamic_cast<ScreenLed*>(backend->device.get()))
            screen->SetTargets(tray, window);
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
    d->SetScreenTargets(d->current.get());
    d->SetScreenTargets(d->trial.get());
}

int LedAccess::GetPlatformId()
{
    return d->Current().choice.PlatformId();
}

bool LedAccess::InitLEDDevice()
{
    Program().NoDevice = kOff;
    d->Choose();
    switch (GetPlatformId()) {
    case 1:
        // The library stays loaded from here on.
        if (d->current->library->Load()) return true;
        break;
    case 2:
        if (d->current->device->CanOpen()) return true;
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

    bool delivered = false;
    switch (GetPlatformId()) {
    case 1:
        delivered = d->Current().Send(OnOff, std::uint8_t(light), std::uint8_t(dark));
        break;
    case 2:
        delivered = SendLEDCommand(OnOff, std::uint8_t(light), std::uint8_t(dark));
        break;
    default:
        d->boxes.ShowWarning(kUnsupported);
        Program().NoDevice = kOn;
        if (d->closeMainWindow) d->closeMainWindow();
        return;
    }
    if (!delivered) {
        d->DeviceMissing();
        return;
    }
    if (!IsOn(OnOff) && d->switchedOff) d->switchedOff();
}

bool LedAccess::SendLEDCommand(Flag OnOff, std::uint8_t Light, std::uint8_t Dark)
{
    LEDCommand command;
    if (IsOn(OnOff)) command = {1, Light, Dark};
    Backend& current = d->Current();
    LedDevice* device = current.choice.PlatformId() == 2 ? current.device.get() : nullptr;
    if (!device || !device->Send(command)) {
        d->boxes.ShowWarning(kCannotOpen);
        return false;
    }
    return true;
}

bool LedAccess::UsesScreen() const
{
    return d->current && d->current->choice.kind == LedDeviceChoice::Kind::Screen;
}

void LedAccess::SetSwitchedOffHandler(std::function<void()> handler)
{
    d->switchedOff = std::move(handler);
}

QString LedAccess::DeviceSetting() const
{
    return d->current ? d->current->setting : ReadLEDDevice();
}

bool LedAccess::UseDevice(const QString& setting)
{
    // The device the user has just tried is taken over as it is, so a
    // blinking test goes on blinking.
    auto next = d->MakeBackend(setting);
    if (d->trial && d->trial->SameDeviceAs(next->choice)) {
        next = std::move(d->trial);
        next->setting = setting;
    }
    if (next->choice.PlatformId() == 0 || !next->Open()) return false;

    // The LED that stops being used must not blink on for ever.
    Backend& old = d->Current();
    if (!old.SameDeviceAs(next->choice)) old.Send(kOff, 0, 0);
    d->current = std::move(next);
    EndTrial();
    return true;
}

bool LedAccess::SetLEDOn(const QString& setting, Flag OnOff, std::uint8_t LightDelay,
                         std::uint8_t DarkDelay)
{
    if (IsOn(Program().NoDevice)) return true;
    const LedDeviceChoice choice = ChooseLedDevice(setting);
    if (d->Current().SameDeviceAs(choice)) {
        EndTrial();
        SetLED(OnOff, LightDelay, DarkDelay);
        return true;
    }
    if (!d->trial || !d->trial->SameDeviceAs(choice)) {
        EndTrial();
        d->trial = std::make_unique<Backend>(setting, d->tray, d->window);
    }
    const unsigned light = LightDelay * 10u;
    const unsigned dark = DarkDelay * 10u;
    const bool sent = d->trial->choice.PlatformId() != 0 && light <= 255 && dark <= 255 &&
                      d->trial->Open() &&
                      d->trial->Send(OnOff, std::uint8_t(light), std::uint8_t(dark));
    if (!sent) d->trial.reset();
    return sent;
}

void LedAccess::EndTrial()
{
    if (!d->trial) return;
    d->trial->Send(kOff, 0, 0);
    d->trial.reset();
}

}  // namespace sorbel
