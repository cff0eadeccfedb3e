#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

namespace sorbel::test {

// What the scripted mail servers (FakePop3Server, FakeImapServer) share.

// Hands out QSslSocket connections, so that any of them can turn to TLS.
class SslListener : public QTcpServer {
protected:
    void incomingConnection(qintptr descriptor) override;
};

// "host:port" of a listening server, an IPv6 host in brackets.
QString HostAndPortOf(const QTcpServer& server);

// Starts the server's side of TLS on a connection SslListener handed out,
// with this certificate and key; the client's certificate is not asked for.
void StartServerTls(QTcpSocket* socket, const QSslCertificate& certificate, const QSslKey& key);

}  // namespace sorbel::test
