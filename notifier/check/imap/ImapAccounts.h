#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>
#include <map>
#include <memory>
#include <vector>

#include "check/imap/ImapConnection.h"
#include "settings/Records.h"

namespace sorbel {

class CheckUi;
class ImapMark;

// The IMAP accounts of the settings: one connection each, open for the
// whole run, and what their findings do. The sweep checks an IMAP account
// through CheckInSweep, in its turn among the others, and judges what it
// brings as it judges a POP3 mailbox. Between sweeps the servers push: what
// a connection finds then is only recorded in its signal handler (it may
// run inside another window's loop) and taken up later, when no sweep runs
// and no box is open: the same seen log, filters, LED and alert as a sweep.
//
// It also watches the messages that lit the LED: once every one of them has
// been read or deleted in another client, the LED goes out as a click on
// the alert would switch it off (unless the user turned that off).
class ImapAccounts : public QObject {
    Q_OBJECT
public:
    explicit ImapAccounts(CheckUi& ui, QObject* parent = nullptr);
    ~ImapAccounts() override;

    // What an IMAP account's check brought, for the sweep.
    struct SweepCheck {
        bool ok = false;  // false: the failure path has run
        // One header summary per new message (as Pop3Session's
        // MessageHeaders), and the UID of each.
        QVector<QString> headers;
        QVector<quint32> uids;
    };

    // A sweep begins: connections of accounts that left the settings close.
    void SweepStarted(const QVector<AccountRecord>& accounts);
    // A sweep ended: push findings held back meanwhile are taken up.
    void SweepEnded();

    // The account is one of Online Accounts, at this object path: a
    // reconnect's refused sign-in asks it for a fresh password or token.
    void UsesOnlineAccount(const AccountRecord& account, const QString& path, bool oauth2);
    // Whether the account's connection is signed in and idling, so that a
    // check needs no secret.
    bool SignedIn(const AccountRecord& account) const;
    // Checks one account in the sweep, waiting (as the sweep's waits do)
    // for its connection's answer. On failure the usual failure path runs
    // (status, boxes, connection prompt), after the connection has closed.
    SweepCheck CheckInSweep(const AccountRecord& account, const QString& secret);
    // Whether the account has a connection that is open, opening, or
    // waiting to reconnect.
    bool Watching(const AccountRecord& account) const;
    // Opens the connection of an account the sweep did not reach: what its
    // check finds is taken up as pushed mail after the sweep. Only a
    // refused sign-in takes the failure path; other troubles show in the
    // status line, and the next sweep that reaches the account tells.
    void Watch(const AccountRecord& account, const QString& secret);
    // The sweep has judged what CheckInSweep brought: the account's mark
    // moves on, and the messages of these slots lit the LED.
    void Judged(const AccountRecord& account, const QVector<qsizetype>& litSlots);
    // Writes the marks that moved: once the LED shows what they record
    // (the seen log, written before, keeps a mark that is lost from
    // alerting twice). A failed write is told in the transcript.
    void SaveMarks();

    // The sweep lit the LED with mail of a kind that cannot be watched (a
    // POP3 mailbox): the LED stays on until the user switches it off.
    // Mail of any IMAP folder is watched, wherever it was filed.
    void LitByOtherMail() { otherLit_ = true; }
    // The LED was switched off (by the user, or read elsewhere): nothing
    // is watched any more.
    void ForgetLit();

    // Closes every connection at once (stop, exit).
    void CloseAll();

    // The interval of NOOP polls for servers without IDLE.
    void SetPollInterval(std::chrono::milliseconds interval);
    // Replaces limits of the connections opened from now on, for tests.
    void SetReplyDeadline(std::chrono::milliseconds deadline) { replyDeadline_ = deadline; }
    void SetBackoff(std::chrono::milliseconds first, std::chrono::milliseconds longest);

private:
    struct Account;
    Account& AccountOf(const AccountRecord& record);
    Account* Find(const QString& key) const;
    static QString KeyOf(const AccountRecord& record);

    void Pushed(const QString& key, const ImapConnection::Found& found);
    void PushFailed(const QString& key, const ImapConnection::Failure& failure);
    void StillUnseen(const QString& key, const QVector<quint32>& uids);
    void SwitchOffIfAllRead();
    void SignInAfresh(Account& account, const ImapConnection::Failure& failure, const QString& problem,
                      QString& secret);
    void TakeUpLater();
    void TakeUp();
    void Settle(Account& account, const ImapConnection::Found& found, const QVector<qsizetype>& litSlots);
    void WatchLit(Account& account, const QVector<quint32>& uids);
    void WatchFolders(Account& account, const QString& key);
    void FailurePath(const QString& serverName, const ImapConnection::Failure& failure);
    void NetworkChanged();
    void RedialAll();

    CheckUi& ui_;
    std::map<QString, std::unique_ptr<Account>> accounts_;
    bool sweeping_ = false;
    bool otherLit_ = false;
    QTimer takeUpRetry_;  // only runs while findings wait for a box to close
    std::chrono::milliseconds pollInterval_{0};
    std::chrono::milliseconds replyDeadline_{0};
    std::chrono::milliseconds firstBackoff_{0}, longestBackoff_{0};
};

}  // namespace sorbel
