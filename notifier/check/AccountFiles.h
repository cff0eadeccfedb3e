#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace sorbel {

// What the checks keep per account beside the settings (the UIDL cache, an
// IMAP account's mark): one file each in the settings folder's "uidl/",
// named by a digest of the account's server text and user name.
struct AccountFile {
    QByteArray digest;  // hex, written into the file to tie it to its account
    QString path;       // "<settings folder>/uidl/<digest, 32 digits><suffix>"
};

AccountFile AccountFileOf(const QString& serverName, const QString& userName, QStringView suffix);

// Replaces the file whole (see WriteFileAtomically), making the folder,
// for the user's eyes only, where it is missing: the files hold senders'
// addresses. On failure `why` (when given) says what went wrong.
bool WriteAccountFile(const QString& path, const QByteArray& bytes, QString* why = nullptr);

}  // namespace sorbel
