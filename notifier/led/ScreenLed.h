#pragma once

#include <QPointer>
#include <QTimer>

#include "led/LedCommand.h"

class QSystemTrayIcon;
class QWidget;

namespace sorbel {

// The on-screen LED: the tray icon and the main window's icon alternate
// between the program's icon and its lit version, the lit one for the
// command's light time and the plain one for its dark time (each time x 10
// ms). It is always there, with or without targets.
class ScreenLed : public LedDevice {
public:
    ScreenLed();
    ~ScreenLed() override;

    void SetTargets(QSystemTrayIcon* tray, QWidget* window);

    bool CanOpen() override { return true; }
    bool Send(const LEDCommand& command) override;

    bool IsBlinking() const { return blinking_; }
    bool IsLit() const { return lit_; }
    // The phase timer: its interval is the length of the phase now showing.
    const QTimer& PhaseTimer() const { return timer_; }

private:
    void ShowLit(bool lit);
    void NextPhase();

    QPointer<QSystemTrayIcon> tray_;
    QPointer<QWidget> window_;
    QTimer timer_;
    bool blinking_ = false;
    bool lit_ = false;
    int lightMs_ = 0;
    int darkMs_ = 0;
};

}  // namespace sorbel
