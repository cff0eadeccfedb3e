#pragma once

#include <QString>
#include <QTimer>
#include <QVector>
#include <functional>
#include <memory>
#include <vector>

#include "led/LampCatalogue.h"
#include "led/LedCommand.h"

namespace sorbel {

class OpenLed;

// A lamp of several diodes (a USB mail lamp's red, green and blue), blinked
// by one clock of its own: every phase sets all its diodes together, so they
// never drift apart the way three kernel timer triggers do. The lit phase
// shows the lamp's colour, each diode at its share of its own
// max_brightness, read afresh for every phase.
class LampDevice : public LedDevice {
public:
    explicit LampDevice(QVector<LampDiode> diodes);
    ~LampDevice() override;

    // The colour from the next command on.
    void SetColour(const QString& colour);
    // Called (from the event loop, never inside a command) when a phase
    // finds the lamp gone.
    void SetLostHandler(std::function<void()> handler) { lost_ = std::move(handler); }

    bool CanOpen() override;
    // False when a diode could not be opened: the lamp is unplugged, or
    // another program holds it.
    bool Send(const LEDCommand& command) override;

    bool IsBlinking() const { return blinking_; }
    bool IsLit() const { return lit_; }
    // The interval is the length of the phase now showing.
    const QTimer& PhaseTimer() const { return timer_; }

private:
    using Opened = std::vector<std::unique_ptr<OpenLed>>;
    static Opened OpenAll(const QVector<LampDiode>& diodes);
    bool ShowLit(const Opened& open, bool lit);
    void NextPhase();
    bool Present() const;

    QVector<LampDiode> diodes_;
    QString colour_;
    QTimer timer_;
    std::function<void()> lost_;
    LEDCommand shown_;
    QString shownColour_;
    bool blinking_ = false;
    bool lit_ = false;
};

}  // namespace sorbel
