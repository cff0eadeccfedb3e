#pragma once

#include <QByteArray>
#include <QString>

namespace sorbel {

// Passwords are stored sealed with a per-user key (libsodium secretbox). The
// stored form starts with a mark and holds neither "," nor "=", so the
// settings line stays splittable.

// The key as a writer gets it.
struct PasswordKey {
    enum class State {
        Ready,         // found, or made now
        Replaced,      // the old one was damaged: set aside, and a new one made
        OpenToOthers,  // group or other users may use it: refused
        Unreadable,    // there, but it cannot be read
        NotMade,       // missing (or set aside), and a new one could not be made
    };
    State state = State::NotMade;
    QByteArray bytes;  // the key, when usable
    QString path;
    QString asidePath;  // Replaced: where the damaged key now lies
    QString why;        // Unreadable, NotMade: the system's reason

    bool usable() const { return state == State::Ready || state == State::Replaced; }
    ~PasswordKey();
};

// For the writers: the key, made (atomically) when there is none. A key
// file that is not a key (cut short by a crash, say) is kept aside under
// another name and a new key is made; a key that other users can read is
// refused, never used.
PasswordKey KeyForSealing();

// What the user must be told about the key a writer got; empty for Ready.
// A key that could not be made is a disk failure, which the writers report
// with their own message, so it is empty too.
QString KeyMessage(const PasswordKey& key);

// The stored form of `plain` under a usable key. An empty password stays
// empty.
QString ProtectPassword(const QString& plain, const PasswordKey& key);

// A stored third field turned back into the password. A field without the
// mark is an old plain password. A sealed one that cannot be opened gives an
// empty password and a problem: a message naming the key as the reason,
// never the stored text as a password. Readers never make or change a key.
struct OpenedPassword {
    QString password;
    QString problem;  // empty when the password is usable
};
OpenedPassword OpenPassword(const QString& stored);

// OpenPassword's password alone.
QString RevealPassword(const QString& stored);

bool IsProtectedPassword(const QString& stored);

// $XDG_DATA_HOME/sorbel/key (default ~/.local/share/sorbel/key).
QString PasswordKeyPath();

}  // namespace sorbel
