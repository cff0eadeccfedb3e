#include "ui/WinsockForm.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include "check/CheckSchedule.h"
#include "check/LocalStoreCheck.h"
#include "check/MailChecker.h"
#include "check/imap/ImapAccounts.h"
#include "led/MailForm.h"
#include "led/ProgramIcons.h"
#include "platform/DesktopNotifier.h"
#include "platform/LauncherCount.h"
#include "platform/WindowActivation.h"
#include "settings/SettingsFile.h"
#include "ui/AboutForm.h"
#include "ui/DialogBoxes.h"
#include "ui/ErrorForm.h"
#include "ui/NewMailNotice.h"
#include "ui/OptionForm.h"
#include "ui/SetupForm.h"
#include "ui/ShowHelp.h"
#include "ui/Twips.h"
#include "ui/UiArtwork.h"
#include "ui/WindowPlacement.h"

namespace sorbel {

namespace {


QAction* NamedAction(QMenu* menu, const char* name, const QString& caption,
                     const QKeySequence& shortcut = {})
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    return action;
}

void NamedSeparator(QMenu* menu, const char* name)
{
    menu->addSeparator()->setObjectName(QString::fromLatin1(name));
}

QMenu* NamedMenu(QWidget* parent, const char* name, const QString& title)
{
    auto* menu = new QMenu(title, parent);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

}  // namespace

WinsockForm::WinsockForm(MessageBoxes* boxes)
    : QMainWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                               Qt::MSWindowsFixedSizeDialogHint),
      ownBoxes_(boxes ? nullptr : std::make_unique<DialogBoxes>()),
      boxes_(boxes ? boxes : ownBoxes_.get()),
      led_(*this, [this] { Shutdown(CloseKind::Silent); }),
      checker_(std::make_unique<MailChecker>(*this)),
      localStore_(std::make_unique<LocalStoreCheck>(*this)),
      help_(std::make_unique<HelpCommand>(*this))
{
    setObjectName(QStringLiteral("WinsockForm"));
    setWindowIcon(ProgramIcon());
    BuildWindow();
    BuildMenuBar();
    BuildPopupMenu();
    setFixedSize(Px(5055), menuBar()->sizeHint().height() + Px(3615));
    UseDesktopBus(QDBusConnection::sessionBus());
    led_.SetSwitchedOffHandler([this] { ForgetNewMail(); });
}

WinsockForm::~WinsockForm()
{
    // The LED must not blink on a tray icon that is gone.
    led_.SetScreenTargets(nullptr, nullptr);
    led_.SetSwitchedOffHandler({});
    led_.SetNoticeHandler({});
}

// ---------------------------------------------------------------- widgets

QToolButton* WinsockForm::AddToolButton(const char* name, int x, const QString& tip,
                                        const char* picture)
{
    auto* frame = findChild<QFrame*>(QStringLiteral("ToolBarFrame"));
    auto* button = new QToolButton(frame);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(TwipRect(x, 90, 580, 560));
    button->setToolTip(tip);
    button->setIcon(QIcon(UiArtwork(picture)));
    button->setIconSize(QSize(28, 28));
    button->setAutoRaise(false);
    return button;
}

