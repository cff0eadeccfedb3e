/*
 * Seals account passwords for the settings file and opens them again, with one random key kept in
 * a file of its own. A writer calls KeyForSealing once, which reads the key or makes it, and then
 * passes the result to ProtectPassword for each account. A reader calls OpenPassword, which reads
 * the key file afresh each time and leaves it as it is. Both sides go through ReadKeyFile, so they
 * accept and refuse the same key files. Failures come back as states or messages, and showing them
 * is left to the caller.
 */
#include "settings/ProtectedPassword.h"

#include <sodium.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "settings/KeyringPasswords.h"

namespace sorbel {

namespace {

// The mark tells a sealed field from an old plain password. Base64url without
// padding keeps the field free of "," and "=".
const QString kMark = QStringLiteral("~S1~");
constexpr auto kBase64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

bool SodiumReady()
{
    // sodium_init gives 1 when the library was already started, so only a negative result is a
    // failure. The static runs it once.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// What ReadKeyFile found. The states stay apart because KeyForSealing makes a new key only for
// Missing and Damaged; with the other failures the existing key may still be good.
enum class KeyFile { Ready, Missing, Damaged, OpenToOthers, Unreadable };

// Reads the key file without ever blocking on it (a pipe put in its place)
// and without taking anything but a private file of exactly one key.
KeyFile ReadKeyFile(const QString& path, QByteArray& key, QString& why)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Only ENOENT counts as missing. A refusal such as EACCES means that a key may be there,
        // and it must not lead to a new one.
        if (errno == ENOENT) return KeyFile::Missing;
        why = SystemError(errno);
        return KeyFile::Unreadable;
    }
    struct stat st {};
    KeyFile state = KeyFile::Ready;
    // The checks use the open descriptor, not the path, so they hold for the very file that is
    // read below.
    if (::fstat(fd, &st) != 0) {
        why = SystemError(errno);
        state = KeyFile::Unreadable;
    } else if (!S_ISREG(st.st_mode)) {
        state = KeyFile::Damaged;
    } else if (st.st_mode & 077) {
        // Any permission bit for group or others is enough: 0640 & 077 leaves 040 and is refused,
        // 0600 leaves 0.
        state = KeyFile::OpenToOthers;
    } else {
        // Room for one byte more than a key, so that a file that is too long shows: a 32-byte key
        // reads as 32, a longer file as 33, which is damaged like a short one.
        key.resize(crypto_secretbox_KEYBYTES + 1);
        ssize_t n;
        do {
            n = ::read(fd, key.data(), static_cast<size_t>(key.size()));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            why = SystemError(errno);
            state = KeyFile::Unreadable;
        } else if (n != crypto_secretbox_KEYBYTES) {
            state = KeyFile::Damaged;
        }
        key.resize(n == crypto_secretbox_KEYBYTES ? n : 0);
    }
    ::close(fd);
    if (state != KeyFile::Ready) {
        sodium_memzero(key.data(), static_cast<size_t>(key.size()));
        key.clear();
    }
    return state;
}

// The damaged key goes to the first free "key.damaged", "key.damaged.2", …
// so that nothing the user might still recover is ever overwritten.
bool SetAside(const QString& path, QString& aside, QString& why)
{
    for (int n = 1; n <= 100; ++n) {
        aside = path + QStringLiteral(".damaged") + (n == 1 ? QString() : QStringLiteral(".%1").arg(n));
        // exists() follows links and is false for a dangling one, so links are tested separately;
        // rename would replace the link.
        if (QFileInfo(aside).exists() || QFileInfo(aside).isSymLink()) continue;
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0)
            return true;
        why = SystemError(errno);
        return false;
    }
    why = QStringLiteral("no free name to keep the damaged key under");
    return false;
}

