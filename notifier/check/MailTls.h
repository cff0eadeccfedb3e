#pragma once

#include <QList>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>

namespace sorbel {

// The environment variable that names a file of extra CA certificates (PEM)
// trusted besides the system's, for private servers and for tests.
inline constexpr char kCaFileVariable[] = "SORBEL_CA_FILE";

// How every mail connection protects itself: TLS 1.2 or later, the peer
// verified against the system's authorities plus those of the file that
// kCaFileVariable names. When that file is named but yields no
// certificate, `failure` says so and the connection must not go on.
QSslConfiguration MailTlsConfiguration(QString* failure);

// The most telling reason among a handshake's certificate errors, for the
// user ("the server's certificate is not trusted"); empty for none.
QString DescribeSslErrors(const QList<QSslError>& errors);

}  // namespace sorbel
