#pragma once

#include <QString>
#include <functional>

namespace sorbel {

// The desktop's keyring (the Secret Service: GNOME Keyring, KWallet,
// KeePassXC) through QtKeychain. Calls are asynchronous: `done` runs later
// from the event loop, once, unless the program ends first. Nothing here
// ever falls back to storing a secret in the clear.
namespace keyring {

// Where secrets of this program are filed (QtKeychain's service name).
inline const QString kService = QStringLiteral("Sorbel");

// A Secret Service answers on the session bus now.
bool Available();

struct Result {
    bool ok = false;
    bool notFound = false;  // the keyring answered, but holds no such entry
    QString secret;          // for a read
    QString error;           // without ok: the keyring's reason
};
using Done = std::function<void(const Result&)>;

void Read(const QString& key, Done done);
void Write(const QString& key, const QString& secret, Done done);
void Delete(const QString& key, Done done);

// A locked collection hides its entries: a read then finds nothing. For an
// entry a read did not find, Unlock tells whether it is there but locked
// and, when `ask` is set, asks the Secret Service to unlock it (with the
// service's own prompt, which may take the user a while).
enum class Lock {
    NoEntry,   // not there, locked or not
    Locked,    // there, and still locked
    Unlocked,  // there, and unlocked now
};
void Unlock(const QString& key, bool ask, std::function<void(Lock)> done);

}  // namespace keyring

}  // namespace sorbel
