// The main window: its widgets, start-up, the started and stopped states,
// the check starters, the tray popup, hiding, and the ways it ends.
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "UiFixture.h"
#include "platform/SingleInstance.h"
#include "check/CheckSchedule.h"
#include "ui/AboutForm.h"

namespace sorbel::test {
namespace {

// The buttons form one row: each is 39 wide and starts 40 after the one before. StartCommand
// covers 24 to 62, for example, and StopCommand begins at 64, which leaves a gap of one pixel.
TEST_F(UiTest, ToolButtonsSitInTheirPlacesWithTheirTooltips)
{
    Settings();
    Load();
    struct Expected { const char* name; int x; const char* tip; };
    const Expected buttons[] = {
        {"StartCommand", 24, "Timer Start"},  {"StopCommand", 64, "Stop Connecting"},
        {"ConnectCommand", 104, "Connecting"}, {"OptionsCommand", 144, "Options"},
        {"HideCommand", 184, "Hide Connecting Status"}, {"LEDOffCommand", 224, "LED Off"},
        {"AboutCommand", 264, "About Tarvin"},
    };
    for (const Expected& e : buttons) {
        QToolButton* b = Button(e.name);
        // Stops the test here when a name finds no button, because the lines below dereference the
        // pointer.
        ASSERT_TRUE(b);
        EXPECT_EQ(b->geometry().x(), e.x) << e.name;
        EXPECT_EQ(b->size(), QSize(39, 37)) << e.name;
        EXPECT_EQ(b->toolTip(), QString::fromLatin1(e.tip));
        // The buttons show a picture and no words, so the tooltip is the one place where their
        // meaning is spelled out.
        EXPECT_TRUE(b->text().isEmpty() && !b->icon().isNull()) << e.name;
    }
    EXPECT_EQ(form->windowTitle(), "Velko");
    EXPECT_EQ(Find<QLabel>("ServerLabel")->text(), "Host Name");
    EXPECT_EQ(Find<QLineEdit>("txtHostName")->geometry(), QRect(72, 56, 249, 19));
    EXPECT_EQ(Find<QLineEdit>("txtHostName")->toolTip(), "Connect Hostname");
    EXPECT_EQ(Find<QPlainTextEdit>("txtMessage")->geometry(), QRect(8, 80, 321, 129));
    // The size follows from the message box: 8 + 321 = 329 leaves a margin of 8 at the right, and
    // 80 + 129 = 209 leaves 7 at the bottom.
    EXPECT_EQ(form->centralWidget()->size(), QSize(337, 216));
    EXPECT_EQ(Find<QStatusBar>("ConnectSB")->height(), 25);
}

TEST_F(UiTest, MenusCarryTheirCaptionsShortcutsAndOrder)
{
    Settings();
    Load();
    // Turns a menu into one string per entry so that a single list comparison covers captions,
    // shortcuts, separators and order. A separator becomes "-", and a shortcut follows its caption
    // after a space, as in "&Options Ctrl+O".
    const auto captions = [](const QMenu* menu) {
        QStringList out;
        for (const QAction* a : menu->actions()) {
            out << (a->isSeparator() ? QStringLiteral("-") : a->text()) +
                       (a->shortcut().isEmpty() ? QString() : " " + a->shortcut().toString());
        }
        return out;
    };
    // The entries of the tray popup must have no shortcut, since one would show up here as extra
    // text after the caption.
    EXPECT_EQ(captions(Find<QMenu>("mPopupMenu")),
              (QStringList{"&Menu", "-", "&Connect", "&Connecting", "&LED Off", "Open mail", "-",
                           "&Use Help",
                           "About Velko", "&Exit"}));
    EXPECT_EQ(captions(Find<QMenu>("mConnect")), (QStringList{"&Start", "&Stop"}));
    EXPECT_EQ(captions(Find<QMenu>("nSetup")), (QStringList{"&Options Ctrl+O", "-", "&Exit"}));
    EXPECT_EQ(captions(Find<QMenu>("nTools")),
              (QStringList{"Connect", "Connecting Ctrl+C", "&LED Off", "Hide Ctrl+H"}));
    EXPECT_EQ(captions(Find<QMenu>("nConnect")), (QStringList{"Start Ctrl+S", "Stop Ctrl+P"}));
    EXPECT_EQ(captions(Find<QMenu>("nHelpTop")), (QStringList{"Use Help F1", "About Velko Ctrl+A"}));
    QStringList bar;
    for (const QAction* a : form->menuBar()->actions()) bar << a->text();
    EXPECT_EQ(bar, (QStringList{"&Setup", "&Tools", "&Help"}));
    // Separators are named too.
    for (const char* sep : {"mSep0", "mSep1", "nSep0"}) EXPECT_TRUE(Action(sep)->isSeparator());
}

TEST_F(UiTest, AltAndTheUnderlinedLetterOpenTheMenuBarTitles)
{
    Settings();
    Load();
    form->ShowMainWindow();
    // Qt matches Alt shortcuts against the active window, so a key sent before activation could be
    // lost.
    ASSERT_TRUE(WaitUntil([&] { return form->isActiveWindow(); }));
    // Naming std::pair in the first element fixes the type of the list; the other elements are
    // converted to it.
    for (const auto& [key, menu] : {std::pair{Qt::Key_S, "nSetup"}, {Qt::Key_T, "nTools"}, {Qt::Key_H, "nHelpTop"}}) {
        QTest::keyClick(form.get(), key, Qt::AltModifier);
        EXPECT_TRUE(WaitUntil([&] { return Find<QMenu>(menu)->isVisible(); })) << menu;
        // An open menu would take the next key itself, so each one is closed and given time to
        // vanish before the next letter is pressed.
        Find<QMenu>(menu)->close();
        WaitUntil([&] { return !Find<QMenu>(menu)->isVisible(); });
    }
}

TEST_F(UiTest, StartsHiddenInTheTrayWithTheStoredState)
{
    Settings(0);
    Load();
    EXPECT_FALSE(form->isVisible());
    ASSERT_TRUE(form->TrayIcon());
    EXPECT_EQ(form->TrayIcon()->toolTip(), "Tarvin");
    EXPECT_EQ(Program().ReplyTimeout, 10);
    EXPECT_FALSE(IsOn(Program().Exiting));
    EXPECT_EQ(Program().WinDir, home.winDir());
    EXPECT_TRUE(VisibleWindows("SetupForm").isEmpty());
    // An empty list shows that no check ran: with these settings a check has no accounts to work
    // on and would have left a warning.
    EXPECT_TRUE(boxes.warnings.isEmpty()) << "no start-up check while stopped";
    EXPECT_FALSE(Find<CheckSchedule>("Timer1")->isActive());
    EXPECT_TRUE(Button("StartCommand")->isEnabled());
    EXPECT_TRUE(Find<QLabel>("Status"));
}

TEST_F(UiTest, StartedFileRunsTheFirstCheckAtOnce)
{
    // POP3 method without accounts: the first check says so.
    Settings(1);
    Load();
    // The warning is already there when Load returns, so the first check runs inside Load and no
    // waiting is needed.
    EXPECT_EQ(boxes.warnings, QStringList{kEmptyData});
    EXPECT_EQ(LedFile("trigger"), "none") << "the check ended by switching the LED off";
    EXPECT_TRUE(Find<CheckSchedule>("Timer1")->isActive());
    EXPECT_TRUE(Button("ConnectCommand")->isEnabled()) << "enabled again after the check";
}

TEST_F(UiTest, NoSettingsFileOpensTheFirstRunWindowAfterTheTrayIcon)
{
    bool trayFirst = false;
    // The hook must be in place before Load, because the first-run window is modal and Load comes
    // back after it has been answered. The tray icon is looked up inside the hook, as that is the
    // moment whose order matters.
    WhenShown("SetupForm", [&](QWidget* setup) {
        trayFirst = form->TrayIcon() != nullptr;
        EXPECT_TRUE(setup->isModal());
        setup->findChild<QAbstractButton*>("OKCommand")->click();  // local store
    });
    // Settings() is not called here, so the program finds no file and has to ask. The form is also
    // built by hand, because the hook above refers to it while Load is still running.
    form = std::make_unique<WinsockForm>(&boxes);
    ASSERT_TRUE(form->Load());
    EXPECT_TRUE(trayFirst);
    // OK has written the file by the time Load returns, starting with its header line and a CRLF
    // line end.
    EXPECT_TRUE(home.readSettings().startsWith("@Dovra Velko 2.03\r\n"));
    EXPECT_TRUE(IsOn(Program().EnConnect) && IsOn(Program().EnOutlook));
    // The first check ran at once: the empty local store switched the LED
    // (found automatically by its ":mail" name) off.
    EXPECT_EQ(LedFile("trigger"), "none");
    // Unlike a POP3 check without accounts, a check of an empty local store is a normal result and
    // warns of nothing.
    EXPECT_TRUE(boxes.warnings.isEmpty());
    EXPECT_TRUE(Find<CheckSchedule>("Timer1")->isActive());
}

TEST_F(UiTest, CancelledFirstRunKeepsTheDefaults)
{
    // The answer is queued before the window appears, since Cancel asks its question at once and
    // needs the reply ready.
    boxes.answers = {true};  // "Do you want to exit setup?" Yes
    WhenShown("SetupForm", [](QWidget* setup) {
        setup->findChild<QAbstractButton*>("CancelCommand")->click();
    });
    form = std::make_unique<WinsockForm>(&boxes);
    ASSERT_TRUE(form->Load());
    // Cancel writes nothing, so the defaults checked below exist in memory alone.
    EXPECT_TRUE(home.readSettings().isEmpty());
    EXPECT_EQ(Program().InterTime, 30);
    EXPECT_TRUE(IsOn(Program().EnConnect) && IsOn(Program().EnOutlook));
    EXPECT_EQ(LedFile("trigger"), "none") << "the default start-up check still ran";
}

// ---------------------------------------------------------------- states

struct StateCommand {
    const char* widget;
    bool start;
};

// Joins the window fixture with a parameter, so that the same test body runs for each widget in
// the list below.
class StartStopTest : public UiTest, public ::testing::WithParamInterface<StateCommand> {};

// Checks that everything showing the state agrees. Menu entries mark the current state with a
// tick, while buttons offer the other one: when started, mStart is ticked, StartCommand is
// disabled and StopCommand is enabled.
void ExpectState(UiTest& test, const WinsockForm& form, bool started)
{
    (void)test;
    const auto action = [&](const char* n) { return form.findChild<QAction*>(n); };
    const auto button = [&](const char* n) { return form.findChild<QToolButton*>(n); };
    EXPECT_EQ(form.findChild<CheckSchedule*>("Timer1")->isActive(), started);
    EXPECT_EQ(action("mStart")->isChecked(), started);
    EXPECT_EQ(action("nStart")->isChecked(), started);
    EXPECT_EQ(button("StartCommand")->isEnabled(), !started);
    EXPECT_EQ(action("mStop")->isChecked(), !started);
    EXPECT_EQ(action("nStop")->isChecked(), !started);
    EXPECT_EQ(button("StopCommand")->isEnabled(), started);
    EXPECT_EQ(IsOn(Program().EnConnect), started);
}

TEST_P(StartStopTest, EachCommandShowsItsStateAndStoresIt)
{
    const StateCommand command = GetParam();
    const auto run = [&] {
        // The type of the lookup sorts the names: StartCommand and StopCommand are found as tool
        // buttons, and the menu names fall through to the action branch.
        if (auto* b = form->findChild<QToolButton*>(command.widget)) {
            // A disabled button cannot be clicked; the command is the same.
            if (b->isEnabled()) b->click();
            else if (command.start) form->StartCommandClick();
            else form->StopCommandClick();
        } else {
            Action(command.widget)->trigger();
        }
    };
    // Running from both states also covers the command that changes nothing, such as Start when
    // already started, which must leave the same state and the same file behind.
    for (const bool startedBefore : {false, true}) {
        SCOPED_TRACE(startedBefore ? "from started" : "from stopped");
        Settings(0);
        Load();
        if (startedBefore) form->StartCommandClick();
        // Taken after the optional start above, so the comparison covers the tested command and
        // not the preparation.
        const QByteArray before = home.readSettings();
        run();
        ExpectState(*this, *form, command.start);
        EXPECT_EQ(EnConnectIn(home.readSettings()), command.start ? 1 : 0);
        // Only the EnConnect line changes.
        QByteArray expected = before;
        // Replaces all bytes from "EnConnect=" to the end of the file, so this also requires that
        // line to be the last one. A file ending in "EnConnect=0\r\n" must end in
        // "EnConnect=1\r\n" after Start, with every earlier byte unchanged.
        expected.replace(before.mid(before.indexOf("EnConnect=")),
                         QByteArray("EnConnect=") + (command.start ? "1" : "0") + "\r\n");
        EXPECT_EQ(home.readSettings(), expected);
        // Starting never checks at once.
        EXPECT_TRUE(boxes.warnings.isEmpty());
        // Ends this round's window before the next round writes new settings and loads again.
        form.reset();
    }
}

// The last argument names each case after its widget, so a failure reads ".../mStart" and not a
// bare index. The names must therefore stay unique and free of characters that a test name cannot
// hold.
INSTANTIATE_TEST_SUITE_P(Widgets, StartStopTest,
                         ::testing::Values(StateCommand{"StartCommand", true}, StateCommand{"mStart", true},
                                           StateCommand{"nStart", true}, StateCommand{"StopCommand", false},
                                           StateCommand{"mStop", false}, StateCommand{"nStop", false}),
                         [](const auto& info) { return std::string(info.param.widget); });

// ---------------------------------------------------------------- starters

TEST_F(UiTest, EveryStarterDisablesAllStartersDuringItsCheck)
{
    Settings(0);  // POP3, no accounts: each check warns once
    Load();
    const std::vector<std::pair<const char*, std::function<void()>>> starters = {
        {"ConnectCommand", [&] { Button("ConnectCommand")->click(); }},
        {"mConnecting", [&] { Action("mConnecting")->trigger(); }},
        {"nConnecting", [&] { Action("nConnecting")->trigger(); }},
        {"Timer1", [&] { form->Timer1Tick(form->LastCheckTime().addSecs(31 * 60)); }},
    };
    for (const auto& [name, start] : starters) {
        SCOPED_TRACE(name);
        boxes.warnings.clear();
        bool checked = false;
        // The callback runs while the check is stopped at its warning, which lets the test look at
        // the window in the middle of a check.
        boxes.onWarning = [&](const QString&) {
            // If a nested check did start, its warning would come back here. The flag ends that
            // recursion, and the extra entry in warnings then fails the test below.
            if (checked) return;
            checked = true;
            EXPECT_FALSE(Button("ConnectCommand")->isEnabled());
            EXPECT_FALSE(Action("mConnecting")->isEnabled());
            EXPECT_FALSE(Action("nConnecting")->isEnabled());
            // Any starter now does nothing: no check inside the check.
            Action("mConnecting")->trigger();
            Action("nConnecting")->trigger();
            // Called directly because a click on a disabled button does nothing; this way the
            // command's own refusal is tested and not just the disabled widget.
            form->ConnectCommandClick();
        };
        start();
        EXPECT_EQ(boxes.warnings, QStringList{kEmptyData});
        EXPECT_TRUE(Button("ConnectCommand")->isEnabled());
        EXPECT_TRUE(Action("mConnecting")->isEnabled());
        EXPECT_TRUE(Action("nConnecting")->isEnabled());
    }
}

TEST_F(UiTest, TimerChecksOnlyWhenDueAndSkipsWhileACheckRuns)
{
    Settings(0);
    Load();
    const QTime start(10, 0, 0);
    form->SetLastCheckTime(start);
    // One second short of the interval: 10:29 is 29 clock minutes after 10:00, so nothing runs and
    // the stored time stays as it was.
    form->Timer1Tick(QTime(10, 29, 59));
    EXPECT_TRUE(boxes.warnings.isEmpty());
    EXPECT_EQ(form->LastCheckTime(), start);

    // Due while a button check runs: skipped, but the clock moves on.
    boxes.onWarning = [&](const QString&) {
        boxes.onWarning = nullptr;
        // This tick arrives while the check from the button click is still inside its warning, so
        // a second check would show as a second entry.
        form->Timer1Tick(QTime(10, 30, 0));
    };
    Button("ConnectCommand")->click();
    EXPECT_EQ(boxes.warnings.size(), 1);
    // The skipped tick counts as the periodic one, so the next check is due 30 minutes after it,
    // at 11:00.
    EXPECT_EQ(form->LastCheckTime(), QTime(10, 30, 0));

    form->Timer1Tick(QTime(11, 0, 0));
    EXPECT_EQ(boxes.warnings.size(), 2);
    EXPECT_EQ(form->LastCheckTime(), QTime(11, 0, 0));
}

// Timer1 wakes the program only when a check is due: armed for that moment
// from the last periodic check, again after every tick, never while
// stopped.
TEST_F(UiTest, Timer1IsArmedForTheNextDueCheckOnly)
{
    Settings(1);
    Load();
    CheckSchedule* timer1 = Find<CheckSchedule>("Timer1");
    // Divides by 60.0 to keep fractions of a minute, so the limits below are not met by rounding.
    const auto minutesToWake = [&] { return QDateTime::currentDateTime().secsTo(timer1->NextWake()) / 60.0; };
    ASSERT_TRUE(timer1->isActive());
    // A start at 10:00:50 is due at 10:30:00, which leaves 29 minutes and 10 seconds. The wait
    // thus lies between 29 and 30 minutes, and the limit of 28 allows for a slow start.
    EXPECT_GT(minutesToWake(), 28.0);  // 30 clock minutes after start-up, seconds ignored
    EXPECT_LE(minutesToWake(), 30.0);

    Button("StopCommand")->click();
    EXPECT_FALSE(timer1->isActive());
    Button("StartCommand")->click();
    EXPECT_TRUE(timer1->isActive());

    // A tick that finds nothing due (as when the clock was set) checks
    // nothing and arms again for the same moment.
    const QDateTime wake = timer1->NextWake();
    const int warnings = boxes.warnings.size();
    // Passing the last check's own time means that no minutes have gone by, so the tick finds
    // nothing due.
    form->Timer1Tick(form->LastCheckTime());
    EXPECT_EQ(boxes.warnings.size(), warnings);
    // The two moments are worked out at slightly different times, so a difference of up to two
    // seconds is accepted.
    EXPECT_LE(std::abs(timer1->NextWake().secsTo(wake)), 2);

    // A shorter interval applies at once: saving the options shows the
    // started state, as Start does.
    Program().InterTime = 2;
    Button("StopCommand")->click();
    Button("StartCommand")->click();
    EXPECT_LE(minutesToWake(), 2.0);
}

TEST_F(UiTest, LedOffCommandsSwitchTheLedOff)
{
    Settings();
    Load();
    for (const char* name : {"LEDOffCommand", "mLEDOff", "nLEDOff"}) {
        // Lights the LED again before each command. Otherwise the "none" left by the previous
        // round would let a command pass that does nothing.
        FakeLeds::Write(led, "trigger", "timer");
        if (auto* b = form->findChild<QToolButton*>(name)) b->click();
        else Action(name)->trigger();
        EXPECT_EQ(LedFile("trigger"), "none") << name;
        EXPECT_EQ(LedFile("brightness"), "0") << name;
    }
}

// ---------------------------------------------------------------- window

TEST_F(UiTest, MenuShowsTheWindowAndMinimisingHidesIt)
{
    Settings();
    Load();
    Action("mStatus")->trigger();
    EXPECT_TRUE(form->isVisible());
    form->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(WaitUntil([&] { return !form->isVisible(); }));
    // The minimised state must be cleared while hiding, or the next show would bring back a
    // minimised window.
    EXPECT_EQ(form->windowState(), Qt::WindowNoState);
    Action("mStatus")->trigger();
    EXPECT_TRUE(form->isVisible());
    Button("HideCommand")->click();
    EXPECT_FALSE(form->isVisible());
    // Shows the window again first, so that nHide has something to hide.
    Action("mStatus")->trigger();
    Action("nHide")->trigger();
    EXPECT_FALSE(form->isVisible());
}

// Without a notification area the window is the only way in: it starts in
// the task bar (minimised, not hidden), and neither Hide nor minimising
// takes it out of reach.
TEST_F(UiTest, WithoutATrayTheWindowStaysInTheTaskBar)
{
    // Set before Load, because the form decides during start-up whether it can live in the tray.
    trayAvailable = false;
    Settings();
    Load();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isMinimized());
    Action("mStatus")->trigger();
    EXPECT_TRUE(form->isVisible() && !form->isMinimized());
    // "minimise" is not a widget but a marker for changing the window state directly, as the title
    // bar button would.
    for (const char* hide : {"HideCommand", "nHide", "minimise"}) {
        if (QString(hide) == "minimise") {
            form->setWindowState(Qt::WindowMinimized);
        } else if (QString(hide) == "nHide") {
            Action(hide)->trigger();
        } else {
            Button(hide)->click();
        }
        // Lets pending events run, so that a hide put off until later would also be caught by the
        // checks below.
        QCoreApplication::processEvents();
        // Qt still counts a minimised window as visible, so visible and minimised together mean
        // that it can be reached in the task bar.
        EXPECT_TRUE(form->isVisible()) << hide;
        EXPECT_TRUE(form->isMinimized()) << hide;
        Action("mStatus")->trigger();
    }
}

// Starting the program again brings the running copy's window forward, from
// the tray or from the task bar.
TEST_F(UiTest, SecondStartBringsTheMainWindowForward)
{
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "with a tray" : "without a tray");
        trayAvailable = tray;
        Settings();
        Load();
        // Two objects on the same directory stand for two runs of the program: the first claims
        // it, and the second finds it taken.
        SingleInstance first(home.winDir());
        ASSERT_EQ(first.TryBecomeFirst(), SingleInstance::Claim::First);
        // With the form as receiver, Qt drops the connection when the form is destroyed at the end
        // of the round.
        QObject::connect(&first, &SingleInstance::activationRequested, form.get(),
                         &WinsockForm::AnotherStartAttempted);
        // Makes sure the window is out of sight beforehand, hidden in the tray or minimised in the
        // task bar, since the wait below would otherwise prove nothing.
        ASSERT_FALSE(form->isVisible() && !form->isMinimized());