// Made on first use, readable by its owner only, in a private folder; it
// appears whole or not at all. Two programs making it at once end up with
// the same one: the second finds the first's in place (EEXIST).
bool CreateKey(const QString& path, QByteArray& key, QString& why)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        why = QStringLiteral("cannot make the folder %1").arg(folder);
        return false;
    }
    // Done on every key creation, so a folder that was already there is made private too.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    key.resize(crypto_secretbox_KEYBYTES);
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    if (CreateFileAtomically(path, key, 0600, &why)) return true;
    // This key reached no file, so nothing sealed with it could ever be opened again; it must not
    // go back to the caller.
    sodium_memzero(key.data(), static_cast<size_t>(key.size()));
    key.clear();
    return false;
}

// The readers' wording of a key failure; the writers have theirs in KeyMessage. `why` is used for
// Unreadable only.
QString KeyFileProblem(KeyFile state, const QString& path, const QString& why)
{
    const QString key = QStringLiteral("the password key file \"%1\"").arg(path);
    switch (state) {
    case KeyFile::Missing:
        return QStringLiteral("The stored password cannot be opened: %1 is missing. Enter the "
                              "password again in Options.")
            .arg(key);
    case KeyFile::Damaged:
        return QStringLiteral("The stored password cannot be opened: %1 is damaged. Enter the "
                              "password again in Options.")
            .arg(key);
    case KeyFile::OpenToOthers:
        return QStringLiteral("The stored password is not opened: %1 can be read by other "
                              "users. Make it private (chmod 600), or delete it and enter the "
                              "password again in Options.")
            .arg(key);
    case KeyFile::Unreadable:
        return QStringLiteral("The stored password cannot be opened: %1 cannot be read (%2).")
            .arg(key, why);
    case KeyFile::Ready:
        break;
    }
    return {};
}

}  // namespace

PasswordKey::~PasswordKey()
{
    if (!bytes.isEmpty()) sodium_memzero(bytes.data(), static_cast<size_t>(bytes.size()));
}

QString PasswordKeyPath()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.local/share";
    return base + "/sorbel/key";
}

// Looks at the mark alone; whether the rest can be opened shows only in OpenPassword.
bool IsProtectedPassword(const QString& stored) { return stored.startsWith(kMark); }

PasswordKey KeyForSealing()
{
    PasswordKey key;
    key.path = PasswordKeyPath();
    if (!SodiumReady()) {
        key.why = QStringLiteral("the encryption library could not start");
        return key;
    }
    // Kept across both rounds: if the damaged key was set aside and another program then made the
    // new one, the second round still reports Replaced.
    bool replaced = false;
    // A second round only when another program made the key meanwhile.
    for (int round = 0; round < 2; ++round) {
        switch (ReadKeyFile(key.path, key.bytes, key.why)) {
        case KeyFile::Ready:
            key.state = replaced ? PasswordKey::State::Replaced : PasswordKey::State::Ready;
            return key;
        case KeyFile::OpenToOthers:
            key.state = PasswordKey::State::OpenToOthers;
            return key;
        case KeyFile::Unreadable:
            key.state = PasswordKey::State::Unreadable;
            return key;
        case KeyFile::Damaged:
            if (!SetAside(key.path, key.asidePath, key.why)) {
                key.state = PasswordKey::State::NotMade;
                return key;
            }
            replaced = true;
            // With the damaged file moved away, the path is free and the case is the same as a
            // missing key.
            [[fallthrough]];
        case KeyFile::Missing:
            if (CreateKey(key.path, key.bytes, key.why)) {
                key.state = replaced ? PasswordKey::State::Replaced : PasswordKey::State::Ready;
                return key;
            }
            key.state = PasswordKey::State::NotMade;
            // No file at the path means that creating it really failed. If one is there, another
            // program was probably first, and the next round reads its key.
            if (!QFileInfo::exists(key.path)) return key;
            break;
        }
    }
    return key;
}

