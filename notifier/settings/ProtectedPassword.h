#pragma once

#include <QString>

namespace sorbel {

// Passwords are stored sealed with a per-user key (libsodium secretbox). The
// stored form starts with a mark and holds neither "," nor "=", so the
// settings line stays splittable.
QString ProtectPassword(const QString& plain);

// The stored third field back into the password. A field without the mark
// is an old plain password; a sealed field that cannot be opened (key gone
// or changed) gives an empty password, never the stored text.
QString RevealPassword(const QString& stored);

bool IsProtectedPassword(const QString& stored);

// $XDG_DATA_HOME/sorbel/key (default ~/.local/share/sorbel/key).
QString PasswordKeyPath();

}  // namespace sorbel
