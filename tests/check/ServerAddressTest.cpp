/*
 * Checks how an account's server field is read and how it is put together. A table of fields goes
 * through ParseServerAddress, which splits each into host, port, security and protocol; the second
 * test joins a scheme to an address and takes it off again, as a round trip. A field without a
 * scheme means POP3 without TLS, and a field whose port part is not usable comes back whole as the
 * host.
 */
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include "check/ServerAddress.h"

using sorbel::ParseServerAddress;
using sorbel::Protocol;
using sorbel::Security;

TEST(ServerAddress, SchemeHostAndOptionalPort)
{
    struct Case {
        const char* field;
        const char* host;
        int port;
        Security security;
        Protocol protocol = Protocol::Pop3;
    } cases[] = {
        {"pop.example.org", "pop.example.org", 110, Security::None},
        {"pop.example.org:1110", "pop.example.org", 1110, Security::None},
        {"127.0.0.1:995", "127.0.0.1", 995, Security::None},
        {"[::1]:2110", "::1", 2110, Security::None},
        {"[::1]", "::1", 110, Security::None},
        {"::1", "::1", 110, Security::None},                          // bare IPv6 address
        {"pop.example.org:", "pop.example.org:", 110, Security::None},  // no port: the field is the host
        {"pop.example.org:abc", "pop.example.org:abc", 110, Security::None},
        {"pop.example.org:70000", "pop.example.org:70000", 110, Security::None},
        {"pop.example.org:0", "pop.example.org:0", 110, Security::None},
        {"pop3s://pop.example.org", "pop.example.org", 995, Security::Tls},
        {"POP3S://pop.example.org:1995/", "pop.example.org", 1995, Security::Tls},
        {"pop3s://[::1]", "::1", 995, Security::Tls},
        {"pop3+starttls://pop.example.org", "pop.example.org", 110, Security::StartTls},
        {"pop3+starttls://pop.example.org:2110", "pop.example.org", 2110, Security::StartTls},
        {"imap://mail.example.org", "mail.example.org", 143, Security::None, Protocol::Imap},
        {"IMAP+STARTTLS://mail.example.org", "mail.example.org", 143, Security::StartTls,
         Protocol::Imap},
        {"imaps://mail.example.org", "mail.example.org", 993, Security::Tls, Protocol::Imap},
        {"imaps://[::1]:1993/", "::1", 1993, Security::Tls, Protocol::Imap},
        {"imapx://mail.example.org", "imapx://mail.example.org", 110, Security::None},  // not ours
    };
    for (const Case& c : cases) {
        const sorbel::ServerAddress a = ParseServerAddress(QString::fromLatin1(c.field));
        EXPECT_EQ(a.Host, QString::fromLatin1(c.host)) << c.field;
        EXPECT_EQ(a.Port, c.port) << c.field;
        EXPECT_EQ(a.security, c.security) << c.field;
        EXPECT_EQ(a.protocol, c.protocol) << c.field;
    }
}

TEST(ServerAddress, EditorsSplitAndJoinTheScheme)
{
    for (const Security s : {Security::None, Security::StartTls, Security::Tls}) {
        // The address carries a port so that the round trip also shows that it survives unchanged
        // beside the scheme.
        const QString stored = sorbel::WithSecurity(s, "pop.example.org:1110");
        EXPECT_EQ(sorbel::SecurityOf(stored), s);
        EXPECT_EQ(sorbel::WithoutScheme(stored), "pop.example.org:1110");
    }
    EXPECT_EQ(sorbel::WithSecurity(Security::Tls, "h"), "pop3s://h");
    EXPECT_EQ(sorbel::WithSecurity(Security::StartTls, "h"), "pop3+starttls://h");
    EXPECT_EQ(sorbel::WithSecurity(Security::None, "h"), "h");
    for (const Security s : {Security::None, Security::StartTls, Security::Tls}) {
        const QString stored = sorbel::WithScheme(Protocol::Imap, s, "h:1");
        EXPECT_EQ(sorbel::SecurityOf(stored), s);
        EXPECT_EQ(sorbel::ProtocolOf(stored), Protocol::Imap);
        EXPECT_EQ(sorbel::WithoutScheme(stored), "h:1");
    }
    // Plain IMAP must keep its scheme, whereas plain POP3 is stored bare: a field without one
    // would be read back as POP3.
    EXPECT_EQ(sorbel::WithScheme(Protocol::Imap, Security::None, "h"), "imap://h");
}
