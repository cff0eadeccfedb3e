#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sorbel {

namespace {

constexpr int kKnockTimeoutMs = 2000;
const QByteArray kKnock = "activate";
// A knock is one short line; anything longer is not one of ours.
constexpr qsizetype kMaxKnock = 512;

// An XDG activation token as a launcher hands one over: printable, no
// blanks, short. Anything else is no token.
bool IsToken(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 256) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

QString ServerNameFor(const QString& folder)
{
    const QByteArray path = QDir(folder).canonicalPath().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(path.isEmpty() ? folder.toUtf8() : path,
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(24);
    return QStringLiteral("sorbel-") + QString::fromLatin1(hash);
}

QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// QLockFile does not say why it could not make its file. A small file of our
// own in the same folder meets the same obstacle, and errno names it.
QString WhyNoFileCanBeMade(const QString& folder)
{
    QByteArray path = QFile::encodeName(folder + QStringLiteral("/.Sorbel.probe-XXXXXX"));
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return SystemText(errno);
    int error = 0;
    const char byte = '\n';
    if (::write(fd, &byte, 1) != 1) {
        error = errno;
    } else if (::fsync(fd) != 0) {
        error = errno;
    }
    ::close(fd);
    ::unlink(path.constData());
    return error != 0 ? SystemText(error) : QString();
}

}  // namespace

SingleInstance::SingleInstance(const QString& settingsFolder, QObject* parent)
    : QObject(parent),
      folder_(settingsFolder),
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

SingleInstance::Claim SingleInstance::TryBecomeFirst()
{
    if (!lock_.tryLock(0)) {
        if (lock_.error() == QLockFile::LockFailedError && !HeldByEndedCopy()) {
            return Claim::AnotherRunning;
        }
        failureReason_ = WhyNoFileCanBeMade(folder_);
        if (failureReason_.isEmpty()) {
            failureReason_ = lock_.error() == QLockFile::LockFailedError
                                 ? QStringLiteral("the lock file of a copy that has ended cannot be removed")
                                 : SystemText(lock_.error() == QLockFile::PermissionError ? EACCES : EIO);
        }
        return Claim::Failed;
    }
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket of that name can only be a leftover.
    QLocalServer::removeServer(serverName_);
    if (server_->listen(serverName_)) {
        connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::AcceptKnocks);
    }
    // Without the socket the lock still keeps a second copy out; it only
    // cannot knock.
    return Claim::First;
}

// QLockFile takes over the lock of a copy that has ended, unless the folder
// will not let it remove the old file. Such a lock keeps nobody out.
bool SingleInstance::HeldByEndedCopy()
{
    qint64 pid = 0;
    QString host;
    QString application;
    // Unreadable (being written this very moment): a live copy.
    if (!lock_.getLockInfo(&pid, &host, &application)) return false;
    if (host != QSysInfo::machineHostName() || pid <= 0) return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

bool SingleInstance::NotifyFirst()
{
    // The first copy listens a moment after it takes the lock; a knock in
    // between finds nobody yet and tries again.
    const QDeadlineTimer deadline(kKnockTimeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(serverName_);
        if (socket.waitForConnected(int(deadline.remainingTime()))) break;
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
    // The token the desktop gave this start lets the running copy's window
    // come forward on Wayland, where a window cannot take the focus itself.
    QByteArray knock = kKnock;
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (IsToken(token)) knock += ' ' + token;
    socket.write(knock + '\n');
    const bool sent = socket.waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 1)));
    socket.disconnectFromServer();
    return sent;
}

void SingleInstance::AcceptKnocks()
{
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            QByteArray line = peer->property("knock").toByteArray() + peer->read(kMaxKnock);
            const qsizetype end = line.indexOf('\n');
            if (end < 0 && line.size() < kMaxKnock) {
                peer->setProperty("knock", line);
                return;
            }
            peer->setProperty("knock", QVariant());
            peer->abort();
            if (end < 0) return;
            line.truncate(end);
            const QByteArray token = line.startsWith(kKnock + ' ') ? line.mid(kKnock.size() + 1) : QByteArray();
            emit activationRequested(IsToken(token) ? QString::fromLatin1(token) : QString());
        });
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    }
}

}  // namespace sorbel
