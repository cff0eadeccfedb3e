#pragma once

#include <QString>
#include <QVector>
#include <cstdint>
#include <memory>

namespace sorbel {

class CheckUi;
class ImapAccounts;
struct AccountRecord;

// The sweep over every account of the settings file: POP3 sessions one
// after another, IMAP accounts through their connections, which stay open
// and push between sweeps. The main window owns one for the whole run (it
// holds the one POP3 socket and the IMAP connections).
class MailChecker {
public:
    explicit MailChecker(CheckUi& ui);
    ~MailChecker();
    MailChecker(const MailChecker&) = delete;
    MailChecker& operator=(const MailChecker&) = delete;

    void ConnectEveryAccount();

    // One POP3 session with one account; the number of messages, or 0 after
    // a failure, which it has reported itself.
    std::int32_t Connect_Action(const QString& serverName, const QString& userName,
                                const QString& passWord);

    // What the last session left behind (the log step empties the slots of
    // messages seen before).
    std::int32_t MessageCount() const;
    const QVector<QString>& MessageHeaders() const;

    // The IMAP accounts' connections and what they watch.
    ImapAccounts& Imap();

private:
    // An IMAP account the sweep did not reach gets its push connection;
    // false when the program is ending.
    bool WatchUnreached(const AccountRecord& account);

    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace sorbel
