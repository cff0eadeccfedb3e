#pragma once

#include <QGroupBox>
#include <QVector>
#include <cstdint>
#include <memory>

#include "check/signin/OnlineAccounts.h"
#include "settings/Records.h"

class QCheckBox;
class QPushButton;
class QTableWidget;

namespace sorbel {

class AccountForm;
class MessageBoxes;
class RecordGrid;

// An account's short mark in the grid's "Type" column: the protocol, the
// security ("TLS", "STLS" for STARTTLS) and where the secret comes from
// ("token", "cmd" for a password command); and the same in words. An
// account of Online Accounts that it no longer offers is marked missing.
struct AccountMark {
    QString text;
    QString tip;
};
AccountMark MarkOf(const AccountRecord& account, bool missingFromOnlineAccounts = false);

// The Accounts page of the options dialog: POP3 or the local mail store,
// and the list of POP3 accounts with its editor and the account import.
class AccountsPage : public QGroupBox {
    Q_OBJECT
public:
    AccountsPage(MessageBoxes& boxes, AccountForm& editor, QWidget* parent);
    ~AccountsPage() override;

    void Reset();
    void SetupAccountGrid();
    void UpdateAccountWidgets();
    void SetValues(std::int16_t enOutlook, const QVector<AccountRecord>& accounts);

    std::int16_t EnOutlook() const;
    const QVector<AccountRecord>& Accounts() const { return accounts_; }
    int AccountCount() const { return int(accounts_.size()); }

    void AddCommandClick();
    void EditCommandClick();
    void DeleteCommandClick();
    void DefaultCommandClick();
    void AddIEDefault();

    // The list holds at most as many accounts as the file's count can say.
    static constexpr int kMaxAccounts = 32767;

signals:
    void changed();

private:
    void ShowAccounts();
    // The editor's add rule: into the placeholder row when the list is
    // empty, else a new last row that becomes the current one.
    void AddAccount(const AccountRecord& account);
    // Takes the server text and user name of the accounts from Online
    // Accounts as it gives them now, so that OK writes them to the file.
    void FollowOnlineAccounts();
    bool MissingFromOnlineAccounts(const AccountRecord& account) const;

    MessageBoxes& boxes_;
    AccountForm& editor_;
    QVector<AccountRecord> accounts_;
    QCheckBox* enOutlookCheck_;
    QGroupBox* accountFrame_;
    QTableWidget* gridWidget_;
    std::unique_ptr<RecordGrid> grid_;
    QList<QPushButton*> buttons_;
    OnlineAccounts online_;
};

}  // namespace sorbel
