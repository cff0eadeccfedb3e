#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

namespace sorbel {

// The values of an account's Mechanism setting ("" reads as auto).
namespace mechanism {
inline const QString kAuto = QStringLiteral("auto");
inline const QString kScram = QStringLiteral("scram-sha-256");
inline const QString kPlain = QStringLiteral("plain");
inline const QString kOAuthBearer = QStringLiteral("oauthbearer");
inline const QString kXOAuth2 = QStringLiteral("xoauth2");
inline const QString kUser = QStringLiteral("user");
}  // namespace mechanism

bool IsKnownMechanismSetting(const QString& setting);

// How one sign-in goes: a SASL mechanism, or the protocol's own command
// for a password (POP3 USER/PASS, IMAP LOGIN).
struct SignInChoice {
    bool ok = false;
    QByteArray mechanism;  // empty with ok: the protocol's own login
    QString why;           // without ok: for the user
};

// Picks how to sign in from the account's setting and what the server
// offers (SASL names from CAPA "SASL" or CAPABILITY "AUTH=", any case).
// Automatic takes the strongest offered: SCRAM-SHA-256, SCRAM-SHA-1, then
// the password itself (PLAIN, else the protocol's login). Tokens are only
// sent when the account asks for them. A password or token goes whole
// only where `wholeSecretAllowed` (the connection is encrypted, or the
// account's security is None). Exactly one choice is made per sign-in: a
// refusal is never followed by a weaker try.
SignInChoice ChooseSignIn(const QString& setting, const QByteArrayList& offered, bool wholeSecretAllowed);

// The setting wants a token, not a password.
bool UsesToken(const QString& setting);

}  // namespace sorbel
