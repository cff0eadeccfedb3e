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

}  // namespace

ServerAddress ParseServerAddress(const QString& serverName)
{
    ServerAddress plain{serverName, kPop3Port};
    if (serverName.startsWith(u'[')) {
        const qsizetype close = serverName.indexOf(u']');
        if (close < 0) return plain;
        ServerAddress a{serverName.mid(1, close - 1), kPop3Port};
        const QStringView rest = QStringView(serverName).mid(close + 1);
        if (rest.isEmpty()) return a;
        if (!rest.startsWith(u':') || !ReadPort(rest.mid(1), a.Port)) return plain;
        return a;
    }
    const qsizetype colon = serverName.indexOf(u':');
    if (colon < 0 || serverName.indexOf(u':', colon + 1) >= 0) return plain;
    ServerAddress a{serverName.left(colon), kPop3Port};
    if (a.Host.isEmpty() || !ReadPort(QStringView(serverName).mid(colon + 1), a.Port)) return plain;
    return a;
}

}  // namespace sorbel
