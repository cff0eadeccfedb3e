#include "led/MailForm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "led/LedAccess.h"
#include "led/ProgramIcons.h"

namespace sorbel {

namespace {

// Geometry is laid down in twips; 15 twips are one pixel at 96 dpi.
int Px(int twips) { return qRound(twips / 15.0); }
QRect TwipRect(int left, int top, int width, int height)
{
    return {Px(left), Px(top), Px(width), Px(height)};
}

constexpr int kMouseStartTwips = 2640;
constexpr int kMouseStepTwips = 100;
constexpr int kMouseLeftLimitTwips = 200;

// The window has no title bar, and a window manager draws no frame at all
// for such a window, so the thin border is drawn here, over the pictures and
// blind to the mouse.
class ThinBorder : public QWidget {
public:
    explicit ThinBorder(QWidget* window) : QWidget(window)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(window->rect());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(QColor(128, 128, 128));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

QLabel* Picture(QWidget* parent, const char* name, const char* file, const QRect& geometry)
{
    auto* picture = new QLabel(parent);
    picture->setObjectName(QLatin1String(name));
    picture->setPixmap(QPixmap(ArtworkPath(file)));
    picture->setGeometry(geometry);
    return picture;
}

// A message box or modal window of the program waits for the user: an alert
// above it would hide it while it blocks every click on the alert.
bool OwnQuestionIsUp() { return QApplication::activeModalWidget() != nullptr; }

}  // namespace

MailForm::MailForm(LedAccess& led, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint), led_(led)
{
    setObjectName(QStringLiteral("MailForm"));
    // A Wayland window without a title bar draws none itself: Qt would
    // give it a frame of its own.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        setWindowFlag(Qt::FramelessWindowHint);
    setFixedSize(Px(3285), Px(1860));
    setAutoFillBackground(true);
    QPalette navy = palette();
    navy.setColor(QPalette::Window, QColor(0, 0, 128));
    setPalette(navy);
    setCursor(Qt::PointingHandCursor);

    mailImage1_ = Picture(this, "MailImage1", "MailClosed.png", TwipRect(840, 0, 1590, 1170));
    mailImage2_ = Picture(this, "MailImage2", "MailOpen.png", TwipRect(840, 0, 1590, 1170));
    mailImage2_->hide();

    mailLabel_ = new QLabel(QStringLiteral("You Have New Mail(s)"), this);
    mailLabel_->setObjectName(QStringLiteral("MailLabel"));
    mailLabel_->setGeometry(TwipRect(0, 480, 3255, 375));
    mailLabel_->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(19);  // 14.25 pt at 96 dpi, so the text fits its box on any screen
    mailLabel_->setFont(font);
    QPalette red = mailLabel_->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    mailLabel_->setPalette(red);
    mailLabel_->setAutoFillBackground(false);

    mouseImage_ = Picture(this, "MouseImage", "Mouse.png", TwipRect(kMouseStartTwips, 1320, 720, 450));
    mouseLeftTwips_ = kMouseStartTwips;

    (new ThinBorder(this))->raise();

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(500);
    connect(timer1_, &QTimer::timeout, this, &MailForm::Timer1Timer);

    for (QWidget* clickable : {static_cast<QWidget*>(mailImage1_), static_cast<QWidget*>(mailImage2_),
                               static_cast<QWidget*>(mailLabel_), static_cast<QWidget*>(mouseImage_)})
        clickable->installEventFilter(this);
}

void MailForm::ShowAlert()
{
    if (isVisible()) {
        SetStaysOnTop(!OwnQuestionIsUp());
        raise();
        activateWindow();
        return;
    }
    Load();
}

// A fresh window each time it opens after having been closed: closed
// envelope with the text, the mouse at its start, the animation running.
void MailForm::Load()
{
    openEnvelopeShowing_ = false;
    mailImage2_->hide();
    mailLabel_->show();
    mouseLeftTwips_ = kMouseStartTwips;
    PlaceMouse();

    PlaceInCorner();
    SetStaysOnTop(!OwnQuestionIsUp());
    show();
    timer1_->start();
}

// Bottom right of the work area, clear of the panels, where notifications
// appear on most desktops. A Wayland compositor places windows itself and
// ignores this; the window is usable wherever it puts it.
void MailForm::PlaceInCorner()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    constexpr int kMargin = 16;
    const QRect area = screen->availableGeometry();
    move(area.right() + 1 - kMargin - width(), area.bottom() + 1 - kMargin - height());
}

void MailForm::AcknowledgeAlert()
{
    led_.SetLED(kOff, 0, 0);
    // A failed off request has closed the main window, which closes this
    // one and ends the program.
    if (IsOn(Program().NoDevice)) return;
    close();
    emit acknowledged();
}

void MailForm::StepBackForOwnWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* alert = qobject_cast<MailForm*>(window); alert && alert->isVisible())
            alert->SetStaysOnTop(false);
    }
}

bool MailForm::StaysOnTop() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

void MailForm::SetStaysOnTop(bool onTop)
{
    const Qt::WindowFlags flags = windowFlags().setFlag(Qt::WindowStaysOnTopHint, onTop);
    if (flags == windowFlags()) return;
    if (QWindow* handle = windowHandle()) {
        // Told to the window system in place: setWindowFlags() would hide
        // and map the window again, and it would flicker and move.
        overrideWindowFlags(flags);
        handle->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void MailForm::Timer1Timer()
{
    openEnvelopeShowing_ = !openEnvelopeShowing_;
    mailImage2_->setVisible(openEnvelopeShowing_);
    mailLabel_->setVisible(openEnvelopeShowing_);

    mouseLeftTwips_ -= kMouseStepTwips;
    if (mouseLeftTwips_ < kMouseLeftLimitTwips) mouseLeftTwips_ = kMouseStartTwips;
    PlaceMouse();
}

void MailForm::PlaceMouse()
{
    mouseImage_->move(Px(mouseLeftTwips_), mouseImage_->y());
}

bool MailForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != this && event->type() == QEvent::MouseButtonPress)
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    if (watched != this && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = static_cast<QWidget*>(watched);
        if (mouse->button() != Qt::LeftButton) return false;
        if (widget->rect().contains(mouse->position().toPoint())) AcknowledgeAlert();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MailForm::mousePressEvent(QMouseEvent* event)
{
    event->setAccepted(event->button() == Qt::LeftButton);
}

void MailForm::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) AcknowledgeAlert();
}

void MailForm::hideEvent(QHideEvent* event)
{
    timer1_->stop();
    QWidget::hideEvent(event);
}

}  // namespace sorbel