void WinsockForm::BuildWindow()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(Px(5055), Px(3240));
    // The window was laid out for a small 8-point face; larger desktop
    // fonts would not fit its fixed places.
    QFont small = client->font();
    small.setPointSize(8);
    client->setFont(small);
    setCentralWidget(client);

    auto* toolBar = new QFrame(client);
    toolBar->setObjectName(QStringLiteral("ToolBarFrame"));
    toolBar->setGeometry(TwipRect(0, 0, 5055, 735));
    toolBar->setFrameShape(QFrame::NoFrame);

    startCommand_ = AddToolButton("StartCommand", 360, QStringLiteral("Timer Start"),
                                  "start.png");
    stopCommand_ = AddToolButton("StopCommand", 960, QStringLiteral("Stop Connecting"),
                                 "stop.png");
    connectCommand_ = AddToolButton("ConnectCommand", 1560, QStringLiteral("Connecting"),
                                    "connect.png");
    optionsCommand_ = AddToolButton("OptionsCommand", 2160, QStringLiteral("Options"),
                                    "options.png");
    QToolButton* hide = AddToolButton("HideCommand", 2760, QStringLiteral("Hide Connecting Status"),
                                      "hide.png");
    QToolButton* ledOff = AddToolButton("LEDOffCommand", 3360, QStringLiteral("LED Off"),
                                        "ledoff.png");
    QToolButton* about = AddToolButton("AboutCommand", 3960, QStringLiteral("About Tarvin"),
                                       "about.png");
    connect(startCommand_, &QToolButton::clicked, this, &WinsockForm::StartCommandClick);
    connect(stopCommand_, &QToolButton::clicked, this, &WinsockForm::StopCommandClick);
    connect(connectCommand_, &QToolButton::clicked, this, &WinsockForm::ConnectCommandClick);
    connect(optionsCommand_, &QToolButton::clicked, this, &WinsockForm::ShowOptions);
    connect(hide, &QToolButton::clicked, this, &WinsockForm::HideMainWindow);
    connect(ledOff, &QToolButton::clicked, this, &WinsockForm::LEDOffClick);
    connect(about, &QToolButton::clicked, this, &WinsockForm::ShowAboutForm);

    auto* serverLabel = new QLabel(QStringLiteral("Host Name"), client);
    serverLabel->setObjectName(QStringLiteral("ServerLabel"));
    serverLabel->setGeometry(TwipRect(120, 840, 795, 195));
    // Our fonts run a little wider than the ones the place was measured
    // for: let the caption use the gap before the text box.
    const int room = Px(1080) - serverLabel->x() - 2;
    serverLabel->resize(std::min(room, std::max(serverLabel->width(), serverLabel->sizeHint().width())),
                        serverLabel->height());

    txtHostName_ = new QLineEdit(client);
    txtHostName_->setObjectName(QStringLiteral("txtHostName"));
    txtHostName_->setGeometry(TwipRect(1080, 840, 3735, 285));
    txtHostName_->setToolTip(QStringLiteral("Connect Hostname"));
    txtHostName_->setReadOnly(true);

    txtMessage_ = new QPlainTextEdit(client);
    txtMessage_->setObjectName(QStringLiteral("txtMessage"));
    txtMessage_->setGeometry(TwipRect(120, 1200, 4815, 1935));
    txtMessage_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Push connections add to it for as long as the program runs: the
    // oldest lines go.
    txtMessage_->setMaximumBlockCount(5000);
    txtMessage_->setReadOnly(true);

    statusBar()->setObjectName(QStringLiteral("ConnectSB"));
    statusBar()->setFixedHeight(Px(375));
    statusBar()->setSizeGripEnabled(false);

    timer1_ = new CheckSchedule(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    connect(timer1_, &CheckSchedule::timeout, this, [this] { Timer1Tick(QTime::currentTime()); });
}

