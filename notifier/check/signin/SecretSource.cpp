#include "check/signin/SecretSource.h"

#include <QDeadlineTimer>
#include <memory>
#include <optional>

#include "check/signin/OnlineAccounts.h"
#include "check/signin/PasswordCommand.h"
#include "check/signin/SignInWait.h"
#include "platform/Keyring.h"
#include "settings/KeyringPasswords.h"

namespace sorbel {

namespace {

AccountSecret FromKeyring(const QString& marker, int timeLimitMs)
{
    AccountSecret s;
    if (!keyring::Available()) {
        s.problem = QStringLiteral("the password is kept in the desktop's keyring, and no keyring "
                                   "(Secret Service) is running");
        return s;
    }
    // Shared with the job's callback, which may come after this wait gave up.
    auto answer = std::make_shared<std::optional<keyring::Result>>();
    keyring::Read(KeyringIdOf(marker), [answer](const keyring::Result& r) { *answer = r; });
    const WaitEnd end = WaitForSignIn([&] { return answer->has_value(); }, QDeadlineTimer(timeLimitMs));
    if (end == WaitEnd::Exiting) {
        s.exiting = true;
    } else if (end == WaitEnd::TimedOut) {
        s.problem = QStringLiteral("the desktop's keyring did not answer (is it locked?)");
    } else if ((*answer)->notFound) {
        s.problem = QStringLiteral("the desktop's keyring holds no password for this account; enter "
                                   "it again in Options");
    } else if (!(*answer)->ok) {
        s.problem = QStringLiteral("the desktop's keyring is locked or refused the password (%1)")
                        .arg((*answer)->error);
    } else if ((*answer)->secret.isEmpty()) {
        s.problem = QStringLiteral("the desktop's keyring gave an empty password");
    } else {
        s.secret = (*answer)->secret;
    }
    if (answer->has_value()) (*answer)->secret.fill(QChar(u'\0'));
    return s;
}

}  // namespace

AccountSecret SecretSource::For(const AccountRecord& account, int keyringTimeLimitMs)
{
    if (!account.PasswordCommand.isEmpty()) {
        CommandSecret c = PasswordCommand::Run(account.PasswordCommand);
        AccountSecret s{c.secret, c.problem, true, c.exiting};
        c.secret.fill(QChar(u'\0'));
        return s;
    }
    if (!account.Source.isEmpty()) return For(OnlineAccountSignIn::Look(account));
    if (IsKeyringMarker(account.PassWord)) return FromKeyring(account.PassWord, keyringTimeLimitMs);
    return {account.PassWord, {}, false, false};
}

AccountSecret SecretSource::For(const OnlineSignIn& account)
{
    if (account.exiting || !account.problem.isEmpty()) return {{}, account.problem, false, account.exiting};
    OnlineAccountSignIn::Secret fetched = OnlineAccountSignIn::Fetch(account);
    AccountSecret s{fetched.secret, fetched.problem, false, fetched.exiting};
    fetched.secret.fill(QChar(u'\0'));
    return s;
}

}  // namespace sorbel
