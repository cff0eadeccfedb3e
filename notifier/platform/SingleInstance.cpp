#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace sorbel {

namespace {

constexpr int kKnockTimeoutMs = 2000;
const QByteArray kKnock = "activate\n";

QString ServerNameFor(const QString& folder)
{
    const QByteArray path = QDir(folder).canonicalPath().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(path.isEmpty() ? folder.toUtf8() : path,
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(24);
    return QStringLiteral("sorbel-") + QString::fromLatin1(hash);
}

}  // namespace

SingleInstance::SingleInstance(const QString& settingsFolder, QObject* parent)
    : QObject(parent),
      serverName_(ServerNameFor(settingsFolder)),
      lock_(settingsFolder + QStringLiteral("/Sorbel.lock"))
{
    // A lock left by a copy that crashed is taken over at once.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (server_) server_->close();
    if (lock_.isLocked()) lock_.unlock();
}

bool SingleInstance::TryBecomeFirst()
{
    if (!lock_.tryLock(0)) return false;
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket of that name can only be a leftover.
    QLocalServer::removeServer(serverName_);
    if (server_->listen(serverName_)) {
        connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::AcceptKnocks);
    }
    // Without the socket the lock still keeps a second copy out; it only
    // cannot knock.
    return true;
}

bool SingleInstance::NotifyFirst()
{
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(kKnockTimeoutMs)) return false;
    socket.write(kKnock);
    const bool sent = socket.waitForBytesWritten(kKnockTimeoutMs);
    socket.disconnectFromServer();
    return sent;
}

void SingleInstance::AcceptKnocks()
{
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            if (peer->readAll().contains('\n')) emit activationRequested();
        });
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    }
}

}  // namespace sorbel
