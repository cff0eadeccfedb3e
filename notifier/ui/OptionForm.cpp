#include "ui/OptionForm.h"

#include <QPushButton>
#include <QTabWidget>

#include "led/LedAccess.h"
#include "platform/MessageBoxes.h"
#include "settings/SettingsFile.h"
#include "ui/AccountForm.h"
#include "ui/AccountsPage.h"
#include "ui/DesktopPage.h"
#include "ui/FilterPage.h"
#include "ui/FormBuilders.h"
#include "ui/GeneralPage.h"
#include "ui/GroupForm.h"
#include "ui/Twips.h"
#include "ui/WindowPlacement.h"

namespace sorbel {

namespace {

// The widgets' own values before anything is read: what the dialog keeps
// when the file does not start with the header.
OptionsRecord InitialValues()
{
    OptionsRecord r;
    r.LightDelay = 1;
    r.DarkDelay = 1;
    r.InterTime = 1;
    r.EnOutlook = 0;
    r.EnCheckGroup = 0;
    r.EnCheckDate = 0;
    r.Day = 0;
    return r;
}

}  // namespace

OptionForm::OptionForm(MessageBoxes& boxes, LedAccess& led, std::function<void()> showStartedState)
    : QDialog(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      boxes_(boxes, this),
      led_(led),
      showStartedState_(std::move(showStartedState))
{
    setObjectName(QStringLiteral("OptionForm"));
    setModal(false);
    setFont(LayoutFont(font()));
    setFixedSize(Px(6135), Px(4695));

    accountForm_ = new AccountForm(boxes, this);
    groupForm_ = new GroupForm(boxes, this);

    optionTab_ = new QTabWidget(this);
    optionTab_->setObjectName(QStringLiteral("OptionTab"));
    optionTab_->setGeometry(TwipRect(0, 0, 6135, 4695));
    const struct {
        const char* caption;
        const char* tip;
    } tabs[] = {{"General", "LED and Recieve Setup"},
                {"Accounts", "Accounts Setup"},
                {"Filter", "Group and Date Setup"},
                // What came after the first three pages: the LED device and
                // the desktop besides the LED.
                {"Desktop", "LED Device and Desktop Setup"}};
    for (const auto& tab : tabs) {
        auto* page = new QWidget;
        const int index = optionTab_->addTab(page, QString::fromLatin1(tab.caption));
        optionTab_->setTabToolTip(index, QString::fromLatin1(tab.tip));
    }

    // The page frames lie on top of one another over the tab strip's client
    // area; ShowSelectedPage shows one.
    desktop_ = new DesktopPage(optionTab_);
    general_ = new GeneralPage(boxes_, led_, *desktop_, optionTab_);
    accounts_ = new AccountsPage(boxes_, *accountForm_, optionTab_);
    filter_ = new FilterPage(boxes_, *groupForm_, optionTab_);
    for (QWidget* page : Pages()) page->raise();

    QPushButton* ok = MakeButton("OKCommand", QStringLiteral("OK"), QStringLiteral("Save and Exit"),
                                 this, {2280, 4320, 975, 255});
    QPushButton* cancel = MakeButton("CancelCommand", QStringLiteral("Cancel"),
                                     QStringLiteral("Cancel"), this, {3600, 4320, 975, 255});
    applyCommand_ = MakeButton("ApplyCommand", QStringLiteral("Apply"), QStringLiteral("Save"), this,
                               {4920, 4320, 975, 255});
    applyCommand_->setEnabled(false);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &OptionForm::OKCommandClick);
    connect(cancel, &QPushButton::clicked, this, &OptionForm::CancelCommandClick);
    connect(applyCommand_, &QPushButton::clicked, this, &OptionForm::ApplyCommandClick);
    connect(optionTab_, &QTabWidget::currentChanged, this, &OptionForm::ShowSelectedPage);

    // The Apply rule: every handler that changes a setting enables Apply.
    const auto changed = [this] { applyCommand_->setEnabled(true); };
    connect(general_, &GeneralPage::changed, this, changed);
    connect(accounts_, &AccountsPage::changed, this, changed);
    connect(filter_, &FilterPage::changed, this, changed);
    connect(desktop_, &DesktopPage::changed, this, changed);
}

OptionForm::~OptionForm() = default;

QList<QWidget*> OptionForm::Pages() const { return {general_, accounts_, filter_, desktop_}; }

void OptionForm::ShowOptions()
{
    if (!loaded_) Load();
    ShowInFront(*this);
}

void OptionForm::Load()
{
    setWindowTitle(kMessageTitle + QStringLiteral(" Options"));
    // A fresh load starts from the widgets' design values, as a window
    // that was never open.
    general_->Reset();
    accounts_->Reset();
    filter_->Reset();
    desktop_->Reset();
    {
        const QSignalBlocker block(optionTab_);
        optionTab_->setCurrentIndex(0);
    }

    filter_->HideGroupPart();
    accounts_->SetupAccountGrid();
    filter_->SetupGroupGrid();
    accountForm_->ClearMode();
    groupForm_->ClearMode();

    // Values go into the widgets as a user's changes would, so the value
    // labels and the enabled states follow.
    const OptionsRecord r = ReadOptionsSettings(InitialValues());
    general_->SetValues(r.LightDelay, r.DarkDelay, r.InterTime);
    desktop_->SetValues(r.LEDDevice, r.Desktop);
    desktop_->SetLEDColour(r.LEDColour);
    accounts_->SetValues(r.EnOutlook, r.Accounts);
    filter_->SetValues(r.EnCheckGroup, r.Members, r.EnCheckDate, r.Day);

    ShowSelectedPage();
    accounts_->UpdateAccountWidgets();
    filter_->UpdateGroupWidgets();
    filter_->UpdateDateWidgets();
    applyCommand_->setEnabled(false);
    CentreOnScreen(*this);
    loaded_ = true;
}

void OptionForm::ShowSelectedPage()
{
    for (QWidget* page : Pages()) page->hide();
    switch (optionTab_->currentIndex() + 1) {
    case 2: accounts_->show(); break;
    case 3: filter_->show(); break;
    case 4: desktop_->show(); break;
    default: general_->show(); break;
    }
}

bool OptionForm::IsPOP3SetupEmpty()
{
    if (accounts_->EnOutlook() == 0 && accounts_->AccountCount() == 0) {
        boxes_.ShowWarning(QStringLiteral("Data of POP3 setup is empty !"));
        return true;
    }
    return false;
}

OptionsRecord OptionForm::Values() const
{
    OptionsRecord r;
    r.LightDelay = general_->LightDelay();
    r.DarkDelay = general_->DarkDelay();
    r.InterTime = general_->InterTime();
    r.EnOutlook = accounts_->EnOutlook();
    r.Accounts = accounts_->Accounts();
    r.EnCheckGroup = filter_->EnCheckGroup();
    r.Members = filter_->Members();
    r.EnCheckDate = filter_->EnCheckDate();
    r.Day = filter_->Day();
    r.LEDDevice = desktop_->LEDDevice();
    r.LEDColour = desktop_->LEDColour();
    r.Desktop = desktop_->Desktop();
    return r;
}

void OptionForm::SaveINIFile()
{
    OptionsRecord r = Values();
    // A new LED is tried before it is saved: one that cannot be opened is
    // kept out of the file, and the LED in use goes on being used.
    const QString inUse = led_.DeviceSetting();
    if (r.LEDDevice != inUse && !IsOn(Program().NoDevice) && !led_.UseDevice(r.LEDDevice)) {
        boxes_.ShowWarning(QStringLiteral("Could not open LED device \"%1\" !\r\n"
                                          "The LED device in use stays in use.")
                               .arg(desktop_->DeviceName(r.LEDDevice)));
        r.LEDDevice = inUse;
        desktop_->SelectDevice(inUse);
    }
    // A failed write has shown its message; the running program takes the
    // new values all the same.
    sorbel::SaveINIFile(r, boxes_);
    if (showStartedState_) showStartedState_();
}

void OptionForm::AddIEDefault() { accounts_->AddIEDefault(); }

bool OptionForm::IsMailCommandStorable()
{
    const QString command = desktop_->Desktop().MailCommand;
    if (!command.contains(u'\r') && !command.contains(u'\n')) return true;
    boxes_.ShowWarning(QStringLiteral("The mail command cannot contain a line break."));
    return false;
}

void OptionForm::OKCommandClick()
{
    if (IsPOP3SetupEmpty() || !IsMailCommandStorable()) return;
    SaveINIFile();
    Unload(QDialog::Accepted);
}

void OptionForm::ApplyCommandClick()
{
    if (IsPOP3SetupEmpty() || !IsMailCommandStorable()) return;
    SaveINIFile();
    applyCommand_->setEnabled(false);
}

void OptionForm::CancelCommandClick() { Unload(QDialog::Rejected); }

void OptionForm::reject() { Unload(QDialog::Rejected); }

void OptionForm::Unload(int result)
{
    // An LED that Test lit and that did not become the one in use goes off
    // with the dialog.
    led_.EndTrial();
    loaded_ = false;
    QDialog::done(result);
}

void OptionForm::CloseForShutdown()
{
    if (loaded_ || isVisible()) Unload(QDialog::Rejected);
}

void OptionForm::CloseAccountEditor() { accountForm_->CloseForShutdown(); }

void OptionForm::CloseGroupEditor() { groupForm_->CloseForShutdown(); }

}  // namespace sorbel
