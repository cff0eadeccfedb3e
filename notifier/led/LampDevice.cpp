#include "led/LampDevice.h"

#include <QFileInfo>

#include <memory>
#include <vector>

#include "led/LedColour.h"
#include "led/OpenLed.h"

namespace sorbel {

// Every diode of the lamp held open (and locked) together, or none.
LampDevice::Opened LampDevice::OpenAll(const QVector<LampDiode>& diodes)
{
    Opened open;
    for (const LampDiode& diode : diodes) {
        auto led = std::make_unique<OpenLed>(diode.folder);
        if (!led->IsOpen()) return {};
        open.push_back(std::move(led));
    }
    return open;
}

LampDevice::LampDevice(QVector<LampDiode> diodes) : diodes_(std::move(diodes))
{
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { NextPhase(); });
}

LampDevice::~LampDevice()
{
    // Our blinking ends with us: leave the lamp dark, not stuck lit.
    if (blinking_) ShowLit(OpenAll(diodes_), false);
}

void LampDevice::SetColour(const QString& colour) { colour_ = colour; }

bool LampDevice::CanOpen() { return !diodes_.isEmpty() && !OpenAll(diodes_).empty(); }

bool LampDevice::Send(const LEDCommand& command)
{
    // Every check that finds mail repeats the command: blinking that already
    // runs with these times and this colour goes on undisturbed.
    if (command.Switch != 0 && blinking_ && command == shown_ && colour_ == shownColour_) return CanOpen();
    timer_.stop();
    const auto open = OpenAll(diodes_);
    if (open.empty()) {
        blinking_ = false;
        return false;
    }
    // A kernel trigger left on a diode would blink across our clock.
    for (const auto& led : open) led->Write("trigger", "none");
    blinking_ = command.Switch != 0;
    shown_ = command;
    shownColour_ = colour_;
    if (!blinking_) {
        ShowLit(open, false);
        return true;
    }
    // A phase of no length would make the timer spin: with no dark time the
    // lamp simply stays lit, with no light time it stays dark.
    ShowLit(open, command.Light != 0);
    if (command.Light != 0 && command.Dark != 0) timer_.start(command.Light * 10);
    return true;
}

void LampDevice::NextPhase()
{
    if (!blinking_) return;
    // Another program holding the lamp just misses this phase; an
    // unplugged lamp is said once, from the event loop, and stops.
    if (!ShowLit(OpenAll(diodes_), !lit_) && !Present()) {
        blinking_ = false;
        if (lost_) QTimer::singleShot(0, &timer_, lost_);
        return;
    }
    timer_.start((lit_ ? shown_.Light : shown_.Dark) * 10);
}

bool LampDevice::Present() const
{
    for (const LampDiode& diode : diodes_)
        if (!QFileInfo::exists(diode.folder)) return false;
    return true;
}

bool LampDevice::ShowLit(const Opened& open, bool lit)
{
    lit_ = lit;
    if (open.empty()) return false;
    bool written = true;
    for (std::size_t i = 0; i < open.size(); ++i) {
        const LampDiode& diode = diodes_[qsizetype(i)];
        const int max = open[i]->MaxBrightness();
        const int level = !lit || max <= 0 ? 0
                          : diode.colour.isEmpty() ? max
                                                   : DiodeLevel(shownColour_, diode.colour, max);
        written = open[i]->Write("brightness", QByteArray::number(level)) && written;
    }
    return written;
}

}  // namespace sorbel
