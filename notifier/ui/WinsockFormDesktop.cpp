// The main window's part in the desktop's signs of new mail: the
// notification, the count on the tray icon and the launcher, and "Open
// mail". They come in addition to the LED and the alert, never in their
// place, and go out with them.
#include <algorithm>

#include "check/MailChecker.h"
#include "check/imap/ImapAccounts.h"
#include "led/MailForm.h"
#include "platform/DesktopNotifier.h"
#include "platform/LauncherCount.h"
#include "platform/MailClient.h"
#include "settings/SettingsFile.h"
#include "ui/NewMailNotice.h"
#include "ui/WinsockForm.h"

namespace sorbel {

void WinsockForm::UseDesktopBus(const QDBusConnection& bus)
{
    notifier_ = std::make_unique<DesktopNotifier>(bus);
    connect(notifier_.get(), &DesktopNotifier::dismissed, this, &WinsockForm::AcknowledgeNewMail);
    connect(notifier_.get(), &DesktopNotifier::openMailChosen, this,
            [this](const QString& token) { OpenMail(token); });
    launcherCount_ = std::make_unique<LauncherCount>(bus);
}

void WinsockForm::ReportNewMail(const QVector<NewMailItem>& items)
{
    if (ended_ || IsOn(Program().NoDevice) || items.isEmpty()) return;
    // Newest first; only what the notification names is kept, however big
    // the mailbox.
    QVector<NewMailItem> latest = items.mid(0, kNamedMessages);
    latest += latestMail_;
    latest.resize(std::min<qsizetype>(latest.size(), kNamedMessages));
    latestMail_ = latest;
    newMailCount_ = int(std::min<qint64>(qint64(newMailCount_) + items.size(), 1'000'000'000));
    ShowNewMailCount();
    if (WantsNotification()) NotifyNewMail();
}

bool WinsockForm::WantsNotification() const
{
    switch (ReadDesktopSettings().Notify) {
    case NotifyMode::Off:
        return false;
    case NotifyMode::On:
        return true;
    case NotifyMode::WithoutLed:
        break;
    }
    return led_.UsesScreen();
}

void WinsockForm::NotifyNewMail()
{
    notifier_->Show(QStringLiteral("New mail"), NoticeLines(latestMail_, newMailCount_));
}

void WinsockForm::ShowNewMailCount()
{
    if (tray_) tray_->setToolTip(NewMailTip(newMailCount_, latestMail_));
    launcherCount_->Show(newMailCount_);
}

// The LED went off, by whatever way: the count goes with it. The alert and
// the notification stay until the user has seen them.
void WinsockForm::ForgetNewMail()
{
    if (newMailCount_ == 0) return;
    newMailCount_ = 0;
    latestMail_.clear();
    ShowNewMailCount();
}

// The notification clicked or dismissed: what a click on the alert does.
void WinsockForm::AcknowledgeNewMail()
{
    if (ended_) return;
    if (mailForm_ && mailForm_->isVisible()) {
        mailForm_->AcknowledgeAlert();
    } else {
        led_.SetLED(kOff, 0, 0);
        if (!ended_) CloseNewMailSigns();
    }
}

void WinsockForm::CloseNewMailSigns()
{
    if (notifier_) notifier_->Close();
    ForgetNewMail();
    // Nothing lit is left to watch for being read elsewhere.
    checker_->Imap().ForgetLit();
}

void WinsockForm::OpenMail(const QString& activationToken)
{
    if (ended_) return;
    QString why;
    if (!OpenMailClient(ReadDesktopSettings().MailCommand, activationToken, &why)) {
        // Nothing opened: the LED still says there is mail to read.
        ShowWarning(QStringLiteral("Could not start the mail program : ") + why);
        return;
    }
    AcknowledgeNewMail();
}

}  // namespace sorbel