        SingleInstance second(home.winDir());
        ASSERT_EQ(second.TryBecomeFirst(), SingleInstance::Claim::AnotherRunning);
        EXPECT_TRUE(second.NotifyFirst());
        EXPECT_TRUE(WaitUntil([&] { return form->isVisible() && !form->isMinimized() &&
                                           form->isActiveWindow(); }));
        form.reset();
    }
}

TEST_F(UiTest, TrayOpensThePopupOnceForDoubleClickAndRightClick)
{
    Settings();
    Load();
    QMenu* popup = Find<QMenu>("mPopupMenu");
    int shown = 0;
    QObject::connect(popup, &QMenu::aboutToShow, [&] { ++shown; });
    QSystemTrayIcon* tray = form->TrayIcon();

    for (const auto reason : {QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick}) {
        shown = 0;
        // Set up before the event is sent, because the popup may keep control until it is closed,
        // and this hook is what closes it.
        WhenShown("mPopupMenu", [&](QWidget* menu) {
            // A second tray event while the popup is up opens nothing.
            emit tray->activated(QSystemTrayIcon::Context);
            menu->close();
        });
        emit tray->activated(reason);
        EXPECT_TRUE(WaitUntil([&] { return !popup->isVisible(); }));
        EXPECT_EQ(shown, 1);
    }
    // A single click or a middle click opens nothing.
    shown = 0;
    // No popup is expected here; the hook closes one that appears by mistake, so that it cannot
    // hold up the test.
    WhenShown("mPopupMenu", [](QWidget* menu) { menu->close(); }, 300);
    emit tray->activated(QSystemTrayIcon::Trigger);
    emit tray->activated(QSystemTrayIcon::MiddleClick);
    // The condition is never true, so this waits its full time, longer than the hook's 300, and
    // gives a late popup the chance to be counted.
    WaitUntil([] { return false; }, 350);
    EXPECT_EQ(shown, 0);
}

