#include "led/LedClassDevice.h"

#include <QStringList>

#include <utility>

#include "led/LedColour.h"
#include "led/OpenLed.h"

namespace sorbel {

LedClassDevice::LedClassDevice(QString folder) : folder_(std::move(folder))
{
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
}

LedClassDevice::~LedClassDevice()
{
    // Our own blinking ends with us: leave the LED dark, not stuck lit.
    if (mode_ == Mode::OwnBlinking || mode_ == Mode::WaitingForDelays) {
        timer_.stop();
        OpenLed led(folder_);
        if (led.IsOpen()) {
            led.Write("trigger", "none");
            led.Write("brightness", "0");
        }
    }
}

bool LedClassDevice::CanOpen()
{
    return OpenLed(folder_).IsOpen();
}

bool LedClassDevice::Send(const LEDCommand& command)
{
    OpenLed led(folder_);
    if (!led.IsOpen()) return false;
    // Every check that finds mail repeats the command: blinking that already
    // runs with these times goes on undisturbed.
    if (command.Switch != 0 && mode_ == Mode::OwnBlinking && lightMs_ == command.Light * 10 &&
        darkMs_ == command.Dark * 10)
        return true;
    timer_.stop();
    if (command.Switch == 0) {
        mode_ = Mode::Off;
        led.Write("trigger", "none");
        led.Write("brightness", "0");
        return true;
    }

    lightMs_ = command.Light * 10;
    darkMs_ = command.Dark * 10;
    ShowColour(led);
    // The kernel creates delay_on and delay_off once the timer trigger is
    // active, so the trigger goes first.
    if (!led.Write("trigger", "timer")) {
        StartOwnBlinking(led);
    } else if (led.WriteDelays(lightMs_, darkMs_)) {
        mode_ = Mode::KernelTimer;
    } else {
        mode_ = Mode::WaitingForDelays;
        waiting_.start();
        timer_.start(kDelayRetryMs);
    }
    return true;
}

void LedClassDevice::Tick()
{
    switch (mode_) {
    case Mode::WaitingForDelays:
        RetryDelays();
        break;
    case Mode::OwnBlinking: {
        // Another program holding the LED just misses this phase.
        OpenLed led(folder_);
        ShowLit(led, !lit_);
        timer_.start(lit_ ? lightMs_ : darkMs_);
        break;
    }
    case Mode::Off:
    case Mode::KernelTimer:
        break;
    }
}

void LedClassDevice::RetryDelays()
{
    OpenLed led(folder_);
    if (led.IsOpen() && led.WriteDelays(lightMs_, darkMs_)) {
        mode_ = Mode::KernelTimer;
    } else if (waiting_.elapsed() >= kDelayPatienceMs) {
        StartOwnBlinking(led);
    } else {
        timer_.start(kDelayRetryMs);
    }
}

void LedClassDevice::StartOwnBlinking(const OpenLed& led)
{
    mode_ = Mode::OwnBlinking;
    // The kernel's timer would blink across ours.
    if (led.IsOpen()) led.Write("trigger", "none");
    // A phase of no length would make the timer spin: with no dark time the
    // LED simply stays lit, with no light time it stays dark.
    if (darkMs_ == 0) {
        ShowLit(led, true);
    } else if (lightMs_ == 0) {
        ShowLit(led, false);
    } else {
        ShowLit(led, true);
        timer_.start(lightMs_);
    }
}

void LedClassDevice::ShowLit(const OpenLed& led, bool lit)
{
    lit_ = lit;
    // The kernel caps a larger value at the maximum, so an unreadable
    // maximum asks for the most.
    const int full = led.MaxBrightness() > 0 ? led.MaxBrightness() : 255;
    if (led.IsOpen()) led.Write("brightness", lit ? QByteArray::number(full) : QByteArrayLiteral("0"));
}

void LedClassDevice::ShowColour(const OpenLed& led) const
{
    // A multicolour LED mixes its channels by multi_intensity; any other
    // LED has the one colour it was made with.
    const QList<QByteArray> channels = led.Read("multi_index").simplified().split(' ');
    const int max = led.MaxBrightness();
    if (channels.first().isEmpty() || max <= 0) return;
    QByteArrayList levels;
    for (const QByteArray& channel : channels)
        levels << QByteArray::number(DiodeLevel(colour_, QString::fromLatin1(channel), max));
    led.Write("multi_intensity", levels.join(' '));
}

}  // namespace sorbel
