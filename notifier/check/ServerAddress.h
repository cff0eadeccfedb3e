#pragma once

#include <QString>
#include <cstdint>

namespace sorbel {

inline constexpr std::uint16_t kPop3Port = 110;
inline constexpr std::uint16_t kPop3sPort = 995;
inline constexpr std::uint16_t kImapPort = 143;
inline constexpr std::uint16_t kImapsPort = 993;

// How a session protects its connection. The account's server text carries
// it as a scheme in front of the host:
//   "host[:port]"                  None: plain POP3, as every older file has it
//   "pop3+starttls://host[:port]"  StartTls: plain connect, then STLS, required
//   "pop3s://host[:port]"          Tls: TLS from the first byte, port 995
//   "imap://host[:port]"           IMAP, None, port 143
//   "imap+starttls://host[:port]"  IMAP, StartTls: STARTTLS, required
//   "imaps://host[:port]"          IMAP, Tls: port 993
enum class Security { None, StartTls, Tls };
enum class Protocol { Pop3, Imap };

inline const QString kStartTlsScheme = QStringLiteral("pop3+starttls://");
inline const QString kTlsScheme = QStringLiteral("pop3s://");
inline const QString kImapScheme = QStringLiteral("imap://");
inline const QString kImapStartTlsScheme = QStringLiteral("imap+starttls://");
inline const QString kImapTlsScheme = QStringLiteral("imaps://");

struct ServerAddress {
    QString Host;
    std::uint16_t Port = kPop3Port;
    Security security = Security::None;
    Protocol protocol = Protocol::Pop3;
};

// The account's server field: an optional scheme, then "host", "host:port",
// "[IPv6]" or "[IPv6]:port" (one trailing "/" after a scheme is allowed). A
// plain IPv6 address (several colons, no brackets) and a port that is not a
// number from 1 to 65535 leave the whole text after the scheme as the host,
// on the scheme's default port.
ServerAddress ParseServerAddress(const QString& serverName);

// For the editors: the scheme of a stored server text, the text without it,
// and the stored text for a choice and a typed host. Schemes are recognised
// without regard to letter case.
Security SecurityOf(const QString& serverName);
Protocol ProtocolOf(const QString& serverName);
// Whether the text starts with one of the schemes above.
bool HasScheme(const QString& serverName);
QString WithoutScheme(const QString& serverName);
QString WithSecurity(Security security, const QString& hostAndPort);
QString WithScheme(Protocol protocol, Security security, const QString& hostAndPort);

}  // namespace sorbel
