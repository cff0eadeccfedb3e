#pragma once

#include <QGroupBox>
#include <cstdint>

#include "settings/Records.h"

class QLabel;
class QScrollBar;

namespace sorbel {

class DesktopPage;
class LedAccess;
class MessageBoxes;

// The General page of the options dialog: the LED's light and dark times
// and the check interval. Test and Off try the LED chosen on the desktop
// page with the page's unsaved values.
class GeneralPage : public QGroupBox {
    Q_OBJECT
public:
    GeneralPage(MessageBoxes& boxes, LedAccess& led, const DesktopPage& desktop, QWidget* parent);

    // The widgets' values before anything is loaded.
    void Reset();
    void SetValues(std::int16_t light, std::int16_t dark, std::int16_t interTime);

    std::int16_t LightDelay() const;
    std::int16_t DarkDelay() const;
    std::int16_t InterTime() const;

    void TestCommandClick();
    void OffCommandClick();

signals:
    // A setting changed.
    void changed();

private:
    void TryLED(bool on);

    MessageBoxes& boxes_;
    LedAccess& led_;
    const DesktopPage& desktop_;
    QScrollBar* lightHScroll_;
    QScrollBar* darkHScroll_;
    QScrollBar* interTimeHScroll_;
    QLabel* lightValue_;
    QLabel* darkValue_;
    QLabel* interTimeValue_;
};

}  // namespace sorbel
