#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace sorbel {

// One SASL mechanism on the client's side, free of any mail protocol: POP3
// AUTH and IMAP AUTHENTICATE both hand it the decoded challenges of the
// server and send back what it answers (see SaslExchange for the wire
// form they share).
class SaslMechanism {
public:
    enum class Status {
        Continue,  // send `response`; the server speaks next
        Done,      // nothing more to prove (send `response` if asked to)
        Failed,    // the exchange cannot go on: cancel it (see ErrorText)
    };
    struct Step {
        Status status = Status::Failed;
        QByteArray response;
    };

    virtual ~SaslMechanism() = default;

    // The name as servers list it ("SCRAM-SHA-256").
    virtual QByteArray Name() const = 0;
    // What the client says first, unasked; nothing for a mechanism in which
    // the server speaks first.
    virtual std::optional<Step> InitialResponse() = 0;
    // The answer to one decoded challenge of the server.
    virtual Step Next(const QByteArray& challenge) = 0;
    // The mechanism has finished its part: the server may now say yes. For
    // SCRAM this includes that the server proved it knows the password.
    virtual bool Complete() const = 0;
    // Why the mechanism failed, or what the server said when it refused a
    // token; empty otherwise.
    virtual QString ErrorText() const { return error_; }
    // The server answered with an OAuth 2.0 error: the token was refused.
    virtual bool TokenRefused() const { return false; }

protected:
    QString error_;
};

// The mechanism `name` (as servers list it, any letter case) for this user
// and secret (a password, or a token for OAUTHBEARER and XOAUTH2); null for
// a name this program does not speak.
std::unique_ptr<SaslMechanism> MakeMechanism(const QByteArray& name, const QString& user,
                                             const QString& secret);

// Whether GNU SASL here can do this SCRAM variant.
bool ScramAvailable(const QByteArray& name);

}  // namespace sorbel
