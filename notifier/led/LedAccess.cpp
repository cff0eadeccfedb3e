#include "led/LedAccess.h"

#include <QFileInfo>
#include <QTimer>
#include <memory>
#include <optional>
#include <utility>

#include "led/LampDevice.h"
#include "led/LedClassDevice.h"
#include "led/LedCommand.h"
#include "led/LedDeviceChoice.h"
#include "led/LedEvents.h"
#include "led/LedLibrary.h"
#include "led/ScreenLed.h"
#include "platform/MessageBoxes.h"
#include "settings/SettingsFile.h"

namespace sorbel {

namespace {
const QString kNoDevice = QStringLiteral("Warning : No Velko Device");
const QString kCannotOpen = QStringLiteral("Could not open Velko device !");
const QString kUnsupported = QStringLiteral("Warning : Not support OS version.");

// A lamp plugged in is set up by udev a moment after the kernel announces
// it; until then its files are root's.
constexpr int kTakeBackRetryMs = 100;
constexpr int kTakeBackTries = 30;
}  // namespace

namespace {

// One LED as the program drives it: the choice a setting makes and the
// object that reaches it.
struct Backend {
    QString setting;
    LedDeviceChoice choice;
    std::unique_ptr<LedDevice> device;    // the command path (platform 2)
    std::unique_ptr<LedLibrary> library;  // the library path (platform 1)

    Backend(const QString& value, LedDeviceChoice chosen, QSystemTrayIcon* tray, QWidget* window)
        : setting(value), choice(std::move(chosen))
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
        case LedDeviceChoice::Kind::Lamp:
            // An unplugged lamp has no device until it comes back.
            if (!choice.diodes.isEmpty()) device = std::make_unique<LampDevice>(choice.diodes);
            break;
        case LedDeviceChoice::Kind::Library:
            library = std::make_unique<LedLibrary>(choice.path);
            break;
        case LedDeviceChoice::Kind::Unsupported:
            break;
        }
    }
    Backend(const QString& value, QSystemTrayIcon* tray, QWidget* window)
        : Backend(value, ChooseLedDevice(value), tray, window)
    {
    }

    // Whether the device can be reached now; a library stays loaded.
    bool Open()
    {
        if (library) return library->Load();
        return device && device->CanOpen();
    }

    void SetColour(const QString& colour)
    {
        if (auto* lamp = dynamic_cast<LampDevice*>(device.get())) lamp->SetColour(colour);
        if (auto* led = dynamic_cast<LedClassDevice*>(device.get())) led->SetColour(colour);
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
        return choice.kind == other.kind && choice.path == other.path && choice.diodes == other.diodes;
    }

    // A lamp that may come and go: the automatic choice, or a USB lamp by
    // its lamp name.
    bool ComesAndGoes() const { return setting.isEmpty() || choice.kind == LedDeviceChoice::Kind::Lamp; }

    // A USB lamp whose diodes are gone (or were never there).
    bool Unplugged() const
    {
        if (choice.kind != LedDeviceChoice::Kind::Lamp) return false;
        if (choice.diodes.isEmpty()) return true;
        for (const LampDiode& diode : choice.diodes)
            if (!QFileInfo::exists(diode.folder)) return true;
        return false;
    }

    bool HasDiode(const QString& name) const
    {
        if (choice.kind == LedDeviceChoice::Kind::LedClass) return QFileInfo(choice.path).fileName() == name;
        for (const LampDiode& diode : choice.diodes)
            if (QFileInfo(diode.folder).fileName() == name) return true;
        return false;
    }

