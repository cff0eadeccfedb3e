#include "check/ServerAddress.h"

namespace sorbel {

namespace {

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
        ServerAddress a{text.mid(1, close - 1), defaultPort};
        const QStringView rest = QStringView(text).mid(close + 1);
        if (rest.isEmpty()) return a;
        if (!rest.startsWith(u':') || !ReadPort(rest.mid(1), a.Port)) return plain;
        return a;
    }
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0 || text.indexOf(u':', colon + 1) >= 0) return plain;
    ServerAddress a{text.left(colon), defaultPort};
    if (a.Host.isEmpty() || !ReadPort(QStringView(text).mid(colon + 1), a.Port)) return plain;
    return a;
}

}  // namespace

Security SecurityOf(const QString& serverName)
{
    if (serverName.startsWith(kTlsScheme, Qt::CaseInsensitive)) return Security::Tls;
    if (serverName.startsWith(kStartTlsScheme, Qt::CaseInsensitive)) return Security::StartTls;
    return Security::None;
}

QString WithoutScheme(const QString& serverName)
{
    switch (SecurityOf(serverName)) {
    case Security::Tls: return serverName.mid(kTlsScheme.size());
    case Security::StartTls: return serverName.mid(kStartTlsScheme.size());
    case Security::None: break;
    }
    return serverName;
}

QString WithSecurity(Security security, const QString& hostAndPort)
{
    switch (security) {
    case Security::Tls: return kTlsScheme + hostAndPort;
    case Security::StartTls: return kStartTlsScheme + hostAndPort;
    case Security::None: break;
    }
    return hostAndPort;
}

ServerAddress ParseServerAddress(const QString& serverName)
{
    const Security security = SecurityOf(serverName);
    QString rest = WithoutScheme(serverName);
    if (security != Security::None && rest.endsWith(u'/')) rest.chop(1);
    ServerAddress a = ParseHostAndPort(rest, security == Security::Tls ? kPop3sPort : kPop3Port);
    a.security = security;
    return a;
}

}  // namespace sorbel
