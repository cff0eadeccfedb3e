#include "check/imap/FolderLister.h"

#include <QTimer>

#include "check/imap/ImapConnection.h"

namespace sorbel {

FolderLister::FolderLister(const AccountRecord& account, QObject* parent) : QObject(parent)
{
    connection_ = std::make_unique<ImapConnection>(
        ImapConnection::Account{account.ServerName, account.UserName, account.Mechanism});
}

FolderLister::~FolderLister() = default;

void FolderLister::Start(const QString&)
{
    QTimer::singleShot(0, this, [this] { emit failed(QStringLiteral("the connection cannot list folders yet")); });
}

}  // namespace sorbel
