// What a hostile server can put in its AUTH continuations: the client must
// answer each with a line that is base64 or "*", give up for good once it
// cancelled, and show nothing of a token error but a short printable text.
#include "check/signin/SaslExchange.h"
#include "check/signin/TokenError.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

using namespace sorbel;

namespace {

void Check(bool ok)
{
    if (!ok) abort();
}

bool Printable(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    return true;
}

bool IsAnswerLine(const QByteArray& line)
{
    if (line == "*") return true;
    return QByteArray::fromBase64Encoding(line, QByteArray::AbortOnBase64DecodingErrors).decodingStatus ==
           QByteArray::Base64DecodingStatus::Ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    static const char* const kMechanisms[] = {"OAUTHBEARER", "XOAUTH2", "SCRAM-SHA-256", "SCRAM-SHA-1", "PLAIN"};
    const char* mechanism = kMechanisms[in.ConsumeIntegralInRange<size_t>(0, 4)];
    const qsizetype inlineLimit = in.ConsumeIntegralInRange<qsizetype>(0, 300);

    // The raw text as a token error, as a server may send it.
    const QByteArray raw = QByteArray::fromStdString(in.ConsumeRandomLengthString(TokenError::kMaxJson + 64));
    const TokenError error = TokenError::Parse(raw);
    Check(error.status.size() <= TokenError::kMaxField && error.scope.size() <= TokenError::kMaxField);
    Check(Printable(error.status) && Printable(error.scope));
    Check(!error.parsed || raw.size() <= TokenError::kMaxJson);

    SaslExchange exchange(MakeMechanism(mechanism, QStringLiteral("ann"), QStringLiteral("secret")));
    const QByteArray first = exchange.Begin(inlineLimit);
    Check(first.isNull() || first.size() <= inlineLimit);
    bool cancelled = exchange.Cancelled();
    int rounds = 0;
    while (in.remaining_bytes() > 0) {
        // Half the time a real base64 challenge, so the mechanisms get past
        // the decoding.
        QByteArray challenge = QByteArray::fromStdString(in.ConsumeRandomLengthString(4096));
        if (in.ConsumeBool()) challenge = challenge.toBase64();
        const QByteArray answer = exchange.Answer(challenge);
        ++rounds;
        Check(IsAnswerLine(answer));
        if (cancelled) Check(answer == "*");
        cancelled = exchange.Cancelled();
        if (rounds > SaslExchange::kMaxRounds) Check(cancelled);
        // A token the server refused is never taken as signed in.
        if (exchange.TokenRefused()) Check(!exchange.Complete());
        Check(Printable(exchange.ErrorText()) && exchange.ErrorText().size() <= 300);
    }
    return 0;
}
