/*
 * Builds a scrolling form for the desktop settings and carries values between its widgets and
 * DesktopSettings or plain setting strings. The LED drop-down keeps the stored value as item data
 * behind the shown name, and FillDeviceList rebuilds it from the lamps found at that moment plus
 * the value in use. The current device decides which colours are offered, so a choice by the user
 * and a refill both end in Offer. Edits are announced by changed(), after which Desktop(),
 * LEDDevice() and LEDColour() give the new values. SetValues does not cover the colour, which goes
 * in through SetLEDColour.
 */
#include "ui/DesktopPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "led/LampCatalogue.h"
#include "ui/GeneralPageColour.h"
#include "ui/FormBuilders.h"
#include "ui/Twips.h"

namespace sorbel {

namespace {

// The first two are shown to the user; the third is the item data behind kOnScreen. LEDDevice()
// therefore gives "screen" for that entry, and the wording can change without touching stored
// settings.
const QString kAutomatic = QStringLiteral("Automatic");
const QString kOnScreen = QStringLiteral("On-screen");
const QString kScreenSetting = QStringLiteral("screen");

// The file cannot hold these in a value line.
bool Storable(const QString& setting)
{
    // A found lamp whose setting is "a=b" is left out of the list, while "a:b" stays. SelectDevice
    // does not ask here when it adds a current setting.
    return !setting.contains(u'=') && !setting.contains(u'\r') && !setting.contains(u'\n');
}

// Returns the same pointer with its own type, so a widget can be made, named and assigned in one
// expression.
template <class W> W* Named(W* widget, const char* name, const QString& tip)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setToolTip(tip);
    return widget;
}

}  // namespace

DesktopPage::DesktopPage(QWidget* parent) : QGroupBox(QStringLiteral("Desktop"), parent)
{
    setObjectName(QStringLiteral("DesktopFrame"));
    // The page frames lie on top of one another over the tab strip.
    setGeometry(TwipRect(kOptionPageTwips));

    // Made without a parent: setWidget below hands it to the scroll area, which then owns and
    // deletes it.
    auto* rowsWidget = new QWidget;
    rowsWidget->setObjectName(QStringLiteral("DesktopRows"));
    rows_ = new QFormLayout(rowsWidget);
    rows_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    rows_->setRowWrapPolicy(QFormLayout::DontWrapRows);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("DesktopScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The rows follow the width of the viewport, which lets the horizontal bar stay off; a form
    // too tall for the page still scrolls vertically.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(rowsWidget);
    // The rows sit on the page itself, not on a panel of their own.
    scroll->viewport()->setAutoFillBackground(false);
    // Must come after setWidget, which turns this property on for the widget it takes; set
    // earlier, it would be undone.
    rowsWidget->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Px(120), Px(120), Px(120), Px(120));
    layout->addWidget(scroll);

    // Linux has no one LED of the mouse: the user picks which LED blinks.
    deviceCombo_ = Named(new QComboBox, "LEDDeviceCombo", QStringLiteral("The LED that blinks on new mail"));
    // Otherwise the longest lamp name would set the width the combo asks for, and there is no
    // horizontal bar to reach what sticks out.
    deviceCombo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    AddRow("LEDDeviceLabel", QStringLiteral("LED Device :"), deviceCombo_);
    // The colour of a lamp that has several.
    colourChoice_ = new LampColourChoice("LEDColourCombo", QString(), QString(), nullptr, {0, 0, 1260, 315});
    // The size from the constructor's rectangle becomes the minimum, and the fixed policy keeps
    // the form from stretching the widget along the row.
    colourChoice_->setMinimumSize(colourChoice_->size());
    colourChoice_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    AddRow("LEDColourLabel", QStringLiteral("Colour :"), colourChoice_);
    readElsewhereCheck_ = Named(
        new QCheckBox(QStringLiteral("Switch off when read elsewhere")), "ReadElsewhereCheck",
        QStringLiteral("The LED goes out by itself when the new mail of an IMAP account is "
                       "read in another mail program"));
    AddRow(nullptr, {}, readElsewhereCheck_);
    keepLightCheck_ = Named(new QCheckBox(QStringLiteral("Keep the light on until I see the mail")),
                            "KeepLightCheck",
                            QStringLiteral("A later check that finds nothing new leaves the LED on; it goes "
                                           "out when you acknowledge the alert or the notification, open "
                                           "the mail, or read it elsewhere"));
    AddRow(nullptr, {}, keepLightCheck_);
    notifyCombo_ = Named(new QComboBox, "NotifyCombo",
                         QStringLiteral("A desktop notification on new mail, besides the alert"));
    // The mode travels as item data, not as a position, so entries can be reordered or reworded
    // without changing what Desktop() returns.
    notifyCombo_->addItem(QStringLiteral("Off"), int(NotifyMode::Off));
    notifyCombo_->addItem(QStringLiteral("On"), int(NotifyMode::On));
    notifyCombo_->addItem(QStringLiteral("Only when there is no LED"), int(NotifyMode::WithoutLed));
    AddRow("NotifyLabel", QStringLiteral("Notifications :"), notifyCombo_);
    mailCommandText_ = Named(new QLineEdit, "MailCommandText",
                             QStringLiteral("The command \"Open mail\" runs; empty: the desktop's mail program"));
    AddRow("MailCommandLabel", QStringLiteral("Mail command :"), mailCommandText_);

    // The colours are offered before changed() goes out, so a receiver that reads the page back
    // finds the colour choice already fitted to the new device.
    connect(deviceCombo_, &QComboBox::currentIndexChanged, this, [this] {
        colourChoice_->Offer(ColoursFor(LEDDevice()));
        emit changed();
    });
    connect(colourChoice_, &LampColourChoice::changed, this, [this] { emit changed(); });
    connect(readElsewhereCheck_, &QCheckBox::stateChanged, this, [this] { emit changed(); });
    connect(keepLightCheck_, &QCheckBox::stateChanged, this, [this] { emit changed(); });
    connect(notifyCombo_, &QComboBox::currentIndexChanged, this, [this] { emit changed(); });
    connect(mailCommandText_, &QLineEdit::textChanged, this, [this] { emit changed(); });

    // The empty setting selects Automatic, so the combo has a current entry before any values are
    // loaded.
    FillDeviceList(QString());
}

