#pragma once

#include <QComboBox>
#include <QString>

#include "check/signin/OnlineAccounts.h"

namespace sorbel {

// "Use an account from Online Accounts": a drop-down of the desktop's
// accounts that have mail, for the account editor and the first-run window.
// Where Online Accounts does not run it stays hidden. It follows accounts
// added, removed and changed there while it is open.
class OnlineAccountChoice : public QComboBox {
    Q_OBJECT
public:
    static constexpr int kTimeLimitMs = 5 * 1000;

    explicit OnlineAccountChoice(QWidget* parent);

    // Asks Online Accounts afresh and shows the choice where it answers,
    // with `source` (an [Auth] Source value, or empty) chosen.
    void Load(const QString& source);
    // The Source value of the account chosen; empty for none.
    QString source() const { return currentData().toString(); }
    // The account chosen, as Online Accounts holds it now; nullptr for none
    // or one that left it.
    const OnlineAccount* chosen() const;

signals:
    // The user chose another entry (nullptr: none, or one that has gone).
    void accountChosen(const sorbel::OnlineAccount* account);

private:
    void Fill(const QString& keep);

    OnlineAccounts accounts_;
};

}  // namespace sorbel
