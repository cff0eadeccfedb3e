#pragma once

#include <QString>

#include "settings/Records.h"

namespace sorbel {
struct OnlineSignIn;
}

namespace sorbel {

// Where an account's password or token comes from at sign-in: its password
// command (run anew every time), the desktop's Online Accounts (asked anew
// every time), the desktop's keyring (when the file holds a keyring
// marker), or the settings file itself.
struct AccountSecret {
    QString secret;
    // Why there is none: the account is passed over, and never signed in
    // with an empty secret.
    QString problem;
    bool fromCommand = false;  // the problem is the command's failure
    bool exiting = false;      // the program began to close meanwhile
};

class SecretSource {
public:
    // Longest wait for the keyring (it may be asking the user to unlock).
    static constexpr int kKeyringTimeLimitMs = 30 * 1000;

    static AccountSecret For(const AccountRecord& account, int keyringTimeLimitMs = kKeyringTimeLimitMs);
    // An account of Online Accounts already looked up.
    static AccountSecret For(const OnlineSignIn& account);

    // Called when a check starts: a locked keyring is asked to unlock (with
    // its own prompt) at most once per check, however many of the check's
    // accounts keep their passwords there.
    static void StartCheck();
};

}  // namespace sorbel
