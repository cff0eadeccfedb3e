#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <optional>

namespace sorbel {

// Servers that advertise LOGIN-DELAY (RFC 2449) refuse a login that comes
// sooner than that many seconds after the last one. The sweep remembers,
// per account, when the next login is allowed and leaves the account alone
// until then, instead of meeting a refusal.
class LoginDelays {
public:
    // The account key: server text and user name.
    static QString AccountOf(const QString& serverName, const QString& userName);

    // A login to `account` at `when` on a server that asks for `delay`
    // seconds between logins (nothing: it asks for none).
    void NoteLogin(const QString& account, QDeadlineTimer when, std::optional<int> delay);

    // Whole seconds (rounded up) until the next login to `account` is
    // allowed; 0 when it is.
    int SecondsLeft(const QString& account) const;

private:
    QHash<QString, QDeadlineTimer> nextLogin_;
};

}  // namespace sorbel