// A check started from the tray menu's own Connecting entry runs after the
// menu has closed: during it the tray opens the menu again, and Exit (and
// Stop) are there to choose.
TEST_F(UiTest, TrayMenuStaysReachableDuringACheckItStarted)
{
    Settings(0);
    Load();
    QSystemTrayIcon* tray = form->TrayIcon();
    boxes.answers = {true};  // "Do you want to exit ?"
    bool menuDuringCheck = false;
    boxes.onWarning = [&](const QString&) {
        // The check is up to its "Connecting data is empty." box.
        EXPECT_TRUE(Action("mStop")->isEnabled() && Action("mExit")->isEnabled());
        // Set up inside the warning, so it catches the second opening of the menu, the one made
        // while the check is still running.
        WhenShown("mPopupMenu", [&](QWidget* menu) {
            menuDuringCheck = true;
            QTest::keyClick(menu, Qt::Key_E);  // &Exit
        });
        emit tray->activated(QSystemTrayIcon::Context);
        // Holds the check at its warning until Exit has taken effect, which proves that the
        // program can end without the check finishing first.
        WaitUntil([&] { return form->HasEnded(); });
    };
    WhenShown("mPopupMenu", [&](QWidget* widget) {
        auto* menu = static_cast<QMenu*>(widget);
        // Picks the entry directly, because "&Connect" and "&Connecting" share the letter C and
        // the key alone would not tell them apart.
        menu->setActiveAction(Action("mConnecting"));
        QTest::keyClick(menu, Qt::Key_Return);
    });
    emit tray->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(WaitUntil([&] { return form->HasEnded(); }));
    EXPECT_TRUE(menuDuringCheck);
    // One entry means that the interrupted check did not go on to warn again after the exit.
    EXPECT_EQ(boxes.warnings, QStringList{kEmptyData});
    EXPECT_EQ(boxes.questions, QStringList{kExitQuestion});
}

