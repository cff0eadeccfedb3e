#include "check/signin/SaslMechanism.h"

#include <gsasl.h>

#include "check/signin/TokenError.h"

namespace sorbel {

namespace {

// A password or token is one line of text; SASL carries it as UTF-8.
QByteArray Utf8(const QString& text) { return text.toUtf8(); }

// The GS2 header's saslname (RFC 5801): "," and "=" are escaped.
QByteArray SaslName(const QString& user)
{
    QByteArray name = Utf8(user);
    name.replace("=", "=3D");
    name.replace(",", "=2C");
    return name;
}

Gsasl* GsaslContext()
{
    // Made once and kept for the run: it holds no secrets, only the
    // library's table of mechanisms.
    static Gsasl* context = [] {
        Gsasl* c = nullptr;
        return gsasl_init(&c) == GSASL_OK ? c : nullptr;
    }();
    return context;
}

// Client first, the password never leaves: SCRAM (RFC 5802, RFC 7677)
// through GNU SASL, which also checks the server's final proof.
class ScramMechanism : public SaslMechanism {
public:
    ScramMechanism(QByteArray name, const QString& user, const QString& password) : name_(std::move(name))
    {
        Gsasl* context = GsaslContext();
        if (!context || gsasl_client_start(context, name_.constData(), &session_) != GSASL_OK) {
            session_ = nullptr;
            error_ = QStringLiteral("GNU SASL cannot start %1").arg(QString::fromLatin1(name_));
            return;
        }
        gsasl_property_set(session_, GSASL_AUTHID, Utf8(user).constData());
        QByteArray secret = Utf8(password);
        gsasl_property_set(session_, GSASL_PASSWORD, secret.constData());
        secret.fill('\0');
    }
    ~ScramMechanism() override
    {
        if (session_) gsasl_finish(session_);
    }

    QByteArray Name() const override { return name_; }
    std::optional<Step> InitialResponse() override { return Run(QByteArray()); }
    Step Next(const QByteArray& challenge) override
    {
        if (complete_) {
            error_ = QStringLiteral("the server went on after SCRAM had finished");
            return {Status::Failed, {}};
        }
        return Run(challenge);
    }
    bool Complete() const override { return complete_; }

private:
    Step Run(const QByteArray& input)
    {
        if (!session_) return {Status::Failed, {}};
        char* output = nullptr;
        size_t outputLength = 0;
        const int rc = gsasl_step(session_, input.constData(), static_cast<size_t>(input.size()), &output,
                                  &outputLength);
        QByteArray response(output, static_cast<qsizetype>(output ? outputLength : 0));
        gsasl_free(output);
        if (rc == GSASL_NEEDS_MORE) return {Status::Continue, response};
        if (rc == GSASL_OK) {
            complete_ = true;
            return {Status::Done, response};
        }
        // A server whose proof does not match is not the server that knows
        // our password.
        error_ = QStringLiteral("%1 failed: %2").arg(QString::fromLatin1(name_), QString::fromUtf8(gsasl_strerror(rc)));
        return {Status::Failed, {}};
    }

    QByteArray name_;
    Gsasl_session* session_ = nullptr;
    bool complete_ = false;
};

// RFC 4616: the password goes along whole, so only over TLS (the choice of
// mechanism sees to that).
class PlainMechanism : public SaslMechanism {
public:
    PlainMechanism(const QString& user, const QString& password)
        : message_(QByteArray(1, '\0') + Utf8(user) + QByteArray(1, '\0') + Utf8(password))
    {
    }
    ~PlainMechanism() override { message_.fill('\0'); }
    QByteArray Name() const override { return "PLAIN"; }
    std::optional<Step> InitialResponse() override { return Step{Status::Done, message_}; }
    Step Next(const QByteArray&) override
    {
        error_ = QStringLiteral("the server sent a challenge to PLAIN");
        return {Status::Failed, {}};
    }
    bool Complete() const override { return true; }

private:
    QByteArray message_;
};

// A bearer token (RFC 7628 OAUTHBEARER, or the older XOAUTH2). A server
// that refuses the token answers with a JSON error as its challenge; the
// client then sends the dummy response each wants and the server says no.
class BearerMechanism : public SaslMechanism {
public:
    BearerMechanism(bool oauthBearer, const QString& user, const QString& token) : oauthBearer_(oauthBearer)
    {
        if (oauthBearer)
            message_ = "n,a=" + SaslName(user) + ",\x01" "auth=Bearer " + Utf8(token) + "\x01\x01";
        else
            message_ = "user=" + Utf8(user) + "\x01" "auth=Bearer " + Utf8(token) + "\x01\x01";
    }
    ~BearerMechanism() override { message_.fill('\0'); }
    QByteArray Name() const override { return oauthBearer_ ? "OAUTHBEARER" : "XOAUTH2"; }
    std::optional<Step> InitialResponse() override { return Step{Status::Done, message_}; }
    Step Next(const QByteArray& challenge) override
    {
        if (refused_) {
            error_ = QStringLiteral("the server sent a second error for the token");
            return {Status::Failed, {}};
        }
        refused_ = true;
        error_ = TokenError::Parse(challenge).Describe();
        // RFC 7628 3.2.3: a lone %x01; XOAUTH2 takes an empty response.
        return {Status::Continue, oauthBearer_ ? QByteArray("\x01") : QByteArray()};
    }
    bool Complete() const override { return !refused_; }
    bool TokenRefused() const override { return refused_; }

private:
    bool oauthBearer_;
    QByteArray message_;
    bool refused_ = false;
};

}  // namespace

bool ScramAvailable(const QByteArray& name)
{
    Gsasl* context = GsaslContext();
    return context && gsasl_client_support_p(context, name.constData());
}

std::unique_ptr<SaslMechanism> MakeMechanism(const QByteArray& name, const QString& user, const QString& secret)
{
    const QByteArray upper = name.toUpper();
    if (upper == "SCRAM-SHA-256" || upper == "SCRAM-SHA-1")
        return std::make_unique<ScramMechanism>(upper, user, secret);
    if (upper == "PLAIN") return std::make_unique<PlainMechanism>(user, secret);
    if (upper == "OAUTHBEARER") return std::make_unique<BearerMechanism>(true, user, secret);
    if (upper == "XOAUTH2") return std::make_unique<BearerMechanism>(false, user, secret);
    return nullptr;
}

}  // namespace sorbel