QString KeyMessage(const PasswordKey& key)
{
    switch (key.state) {
    case PasswordKey::State::Replaced:
        return QStringLiteral("The password key file was damaged. It was kept as \"%1\" and a new "
                              "key was made: the passwords stored with the old key must be "
                              "entered again in Options.")
            .arg(key.asidePath);
    case PasswordKey::State::OpenToOthers:
        return QStringLiteral("The password key file \"%1\" can be read by other users, so it is "
                              "not used and the settings were not saved. Make it private (chmod "
                              "600) and save again.")
            .arg(key.path);
    case PasswordKey::State::Unreadable:
        return QStringLiteral("The password key file \"%1\" cannot be read (%2), so the settings "
                              "were not saved.")
            .arg(key.path, key.why);
    case PasswordKey::State::Ready:
    case PasswordKey::State::NotMade:
        break;
    }
    return {};
}

QString ProtectPassword(const QString& plain, const PasswordKey& key)
{
    // Empty but not null: BuildOptionsLines takes a null result as a failure. Like the marker
    // below, this needs no usable key.
    if (plain.isEmpty()) return QStringLiteral("");
    // Kept in the keyring: the marker is already what the file holds.
    if (IsKeyringMarker(plain)) return plain;
    if (!key.usable() || key.bytes.size() != crypto_secretbox_KEYBYTES) return {};

    const QByteArray message = plain.toUtf8();
    // The box is nonce (24 bytes), then MAC (16), then the encrypted text, which is as long as the
    // message. "abc" gives 43 bytes, hence 58 base64 letters, and 62 characters with the mark.
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    // A new nonce each time, as a nonce must not be used twice with one key. The same password
    // therefore gives a different field at every sealing.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          static_cast<unsigned long long>(message.size()), nonce,
                          reinterpret_cast<const unsigned char*>(key.bytes.constData()));
    return kMark + QString::fromLatin1(box.toBase64(kBase64));
}

OpenedPassword OpenPassword(const QString& stored)
{
    // A keyring marker starts differently, so it also passes through here unchanged and without a
    // problem.
    if (!IsProtectedPassword(stored)) return {stored, {}};
    const QString path = PasswordKeyPath();
    const QString wrong = QStringLiteral(
        "The stored password cannot be opened with the password key file \"%1\": the key was "
        "replaced, or the stored password was changed. Enter the password again in Options.")
                              .arg(path);
    if (!SodiumReady()) return {{}, QStringLiteral("The encryption library could not start.")};
    // Without the abort flag, Qt would skip letters that are not base64 and decode what is left.
    const auto decoded = QByteArray::fromBase64Encoding(
        stored.mid(kMark.size()).toLatin1(), kBase64 | QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& box = decoded.decoded;
    // Anything under 40 bytes cannot hold nonce and MAC, and the message size worked out below
    // would be negative.
    if (!decoded || box.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return {{}, wrong};
    QByteArray key;
    QString why;
    const KeyFile state = ReadKeyFile(path, key, why);
    if (state != KeyFile::Ready) return {{}, KeyFileProblem(state, path, why)};

    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    // For the 43-byte box of "abc" this is 19, the MAC and the text, which leaves 3 bytes for the
    // message.
    const qsizetype cipherSize = box.size() - crypto_secretbox_NONCEBYTES;
    QByteArray message(cipherSize - crypto_secretbox_MACBYTES, '\0');
    const int rc = crypto_secretbox_open_easy(
        reinterpret_cast<unsigned char*>(message.data()), nonce + crypto_secretbox_NONCEBYTES,
        static_cast<unsigned long long>(cipherSize), nonce,
        reinterpret_cast<const unsigned char*>(key.constData()));
    // Wiped before the result is looked at, so that both ways out leave no key behind.
    sodium_memzero(key.data(), static_cast<size_t>(key.size()));
    // A wrong key and an altered field fail the same MAC check and cannot be told apart, so the
    // message names both.
    if (rc != 0) return {{}, wrong};
    return {QString::fromUtf8(message), {}};
}

// The problem is dropped, so an empty result can mean an empty password or one that could not be
// opened.
QString RevealPassword(const QString& stored) { return OpenPassword(stored).password; }

}  // namespace sorbel
