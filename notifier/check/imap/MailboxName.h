#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace sorbel {

// Mailbox names on the wire are modified UTF-7 (RFC 3501 section 5.1.3):
// printable ASCII stands for itself, "&" is "&-", and every other run of
// characters is "&", the modified base64 (',' for '/', no padding) of its
// UTF-16 code units, and "-".

// Always succeeds; a name holding control characters still encodes (the
// server will refuse it, not us).
QByteArray EncodeMailboxName(const QString& name);

// Strict, so that decoding and encoding again gives the same bytes: a byte
// outside printable ASCII, a run that is unterminated, not base64, ends in
// stray bits, spells printable ASCII, follows another run directly, or
// leaves a surrogate unpaired, and the name is not one (nothing).
std::optional<QString> DecodeMailboxName(QByteArrayView wire);

}  // namespace sorbel