void DesktopPage::AddRow(const char* captionName, const QString& caption, QWidget* field)
{
    // Returns before captionName is used, which is why the check box rows can pass a null name.
    if (caption.isEmpty()) {
        rows_->addRow(field);
        return;
    }
    auto* label = new QLabel(caption);
    label->setObjectName(QString::fromLatin1(captionName));
    label->setBuddy(field);
    rows_->addRow(label, field);
}

void DesktopPage::Reset()
{
    // Keeps these five widgets from reporting the defaults as edits. FillDeviceList blocks the
    // combo a second time, but its blocker restores the state it found, so the combo stays silent
    // until this method ends.
    const QSignalBlocker blockDevice(deviceCombo_), blockCheck(readElsewhereCheck_),
        blockKeep(keepLightCheck_), blockNotify(notifyCombo_), blockCommand(mailCommandText_);
    FillDeviceList(QString());
    colourChoice_->SetColour(QString());
    // A default-constructed record supplies the values, so the page keeps no second list of
    // defaults.
    const DesktopSettings defaults;
    readElsewhereCheck_->setChecked(IsOn(defaults.SwitchOffReadElsewhere));
    keepLightCheck_->setChecked(IsOn(defaults.KeepLightUntilSeen));
    notifyCombo_->setCurrentIndex(notifyCombo_->findData(int(defaults.Notify)));
    mailCommandText_->setText(defaults.MailCommand);
}

// The device list is filled with the combo's signals blocked, but the other widgets are not
// blocked here: a value that differs from the one shown sends changed().
void DesktopPage::SetValues(const QString& ledDevice, const DesktopSettings& desktop)
{
    FillDeviceList(ledDevice);
    readElsewhereCheck_->setChecked(IsOn(desktop.SwitchOffReadElsewhere));
    keepLightCheck_->setChecked(IsOn(desktop.KeepLightUntilSeen));
    const int notify = notifyCombo_->findData(int(desktop.Notify));
    // A mode that matches none of the three entries gives -1, which would leave the combo with no
    // choice and Desktop() with no data to read. WithoutLed takes its place.
    notifyCombo_->setCurrentIndex(notify >= 0 ? notify : notifyCombo_->findData(int(NotifyMode::WithoutLed)));
    mailCommandText_->setText(desktop.MailCommand);
}

DesktopSettings DesktopPage::Desktop() const
{
    DesktopSettings d;
    d.SwitchOffReadElsewhere = ToFlag(readElsewhereCheck_->isChecked());
    d.KeepLightUntilSeen = ToFlag(keepLightCheck_->isChecked());
    d.Notify = NotifyMode(notifyCombo_->currentData().toInt());
    d.MailCommand = mailCommandText_->text();
    return d;
}

QString DesktopPage::LEDDevice() const { return deviceCombo_->currentData().toString(); }

QString DesktopPage::DeviceName(const QString& setting) const
{
    // A setting that is not listed is shown as it stands, so the caller gets a text even for a
    // device that has gone.
    const int index = deviceCombo_->findData(setting);
    return index >= 0 ? deviceCombo_->itemText(index) : setting;
}

void DesktopPage::FillDeviceList(const QString& current)
{
    // Clearing the list and adding its first item both move the current index, which would send
    // changed() for a mere refill. The block also silences the handler that offers colours, hence
    // the Offer call at the end.
    const QSignalBlocker block(deviceCombo_);
    deviceCombo_->clear();
    deviceCombo_->addItem(kAutomatic, QString());
    deviceCombo_->addItem(kOnScreen, kScreenSetting);
    // Lamps, not diodes: a USB lamp's three LEDs are one entry.
    for (const Lamp& lamp : FindLamps()) {
        if (Storable(lamp.setting)) deviceCombo_->addItem(lamp.name, lamp.setting);
    }
    // Comes after the lamps so that a listed device is found, not added again. With two lamps
    // listed, entries 0 to 3 are taken and an unknown setting becomes entry 4.
    SelectDevice(current);
    colourChoice_->Offer(ColoursFor(LEDDevice()));
}

QString DesktopPage::LEDColour() const { return colourChoice_->Colour(); }

void DesktopPage::SetLEDColour(const QString& colour) { colourChoice_->SetColour(colour); }

void DesktopPage::SelectDevice(const QString& setting)
{
    int index = deviceCombo_->findData(setting);
    if (index < 0) {
        // The file names a device that is not listed (a library, a path,
        // an LED that is gone): it stays a choice, as the file has it.
        deviceCombo_->addItem(setting, setting);
        index = deviceCombo_->count() - 1;
    }
    // Called from outside FillDeviceList, a move to another entry runs the combo's handler and
    // sends changed(); choosing the entry that is already current sends nothing.
    deviceCombo_->setCurrentIndex(index);
}

}  // namespace sorbel
