/*
 * Checks the new-mail window: its layout, its two-picture animation with the walking mouse, and
 * how a click acknowledges the alert. ShowAlert opens the window and starts the timer; a left
 * click switches the LED off through LedAccess and, if that works, hides the window and stops the
 * timer. Most tests fire the timer's signal by hand to get exact tick counts, and read the fake
 * LED's files to see what was sent.
 */
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "LedTestFixture.h"
#include "led/MailForm.h"

namespace sorbel::test {
namespace {

// Converts twips to pixels at 15 to the pixel, rounded: 2640 gives 176, and 2540 gives 169.33 and
// so 169.
int Px(int twips) { return qRound(twips / 15.0); }

// The alert over a fake LED-class LED, so what a click sends can be read.
class MailFormTest : public LedFixture {
protected:
    // The LED is switched on before the form exists, so a later off command leaves a visible
    // change. The form keeps using *led, which as a base-class member outlives it.
    void SetUp() override
    {
        folder = leds.Add("sorbel::mail");
        UseDevice(folder);
        ASSERT_TRUE(led->InitLEDDevice());
        led->SetLED(kOn, 3, 3);
        form = std::make_unique<MailForm>(*led);
        image1 = Find<QLabel>("MailImage1");
        image2 = Find<QLabel>("MailImage2");
        label = Find<QLabel>("MailLabel");
        mouse = Find<QLabel>("MouseImage");
        timer = Find<QTimer>("Timer1");
    }

    // A missing child is recorded as a failure and null is returned, since gtest's ASSERT macros
    // work only in functions returning void.
    template <typename T>
    T* Find(const char* name)
    {
        T* child = form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // Emits timeout directly, so ticks need no waiting and their number is exact.
    void Tick(int times = 1)
    {
        for (int i = 0; i < times; ++i) QMetaObject::invokeMethod(timer, "timeout");
    }

    // Both files count: an off command sets the trigger to none and also writes brightness 0.
    bool LedSwitchedOff() const
    {
        return FakeLeds::Read(folder, "trigger") == "none" && FakeLeds::Read(folder, "brightness") == "0";
    }

    QString folder;
    std::unique_ptr<MailForm> form;
    // The form owns these widgets and the timer; the pointers are valid only as long as it lives.
    QLabel* image1 = nullptr;
    QLabel* image2 = nullptr;
    QLabel* label = nullptr;
    QLabel* mouse = nullptr;
    QTimer* timer = nullptr;
};

TEST_F(MailFormTest, LayoutAsDesigned)
{
    EXPECT_EQ(form->objectName(), "MailForm");
    EXPECT_EQ(form->size(), QSize(219, 124));
    // Equal limits make the window a fixed size.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_EQ(image1->geometry(), QRect(56, 0, 106, 78));
    // Both envelopes share one place, so showing the second covers the first.
    EXPECT_EQ(image2->geometry(), QRect(56, 0, 106, 78));
    EXPECT_EQ(label->geometry(), QRect(0, 32, 217, 25));
    // The mouse reaches x 224 in a window 219 wide, so its last five columns are cut off at the
    // start position.
    EXPECT_EQ(mouse->geometry(), QRect(176, 88, 48, 30));

    // Our artwork, at the pictures' sizes.
    EXPECT_EQ(image1->pixmap().size(), QSize(106, 78));
    EXPECT_EQ(image2->pixmap().size(), QSize(106, 78));
    EXPECT_EQ(mouse->pixmap().size(), QSize(48, 30));
    // Copies of one pixmap share a cache key, so different keys rule out the same picture being
    // used twice.
    EXPECT_NE(image1->pixmap().cacheKey(), image2->pixmap().cacheKey());

    EXPECT_EQ(label->text(), "You Have New Mail(s)");
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_FALSE(label->autoFillBackground());
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(0, 0, 128));
    EXPECT_EQ(form->cursor().shape(), Qt::PointingHandCursor);

    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(form->windowType(), Qt::Tool);  // no taskbar entry

