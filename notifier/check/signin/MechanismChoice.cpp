/*
 * Decides which SASL mechanism a sign-in uses, or why it is refused, from the account's setting,
 * the server's offer and whether the secret may go whole. ChooseSignIn tries SCRAM first, as that
 * does not depend on `wholeSecretAllowed`; past that check, the remaining branches hand over the
 * password or token itself. Nothing is stored between calls, so the result rests on the arguments
 * and on what ScramAvailable reports.
 */
#include "check/signin/MechanismChoice.h"

#include "check/signin/SaslMechanism.h"

namespace sorbel {

namespace {

bool Offers(const QByteArrayList& offered, const QByteArray& name)
{
    // Only the server's names are put in capitals, so `name` must come in capitals: an offered
    // "plain" matches "PLAIN".
    for (const QByteArray& o : offered)
        if (o.toUpper() == name) return true;
    return false;
}

SignInChoice Use(const QByteArray& mechanism) { return {true, mechanism, {}}; }
SignInChoice Refuse(const QString& why) { return {false, {}, why}; }

// The best SCRAM both sides can do; empty when there is none.
QByteArray BestScram(const QByteArrayList& offered)
{
    for (const char* name : {"SCRAM-SHA-256", "SCRAM-SHA-1"})
        if (Offers(offered, name) && ScramAvailable(name)) return name;
    return {};
}

const QString kNotEncrypted =
    QStringLiteral("the connection is not encrypted, and this sign-in would send the secret whole");

}  // namespace

bool IsKnownMechanismSetting(const QString& setting)
{
    using namespace mechanism;
    return setting.isEmpty() || setting == kAuto || setting == kScram || setting == kPlain ||
           setting == kOAuthBearer || setting == kXOAuth2 || setting == kUser;
}

bool UsesToken(const QString& setting)
{
    return setting == mechanism::kOAuthBearer || setting == mechanism::kXOAuth2;
}

SignInChoice ChooseSignIn(const QString& setting, const QByteArrayList& offered, bool wholeSecretAllowed)
{
    using namespace mechanism;
    if (setting.isEmpty() || setting == kAuto) {
        if (const QByteArray scram = BestScram(offered); !scram.isEmpty()) return Use(scram);
        if (!wholeSecretAllowed) return Refuse(kNotEncrypted);
        // An offer of "plain" gives PLAIN here; an offer of just "LOGIN" gives the empty
        // mechanism, still with ok set.
        return Use(Offers(offered, "PLAIN") ? QByteArray("PLAIN") : QByteArray());
    }
    if (setting == kScram) {
        if (const QByteArray scram = BestScram(offered); !scram.isEmpty()) return Use(scram);
        return Refuse(QStringLiteral("the server does not offer SCRAM"));
    }
    // Tested before `wholeSecretAllowed`, so that an unknown value gets its own message on an
    // unencrypted connection too. It also leaves xoauth2 as the one value that can reach the end.
    if (!IsKnownMechanismSetting(setting))
        return Refuse(QStringLiteral("the sign-in \"%1\" is not known to this version").arg(setting));
    // Every other choice sends the secret whole.
    if (!wholeSecretAllowed) return Refuse(kNotEncrypted);
    if (setting == kPlain) return Use(Offers(offered, "PLAIN") ? QByteArray("PLAIN") : QByteArray());
    if (setting == kUser) return Use({});
    if (setting == kOAuthBearer) {
        if (Offers(offered, "OAUTHBEARER")) return Use("OAUTHBEARER");
        if (Offers(offered, "XOAUTH2")) return Use("XOAUTH2");
        return Refuse(QStringLiteral("the server does not offer OAuth 2.0 sign-in"));
    }
    if (Offers(offered, "XOAUTH2")) return Use("XOAUTH2");
    return Refuse(QStringLiteral("the server does not offer XOAUTH2"));
}

}  // namespace sorbel
