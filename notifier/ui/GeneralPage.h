#pragma once

#include <QGroupBox>
#include <cstdint>

#include "settings/Records.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollBar;

namespace sorbel {

class LampColourChoice;
class LedAccess;
class MessageBoxes;

// The General page of the options dialog: the LED's light and dark times,
// the LED device, the check interval, and what the program does on the
// desktop besides the LED. Test and Off try the LED with the page's unsaved
// values.
class GeneralPage : public QGroupBox {
    Q_OBJECT
public:
    GeneralPage(MessageBoxes& boxes, LedAccess& led, QWidget* parent);

    // The widgets' values before anything is loaded.
    void Reset();
    void SetValues(std::int16_t light, std::int16_t dark, std::int16_t interTime,
                   const QString& ledDevice);
    void SetDesktop(const DesktopSettings& desktop);

    std::int16_t LightDelay() const;
    std::int16_t DarkDelay() const;
    std::int16_t InterTime() const;
    DesktopSettings Desktop() const;
    // The [Device] LEDDevice value of the chosen entry.
    QString LEDDevice() const;
    // The [Device] LEDColour value: empty for red.
    QString LEDColour() const;
    void SetLEDColour(const QString& colour);
    // The drop-down's text for a LEDDevice value.
    QString DeviceName(const QString& setting) const;
    // Chooses the entry of a LEDDevice value, adding it when it is none of
    // the listed ones.
    void SelectDevice(const QString& setting);

    void TestCommandClick();
    void OffCommandClick();

signals:
    // A setting changed.
    void changed();

private:
    void FillDeviceList(const QString& current);
    void TryLED(bool on);

    MessageBoxes& boxes_;
    LedAccess& led_;
    QScrollBar* lightHScroll_;
    QScrollBar* darkHScroll_;
    QScrollBar* interTimeHScroll_;
    QLabel* lightValue_;
    QLabel* darkValue_;
    QLabel* interTimeValue_;
    QComboBox* deviceCombo_;
    LampColourChoice* colourChoice_;
    QCheckBox* readElsewhereCheck_;
    QComboBox* notifyCombo_;
    QLineEdit* mailCommandText_;
};

}  // namespace sorbel
