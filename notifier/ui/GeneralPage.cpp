#include "ui/GeneralPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include "led/LampCatalogue.h"
#include "led/LedAccess.h"
#include "led/LedColour.h"
#include "ui/GeneralPageColour.h"
#include "platform/MessageBoxes.h"
#include "ui/FormBuilders.h"
#include "ui/Twips.h"

namespace sorbel {

namespace {

const QString kAutomatic = QStringLiteral("Automatic");
const QString kOnScreen = QStringLiteral("On-screen");
const QString kScreenSetting = QStringLiteral("screen");

QLabel* ValueLabel(const char* name, QWidget* parent, QRect twips)
{
    QLabel* label = MakeLabel(name, QString(), parent, twips);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The file cannot hold these in a value line.
bool Storable(const QString& setting)
{
    return !setting.contains(u'=') && !setting.contains(u'\r') && !setting.contains(u'\n');
}

}  // namespace

GeneralPage::GeneralPage(MessageBoxes& boxes, LedAccess& led, QWidget* parent)
    : QGroupBox(QStringLiteral("General"), parent), boxes_(boxes), led_(led)
{
    setObjectName(QStringLiteral("GeneralFrame"));
    // The page frames lie on top of one another over the tab strip.
    setGeometry(TwipRect(kOptionPageTwips));

    MakeIcon("LEDImage", "page-led.png", this, {360, 360, 480, 480});
    // Linux has no one LED of the mouse: the user picks which LED blinks.
    MakeLabel("LEDDeviceLabel", QStringLiteral("LED Device :"), this, {1080, 480, 1095, 255});
    deviceCombo_ = MakeComboBox("LEDDeviceCombo", this, {2160, 450, 2175, 315});
    deviceCombo_->setToolTip(QStringLiteral("The LED that blinks on new mail"));
    // Beside the device: the colour of a lamp that has several.
    colourChoice_ = new LampColourChoice("LEDColourCombo", QString(), QString(), this, {4395, 450, 1260, 315});
    connect(colourChoice_, &LampColourChoice::changed, this, [this] { emit changed(); });

    QGroupBox* ledFrame = MakeFrame("LEDFrame", QStringLiteral("LED Setup"), this, {120, 960, 5655, 1335});
    MakeLabel("LightLabel", QStringLiteral("Light Delay : "), ledFrame,
                                   {240, 360, 975, 255}, QStringLiteral("Light Delay Time"));
    lightValue_ = ValueLabel("LightValue", ledFrame, {2520, 240, 855, 255});
    lightHScroll_ = MakeScrollBar("LightHScroll", ledFrame, {1320, 480, 3135, 135}, 1, 20, 1, 1, 1);
    MakeLabel("DarkLabel", QStringLiteral("Dark Delay :"), ledFrame,
                                  {240, 840, 975, 255}, QStringLiteral("Dark Delay Time"));
    darkValue_ = ValueLabel("DarkValue", ledFrame, {2640, 720, 615, 255});
    darkHScroll_ = MakeScrollBar("DarkHScroll", ledFrame, {1320, 960, 3135, 135}, 1, 20, 1, 1, 1);
    QPushButton* test = MakeButton("TestCommand", QStringLiteral("Test"),
                                   QStringLiteral("Test Velko LED"), ledFrame, {4800, 480, 615, 255});
    QPushButton* off = MakeButton("OffCommand", QStringLiteral("Off"),
                                  QStringLiteral("Velko LED Off"), ledFrame, {4800, 840, 615, 255});
    // Labels take no focus; the bars and buttons follow each other in the
    // order of the rows.
    setTabOrder(deviceCombo_, lightHScroll_);
    setTabOrder(lightHScroll_, darkHScroll_);
    setTabOrder(darkHScroll_, test);
    setTabOrder(test, off);

    MakeIcon("RecieveImage", "page-receive.png", this, {360, 2400, 480, 480});
    QGroupBox* timeFrame = MakeFrame("TimeFrame", QStringLiteral("Receive Setup"), this, {120, 3000, 5655, 735});
    QLabel* sentence = MakeLabel(
        "TimeInterValLabel",
        QStringLiteral("Check for new message every") + QString(46, u' ') + QStringLiteral("Minute(s) . "),
        timeFrame, {360, 240, 5055, 255});
    WidenToText(sentence);
    interTimeValue_ = ValueLabel("InterTimeValue", timeFrame, {3360, 240, 375, 255});
    interTimeHScroll_ = MakeScrollBar("InterTimeHScroll", timeFrame, {2640, 480, 1815, 135}, 1, 480, 1, 1, 1);
    setTabOrder(off, interTimeHScroll_);

    // Below the receive setup: what the program does on the desktop
    // besides the LED.
    QGroupBox* desktopFrame =
        MakeFrame("DesktopFrame", QStringLiteral("Desktop Setup"), this, {120, 3840, 5655, 1335});
    readElsewhereCheck_ = MakeCheckBox(
        "ReadElsewhereCheck", QStringLiteral("Switch off when read elsewhere"), desktopFrame,
        {360, 240, 5055, 255},
        QStringLiteral("The LED goes out by itself when the new mail of an IMAP account is "
                       "read in another mail program"));
    MakeLabel("NotifyLabel", QStringLiteral("Notifications :"), desktopFrame, {360, 600, 1335, 255});
    notifyCombo_ = MakeComboBox("NotifyCombo", desktopFrame, {1800, 570, 3255, 315});
    notifyCombo_->setToolTip(QStringLiteral("A desktop notification on new mail, besides the alert"));
    notifyCombo_->addItem(QStringLiteral("Off"), int(NotifyMode::Off));
    notifyCombo_->addItem(QStringLiteral("On"), int(NotifyMode::On));
    notifyCombo_->addItem(QStringLiteral("Only when there is no LED"), int(NotifyMode::WithoutLed));
    MakeLabel("MailCommandLabel", QStringLiteral("Mail command :"), desktopFrame, {360, 960, 1335, 255});
    mailCommandText_ = MakeTextField(
        "MailCommandText", desktopFrame, {1800, 945, 3255, 285},
        QStringLiteral("The command \"Open mail\" runs; empty: the desktop's mail program"));
    setTabOrder(interTimeHScroll_, readElsewhereCheck_);
    setTabOrder(readElsewhereCheck_, notifyCombo_);
    setTabOrder(notifyCombo_, mailCommandText_);
    connect(readElsewhereCheck_, &QCheckBox::stateChanged, this, [this] { emit changed(); });
    connect(notifyCombo_, &QComboBox::currentIndexChanged, this, [this] { emit changed(); });
    connect(mailCommandText_, &QLineEdit::textChanged, this, [this] { emit changed(); });

    // The change and the scroll event run the same handler, so each label
    // follows its thumb while it is dragged.
    const auto follow = [this](QScrollBar* bar, QLabel* value) {
        const auto show = [this, value](int position) {
            value->setText(QString::number(position));
            emit changed();
        };
        connect(bar, &QScrollBar::valueChanged, this, show);
        connect(bar, &QScrollBar::sliderMoved, this, show);
        value->setText(QString::number(bar->value()));
    };
    follow(lightHScroll_, lightValue_);
    follow(darkHScroll_, darkValue_);
    follow(interTimeHScroll_, interTimeValue_);
    connect(deviceCombo_, &QComboBox::currentIndexChanged, this, [this] {
        colourChoice_->Offer(ColoursFor(LEDDevice()));
        emit changed();
    });
    connect(test, &QPushButton::clicked, this, &GeneralPage::TestCommandClick);
    connect(off, &QPushButton::clicked, this, &GeneralPage::OffCommandClick);

    FillDeviceList(QString());
}

void GeneralPage::Reset()
{
    const QSignalBlocker blockLight(lightHScroll_), blockDark(darkHScroll_),
        blockInter(interTimeHScroll_), blockDevice(deviceCombo_);
    for (QScrollBar* bar : {lightHScroll_, darkHScroll_, interTimeHScroll_}) bar->setValue(1);
    for (QLabel* value : {lightValue_, darkValue_, interTimeValue_}) value->setText(QStringLiteral("1"));
    FillDeviceList(QString());
    colourChoice_->SetColour(QString());
    const QSignalBlocker blockCheck(readElsewhereCheck_), blockNotify(notifyCombo_),
        blockCommand(mailCommandText_);
    const DesktopSettings defaults;
    readElsewhereCheck_->setChecked(IsOn(defaults.SwitchOffReadElsewhere));
    notifyCombo_->setCurrentIndex(notifyCombo_->findData(int(defaults.Notify)));
    mailCommandText_->setText(defaults.MailCommand);
}

void GeneralPage::SetDesktop(const DesktopSettings& desktop)
{
    readElsewhereCheck_->setChecked(IsOn(desktop.SwitchOffReadElsewhere));
    const int notify = notifyCombo_->findData(int(desktop.Notify));
    notifyCombo_->setCurrentIndex(notify >= 0 ? notify : notifyCombo_->findData(int(NotifyMode::WithoutLed)));
    mailCommandText_->setText(desktop.MailCommand);
}

DesktopSettings GeneralPage::Desktop() const
{
    DesktopSettings d;
    d.SwitchOffReadElsewhere = ToFlag(readElsewhereCheck_->isChecked());
    d.Notify = NotifyMode(notifyCombo_->currentData().toInt());
    d.MailCommand = mailCommandText_->text();
    return d;
}

void GeneralPage::SetValues(std::int16_t light, std::int16_t dark, std::int16_t interTime,
                            const QString& ledDevice)
{
    // Set as a user would: the labels follow through the change handlers.
    lightHScroll_->setValue(light);
    darkHScroll_->setValue(dark);
    interTimeHScroll_->setValue(interTime);
    FillDeviceList(ledDevice);
}

std::int16_t GeneralPage::LightDelay() const { return std::int16_t(lightHScroll_->value()); }
std::int16_t GeneralPage::DarkDelay() const { return std::int16_t(darkHScroll_->value()); }
std::int16_t GeneralPage::InterTime() const { return std::int16_t(interTimeHScroll_->value()); }

QString GeneralPage::LEDDevice() const { return deviceCombo_->currentData().toString(); }

QString GeneralPage::DeviceName(const QString& setting) const
{
    const int index = deviceCombo_->findData(setting);
    return index >= 0 ? deviceCombo_->itemText(index) : setting;
}

void GeneralPage::FillDeviceList(const QString& current)
{
    const QSignalBlocker block(deviceCombo_);
    deviceCombo_->clear();
    deviceCombo_->addItem(kAutomatic, QString());
    deviceCombo_->addItem(kOnScreen, kScreenSetting);
    // Lamps, not diodes: a USB lamp's three LEDs are one entry.
    for (const Lamp& lamp : FindLamps()) {
        if (Storable(lamp.setting)) deviceCombo_->addItem(lamp.name, lamp.setting);
    }
    SelectDevice(current);
    colourChoice_->Offer(ColoursFor(LEDDevice()));
}

void GeneralPage::SelectDevice(const QString& setting)
{
    int index = deviceCombo_->findData(setting);
    if (index < 0) {
        // The file names a device that is not listed (a library, a path,
        // an LED that is gone): it stays a choice, as the file has it.
        deviceCombo_->addItem(setting, setting);
        index = deviceCombo_->count() - 1;
    }
    deviceCombo_->setCurrentIndex(index);
}

QString GeneralPage::LEDColour() const { return colourChoice_->Colour(); }

void GeneralPage::SetLEDColour(const QString& colour) { colourChoice_->SetColour(colour); }

void GeneralPage::TryLED(bool on)
{
    const QString colour = colourChoice_->Colour();
    led_.SetTrialColour(colour.isEmpty() ? kDefaultColour : colour);
    const std::uint8_t light = on ? std::uint8_t(lightHScroll_->value()) : 0;
    const std::uint8_t dark = on ? std::uint8_t(darkHScroll_->value()) : 0;
    if (!led_.SetLEDOn(LEDDevice(), ToFlag(on), light, dark)) {
        boxes_.ShowWarning(QStringLiteral("Could not open LED device \"%1\" !")
                               .arg(deviceCombo_->currentText()));
    }
}

void GeneralPage::TestCommandClick() { TryLED(true); }

void GeneralPage::OffCommandClick() { TryLED(false); }

}  // namespace sorbel
