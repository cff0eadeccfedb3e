/*
 * Names each account's file by a hash of its server and user, and replaces such a file whole,
 * creating its folder when missing.
 */
#include "check/AccountFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/AtomicFile.h"
#include "settings/ProgramValues.h"

namespace sorbel {

AccountFile AccountFileOf(const QString& serverName, const QString& userName, QStringView suffix)
{
    AccountFile file;
    // The newline keeps the two names apart: "ab" with "c" hashes differently from "a" with "bc".
    file.digest =
        QCryptographicHash::hash((serverName + u'\n' + userName).toUtf8(), QCryptographicHash::Sha256).toHex();
    file.path = Program().WinDir + QStringLiteral("/uidl/") + QString::fromLatin1(file.digest.left(32)) +
                suffix.toString();
    return file;
}

bool WriteAccountFile(const QString& path, const QByteArray& bytes, QString* why)
{
    RestoreStartDir();
    const QString folder = QFileInfo(path).path();
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(folder);
        // Only a folder missing until now is narrowed to 0700; an existing one keeps its
        // permissions.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return WriteFileAtomically(path, bytes, 0600, why);
}

}  // namespace sorbel