    QString LampName() const
    {
        if (choice.kind == LedDeviceChoice::Kind::Lamp && !setting.isEmpty()) return UsbLampName(setting);
        for (const Lamp& lamp : FindLamps())
            if (ChoiceForLamp(lamp).diodes == choice.diodes || lamp.diodes.value(0).folder == choice.path)
                return lamp.name;
        return setting;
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

    // While the lamp in use is unplugged: the on-screen LED in its place.
    std::unique_ptr<ScreenLed> standIn;
    // The last request delivered, so that a lamp that comes back shows it.
    LEDCommand last;
    QString colour;       // the account's, or empty for the file's
    QString trialColour;  // the options page's
    std::function<void(const QString&)> notice;
    QStringList pendingNotices;
    std::unique_ptr<LedEvents> events;
    QTimer takeBackRetry;
    int takeBackTries = 0;

    Impl(MessageBoxes& b, std::function<void()> close) : boxes(b), closeMainWindow(std::move(close))
    {
        takeBackRetry.setSingleShot(true);
        QObject::connect(&takeBackRetry, &QTimer::timeout, [this] { TryTakeBack(); });
    }

    Backend& Current()
    {
        if (!current) Choose();
        return *current;
    }

    void Choose()
    {
        standIn.reset();
        current = MakeBackend(ReadLEDDevice());
        Watch();
    }

    // The automatic choice is never a missing device: the first mail LED or
    // USB lamp this user can drive, else the on-screen LED.
    std::unique_ptr<Backend> MakeBackend(const QString& setting)
    {
        if (!setting.isEmpty()) return std::make_unique<Backend>(setting, tray, window);
        for (const Lamp& lamp : AutomaticCandidates()) {
            auto backend = std::make_unique<Backend>(setting, ChoiceForLamp(lamp), tray, window);
            if (backend->Open()) return backend;
        }
        return std::make_unique<Backend>(setting, LedDeviceChoice{}, tray, window);
    }

    void SetScreenTargets(LedDevice* device)
    {
        if (auto* screen = dynamic_cast<ScreenLed*>(device)) screen->SetTargets(tray, window);
    }

    void Say(const QString& text)
    {
        if (notice) notice(text);
        else pendingNotices << text;
    }

    QString ColourNow() const { return colour.isEmpty() ? ReadLEDColour() : colour; }

    // The missing device: one warning, NoDevice for the rest of the run, and
    // the main window closes without asking.
    void DeviceMissing()
    {
        boxes.ShowWarning(kNoDevice);
        Program().NoDevice = kOn;
        if (closeMainWindow) closeMainWindow();
    }

    // ---- lamps that come and go ------------------------------------------

    void Watch()
    {
        if (!current || !current->ComesAndGoes()) return;
        if (auto* lamp = dynamic_cast<LampDevice*>(current->device.get()))
            lamp->SetLostHandler([this] { LampGone(); });
        if (!events) UseEvents(LedEvents::ForThisSystem());
    }

    void UseEvents(std::unique_ptr<LedEvents> source)
    {
        events = std::move(source);
        if (!events) return;
        QObject::connect(events.get(), &LedEvents::added, events.get(), [this](const QString& name) {
            takeBackTries = kTakeBackTries;
            TryTakeBack();
            (void)name;
        });
        QObject::connect(events.get(), &LedEvents::removed, events.get(), [this](const QString& name) {
            if (current && !standIn && current->HasDiode(name)) LampGone();
        });
    }

    // The lamp in use went: the on-screen LED shows what it showed.
    void StandIn()
    {
        if (standIn) return;
        current->device.reset();
        standIn = std::make_unique<ScreenLed>();
        standIn->SetTargets(tray, window);
        standIn->Send(last);
        Say(QStringLiteral("The mail lamp \"%1\" is not plugged in: the on-screen LED shows new mail "
                           "until it is back.")
                .arg(current->LampName()));
    }

    void LampGone()
    {
        if (!current || standIn || !current->ComesAndGoes() || IsOn(Program().NoDevice)) return;
        // The automatic choice may find another lamp at once.
        if (current->setting.isEmpty() && TakeBack()) return;
        StandIn();
    }

    // Whether a lamp to drive (back) is there now; it then shows the last
    // request.
    bool TakeBack()
    {
        auto next = MakeBackend(current->setting);
        const bool better = next->choice.kind != LedDeviceChoice::Kind::Screen &&
                            (standIn || !current->SameDeviceAs(next->choice) || current->Unplugged());
        if (!better || !next->Open()) return false;
        const QString name = next->LampName();
        if (standIn) standIn->Send({});
        standIn.reset();
        current = std::move(next);
        Watch();
        current->SetColour(ColourNow());
        current->device->Send(last);
        Say(QStringLiteral("The mail lamp \"%1\" is plugged in: new mail shows on it.").arg(name));
        return true;
    }

    void TryTakeBack()
    {
        if (!current || IsOn(Program().NoDevice)) return;
        const bool waiting = standIn || (current->setting.isEmpty() && current->choice.kind == LedDeviceChoice::Kind::Screen);
        if (!waiting) return;
        if (TakeBack() || --takeBackTries <= 0) return;
        takeBackRetry.start(kTakeBackRetryMs);
    }

    // The request for the device in use; false when it could not be opened.
    bool SendToCurrent(const LEDCommand& command)
    {
        Backend& backend = Current();
        backend.SetColour(ColourNow());
        LedDevice* device = backend.choice.PlatformId() == 2 ? backend.device.get() : nullptr;
        if (standIn) {
            last = command;
            return standIn->Send(command);
        }
        if (device && device->Send(command)) {
            last = command;
            return true;
        }
        // An unplugged lamp is no missing device; one that is there and
        // refuses is.
        if (backend.ComesAndGoes() && backend.Unplugged()) {
            last = command;
            StandIn();
            return true;
        }
        return false;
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
    if (d->current) d->SetScreenTargets(d->current->device.get());
    if (d->trial) d->SetScreenTargets(d->trial->device.get());
    d->SetScreenTargets(d->standIn.get());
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
        if (d->current->device && d->current->device->CanOpen()) return true;
        // A USB lamp named by its lamp name may be plugged in later.
        if (d->current->ComesAndGoes() && d->current->Unplugged()) {
            d->StandIn();
            return true;
        }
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
    if (!d->SendToCurrent(command)) {
        d->boxes.ShowWarning(kCannotOpen);
        return false;
    }
    return true;
}

bool LedAccess::UsesScreen() const
{
    return d->standIn || (d->current && d->current->choice.kind == LedDeviceChoice::Kind::Screen);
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
    if (d->standIn) d->standIn->Send({});
    d->standIn.reset();
    d->current = std::move(next);
    d->Watch();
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
        // The page's colour for this request; the next check shows its own.
        const QString checkColour = d->colour;
        if (!d->trialColour.isEmpty()) d->colour = d->trialColour;
        SetLED(OnOff, LightDelay, DarkDelay);
        d->colour = checkColour;
        return true;
    }
    if (!d->trial || !d->trial->SameDeviceAs(choice)) {
        EndTrial();
        d->trial = d->MakeBackend(setting);
    }
    const unsigned light = LightDelay * 10u;
    const unsigned dark = DarkDelay * 10u;
    d->trial->SetColour(d->trialColour.isEmpty() ? d->ColourNow() : d->trialColour);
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

void LedAccess::SetColour(const QString& colour) { d->colour = colour; }

void LedAccess::SetTrialColour(const QString& colour) { d->trialColour = colour; }

void LedAccess::SetNoticeHandler(std::function<void(const QString&)> notice)
{
    d->notice = std::move(notice);
    if (!d->notice) return;
    for (const QString& text : std::exchange(d->pendingNotices, {})) d->notice(text);
}

void LedAccess::UseEvents(std::unique_ptr<LedEvents> events) { d->UseEvents(std::move(events)); }

}  // namespace sorbel
