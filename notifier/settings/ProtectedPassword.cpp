#include "settings/ProtectedPassword.h"

#include <sodium.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/AtomicFile.h"

namespace sorbel {

namespace {

// The mark tells a sealed field from an old plain password. Base64url without
// padding keeps the field free of "," and "=".
const QString kMark = QStringLiteral("~S1~");
constexpr auto kBase64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

bool SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool ReadKey(const QString& path, QByteArray& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    key = file.read(crypto_secretbox_KEYBYTES + 1);
    return key.size() == crypto_secretbox_KEYBYTES;
}

// The key is created on first use, readable by its owner only, and appears
// whole or not at all. Two programs making it at once end up with the same
// one: the second finds the first's in place and reads it.
bool CreateKey(const QString& path, QByteArray& key)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) return false;
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    key.resize(crypto_secretbox_KEYBYTES);
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    return CreateFileAtomically(path, key, 0600);
}

}  // namespace

QString PasswordKeyPath()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.local/share";
    return base + "/sorbel/key";
}

bool IsProtectedPassword(const QString& stored) { return stored.startsWith(kMark); }

QString ProtectPassword(const QString& plain)
{
    if (plain.isEmpty()) return QStringLiteral("");
    if (!SodiumReady()) return {};
    const QString path = PasswordKeyPath();
    QByteArray key;
    if (!ReadKey(path, key) && !(CreateKey(path, key) || ReadKey(path, key))) return {};

    const QByteArray message = plain.toUtf8();
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          static_cast<unsigned long long>(message.size()), nonce,
                          reinterpret_cast<const unsigned char*>(key.constData()));
    sodium_memzero(key.data(), static_cast<size_t>(key.size()));
    return kMark + QString::fromLatin1(box.toBase64(kBase64));
}

QString RevealPassword(const QString& stored)
{
    if (!IsProtectedPassword(stored)) return stored;
    if (!SodiumReady()) return QStringLiteral("");
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kMark.size()).toLatin1(),
                                                        kBase64 | QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& box = decoded.decoded;
    if (!decoded || box.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return QStringLiteral("");
    QByteArray key;
    if (!ReadKey(PasswordKeyPath(), key)) return QStringLiteral("");

    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    const qsizetype cipherSize = box.size() - crypto_secretbox_NONCEBYTES;
    QByteArray message(cipherSize - crypto_secretbox_MACBYTES, '\0');
    const int rc = crypto_secretbox_open_easy(
        reinterpret_cast<unsigned char*>(message.data()), nonce + crypto_secretbox_NONCEBYTES,
        static_cast<unsigned long long>(cipherSize), nonce,
        reinterpret_cast<const unsigned char*>(key.constData()));
    sodium_memzero(key.data(), static_cast<size_t>(key.size()));
    if (rc != 0) return QStringLiteral("");
    return QString::fromUtf8(message);
}

}  // namespace sorbel
