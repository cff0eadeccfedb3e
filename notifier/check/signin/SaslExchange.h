#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>

#include "check/signin/SaslMechanism.h"

namespace sorbel {

// The wire form that POP3 AUTH (RFC 5034) and IMAP AUTHENTICATE (RFC 3501,
// RFC 4959) share: the initial response on the command line in base64 ("="
// for an empty one), server challenges as "+ <base64>" lines, each answered
// by one line of base64 (empty for an empty response) or "*" to cancel.
// The protocol sends the lines and reads the final yes or no; this class
// does everything in between.
class SaslExchange {
public:
    // Most challenges in one exchange: SCRAM needs two, tokens one.
    static constexpr int kMaxRounds = 8;
    // Largest decoded challenge taken.
    static constexpr qsizetype kMaxChallenge = 16 * 1024;

    explicit SaslExchange(std::unique_ptr<SaslMechanism> mechanism);

    QByteArray Name() const { return mechanism_->Name(); }

    // The command's argument after the mechanism's name: base64 or "=".
    // Null when it is not sent there: the mechanism lets the server speak
    // first, or the command line would grow longer than `inlineLimit`
    // octets (POP3 allows 255 for the whole AUTH line); the response then
    // answers the server's first, empty challenge. Also null after a
    // failure (see Cancelled).
    QByteArray Begin(qsizetype inlineLimit);

    // The line that answers one continuation; `continuation` is the text
    // after its "+" (spaces around it do not matter). "*" cancels.
    QByteArray Answer(QByteArrayView continuation);

    // The client's part is done (for SCRAM: the server has proved itself),
    // so the server's yes can be believed.
    bool Complete() const { return !cancelled_ && !deferred_ && mechanism_->Complete(); }
    // The client gave up (it sent or must send "*"): why is ErrorText.
    bool Cancelled() const { return cancelled_; }
    QString ErrorText() const;
    bool TokenRefused() const { return mechanism_->TokenRefused(); }

private:
    QByteArray Cancel(const QString& why);

    std::unique_ptr<SaslMechanism> mechanism_;
    std::optional<QByteArray> deferred_;  // the initial response, not sent yet
    bool cancelled_ = false;
    QString why_;
    int rounds_ = 0;
};

}  // namespace sorbel