void WinsockForm::BuildMenuBar()
{
    QMenu* setup = NamedMenu(this, "nSetup", QStringLiteral("&Setup"));
    QAction* options = NamedAction(setup, "nOptions", QStringLiteral("&Options"),
                                   QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(options, &QAction::triggered, this, &WinsockForm::ShowOptions);
    NamedSeparator(setup, "nSep0");
    connect(NamedAction(setup, "nExit", QStringLiteral("&Exit")), &QAction::triggered, this,
            &WinsockForm::RequestExit);

    QMenu* tools = NamedMenu(this, "nTools", QStringLiteral("&Tools"));
    QMenu* connectMenu = NamedMenu(tools, "nConnect", QStringLiteral("Connect"));
    tools->addMenu(connectMenu);
    nStart_ = NamedAction(connectMenu, "nStart", QStringLiteral("Start"),
                          QKeySequence(Qt::CTRL | Qt::Key_S));
    nStop_ = NamedAction(connectMenu, "nStop", QStringLiteral("Stop"),
                         QKeySequence(Qt::CTRL | Qt::Key_P));
    nConnecting_ = NamedAction(tools, "nConnecting", QStringLiteral("Connecting"),
                               QKeySequence(Qt::CTRL | Qt::Key_C));
    QAction* ledOff = NamedAction(tools, "nLEDOff", QStringLiteral("&LED Off"));
    QAction* hide = NamedAction(tools, "nHide", QStringLiteral("Hide"),
                                QKeySequence(Qt::CTRL | Qt::Key_H));
    nStart_->setCheckable(true);
    nStop_->setCheckable(true);
    connect(nStart_, &QAction::triggered, this, &WinsockForm::StartCommandClick);
    connect(nStop_, &QAction::triggered, this, &WinsockForm::StopCommandClick);
    connect(nConnecting_, &QAction::triggered, this, &WinsockForm::ConnectingMenuClick);
    connect(ledOff, &QAction::triggered, this, &WinsockForm::LEDOffClick);
    connect(hide, &QAction::triggered, this, &WinsockForm::HideMainWindow);

    QMenu* help = NamedMenu(this, "nHelpTop", QStringLiteral("&Help"));
    QAction* useHelp = NamedAction(help, "nHelp", QStringLiteral("Use Help"), QKeySequence(Qt::Key_F1));
    nAbout_ = NamedAction(help, "nAbout", QStringLiteral("About"), QKeySequence(Qt::CTRL | Qt::Key_A));
    connect(useHelp, &QAction::triggered, help_.get(), &HelpCommand::ShowHelp);
    connect(nAbout_, &QAction::triggered, this, &WinsockForm::ShowAboutForm);

    menuBar()->setObjectName(QStringLiteral("MenuBar"));
    menuBar()->addMenu(setup);
    menuBar()->addMenu(tools);
    menuBar()->addMenu(help);
}

void WinsockForm::BuildPopupMenu()
{
    popupMenu_ = NamedMenu(this, "mPopupMenu", QStringLiteral("PopupMenu"));
    QAction* status = NamedAction(popupMenu_, "mStatus", QStringLiteral("&Menu"));
    NamedSeparator(popupMenu_, "mSep0");
    QMenu* connectMenu = NamedMenu(popupMenu_, "mConnect", QStringLiteral("&Connect"));
    popupMenu_->addMenu(connectMenu);
    mStart_ = NamedAction(connectMenu, "mStart", QStringLiteral("&Start"));
    mStop_ = NamedAction(connectMenu, "mStop", QStringLiteral("&Stop"));
    mConnecting_ = NamedAction(popupMenu_, "mConnecting", QStringLiteral("&Connecting"));
    QAction* ledOff = NamedAction(popupMenu_, "mLEDOff", QStringLiteral("&LED Off"));
    mOpenMail_ = NamedAction(popupMenu_, "mOpenMail", QStringLiteral("Open mail"));
    NamedSeparator(popupMenu_, "mSep1");
    QAction* useHelp = NamedAction(popupMenu_, "mHelp", QStringLiteral("&Use Help"));
    mAbout_ = NamedAction(popupMenu_, "mAbout", QStringLiteral("About"));
    QAction* exit = NamedAction(popupMenu_, "mExit", QStringLiteral("&Exit"));
    mStart_->setCheckable(true);
    mStop_->setCheckable(true);
    connect(popupMenu_, &QMenu::aboutToHide, this, [this] { trayBusy_ = false; });

    connect(status, &QAction::triggered, this, &WinsockForm::ShowMainWindow);
    connect(mStart_, &QAction::triggered, this, &WinsockForm::StartCommandClick);
    connect(mStop_, &QAction::triggered, this, &WinsockForm::StopCommandClick);
    connect(mConnecting_, &QAction::triggered, this, &WinsockForm::ConnectingMenuClick);
    connect(ledOff, &QAction::triggered, this, &WinsockForm::LEDOffClick);
    connect(mOpenMail_, &QAction::triggered, this, [this] { OpenMail(); });
    connect(useHelp, &QAction::triggered, help_.get(), &HelpCommand::ShowHelp);
    connect(mAbout_, &QAction::triggered, this, &WinsockForm::ShowAboutForm);
    connect(exit, &QAction::triggered, this, &WinsockForm::RequestExit);
}

void WinsockForm::AddTrayIcon()
{
    tray_ = new QSystemTrayIcon(ProgramIcon(), this);
    tray_->setObjectName(QStringLiteral("TrayIcon"));
    tray_->setToolTip(NewMailTip(newMailCount_, latestMail_));
    connect(tray_, &QSystemTrayIcon::activated, this, &WinsockForm::TrayActivated);
    // A panel that hosts status notifier items draws the menu itself, at
    // the icon: Qt hands it over the D-Bus menu protocol.
    tray_->setContextMenu(popupMenu_);
    // A desktop without a notification area is no error: the program runs
    // on and its windows still work.
    tray_->show();
    led_.SetScreenTargets(tray_, this);
}

// ---------------------------------------------------------------- start-up

bool WinsockForm::Load()
{
    Program().StartDir = QDir::currentPath();
    Program().WinDir = SettingsFolder();

    setWindowTitle(kMessageTitle);
    mAbout_->setText(QStringLiteral("About ") + kMessageTitle);
    nAbout_->setText(QStringLiteral("About ") + kMessageTitle);

    led_.SetScreenTargets(nullptr, this);
    if (!led_.InitLEDDevice()) {
        Shutdown(CloseKind::Silent);
        return false;
    }
    ledOpened_ = true;
    if (IsOn(Program().NoDevice)) return false;

    hide();
    AddTrayIcon();
    // Without a notification area the icon is nowhere to be seen: the
    // window waits in the task bar instead, the one way left to reach Exit,
    // Help and About, and to see the on-screen LED blink.
    if (!trayProbe_()) showMinimized();

    statusPanel_ = new QLabel(statusBar());
    statusPanel_->setObjectName(QStringLiteral("Status"));
    statusBar()->addWidget(statusPanel_);
    // A mail lamp unplugged or plugged in again: said once, where checks
    // say what they do.
    led_.SetNoticeHandler([this](const QString& text) {
        SetStatusText(text);
        AppendTranscript(text + QStringLiteral("\r\n"));
    });

    lastCheckTime_ = QTime::currentTime();

    if (!ReadStartupSettings()) RunFirstSetup();
    if (ended_) return false;

    Program().ReplyTimeout = 10;
    Program().Exiting = kOff;

    ShowConnectState();
    if (IsOn(Program().EnConnect)) ConnectCommandClick();
    return !ended_;
}

void WinsockForm::RunFirstSetup()
{
    SetupForm setup(*this);
    setupForm_ = &setup;
    OpenInFront(setup);
    setup.exec();
    setupForm_.clear();
}

void WinsockForm::AnotherStartAttempted(const QString& activationToken)
{
    // Starting the program again is how a user looks for it.
    UseActivationToken(activationToken);
    ShowMainWindow();
}

// ---------------------------------------------------------------- CheckUi

// Once the program is closing, nobody is there to answer a box: a session
// ending with SIGTERM would wait for ever on one.
void WinsockForm::ShowWarning(const QString& text)
{
    if (!closing_) boxes_->ShowWarning(text);
}

bool WinsockForm::AskYesNo(const QString& text) { return !closing_ && boxes_->AskYesNo(text); }

void WinsockForm::ShowWarningOver(QWidget* owner, const QString& text)
{
    if (!closing_) boxes_->ShowWarningOver(owner, text);
}

bool WinsockForm::AskYesNoOver(QWidget* owner, const QString& text)
{
    return !closing_ && boxes_->AskYesNoOver(owner, text);
}

MessageBoxes::Answer WinsockForm::AskYesNoUntil(const QString& text, const std::function<bool()>& settled)
{
    return closing_ ? Answer::No : boxes_->AskYesNoUntil(text, settled);
}

void WinsockForm::SetStatusText(const QString& text)
{
    if (statusPanel_) statusPanel_->setText(text);
}

void WinsockForm::ClearTranscript() { txtMessage_->clear(); }

void WinsockForm::AppendTranscript(const QString& text)
{
    txtMessage_->moveCursor(QTextCursor::End);
    txtMessage_->insertPlainText(text);
}

void WinsockForm::MailReadElsewhere()
{
    // As a click on the alert, or on the notification.
    AcknowledgeNewMail();
}

bool WinsockForm::CanOpenBoxes() const
{
    return !closing_ && !ended_ && !askingExit_ && !QApplication::activeModalWidget() &&
           !QApplication::activePopupWidget();
}

void WinsockForm::SetTranscript(const QString& text) { txtMessage_->setPlainText(text); }

void WinsockForm::ClearHostTrace() { txtHostName_->clear(); }

void WinsockForm::AppendHostTrace(const QString& text)
{
    txtHostName_->setText(txtHostName_->text() + text);
}

void WinsockForm::ShowConnectionPrompt()
{
    if (IsOn(Program().Exiting) || ended_) return;
    if (!errorForm_) {
        errorForm_ = std::make_unique<ErrorForm>();
        connect(errorForm_.get(), &ErrorForm::choiceConfirmed, this,
                &WinsockForm::ApplyConnectChoice);
    }
    errorForm_->ShowPrompt();
}

void WinsockForm::SetLED(Flag onOff, std::uint8_t lightDelay, std::uint8_t darkDelay)
{
    // A check that was running at shut-down leaves the LED as the
    // shut-down left it.
    if (ended_) return;
    led_.SetLED(onOff, lightDelay, darkDelay);
}

void WinsockForm::SetLEDColour(const QString& colour) { led_.SetColour(colour); }

void WinsockForm::ShowAlert()
{
    if (ended_ || IsOn(Program().NoDevice)) return;
    if (!mailForm_) {
        mailForm_ = std::make_unique<MailForm>(led_);
        // Acknowledged on the alert: the notification has had its say too.
        connect(mailForm_.get(), &MailForm::acknowledged, this, &WinsockForm::CloseNewMailSigns);
    }
    mailForm_->ShowAlert();
}

// ---------------------------------------------------------------- commands

void WinsockForm::ShowConnectState()
{
    const bool on = IsOn(Program().EnConnect);
    if (!on) {
        timer1_->stop();
        // Stopped means no server is asked, pushing ones included.
        checker_->Imap().CloseAll();
    } else {
        // The interval may have changed with the settings.
        ArmTimer1();
    }
    mStart_->setChecked(on);
    nStart_->setChecked(on);
    startCommand_->setEnabled(!on);
    mStop_->setChecked(!on);
    nStop_->setChecked(!on);
    stopCommand_->setEnabled(on);
}

void WinsockForm::StartCommandClick()
{
    Program().EnConnect = kOn;
    SaveConnect();
    ShowConnectState();
}

void WinsockForm::StopCommandClick()
{
    Program().EnConnect = kOff;
    SaveConnect();
    ShowConnectState();
}

void WinsockForm::ApplyConnectChoice(bool stopConnecting)
{
    Program().EnConnect = ToFlag(!stopConnecting);
    ShowConnectState();
    SaveConnect();
}

void WinsockForm::SetCheckStartersEnabled(bool enabled)
{
    connectCommand_->setEnabled(enabled);
    mConnecting_->setEnabled(enabled);
    nConnecting_->setEnabled(enabled);
}

void WinsockForm::RunCheck()
{
    if (IsOn(Program().EnOutlook)) {
        localStore_->CheckOutlookExpress();
    } else {
        checker_->ConnectEveryAccount();
    }
}

// Every starter keeps the others out while its check runs: the Connect
// button and both Connecting entries stay disabled until it ends, so a
// second check can never start inside the first.
void WinsockForm::RunGuardedCheck()
{
    SetCheckStartersEnabled(false);
    RunCheck();
    if (!IsOn(Program().NoDevice) && !IsOn(Program().Exiting) && !ended_) {
        SetCheckStartersEnabled(true);
    }
}

void WinsockForm::ConnectCommandClick()
{
    if (!connectCommand_->isEnabled() || ended_) return;
    RunGuardedCheck();
}

void WinsockForm::ConnectingMenuClick()
{
    if (!connectCommand_->isEnabled() || ended_) return;
    RunGuardedCheck();
}

void WinsockForm::ArmTimer1()
{
    if (IsOn(Program().EnConnect) && !ended_) timer1_->Arm(lastCheckTime_, Program().InterTime);
}

void WinsockForm::SetLastCheckTime(const QTime& time)
{
    lastCheckTime_ = time;
    if (timer1_->isActive()) ArmTimer1();
}

void WinsockForm::Timer1Tick(const QTime& now)
{
    if (IsOn(Program().NoDevice) || IsOn(Program().Exiting) || ended_) return;
    // Early (the clock was set) or due: either way the next alarm is armed
    // now, so that one falling due during this check finds it running.
    const bool due = IsCheckDue(lastCheckTime_, now, Program().InterTime);
    if (due) lastCheckTime_ = now;
    ArmTimer1();
    // A check is running: this due check is skipped.
    if (!due || !connectCommand_->isEnabled()) return;
    RunGuardedCheck();
}

void WinsockForm::LEDOffClick() { led_.SetLED(kOff, 0, 0); }

void WinsockForm::ShowAboutForm()
{
    if (ended_) return;
    if (!aboutForm_) aboutForm_ = std::make_unique<AboutForm>();
    aboutForm_->ShowAbout();
}

void WinsockForm::ShowOptions()
{
    if (ended_) return;
    if (!optionForm_) {
        // Saving puts the program into the started state, as Start does,
        // but without writing the file again.
        optionForm_ = std::make_unique<OptionForm>(*boxes_, led_, [this] {
            if (!ended_) ShowConnectState();
        });
    }
    optionForm_->ShowOptions();
}

void WinsockForm::ShowMainWindow()
{
    if (ended_) return;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    ShowInFront(*this);
}

// With no notification area a hidden window could never come back: it goes
// to the task bar instead.
void WinsockForm::HideMainWindow()
{
    if (trayProbe_()) {
        hide();
    } else {
        showMinimized();
    }
}

void WinsockForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
        trayProbe_()) {
        // Minimising hides the window; the next "&Menu" shows it normally.
        QTimer::singleShot(0, this, [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            hide();
        });
    }
}

