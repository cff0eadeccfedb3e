// The accounts Online Accounts reports (GetManagedObjects), as the editors
// and the sweep read them: whatever the service sends, an account offered
// for use yields a record the settings file can hold, an IMAP server text,
// and a Source that leads back to its id.
#include <QDBusObjectPath>

#include "Check.h"
#include "FuzzSupport.h"
#include "check/ServerAddress.h"
#include "check/signin/OnlineAccounts.h"
#include "settings/SettingsFile.h"

using namespace sorbel;

namespace {

// Takes the input apart at NUL bytes; past the end, every token is empty.
class Tokens {
public:
    explicit Tokens(const QByteArray& bytes) : parts_(bytes.split('\0')) {}
    bool more() const { return next_ < parts_.size(); }
    QString text() { return more() ? QString::fromUtf8(parts_[next_++]) : QString(); }
    unsigned bits()
    {
        const QByteArray b = more() ? parts_[next_++] : QByteArray();
        return b.isEmpty() ? 0u : unsigned(std::uint8_t(b[0])) | (b.size() > 1 ? unsigned(std::uint8_t(b[1])) << 8 : 0u);
    }

private:
    QList<QByteArray> parts_;
    qsizetype next_ = 0;
};

// A value of the wanted type, or (when the bit says so) a number in its place.
QVariant Value(const QVariant& wanted, bool wrongType) { return wrongType ? QVariant(42) : wanted; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tokens in(fuzz::Bytes(data, size));
    goa::ManagedObjects objects;
    int withAccount = 0;
    while (in.more() && objects.size() < 16) {
        const unsigned b = in.bits();
        const QString id = in.text();
        goa::Interfaces ifs;
        if (b & 1) {
            ifs[goa::kAccount] = QVariantMap{{"Id", Value(id, b & 0x100)},
                                             {"ProviderName", in.text()},
                                             {"PresentationIdentity", in.text()},
                                             {"AttentionNeeded", bool(b & 2)},
                                             {"MailDisabled", Value(bool(b & 4), b & 0x200)}};
        }
        if (b & 8) {
            ifs[goa::kMail] = QVariantMap{{"ImapSupported", bool(b & 0x10)}, {"ImapHost", Value(in.text(), b & 0x400)},
                                          {"ImapUserName", in.text()},       {"ImapUseSsl", bool(b & 0x20)},
                                          {"ImapUseTls", bool(b & 0x40)},    {"EmailAddress", in.text()}};
        }
        if (b & 0x80) ifs[goa::kOAuth2Based] = QVariantMap{};
        else ifs[goa::kPasswordBased] = QVariantMap{};
        const QString path = QStringLiteral("/org/gnome/OnlineAccounts/Accounts/a%1").arg(objects.size());
        objects[QDBusObjectPath(path)] = ifs;
        withAccount += (b & 1) ? 1 : 0;
    }
    const QVector<OnlineAccount> accounts = AccountsFrom(objects);
    FUZZ_CHECK(accounts.size() == withAccount);
    for (const OnlineAccount& a : accounts) {
        if (!a.Offered()) continue;
        const AccountRecord r = a.Record();
        FUZZ_CHECK(IsStorableField(r.ServerName) && IsStorableField(r.UserName) && IsStorableField(r.Source));
        FUZZ_CHECK(ProtocolOf(r.ServerName) == Protocol::Imap);
        FUZZ_CHECK(SecurityOf(r.ServerName) ==
                   (a.imapUseSsl ? Security::Tls : a.imapUseTls ? Security::StartTls : Security::None));
        FUZZ_CHECK(OnlineAccountIdOf(r.Source) == a.id && !a.id.isEmpty());
        FUZZ_CHECK(r.PassWord.isEmpty() && r.PasswordCommand.isEmpty());
        FUZZ_CHECK(r.Mechanism == (a.oauth2Based ? QStringLiteral("oauthbearer") : QString()));
    }
    return 0;
}
