#include <gtest/gtest.h>

#include "QtPrinters.h"

#include "check/HeaderFields.h"

using namespace sorbel;

namespace {

// A TOP reply around the given header lines.
QString Top(const QString& headerLines)
{
    return QStringLiteral("+OK\r\n") + headerLines + QStringLiteral("\r\n.\r\n");
}

const QDate kToday(2024, 3, 10);

}  // namespace

TEST(MonthFullName, TableAndFallback)
{
    const char* abbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* names[] = {"January", "February", "March",     "April",   "May",      "June",
                           "July",    "August",   "September", "October", "November", "December"};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(MonthFullName(abbreviations[i], kToday), names[i]);
    // Exact case only; anything else is today's month.
    EXPECT_EQ(MonthFullName("oct", kToday), "March");
    EXPECT_EQ(MonthFullName("", QDate(2024, 11, 1)), "November");
}

// The From field as RFC 5322 writes it: every address it names, in order.
TEST(HeaderFields, SenderAddresses)
{
    struct Case {
        const char* headers;
        QStringList senders;
        bool hasFrom = true;
    } cases[] = {
        {"From: Bob <bob@example.org>\r\n", {"bob@example.org"}},
        {"From:   bob@example.org  \r\n", {"bob@example.org"}},
        {"FROM: <Bob@Example.org>\r\n", {"Bob@Example.org"}},  // the name in any case
        {"Resent-From: eve@example.org\r\nFrom: bob@example.org\r\n", {"bob@example.org"}},
        {"Resent-From: eve@example.org\r\n", {}, false},
        {"Subject: From: eve@example.org\r\n", {}, false},
        {"From: Bob Example\r\n <bob@example.org>\r\n", {"bob@example.org"}},  // folded
        // Quoted strings are text, whatever they hold.
        {"From: \"John <middle> Doe\" <jdoe@example.com>\r\n", {"jdoe@example.com"}},
        {"From: \"Doe, John\" <jdoe@example.com>\r\n", {"jdoe@example.com"}},
        {"From: \"john doe\"@example.com\r\n", {"\"john doe\"@example.com"}},
        {"From: \"a\\\"<b>\" <c@example.com>\r\n", {"c@example.com"}},
        // Comments vanish, nested or not, wherever they stand.
        {"From: aperson@example.com (Al Person)\r\n", {"aperson@example.com"}},
        {"From: <pete(his account)@silly.test(his host)>\r\n", {"pete@silly.test"}},
        {"From: Pete(A nice \\) chap) <pete(his account)@silly.test(his host)>\r\n", {"pete@silly.test"}},
        {"From: (a (nested) comment <x@y>) bob@example.org\r\n", {"bob@example.org"}},
        // The last angle brackets hold the address; a route is not part of it.
        {"From: Eve <eve@example.org> <bob@example.org>\r\n", {"bob@example.org"}},
        {"From: <@relay.example,@other.example:bob@example.org>\r\n", {"bob@example.org"}},
        {"From: bob @ example . org\r\n", {"bob@example.org"}},
        {"From: jdoe@[192.0.2.1]\r\n", {"jdoe@[192.0.2.1]"}},
        // Lists and groups.
        {"From: friends: a@example.com;\r\n", {"a@example.com"}},
        {"From: friends: a@example.com, Bee <b@example.com>;, c@example.com\r\n",
         {"a@example.com", "b@example.com", "c@example.com"}},
        {"From: Undisclosed recipients:;\r\n", {}},
        {"From: \r\n", {}},
        // Never closed: as far as it goes.
        {"From: Bob <bob@example.org\r\n", {"bob@example.org"}},
        {"From: bob@example.org (Bob\r\n", {"bob@example.org"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        const std::optional<QStringList> senders = SenderAddresses(Top(QString::fromUtf8(c.headers)));
        const std::optional<QString> sender = SenderAddress(Top(QString::fromUtf8(c.headers)));
        if (!c.hasFrom) {
            EXPECT_FALSE(senders.has_value());
            EXPECT_FALSE(sender.has_value());
            continue;
        }
        ASSERT_TRUE(senders.has_value());
        EXPECT_EQ(*senders, c.senders);
        EXPECT_EQ(sender, std::optional<QString>(c.senders.value(0)));
    }
}

TEST(HeaderFields, MessageIdentifier)
{
    EXPECT_EQ(MessageIdentifier(Top("Message-ID: <a1@example.org>\r\n")), "a1@example.org");
    EXPECT_EQ(MessageIdentifier(Top("Message-Id: <a1@example.org>\r\n")), "a1@example.org");
    EXPECT_EQ(MessageIdentifier(Top("Message-ID:\r\n  <a1@example.org>\r\n")), "a1@example.org");
    EXPECT_EQ(MessageIdentifier(Top("Message-ID:  a1@example.org \r\n")), "a1@example.org");
    // Without one, the whole header block decides: different messages never
    // share an identifier, the same message always gets the same one.
    const QString a = MessageIdentifier(Top("From: a@x\r\nSubject: one\r\n"));
    const QString b = MessageIdentifier(Top("From: a@x\r\nSubject: two\r\n"));
    EXPECT_NE(a, b);
    EXPECT_EQ(a, MessageIdentifier(Top("From: a@x\r\nSubject: one\r\n")));
    EXPECT_EQ(a, MessageIdentifier("+OK 120 octets\r\nFrom: a@x\r\nSubject: one\r\n\r\n.\r\n"));
    EXPECT_EQ(MessageIdentifier(Top("Message-ID: <>\r\nSubject: one\r\n")).left(7), "sha256-");
    EXPECT_FALSE(a.contains('\r') || a.contains('\n'));
}
