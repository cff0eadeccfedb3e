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

TEST(HeaderFields, SenderAddress)
{
    struct Case {
        const char* headers;
        const char* sender;  // nullptr: no sender
    } cases[] = {
        {"From: Bob <bob@example.org>\r\n", "bob@example.org"},
        {"From:   bob@example.org  \r\n", "bob@example.org"},
        {"From: bob@example.org (Bob)\r\n", "bob@example.org (Bob)"},
        {"FROM: <Bob@Example.org>\r\n", "Bob@Example.org"},  // the name in any case
        {"Resent-From: eve@example.org\r\nFrom: bob@example.org\r\n", "bob@example.org"},
        {"Resent-From: eve@example.org\r\n", nullptr},
        {"From: Bob Example\r\n <bob@example.org>\r\n", "bob@example.org"},  // folded
        {"Subject: From: eve@example.org\r\n", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<QString> sender = SenderAddress(Top(c.headers));
        if (c.sender) {
            ASSERT_TRUE(sender.has_value()) << c.headers;
            EXPECT_EQ(*sender, c.sender) << c.headers;
        } else {
            EXPECT_FALSE(sender.has_value()) << c.headers;
        }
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