// ---------------------------------------------------------------- tray

// The popup is opened without a nested event loop of its own, and TrayBusy
// lasts while it is shown: the chosen entry runs once the menu has closed,
// so a check started from it leaves the tray free (Exit and Stop reachable
// during it), and a check that a timer tick starts while the menu is open
// does not hold back what the user chooses in it.
void WinsockForm::TrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (trayBusy_) return;
    // Left double-click, or the right button: the popup menu at the mouse.
    if (reason != QSystemTrayIcon::DoubleClick && reason != QSystemTrayIcon::Context) return;
    trayBusy_ = true;
    // An X11 tray opens the context menu itself on the right button.
    if (popupMenu_->isVisible()) return;
    popupMenu_->popup(QCursor::pos());
    if (!popupMenu_->isVisible()) trayBusy_ = false;
}

// ---------------------------------------------------------------- shut-down

bool WinsockForm::RequestExit() { return Shutdown(CloseKind::Asked); }

void WinsockForm::EndSession() { Shutdown(CloseKind::EndingSession); }

void WinsockForm::closeEvent(QCloseEvent* event)
{
    if (ended_) {
        event->accept();
        return;
    }
    const CloseKind kind = qApp->isSavingSession() ? CloseKind::EndingSession : CloseKind::Asked;
    if (Shutdown(kind)) {
        event->accept();
    } else {
        event->ignore();
    }
}

