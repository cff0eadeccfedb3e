#include "led/ScreenLed.h"

#include <QSystemTrayIcon>
#include <QWidget>

#include "led/ProgramIcons.h"

namespace sorbel {

ScreenLed::ScreenLed()
{
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { NextPhase(); });
}

void ScreenLed::SetTargets(QSystemTrayIcon* tray, QWidget* window)
{
    tray_ = tray;
    window_ = window;
    if (blinking_) ShowLit(lit_);
}

ScreenLed::~ScreenLed()
{
    if (lit_) ShowLit(false);
}

bool ScreenLed::Send(const LEDCommand& command)
{
    timer_.stop();
    blinking_ = command.Switch != 0;
    if (!blinking_) {
        ShowLit(false);
        return true;
    }
    lightMs_ = command.Light * 10;
    darkMs_ = command.Dark * 10;
    // A phase of no length would make the timer spin: with no dark time the
    // icon simply stays lit, with no light time it stays plain.
    if (darkMs_ == 0) {
        ShowLit(true);
    } else if (lightMs_ == 0) {
        ShowLit(false);
    } else {
        ShowLit(true);
        timer_.start(lightMs_);
    }
    return true;
}

void ScreenLed::NextPhase()
{
    if (!blinking_) return;
    ShowLit(!lit_);
    timer_.start(lit_ ? lightMs_ : darkMs_);
}

void ScreenLed::ShowLit(bool lit)
{
    lit_ = lit;
    // Without a window there is nothing to draw (nor need there be a
    // screen: a program without windows may stand in with it).
    if (!tray_ && !window_) return;
    const QIcon icon = lit ? LitProgramIcon() : ProgramIcon();
    if (tray_) tray_->setIcon(icon);
    if (window_) window_->setWindowIcon(icon);
}

}  // namespace sorbel
