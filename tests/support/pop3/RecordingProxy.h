#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>

namespace sorbel::test {

// Stands between a client and a server on loopback, passing bytes both ways
// unchanged, and keeps every byte the client sent: the server's view of the
// dialogue. Runs in the test's own event loop.
class RecordingProxy : public QObject {
public:
    explicit RecordingProxy(quint16 serverPort);
    QString serverName() const;  // "127.0.0.1:port" of the proxy
    // Drops every connection at once, as a network that went away does.
    void Cut();

    QByteArray fromClient;

private:
    QTcpServer listener_;
    quint16 serverPort_;
};

}  // namespace sorbel::test
