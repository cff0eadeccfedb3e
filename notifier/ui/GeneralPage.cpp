/*
 * Shows the LED's light and dark delays and the check interval as scroll bars, each with a label
 * that repeats its number. The bars hold the values themselves: SetValues writes to them, the
 * getters read them, and handlers connected in the constructor update the labels and emit
 * changed(). Reset goes round those handlers and sets bars and labels directly. Test and Off share
 * TryLED, which joins the bars' present positions with the colour and device chosen on the desktop
 * page.
 */
#include "ui/GeneralPage.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include "led/LedAccess.h"
#include "led/LedColour.h"
#include "platform/MessageBoxes.h"
#include "ui/DesktopPage.h"
#include "ui/FormBuilders.h"
#include "ui/Twips.h"

namespace sorbel {

namespace {

// Centred text keeps a number in the middle of its label whether it has one digit or three. The
// light and dark labels differ in width but share a centre: 2520 + 855 / 2 and 2640 + 615 / 2 are
// both 2947.5 twips.
QLabel* ValueLabel(const char* name, QWidget* parent, QRect twips)
{
    QLabel* label = MakeLabel(name, QString(), parent, twips);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

GeneralPage::GeneralPage(MessageBoxes& boxes, LedAccess& led, const DesktopPage& desktop, QWidget* parent)
    : QGroupBox(QStringLiteral("General"), parent), boxes_(boxes), led_(led), desktop_(desktop)
{
    setObjectName(QStringLiteral("GeneralFrame"));
    // The page frames lie on top of one another over the tab strip.
    setGeometry(TwipRect(kOptionPageTwips));

    MakeIcon("LEDImage", "page-led.png", this, {360, 360, 480, 480});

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
    setTabOrder(lightHScroll_, darkHScroll_);
    setTabOrder(darkHScroll_, test);
    setTabOrder(test, off);

    MakeIcon("RecieveImage", "page-receive.png", this, {360, 2400, 480, 480});
    QGroupBox* timeFrame = MakeFrame("TimeFrame", QStringLiteral("Receive Setup"), this, {120, 3000, 5655, 735});
    // The 46 blanks leave a gap in the sentence for the number. The value label is created after
    // it and so lies on top of it; made earlier, it would lie underneath.
    QLabel* sentence = MakeLabel(
        "TimeInterValLabel",
        QStringLiteral("Check for new message every") + QString(46, u' ') + QStringLiteral("Minute(s) . "),
        timeFrame, {360, 240, 5055, 255});
    WidenToText(sentence);
    interTimeValue_ = ValueLabel("InterTimeValue", timeFrame, {3360, 240, 375, 255});
    interTimeHScroll_ = MakeScrollBar("InterTimeHScroll", timeFrame, {2640, 480, 1815, 135}, 1, 480, 1, 1, 1);
    setTabOrder(off, interTimeHScroll_);

    // The change and the scroll event run the same handler, so each label
    // follows its thumb while it is dragged.
    const auto follow = [this](QScrollBar* bar, QLabel* value) {
        // The label pointer is captured by value because the connections outlive this lambda. A
        // drag can send both signals for one step, so whoever listens to changed() must accept
        // repeats.
        const auto show = [this, value](int position) {
            value->setText(QString::number(position));
            emit changed();
        };
        connect(bar, &QScrollBar::valueChanged, this, show);
        connect(bar, &QScrollBar::sliderMoved, this, show);
        // The bar got its value before the handlers were connected, so the first text is set here,
        // without a changed().
        value->setText(QString::number(bar->value()));
    };
    follow(lightHScroll_, lightValue_);
    follow(darkHScroll_, darkValue_);
    follow(interTimeHScroll_, interTimeValue_);
    connect(test, &QPushButton::clicked, this, &GeneralPage::TestCommandClick);
    connect(off, &QPushButton::clicked, this, &GeneralPage::OffCommandClick);
}

void GeneralPage::Reset()
{
    // With the bars' signals blocked, no changed() goes out, but the labels do not follow either,
    // so they are set by hand below.
    const QSignalBlocker blockLight(lightHScroll_), blockDark(darkHScroll_), blockInter(interTimeHScroll_);
    for (QScrollBar* bar : {lightHScroll_, darkHScroll_, interTimeHScroll_}) bar->setValue(1);
    for (QLabel* value : {lightValue_, darkValue_, interTimeValue_}) value->setText(QStringLiteral("1"));
}

void GeneralPage::SetValues(std::int16_t light, std::int16_t dark, std::int16_t interTime)
{
    // Set as a user would: the labels follow through the change handlers.
    lightHScroll_->setValue(light);
    // The bars cut a value to their range: a delay of 0 becomes 1 and one of 30 becomes 20, while
    // the interval stops at 480. A getter then returns the cut value. changed() is emitted just
    // for bars that really move.
    darkHScroll_->setValue(dark);
    interTimeHScroll_->setValue(interTime);
}

// The ranges end at 20 and 480, so the casts here and below lose nothing.
std::int16_t GeneralPage::LightDelay() const { return std::int16_t(lightHScroll_->value()); }
std::int16_t GeneralPage::DarkDelay() const { return std::int16_t(darkHScroll_->value()); }
std::int16_t GeneralPage::InterTime() const { return std::int16_t(interTimeHScroll_->value()); }

void GeneralPage::TryLED(bool on)
{
    const QString colour = desktop_.LEDColour();
    // An empty colour setting stands for the default, which has to be named here. The trial colour
    // is set before the LED call below.
    led_.SetTrialColour(colour.isEmpty() ? kDefaultColour : colour);
    // The delays run from 1 to 20 and fit a byte; switching off sends 0 for both.
    const std::uint8_t light = on ? std::uint8_t(lightHScroll_->value()) : 0;
    const std::uint8_t dark = on ? std::uint8_t(darkHScroll_->value()) : 0;
    // The LED chosen on the desktop page, saved or not.
    const QString device = desktop_.LEDDevice();
    // A failure gives a warning for Off as well as for Test, with the device named as the desktop
    // page's list shows it.
    if (!led_.SetLEDOn(device, ToFlag(on), light, dark)) {
        boxes_.ShowWarning(QStringLiteral("Could not open LED device \"%1\" !").arg(desktop_.DeviceName(device)));
    }
}

void GeneralPage::TestCommandClick() { TryLED(true); }

void GeneralPage::OffCommandClick() { TryLED(false); }

}  // namespace sorbel
