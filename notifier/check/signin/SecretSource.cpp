/*
 * Gets the secret for one sign-in, or the reason there is none. For an account record the first
 * source that applies wins: the password command, an online account, a keyring marker, then the
 * stored text. The keyring answers through callbacks, so Await turns each call into a wait that
 * handles events, and FromKeyring builds a read, an unlock and a second read from such waits.
 * Accounts share one flag, cleared by StartCheck, that decides whether an unlock may prompt.
 */
#include "check/signin/SecretSource.h"

#include <QDeadlineTimer>
#include <functional>
#include <memory>
#include <optional>

#include "check/signin/OnlineAccounts.h"
#include "check/signin/PasswordCommand.h"
#include "check/signin/SignInWait.h"
#include "platform/Keyring.h"
#include "settings/KeyringPasswords.h"

namespace sorbel {

namespace {

// A check with several accounts in a locked keyring asks to unlock it once.
bool unlockAskedInCheck = false;

// Starts an asynchronous keyring call with `start` and waits for its answer.
template <typename Answer>
std::optional<Answer> Await(const std::function<void(std::function<void(const Answer&)>)>& start,
                            const QDeadlineTimer& deadline, WaitEnd& end)
{
    // Shared with the call's callback, which may come after this wait gave up.
    auto answer = std::make_shared<std::optional<Answer>>();
    start([answer](const Answer& a) { *answer = a; });
    end = WaitForSignIn([&] { return answer->has_value(); }, deadline);
    std::optional<Answer> got = std::move(*answer);
    // Moving from an optional leaves it engaged, so this reset is what empties the shared slot.
    answer->reset();
    return got;
}

AccountSecret FromKeyring(const QString& marker, int timeLimitMs)
{
    AccountSecret s;
    if (!keyring::Available()) {
        s.problem = QStringLiteral("the password is kept in the desktop's keyring, and no keyring "
                                   "(Secret Service) is running");
        return s;
    }
    const QString id = KeyringIdOf(marker);
    // Each call makes a new deadline, and so does the unlock below: read, unlock and read again
    // can take about three times timeLimitMs, 90 seconds for a limit of 30.
    const auto read = [&](WaitEnd& end) {
        return Await<keyring::Result>([&](auto done) { keyring::Read(id, std::move(done)); },
                                      QDeadlineTimer(timeLimitMs), end);
    };
    WaitEnd end = WaitEnd::Done;
    std::optional<keyring::Result> answer = read(end);
    // A locked keyring hides the entry: a read finds nothing, or fails.
    std::optional<keyring::Lock> lock;
    // Done means the callback has filled the slot, so answer can be dereferenced; after a timeout
    // or at exit it may be empty.
    if (end == WaitEnd::Done && !answer->ok) {
        const bool ask = !unlockAskedInCheck;
        lock = Await<keyring::Lock>([&](auto done) { keyring::Unlock(id, ask, std::move(done)); },
                                    QDeadlineTimer(timeLimitMs), end);
        if (lock && *lock != keyring::Lock::NoEntry) unlockAskedInCheck = true;
        // Only Unlocked leads to a second read. With NoEntry the first answer stays, and its
        // notFound or error picks the text below.
        if (lock == keyring::Lock::Unlocked) answer = read(end);
    }
    if (end == WaitEnd::Exiting) {
        s.exiting = true;
    } else if (end == WaitEnd::TimedOut && lock) {
        s.problem = QStringLiteral("the desktop's keyring is locked, and was not unlocked in time");
    } else if (end == WaitEnd::TimedOut) {
        s.problem = QStringLiteral("the desktop's keyring did not answer (is it locked?)");
    } else if (lock == keyring::Lock::Locked) {
        s.problem = QStringLiteral("the desktop's keyring is locked; unlock it to check this account");
    } else if (answer->notFound) {
        s.problem = QStringLiteral("the desktop's keyring holds no password for this account; enter "
                                   "it again in Options");
    } else if (!answer->ok) {
        s.problem = QStringLiteral("the desktop's keyring refused the password (%1)").arg(answer->error);
    } else if (answer->secret.isEmpty()) {
        s.problem = QStringLiteral("the desktop's keyring gave an empty password");
    } else {
        s.secret = answer->secret;
    }
    // A read that gave up has left answer empty.
    if (answer) answer->secret.fill(QChar(u'\0'));
    return s;
}

}  // namespace

void SecretSource::StartCheck() { unlockAskedInCheck = false; }

AccountSecret SecretSource::For(const AccountRecord& account, int keyringTimeLimitMs)
{
    if (!account.PasswordCommand.isEmpty()) {
        CommandSecret c = PasswordCommand::Run(account.PasswordCommand);
        // fromCommand is set on success too, so it marks a failure only together with a problem.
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
    // A lookup that already failed, or met the program's exit, is passed on without a fetch.
    if (account.exiting || !account.problem.isEmpty()) return {{}, account.problem, false, account.exiting};
    OnlineAccountSignIn::Secret fetched = OnlineAccountSignIn::Fetch(account);
    AccountSecret s{fetched.secret, fetched.problem, false, fetched.exiting};
    fetched.secret.fill(QChar(u'\0'));
    return s;
}

}  // namespace sorbel
