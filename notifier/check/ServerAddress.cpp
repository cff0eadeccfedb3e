/*
 * Turns an account's server text into host, port, protocol and security, and builds such text
 * again for a choice made in an editor. SchemeOf finds the row of one table whose scheme starts
 * the text, and both the readers and WithScheme work from that table, so a scheme written here is
 * also recognised here. Text that matches no row counts as plain POP3.
 */
#include "check/ServerAddress.h"

#include <array>

namespace sorbel {

namespace {

struct Scheme {
    const QString& text;
    Protocol protocol;
    Security security;
};

// Longer schemes first where one is a prefix of another ("imap://" is not a
// prefix of "imaps://", but keep the order safe all the same).
const std::array<Scheme, 5>& Schemes()
{
    static const std::array<Scheme, 5> schemes = {{
        {kStartTlsScheme, Protocol::Pop3, Security::StartTls},
        {kTlsScheme, Protocol::Pop3, Security::Tls},
        {kImapStartTlsScheme, Protocol::Imap, Security::StartTls},
        {kImapTlsScheme, Protocol::Imap, Security::Tls},
        {kImapScheme, Protocol::Imap, Security::None},
    }};
    return schemes;
}

// The pointer leads into the static table, so it stays valid for callers; null means that no
// scheme matched.
const Scheme* SchemeOf(const QString& serverName)
{
    for (const Scheme& s : Schemes())
        if (serverName.startsWith(s.text, Qt::CaseInsensitive)) return &s;
    return nullptr;
}

std::uint16_t DefaultPort(Protocol protocol, Security security)
{
    if (protocol == Protocol::Imap) return security == Security::Tls ? kImapsPort : kImapPort;
    return security == Security::Tls ? kPop3sPort : kPop3Port;
}

// Writes port only on success, so a caller's default survives a refusal. Five digits at most keep
// the value well within an int; "99999" gets as far as the range test and fails there.
bool ReadPort(QStringView text, std::uint16_t& port)
{
    if (text.isEmpty() || text.size() > 5) return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    const int value = text.toInt();
    if (value < 1 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

ServerAddress ParseHostAndPort(const QString& text, std::uint16_t defaultPort)
{
    ServerAddress plain{text, defaultPort};
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0) return plain;
        // For "[::1]:995" close is 4, the host becomes "::1" and rest is ":995".
        ServerAddress a{text.mid(1, close - 1), defaultPort};
        const QStringView rest = QStringView(text).mid(close + 1);
        if (rest.isEmpty()) return a;
        if (!rest.startsWith(u':') || !ReadPort(rest.mid(1), a.Port)) return plain;
        return a;
    }
    const qsizetype colon = text.indexOf(u':');
    // A second colon means a bare IPv6 address, whose last group must not be taken for a port.
    if (colon < 0 || text.indexOf(u':', colon + 1) >= 0) return plain;
    ServerAddress a{text.left(colon), defaultPort};
    if (a.Host.isEmpty() || !ReadPort(QStringView(text).mid(colon + 1), a.Port)) return plain;
    return a;
}

}  // namespace

Security SecurityOf(const QString& serverName)
{
    const Scheme* s = SchemeOf(serverName);
    return s ? s->security : Security::None;
}

Protocol ProtocolOf(const QString& serverName)
{
    const Scheme* s = SchemeOf(serverName);
    return s ? s->protocol : Protocol::Pop3;
}

bool HasScheme(const QString& serverName) { return SchemeOf(serverName) != nullptr; }

QString WithoutScheme(const QString& serverName)
{
    const Scheme* s = SchemeOf(serverName);
    return s ? serverName.mid(s->text.size()) : serverName;
}

QString WithScheme(Protocol protocol, Security security, const QString& hostAndPort)
{
    for (const Scheme& s : Schemes())
        if (s.protocol == protocol && s.security == security) return s.text + hostAndPort;
    return hostAndPort;  // plain POP3 keeps the bare host of older files
}

QString WithSecurity(Security security, const QString& hostAndPort)
{
    return WithScheme(Protocol::Pop3, security, hostAndPort);
}

ServerAddress ParseServerAddress(const QString& serverName)
{
    const Scheme* s = SchemeOf(serverName);
    QString rest = WithoutScheme(serverName);
    if (s && rest.endsWith(u'/')) rest.chop(1);
    const Protocol protocol = s ? s->protocol : Protocol::Pop3;
    const Security security = s ? s->security : Security::None;
    ServerAddress a = ParseHostAndPort(rest, DefaultPort(protocol, security));
    a.security = security;
    a.protocol = protocol;
    return a;
}

}  // namespace sorbel