    EXPECT_EQ(timer->interval(), 500);
    EXPECT_FALSE(timer->isActive());
}

TEST_F(MailFormTest, ShowAlertOpensBottomRightWithTheAnimationRunning)
{
    form->ShowAlert();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(image1->isVisible());
    EXPECT_FALSE(image2->isVisible());
    EXPECT_TRUE(label->isVisible());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // In the corner of the work area, clear of its edges.
    EXPECT_TRUE(screen.contains(form->frameGeometry()));
    // Allows up to about 40 pixels between the window and the edge, which leaves room for a margin
    // and a frame.
    EXPECT_GE(form->geometry().left(), screen.right() - form->width() - 40);
    EXPECT_GE(form->geometry().top(), screen.bottom() - form->height() - 40);
}

// The mouse starts at 2640 twips and moves 100 left per tick: 2540 after one, 240 after 24. Tick
// 25 returns it to 2640, and tick 50 does so again. Envelope and label show on odd ticks and hide
// on even ones.
TEST_F(MailFormTest, TicksToggleTheEnvelopeAndWalkTheMouse)
{
    form->ShowAlert();
    struct Expect {
        int ticks;
        bool open;
        int mouseTwips;
    } steps[] = {
        {1, true, 2540}, {2, false, 2440}, {3, true, 2340}, {24, false, 240},
        {25, true, 2640}, {26, false, 2540}, {50, false, 2640},
    };
    int done = 0;
    for (const Expect& e : steps) {
        // The table holds totals since ShowAlert, so only the difference is ticked, for example 21
        // ticks from 3 to 24.
        Tick(e.ticks - done);
        done = e.ticks;
        EXPECT_EQ(image2->isVisible(), e.open) << e.ticks;
        EXPECT_EQ(label->isVisible(), e.open) << e.ticks;
        EXPECT_TRUE(image1->isVisible());
        EXPECT_EQ(mouse->x(), Px(e.mouseTwips)) << e.ticks;
        EXPECT_EQ(mouse->y(), 88);
    }
}

// Shows that the timer is really connected and running; the limit of 2000 ms leaves room for
// several 500 ms intervals.
TEST_F(MailFormTest, TheRealTimerAnimates)
{
    form->ShowAlert();
    ASSERT_TRUE(QTest::qWaitFor([&] { return image2->isVisible(); }, 2000));
    EXPECT_EQ(mouse->x(), Px(2540));
}

// After three ticks the envelope is open and the mouse at 2640 - 300 = 2340. A restart would show
// the closed envelope and 2640.
TEST_F(MailFormTest, SecondAlertOnlyBringsItForward)
{
    form->ShowAlert();
    Tick(3);
    form->ShowAlert();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(image2->isVisible());
    EXPECT_EQ(mouse->x(), Px(2340));
    int alerts = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "MailForm" && w->isVisible()) ++alerts;
    EXPECT_EQ(alerts, 1);
}

TEST_F(MailFormTest, ClicksAcknowledge)
{
    struct Target {
        const char* name;
        QPoint at;  // in the form's coordinates
    } targets[] = {
        {"background", {10, 10}},
        {"background below the label", {20, 110}},
        {"MailImage1", {60, 70}},
        {"MailImage2", {150, 5}},
        {"MailLabel", {108, 44}},
        {"MouseImage", {190, 100}},
    };
    for (const Target& t : targets) {
        // Brightness stays 0 after the first round, so resetting the trigger is what makes each
        // target prove its own off command.
        FakeLeds::Write(folder, "trigger", "timer");
        form->ShowAlert();
        // The second envelope is hidden until the first tick, and childAt skips hidden widgets.
        if (QString(t.name) == "MailImage2") Tick();
        QWidget* hit = form->childAt(t.at);
        if (QString(t.name).startsWith("background")) {
            EXPECT_EQ(hit, nullptr) << t.name;
            QTest::mouseClick(form.get(), Qt::LeftButton, {}, t.at);
        } else {
            ASSERT_NE(hit, nullptr) << t.name;
            EXPECT_EQ(hit->objectName(), t.name);
            // The click needs the child's own coordinates: for the mouse picture, (190,100)
            // becomes (14,12).
            QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(form.get(), t.at));
        }
        EXPECT_TRUE(LedSwitchedOff()) << t.name;
        EXPECT_FALSE(form->isVisible()) << t.name;
        EXPECT_FALSE(timer->isActive()) << t.name;
    }
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

TEST_F(MailFormTest, RightClickDoesNothing)
{
    form->ShowAlert();
    QTest::mouseClick(form.get(), Qt::RightButton, {}, QPoint(10, 10));
    QTest::mouseClick(label, Qt::RightButton);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(LedSwitchedOff());
}

// Five ticks leave the envelope open and the mouse at 2140, so the values below can only come from
// a reset.
TEST_F(MailFormTest, ReopenedAfterCloseStartsAfresh)
{
    form->ShowAlert();
    Tick(5);
    form->AcknowledgeAlert();
    ASSERT_FALSE(form->isVisible());
    form->ShowAlert();
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(image2->isVisible());
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(mouse->x(), Px(2640));
    Tick();
    EXPECT_TRUE(image2->isVisible());
}

// The LED vanishes while the alert is open, so the click runs into a failed open, and SetLED then
// asks for the close.
TEST_F(MailFormTest, FailedOffLeavesClosingToTheMainWindow)
{
    form->ShowAlert();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(boxes.warnings, (QStringList{kCannotOpen, kNoDevice}));
    EXPECT_EQ(Program().NoDevice, kOn);
    EXPECT_EQ(closes, 1);
    // The main window's close takes every window with it; the alert does
    // not close itself.
    EXPECT_TRUE(form->isVisible());
}

// With the flag already set there is neither a command nor a message, and the alert stays open
// because no LED was switched off.
TEST_F(MailFormTest, AcknowledgeWhileNoDeviceSendsNothing)
{
    form->ShowAlert();
    Program().NoDevice = kOn;
    FakeLeds::Write(folder, "trigger", "untouched");
    form->AcknowledgeAlert();
    EXPECT_EQ(FakeLeds::Read(folder, "trigger"), "untouched");
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

}  // namespace
}  // namespace sorbel::test
