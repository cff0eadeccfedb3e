/*
 * Supplies the socket side of scripted servers: a listener whose connections are QSslSockets, the
 * address text for a client, and the switch to TLS. Connections start out in plain text, and
 * StartServerTls can be called on one at any later point, at once or after a STARTTLS.
 */
#include "ScriptedServerParts.h"

#include <QSslConfiguration>
#include <QSslSocket>

namespace sorbel::test {

void SslListener::incomingConnection(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // An overridden incomingConnection must queue the socket itself, or nextPendingConnection
    // would never return it.
    addPendingConnection(socket);
}

QString HostAndPortOf(const QTcpServer& server)
{
    const QHostAddress a = server.serverAddress();
    const QString host = a.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(a.toString())
                             : a.toString();
    return QStringLiteral("%1:%2").arg(host).arg(server.serverPort());
}

void StartServerTls(QTcpSocket* socket, const QSslCertificate& certificate, const QSslKey& key)
{
    auto* ssl = qobject_cast<QSslSocket*>(socket);
    if (!ssl) return;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    // The configuration must be in place before the handshake begins. The call below only starts
    // it; the event loop carries it on.
    ssl->setSslConfiguration(config);
    ssl->startServerEncryption();
}

}  // namespace sorbel::test