// ---------------------------------------------------------------- ending

TEST_F(UiTest, ExitAskedAndAnsweredNoKeepsRunning)
{
    Settings(0);
    Load();
    // Starts by command and not through the settings file, so the timer runs without a start-up
    // check and its warning.
    form->StartCommandClick();
    QSignalSpy ended(form.get(), &WinsockForm::programEnded);
    // One answer for each way out tried below: the menu entry and the close box.
    boxes.answers = {false, false};
    Action("mExit")->trigger();
    form->show();
    form->close();  // the close box
    EXPECT_EQ(boxes.questions, (QStringList{kExitQuestion, kExitQuestion}));
    EXPECT_TRUE(ended.isEmpty());
    EXPECT_FALSE(form->HasEnded());
    EXPECT_FALSE(IsOn(Program().Exiting));
    // The close box goes through the same question, and No must refuse the close event, or the
    // window would be gone while the program runs on.
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(Find<CheckSchedule>("Timer1")->isActive()) << "checks go on";
}

TEST_F(UiTest, ExitAnsweredYesClosesEveryWindowAndLeavesTheLed)
{
    Settings();
    Load();
    form->ShowAboutForm();
    form->ShowConnectionPrompt();
    ASSERT_EQ(VisibleWindows("AboutForm").size(), 1);
    ASSERT_EQ(VisibleWindows("ErrorForm").size(), 1);
    // A lit LED makes any write by Exit visible, since switching it off would change this value.
    FakeLeds::Write(led, "trigger", "timer");
    QSignalSpy ended(form.get(), &WinsockForm::programEnded);
    boxes.answers = {true};
    Action("nExit")->trigger();
    EXPECT_EQ(boxes.questions, QStringList{kExitQuestion});
    // Exactly one signal, although several windows close on the way out.
    EXPECT_EQ(ended.size(), 1);
    EXPECT_TRUE(IsOn(Program().Exiting));
    EXPECT_TRUE(VisibleWindows("AboutForm").isEmpty());
    EXPECT_TRUE(VisibleWindows("ErrorForm").isEmpty());
    EXPECT_FALSE(form->TrayIcon()->isVisible());
    EXPECT_EQ(LedFile("trigger"), "timer") << "Exit leaves the LED as it is";
}

