#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>

namespace sorbel::test {

// A token-introspection endpoint (RFC 7662) on loopback, run by the test's
// own event loop, for Dovecot's oauth2 passdb: a POST of "token=..." gets
// {"active":true,"username":...} for a token it knows, {"active":false}
// for any other.
class TokenEndpoint : public QObject {
public:
    TokenEndpoint();
    QString url() const;  // http://127.0.0.1:port/introspect

    QMap<QString, QString> users;  // token -> user name
    int requests = 0;

private:
    QTcpServer server_;
};

}  // namespace sorbel::test
