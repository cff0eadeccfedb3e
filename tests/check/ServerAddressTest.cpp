#include <gtest/gtest.h>

#include "QtPrinters.h"

#include "check/ServerAddress.h"

using sorbel::ParseServerAddress;

TEST(ServerAddress, HostAndOptionalPort)
{
    struct Case {
        const char* field;
        const char* host;
        int port;
    } cases[] = {
        {"pop.example.org", "pop.example.org", 110},
        {"pop.example.org:1110", "pop.example.org", 1110},
        {"127.0.0.1:995", "127.0.0.1", 995},
        {"[::1]:2110", "::1", 2110},
        {"[::1]", "::1", 110},
        {"::1", "::1", 110},                          // bare IPv6 address
        {"pop.example.org:", "pop.example.org:", 110},  // no port: the field is the host
        {"pop.example.org:abc", "pop.example.org:abc", 110},
        {"pop.example.org:70000", "pop.example.org:70000", 110},
        {"pop.example.org:0", "pop.example.org:0", 110},
    };
    for (const Case& c : cases) {
        const sorbel::ServerAddress a = ParseServerAddress(QString::fromLatin1(c.field));
        EXPECT_EQ(a.Host, QString::fromLatin1(c.host)) << c.field;
        EXPECT_EQ(a.Port, c.port) << c.field;
    }
}
