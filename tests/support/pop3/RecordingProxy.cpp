/*
 * Accepts clients on a loopback port and opens one connection to the real server for each,
 * relaying bytes in both directions and logging the client's. The two sockets of a pair are tied
 * together: when one side disconnects, the other is closed too, and the client socket owns the
 * server one.
 */
#include "RecordingProxy.h"

#include <QTcpSocket>

namespace sorbel::test {

RecordingProxy::RecordingProxy(quint16 serverPort) : serverPort_(serverPort)
{
    // Port 0 lets the system pick a free port, which serverName then reports.
    listener_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&listener_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = listener_.nextPendingConnection()) {
            auto* server = new QTcpSocket(client);
            QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, server] {
                const QByteArray bytes = client->readAll();
                // One log serves all connections, so the bytes of several clients follow one
                // another in order of arrival.
                fromClient += bytes;
                server->write(bytes);
            });
            QObject::connect(server, &QTcpSocket::readyRead, client,
                             [client, server] { client->write(server->readAll()); });
            QObject::connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            QObject::connect(client, &QTcpSocket::disconnected, client, [client, server] {
                server->disconnectFromHost();
                // Deleting the client also deletes its child, the server socket.
                client->deleteLater();
            });
            server->connectToHost(QHostAddress::LocalHost, serverPort_);
        }
    });
}

QString RecordingProxy::serverName() const { return QStringLiteral("127.0.0.1:%1").arg(listener_.serverPort()); }

void RecordingProxy::Cut()
{
    // Direct children of the listener are the client sockets; the server sockets sit one level
    // deeper. Aborting a client emits disconnected, whose handler closes the server side.
    for (QTcpSocket* client : listener_.findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) client->abort();
}

}  // namespace sorbel::test