TEST_F(UiTest, EndingSessionAsksNothingAndSwitchesTheLedOff)
{
    Settings();
    Load();
    form->ShowConnectionPrompt();
    FakeLeds::Write(led, "trigger", "timer");
    QSignalSpy ended(form.get(), &WinsockForm::programEnded);
    // A session that is ending cannot wait for an answer, so this path skips the exit question. It
    // also switches the LED off, where Exit leaves it alone.
    form->EndSession();
    EXPECT_TRUE(boxes.questions.isEmpty());
    EXPECT_EQ(ended.size(), 1);
    EXPECT_EQ(LedFile("trigger"), "none");
    EXPECT_EQ(LedFile("brightness"), "0");
    EXPECT_TRUE(VisibleWindows("ErrorForm").isEmpty());
    // The prompt's choice was not applied: the file still says stopped.
    EXPECT_EQ(EnConnectIn(home.readSettings()), 0);
}

TEST_F(UiTest, WithoutTheLedDeviceTheProgramEndsWithoutAsking)
{
    TestSettings settings;
    // A path inside the fake LED directory that does not exist, so the device is missing while the
    // rest of the settings stays usable.
    settings.ledDevice = leds.root() + "/no-such-led";
    home.writeSettings(settings.Bytes());
    form = std::make_unique<WinsockForm>(&boxes);
    // The spy has to sit between construction and Load, because the program ends inside Load and
    // the signal would otherwise be missed.
    QSignalSpy ended(form.get(), &WinsockForm::programEnded);
    // A false result tells the caller that the program has already ended and must not go on to
    // run.
    EXPECT_FALSE(form->Load());
    EXPECT_EQ(boxes.warnings, QStringList{"Warning : No Velko Device"});
    EXPECT_TRUE(boxes.questions.isEmpty());
    EXPECT_EQ(ended.size(), 1);
    EXPECT_EQ(form->TrayIcon(), nullptr) << "no tray icon was ever added";
}

}  // namespace
}  // namespace sorbel::test
