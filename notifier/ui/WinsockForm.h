#pragma once

#include <QDBusConnection>
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTime>
#include <functional>
#include <memory>

#include "check/CheckUi.h"
#include "led/LedAccess.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QTimer;
class QToolButton;

namespace sorbel {

class AboutForm;
class CheckSchedule;
class DesktopNotifier;
class DialogBoxes;
class ErrorForm;
class HelpCommand;
class LauncherCount;
class LocalStoreCheck;
class MailChecker;
class MailForm;
class OptionForm;
class SetupForm;

// The program's main window: normally hidden, reached through the tray
// icon's popup menu. It owns the check timer and the checkers, carries the
// status bar and the transcript boxes the checks write to, and runs the
// start-up and shut-down sequences.
class WinsockForm : public QMainWindow, public CheckUi {
    Q_OBJECT
public:
    // boxes: where message boxes go; null for real message boxes.
    explicit WinsockForm(MessageBoxes* boxes = nullptr);
    ~WinsockForm() override;

    // The start-up sequence after the single-instance check. Returns false
    // when the program has ended during it (no LED device, or closed while
    // the first check ran).
    bool Load();
    bool HasEnded() const { return ended_; }

    // ---- CheckUi ----
    void ShowWarning(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    void ShowWarningOver(QWidget* owner, const QString& text) override;
    bool AskYesNoOver(QWidget* owner, const QString& text) override;
    Answer AskYesNoUntil(const QString& text, const std::function<bool()>& settled) override;
    void SetStatusText(const QString& text) override;
    void ClearTranscript() override;
    void AppendTranscript(const QString& text) override;
    void SetTranscript(const QString& text) override;
    void ClearHostTrace() override;
    void AppendHostTrace(const QString& text) override;
    void ShowConnectionPrompt() override;
    void SetLED(Flag onOff, std::uint8_t lightDelay, std::uint8_t darkDelay) override;
    void SetLEDColour(const QString& colour) override;
    void ShowAlert() override;
    void ReportNewMail(const QVector<NewMailItem>& items) override;
    void MailReadElsewhere() override;
    bool CanOpenBoxes() const override;

    // ---- commands ----
    void StartCommandClick();
    void StopCommandClick();
    void ConnectCommandClick();
    void ConnectingMenuClick();
    void LEDOffClick();
    void ShowAboutForm();
    void ShowMainWindow();
    void HideMainWindow();
    void ShowOptions();
    // "Open mail": the mail program, and the LED off as a click on the alert.
    // activationToken: from the notification that asked, if any.
    void OpenMail(const QString& activationToken = {});

    // One tick of Timer1 at the given clock time.
    void Timer1Tick(const QTime& now);
    QTime LastCheckTime() const { return lastCheckTime_; }
    void SetLastCheckTime(const QTime& time);

    // Exit and the close box: asks "Do you want to exit ?" unless NoDevice.
    // Returns whether the program ended.
    bool RequestExit();
    // The session manager's quit and SIGTERM: no question, LED off.
    void EndSession();
    // A later start of the program knocked: the main window comes forward
    // (with the desktop's activation token that start was given, if any).
    void AnotherStartAttempted(const QString& activationToken = {});

    // Whether the desktop has a notification area (asked when it matters:
    // a panel may come and go). Tests stand in for the desktop with this.
    void SetTrayProbe(std::function<bool()> probe) { trayProbe_ = std::move(probe); }

    // The bus of the desktop notification and the launcher count (the
    // session bus unless a test gives its own).
    void UseDesktopBus(const QDBusConnection& bus);
    DesktopNotifier& Notifier() { return *notifier_; }
    // How many messages lit the LED since it was last switched off.
    int NewMailCount() const { return newMailCount_; }

    QSystemTrayIcon* TrayIcon() const { return tray_; }
    LedAccess& Led() { return led_; }
    // The options dialog once it has been opened; null before.
    OptionForm* Options() const { return optionForm_.get(); }

signals:
    // The shut-down sequence has finished: every window is closed and the
    // tray icon removed. The event loop should end.
    void programEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class CloseKind { Asked, EndingSession, Silent };

    void BuildWindow();
    void BuildMenuBar();
    void BuildPopupMenu();
    QToolButton* AddToolButton(const char* name, int x, const QString& tip, const char* picture);
    void AddTrayIcon();

    void ShowConnectState();
    // Sets Timer1 for the next due check, when periodic checking is on.
    void ArmTimer1();
    void ApplyConnectChoice(bool stopConnecting);
    void SetCheckStartersEnabled(bool enabled);
    void RunCheck();
    void RunGuardedCheck();
    void RunFirstSetup();

    void TrayActivated(QSystemTrayIcon::ActivationReason reason);

    // The desktop's signs of new mail besides the LED and the alert.
    bool WantsNotification() const;
    void NotifyNewMail();
    void ShowNewMailCount();
    void ForgetNewMail();
    void AcknowledgeNewMail();
    void CloseNewMailSigns();
    bool Shutdown(CloseKind kind);
    void CloseOtherWindows();

    std::unique_ptr<DialogBoxes> ownBoxes_;
    MessageBoxes* boxes_;
    LedAccess led_;
    std::unique_ptr<MailChecker> checker_;
    std::unique_ptr<LocalStoreCheck> localStore_;
    std::unique_ptr<HelpCommand> help_;
    std::unique_ptr<MailForm> mailForm_;
    std::unique_ptr<ErrorForm> errorForm_;
    std::unique_ptr<AboutForm> aboutForm_;
    std::unique_ptr<OptionForm> optionForm_;
    QPointer<SetupForm> setupForm_;
    std::unique_ptr<DesktopNotifier> notifier_;
    std::unique_ptr<LauncherCount> launcherCount_;
    QVector<NewMailItem> latestMail_;  // newest first, as many as the notification names
    int newMailCount_ = 0;

    CheckSchedule* timer1_ = nullptr;
    QTime lastCheckTime_;
    QSystemTrayIcon* tray_ = nullptr;
    std::function<bool()> trayProbe_ = &QSystemTrayIcon::isSystemTrayAvailable;
    bool trayBusy_ = false;
    bool askingExit_ = false;
    bool ledOpened_ = false;  // the start-up check found the LED
    bool closing_ = false;    // the shut-down has begun: no more boxes
    bool ended_ = false;

    QToolButton* startCommand_ = nullptr;
    QToolButton* stopCommand_ = nullptr;
    QToolButton* connectCommand_ = nullptr;
    QToolButton* optionsCommand_ = nullptr;
    QLineEdit* txtHostName_ = nullptr;
    QPlainTextEdit* txtMessage_ = nullptr;
    QLabel* statusPanel_ = nullptr;

    QMenu* popupMenu_ = nullptr;
    QAction* mStart_ = nullptr;
    QAction* mStop_ = nullptr;
    QAction* mConnecting_ = nullptr;
    QAction* mOpenMail_ = nullptr;
    QAction* mAbout_ = nullptr;
    QAction* nStart_ = nullptr;
    QAction* nStop_ = nullptr;
    QAction* nConnecting_ = nullptr;
    QAction* nAbout_ = nullptr;
};

}  // namespace sorbel
