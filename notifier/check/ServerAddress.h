#pragma once

#include <QString>
#include <cstdint>

namespace sorbel {

inline constexpr std::uint16_t kPop3Port = 110;

struct ServerAddress {
    QString Host;
    std::uint16_t Port = kPop3Port;
};

// The account's server field: "host", "host:port", "[IPv6]" or
// "[IPv6]:port". A plain IPv6 address (several colons, no brackets) and a
// port that is not a number from 1 to 65535 leave the whole text as the
// host, on port 110.
ServerAddress ParseServerAddress(const QString& serverName);

}  // namespace sorbel
