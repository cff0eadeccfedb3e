/*
 * Carries one SASL sign-in between the protocol and a mechanism: the base64, the round counting
 * and the cancelling happen here, while the mechanism makes the responses. Begin() comes first and
 * may leave the initial response in deferred_; each server continuation then goes through
 * Answer(). Once cancelled, every further answer is "*".
 */
#include "check/signin/SaslExchange.h"

namespace sorbel {

namespace {

QByteArray Encoded(const QByteArray& bytes) { return bytes.toBase64(); }

}  // namespace

SaslExchange::SaslExchange(std::unique_ptr<SaslMechanism> mechanism) : mechanism_(std::move(mechanism)) {}

QByteArray SaslExchange::Begin(qsizetype inlineLimit)
{
    const std::optional<SaslMechanism::Step> first = mechanism_->InitialResponse();
    if (!first) return {};
    if (first->status == SaslMechanism::Status::Failed) {
        Cancel(mechanism_->ErrorText());
        return {};
    }
    // An empty initial response is written "=", to tell it from having none, which returns an
    // empty argument.
    const QByteArray argument = first->response.isEmpty() ? QByteArray("=") : Encoded(first->response);
    if (argument.size() > inlineLimit) {
        deferred_ = first->response;
        return {};
    }
    return argument;
}

QByteArray SaslExchange::Answer(QByteArrayView continuation)
{
    if (cancelled_) return "*";
    if (++rounds_ > kMaxRounds) return Cancel(QStringLiteral("the server asked too many questions"));
    const QByteArrayView text = continuation.trimmed();
    // Base64 makes 4 characters of 3 bytes: a limit of 3000 bytes would allow 4004 characters.
    // Checked before decoding, so an overlong challenge is never unpacked.
    if (text.size() > kMaxChallenge * 4 / 3 + 4) return Cancel(QStringLiteral("the server's challenge is too long"));
    const auto decoded = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return Cancel(QStringLiteral("the server's challenge is not base64"));
    if (deferred_) {
        // The server's empty challenge that asks for the initial response.
        if (!decoded.decoded.isEmpty()) return Cancel(QStringLiteral("the server challenged before the client spoke"));
        const QByteArray response = Encoded(*deferred_);
        deferred_.reset();
        return response;
    }
    const SaslMechanism::Step step = mechanism_->Next(decoded.decoded);
    if (step.status == SaslMechanism::Status::Failed) return Cancel(mechanism_->ErrorText());
    return Encoded(step.response);
}

QString SaslExchange::ErrorText() const { return cancelled_ ? why_ : mechanism_->ErrorText(); }

QByteArray SaslExchange::Cancel(const QString& why)
{
    // The first reason is kept, so a later call cannot cover it.
    if (!cancelled_) why_ = why;
    cancelled_ = true;
    return "*";
}

}  // namespace sorbel
