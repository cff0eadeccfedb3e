#pragma once

#include <QDialog>
#include <functional>

#include "platform/MessageBoxes.h"
#include "settings/Records.h"

class QPushButton;
class QTabWidget;

namespace sorbel {

class AccountForm;
class AccountsPage;
class DesktopPage;
class FilterPage;
class GeneralPage;
class GroupForm;
class LedAccess;
class MessageBoxes;

// The options dialog: every setting of the settings file on four pages,
// with OK, Cancel and Apply. Modeless and single: the main window keeps one
// and shows it again. Closing it "unloads" it: the next opening loads the
// file afresh and forgets what was not saved.
class OptionForm : public QDialog {
    Q_OBJECT
public:
    // showStartedState: puts the main window into the started state (check
    // timer on, Start marked, Stop enabled) without writing the file.
    OptionForm(MessageBoxes& boxes, LedAccess& led, std::function<void()> showStartedState);
    ~OptionForm() override;

    // Loads the dialog unless it is open, and brings it to the front.
    void ShowOptions();
    bool IsLoaded() const { return loaded_; }

    // Writes the settings file from the widgets and hands the new settings
    // to the running program.
    void SaveINIFile();
    void AddIEDefault();
    // True when the settings must not be saved; the user has been told.
    bool IsPOP3SetupEmpty();
    void ShowSelectedPage();
    // False when the mail command cannot go into the file; the user has
    // been told.
    bool IsMailCommandStorable();

    void OKCommandClick();
    void CancelCommandClick();
    void ApplyCommandClick();

    // The program is ending: the dialog goes without saving.
    void CloseForShutdown();
    // The program is ending: the editors go, as Cancel would close them.
    void CloseAccountEditor();
    void CloseGroupEditor();

    // The dialog's values as they would be saved now.
    OptionsRecord Values() const;

public slots:
    void reject() override;

private:
    void Load();
    void Unload(int result);
    // The page frames, in the order of their tabs.
    QList<QWidget*> Pages() const;

    // Every box of the dialog and its pages belongs to the dialog.
    WindowBoxes boxes_;
    LedAccess& led_;
    std::function<void()> showStartedState_;
    bool loaded_ = false;

    AccountForm* accountForm_;
    GroupForm* groupForm_;
    QTabWidget* optionTab_;
    GeneralPage* general_;
    AccountsPage* accounts_;
    FilterPage* filter_;
    DesktopPage* desktop_;
    QPushButton* applyCommand_;
};

}  // namespace sorbel
