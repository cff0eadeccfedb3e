/*
 * Moves account passwords from the settings file into the keyring and leaves a marker, a fixed
 * prefix plus a random id, in their place. Each move stores the password first and rewrites the
 * file only from the write's callback, so a failed write leaves the file as it was. When settings
 * bytes change, the ids found before and after are compared and entries no longer referenced are
 * deleted. Both paths count their unfinished keyring calls in one shared counter.
 */
#include "settings/KeyringPasswords.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include "platform/AtomicFile.h"
#include "platform/Keyring.h"
#include "settings/LineReader.h"
#include "settings/ProgramValues.h"
#include "settings/ProtectedPassword.h"

namespace sorbel {

namespace {

const QString kKeyringMark = QStringLiteral("~K1~");
// A multiple of 4, since the id is filled as 32-bit words, and of 3, so its base64 needs no
// padding: 12 / 3 * 4 = 16 letters.
constexpr int kIdBytes = 12;
constexpr int kIdLetters = 16;  // base64 of 12 bytes, no padding

int pending = 0;

QString NewKeyringId()
{
    QByteArray bytes(kIdBytes, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), kIdBytes / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool IsIdLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' ||
           c == u'_';
}

// The stored third fields of the account lines of a file's bytes.
QStringList StoredPasswords(const QByteArray& bytes)
{
    // From "AccountItem3=a,b,c" this captures "c"; a line with fewer than two commas is skipped.
    static const QRegularExpression item(QStringLiteral("^AccountItem[0-9]+=[^,\r\n]*,[^,\r\n]*,([^,\r\n]*)"),
                                         QRegularExpression::MultilineOption);
    QStringList fields;
    auto it = item.globalMatch(QString::fromUtf8(bytes));
    while (it.hasNext()) fields << it.next().captured(1);
    return fields;
}

QSet<QString> KeyringIdsIn(const QByteArray& bytes)
{
    QSet<QString> ids;
    for (const QString& field : StoredPasswords(bytes))
        if (IsKeyringMarker(field)) ids.insert(KeyringIdOf(field));
    return ids;
}

// Puts `marker` where `sealed` stands as an account's password; false when
// the file no longer holds it (saved again meanwhile).
bool ReplaceStoredPassword(const QString& sealed, const QString& marker)
{
    RestoreStartDir();
    QByteArray bytes;
    if (!ReadSettingsBytes(SettingsFilePath(), bytes)) return false;
    const QByteArray field = "," + sealed.toLatin1();
    // If two accounts hold the same sealed text, each call replaces the first one still left, as
    // earlier ones already carry markers.
    const qsizetype at = bytes.indexOf(field);
    if (at < 0) return false;
    const qsizetype end = at + field.size();
    // The match must run to the end of its line or of the file, or it is only the start of a
    // longer field.
    if (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') return false;
    bytes.replace(at + 1, sealed.size(), marker.toLatin1());
    return WriteFileAtomically(SettingsFilePath(), bytes);
}

void Track(const keyring::Done& then, const keyring::Result& r)
{
    // Lowered before `then` runs, because `then` may start another call and raise it again.
    --pending;
    if (then) then(r);
}

}  // namespace

bool IsKeyringMarker(const QString& stored)
{
    if (!stored.startsWith(kKeyringMark) || stored.size() != kKeyringMark.size() + kIdLetters) return false;
    for (qsizetype i = kKeyringMark.size(); i < stored.size(); ++i)
        if (!IsIdLetter(stored[i])) return false;
    return true;
}

// Checks nothing itself, so call it only on text that passed IsKeyringMarker.
QString KeyringIdOf(const QString& marker) { return marker.mid(kKeyringMark.size()); }

void MovePasswordsToKeyring()
{
    RestoreStartDir();
    QByteArray bytes;
    if (!ReadSettingsBytes(SettingsFilePath(), bytes)) return;
    const QStringList sealed = [&] {
        QStringList s;
        for (const QString& field : StoredPasswords(bytes))
            if (IsProtectedPassword(field)) s << field;
        return s;
    }();
    if (sealed.isEmpty() || !keyring::Available()) return;
    for (const QString& stored : sealed) {
        OpenedPassword opened = OpenPassword(stored);
        if (!opened.problem.isEmpty() || opened.password.isEmpty()) continue;
        const QString id = NewKeyringId();
        ++pending;
        // `stored` and `id` are captured by value because the callback may run after this loop has
        // ended.
        keyring::Write(id, opened.password, [stored, id](const keyring::Result& r) {
            Track(
                [&](const keyring::Result&) {
                    if (!r.ok) return;
                    // The file changed meanwhile: the entry would be
                    // nobody's.
                    if (!ReplaceStoredPassword(stored, kKeyringMark + id)) {
                        ++pending;
                        keyring::Delete(id, [](const keyring::Result& d) { Track(nullptr, d); });
                    }
                },
                r);
        });
        opened.password.fill(QChar(u'\0'));
    }
}

void ForgetDroppedKeyringEntries(const QByteArray& before, const QByteArray& after)
{
    // With ids A and B before and only B after, just A is deleted; an id that moved to another
    // account line stays.
    const QSet<QString> dropped = KeyringIdsIn(before) - KeyringIdsIn(after);
    if (dropped.isEmpty() || !keyring::Available()) return;
    for (const QString& id : dropped) {
        ++pending;
        keyring::Delete(id, [](const keyring::Result& r) { Track(nullptr, r); });
    }
}

int KeyringCallsPending() { return pending; }

}  // namespace sorbel
