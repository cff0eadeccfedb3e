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

}  // namespace keyring

}  // namespace sorbel
