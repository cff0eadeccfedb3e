#pragma once

#include <QGroupBox>

#include "settings/Records.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;

namespace sorbel {

class LampColourChoice;

// The Desktop page of the options dialog: which LED blinks, and what the
// program does on the desktop besides the LED. A plain form of captioned
// rows, one setting a row; it scrolls when its rows outgrow the page.
class DesktopPage : public QGroupBox {
    Q_OBJECT
public:
    explicit DesktopPage(QWidget* parent);

    // The widgets' values before anything is loaded.
    void Reset();
    void SetValues(const QString& ledDevice, const DesktopSettings& desktop);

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

    // A row at the end of the form: `field` with its caption (named
    // `captionName`), or across the whole row when the caption is empty.
    void AddRow(const char* captionName, const QString& caption, QWidget* field);

signals:
    // A setting changed.
    void changed();

private:
    void FillDeviceList(const QString& current);

    QFormLayout* rows_;
    QComboBox* deviceCombo_;
    LampColourChoice* colourChoice_;
    QCheckBox* readElsewhereCheck_;
    QCheckBox* keepLightCheck_;
    QComboBox* notifyCombo_;
    QLineEdit* mailCommandText_;
};

}  // namespace sorbel
