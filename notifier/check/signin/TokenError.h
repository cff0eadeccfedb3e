#pragma once

#include <QByteArray>
#include <QString>

namespace sorbel {

// The error a server sends in place of a challenge when it refuses an
// OAuth 2.0 bearer token (RFC 7628 section 3.2.2; XOAUTH2 sends the same
// JSON): {"status":"invalid_token","scope":"...","schemes":"bearer"}.
struct TokenError {
    // Capped so that a hostile server cannot make us hold or show much.
    static constexpr qsizetype kMaxJson = 16 * 1024;
    static constexpr qsizetype kMaxField = 100;

    bool parsed = false;  // a JSON object within the cap
    QString status;       // printable ASCII only, at most kMaxField
    QString scope;        // the same

    static TokenError Parse(const QByteArray& json);

    // For the user: "the server refused the token (invalid_token)".
    QString Describe() const;
};

}  // namespace sorbel