bool WinsockForm::Shutdown(CloseKind kind)
{
    if (ended_) return true;
    if (kind == CloseKind::EndingSession) {
        closing_ = true;
        Program().Exiting = kOn;
        // An LED that was never opened (its start-up warning may be up
        // right now) is left alone.
        if (ledOpened_ && !IsOn(Program().NoDevice)) led_.SetLED(kOff, 0, 0);
        // A failing LED has closed the program already.
        if (ended_) return true;
    } else {
        if (kind == CloseKind::Asked && !IsOn(Program().NoDevice)) {
            if (askingExit_) return false;  // the question is up already
            askingExit_ = true;
            const bool yes = AskYesNo(QStringLiteral("Do you want to exit ?"));
            askingExit_ = false;
            if (ended_) return true;  // the session ended while we asked
            if (!yes) return false;
        }
        closing_ = true;
        Program().Exiting = kOn;
    }
    CloseOtherWindows();
    CloseNewMailSigns();
    // Open IMAP connections end at once, without waiting for their servers.
    checker_->Imap().CloseAll();
    if (tray_) tray_->hide();
    led_.SetScreenTargets(nullptr, nullptr);
    timer1_->stop();
    ended_ = true;
    hide();
    emit programEnded();
    return true;
}

void WinsockForm::CloseOtherWindows()
{
    // The order the program has always closed them in: options dialog,
    // about window, alert, first-run window, the two editors, connection
    // prompt. The dialog is only hidden, never destroyed here: an editor
    // may still be running inside one of its handlers.
    if (optionForm_) optionForm_->CloseForShutdown();
    if (aboutForm_) aboutForm_->close();
    if (mailForm_) mailForm_->close();
    if (setupForm_) setupForm_->CloseForShutdown();
    if (optionForm_) {
        optionForm_->CloseAccountEditor();
        optionForm_->CloseGroupEditor();
    }
    if (errorForm_) errorForm_->close();
    help_->CloseViewer();
    // A message box or the popup still up would hold its caller's loop
    // open; they go too.
    popupMenu_->close();
    if (ownBoxes_) ownBoxes_->CloseAll();
}

}  // namespace sorbel
