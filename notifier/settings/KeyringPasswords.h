#pragma once

#include <QByteArray>
#include <QString>

namespace sorbel {

// Passwords kept in the desktop's keyring. The settings file holds a marker
// in the password's place: "~K1~" and the id of the keyring entry (base64url
// letters, so the field stays free of "," and "="). Readers hand the marker
// on as the account's password field; only a sign-in looks the password up.

bool IsKeyringMarker(const QString& stored);
// The entry's key in the keyring.
QString KeyringIdOf(const QString& marker);

// After the settings file was written: every password sealed in it goes
// into the keyring, each under a new entry, and the marker then takes its
// place in the file. Asynchronous; a password whose entry could not be
// written stays sealed. Does nothing where no Secret Service answers, so
// passwords there stay sealed as before.
void MovePasswordsToKeyring();

// Entries whose markers were in `before` (the file as it was) and are not
// in `after` (the file now) are deleted from the keyring: the account was
// deleted, or its password changed.
void ForgetDroppedKeyringEntries(const QByteArray& before, const QByteArray& after);

// Keyring calls started here that have not finished yet (for tests, and so
// that the program can tell whether a move is still under way).
int KeyringCallsPending();

}  // namespace sorbel
