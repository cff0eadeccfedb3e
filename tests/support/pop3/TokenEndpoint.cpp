/*
 * Answers HTTP requests from the `users` map, one answer per connection. Bytes gather in a buffer
 * per socket until Complete finds a whole request; then the token is read from the form body,
 * looked up, and answered in JSON before the connection is closed. The map is read at each
 * request, so a test can change it while the endpoint runs.
 */
#include "TokenEndpoint.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QUrlQuery>

namespace sorbel::test {

namespace {

// Whole once the headers and as many body bytes as they announce are in.
bool Complete(const QByteArray& request, QByteArray& body)
{
    const qsizetype end = request.indexOf("\r\n\r\n");
    if (end < 0) return false;
    // Stays 0 without a Content-Length line, so such a request is whole once its headers are.
    qsizetype length = 0;
    for (const QByteArray& line : request.left(end).split('\n'))
        if (line.trimmed().toLower().startsWith("content-length:"))
            length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    // The 4 is the blank line's "\r\n\r\n": with end at 100 and a length of 11, 115 bytes must be
    // in.
    if (request.size() < end + 4 + length) return false;
    body = request.mid(end + 4, length);
    return true;
}

}  // namespace

TokenEndpoint::TokenEndpoint()
{
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // Lives as long as the connection; the disconnected handler frees it.
            auto* request = new QByteArray;
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, request] {
                delete request;
                socket->deleteLater();
            });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                *request += socket->readAll();
                QByteArray body;
                if (!Complete(*request, body)) return;
                // Counts whole requests, not reads: a request that comes in three pieces adds one.
                ++requests;
                // Decodes percent escapes, so "a%2Bb" is looked up as "a+b".
                const QString token = QUrlQuery(QString::fromUtf8(body)).queryItemValue(
                    QStringLiteral("token"), QUrl::FullyDecoded);
                QJsonObject answer{{QStringLiteral("active"), users.contains(token)}};
                if (users.contains(token)) answer.insert(QStringLiteral("username"), users.value(token));
                const QByteArray json = QJsonDocument(answer).toJson(QJsonDocument::Compact);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                              "Content-Length: " +
                              QByteArray::number(json.size()) + "\r\n\r\n" + json);
                // Closes only after the pending answer has been written, and then leads to the
                // clean-up above.
                socket->disconnectFromHost();
            });
        }
    });
}

QString TokenEndpoint::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/introspect").arg(server_.serverPort());
}

}  // namespace sorbel::test
