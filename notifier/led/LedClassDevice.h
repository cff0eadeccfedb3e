#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include "led/LedCommand.h"

namespace sorbel {

class OpenLed;

// An LED of the kernel's LED class: a folder with trigger, brightness,
// delay_on and delay_off. The command becomes the timer trigger with
// delay_on / delay_off in milliseconds (the command's times x 10), or the
// "none" trigger with brightness 0.
//
// delay_on and delay_off only appear once the timer trigger is set, owned by
// root, and udev opens them to the LED's group a moment later. Until then the
// device keeps trying; when they stay shut (no udev rule, a kernel without
// the timer trigger) it blinks the LED itself by writing brightness from its
// own timer, with the same light and dark times, for as long as it lives.
class LedClassDevice : public LedDevice {
public:
    explicit LedClassDevice(QString folder);
    ~LedClassDevice() override;

    bool CanOpen() override;
    bool Send(const LEDCommand& command) override;

    const QString& Folder() const { return folder_; }
    // The colour a multicolour LED shows from the next command on; other
    // LEDs have the one colour they were made with.
    void SetColour(const QString& colour) { colour_ = colour; }

    // How long the delay files get to become writable.
    static constexpr int kDelayPatienceMs = 2000;
    static constexpr int kDelayRetryMs = 20;

    bool IsBlinkingItself() const { return mode_ == Mode::OwnBlinking; }
    // While the device blinks itself, the interval is the length of the
    // phase now showing.
    const QTimer& PhaseTimer() const { return timer_; }

private:
    enum class Mode { Off, KernelTimer, WaitingForDelays, OwnBlinking };

    void Tick();
    void RetryDelays();
    void StartOwnBlinking(const OpenLed& led);
    void ShowLit(const OpenLed& led, bool lit);
    void ShowColour(const OpenLed& led) const;

    QString folder_;
    QString colour_;
    Mode mode_ = Mode::Off;
    QTimer timer_;
    QElapsedTimer waiting_;
    int lightMs_ = 0;
    int darkMs_ = 0;
    bool lit_ = false;
};

}  // namespace sorbel
