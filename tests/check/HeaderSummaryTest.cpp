#include <gtest/gtest.h>

#include "QtPrinters.h"

#include "check/HeaderFields.h"
#include "check/HeaderSummary.h"

using namespace sorbel;

namespace {

QByteArray Reply(const QByteArray& headerLines, const QByteArray& status = "+OK")
{
    return status + "\r\n" + headerLines + "\r\n.\r\n";
}

}  // namespace

// The log and the filters must read from a summary exactly what they read
// from the whole reply, whatever the header looks like.
TEST(HeaderSummary, ReadsTheSameAsTheWholeReply)
{
    const QByteArray filler = "X-Filler: " + QByteArray(500, 'f') + "\r\n";
    const struct {
        const char* name;
        QByteArray reply;
    } cases[] = {
        {"plain", Reply("Received: from a by b; Mon, 1 Jan 2001 00:00:00 +0000\r\n"
                        "From: Bob <bob@example.org>\r\nTo: ann@example.org\r\n"
                        "Date: Tue, 15 Oct 2002 10:20:30 +0800\r\nMessage-ID: <m1@example.org>\r\n"
                        "Subject: hi\r\n",
                        "+OK 812 octets")},
        {"folded fields", Reply("From: \"Bob\r\n\t Builder\" <bob@example.org>\r\nDate: Tue,\r\n 15 Oct 2002\r\n"
                                "Message-ID:\r\n <m2@example.org>\r\n")},
        {"names in other cases", Reply("from: bob@example.org\r\nDATE: 5 Oct 2002 10:20:30\r\nmessage-id: <m3@x>\r\n")},
        {"first of two fields wins", Reply("From: a@example.org\r\nFrom: b@example.org\r\nMessage-ID: <a>\r\n"
                                           "Message-ID: <b>\r\nDate: 1 Jan 2003\r\nDate: 2 Feb 2004\r\n")},
        {"no Message-ID", Reply("From: bob@example.org\r\nSubject: no id\r\n" + filler + filler)},
        {"empty Message-ID", Reply("Message-ID: <>\r\nFrom: bob@example.org\r\nSubject: empty id\r\n")},
        {"Message-ID without brackets", Reply("Message-ID:  bare@example.org  \r\n")},
        {"look-alike names", Reply("From : x@example.org\r\nX-From: y@example.org\r\nFromage: z\r\n"
                                   "Dated: 1 Jan 2001\r\n Date: 2 Jan 2002\r\nMessage-IDs: <no>\r\n")},
        {"bytes that are not UTF-8, no Message-ID",
         Reply("From: B\xf6se <b@example.org>\r\n\xef\xbb\xbfX-Bom: 1\r\n\xe2\x82\r\nSubject: \xc3\r\n"
               "X-Wide: \xf0\x9f\x93\xac\r\n\x80\x80 stray\r\n")},
        {"byte order mark before a field name",
         Reply("\xef\xbb\xbf" "From: eve@example.org\r\nFrom: bob@example.org\r\nMessage-ID: <m@x>\r\n")},
        {"non-ASCII in a kept field", Reply("From: J\xc3\xbcrgen <j@example.org>\r\nMessage-ID: <\xc3\xa9t\xc3\xa9@x>\r\n")},
        {"line breaks inside values", Reply("Message-ID: <a\nb@example.org>\r\nFrom: c\rd@example.org\r\n")},
        {"no empty line after the header", "+OK\r\nFrom: bob@example.org\r\nMessage-ID: <m9@x>\r\n.\r\n"},
        {"empty header", Reply("")},
        {"everything in continued lines", Reply("From:\r\n \r\n\t<bob@example.org>\r\n")},
    };
    for (const auto& c : cases) {
        const QString whole = QString::fromUtf8(c.reply);
        const QString summary = SummarizeTopReply(c.reply);
        EXPECT_EQ(MessageIdentifier(summary), MessageIdentifier(whole)) << c.name;
        EXPECT_EQ(SenderAddress(summary), SenderAddress(whole)) << c.name;
        EXPECT_EQ(HeaderField(summary, u"Date"), HeaderField(whole, u"Date")) << c.name;
        EXPECT_EQ(HeaderField(summary, u"Subject"), HeaderField(whole, u"Subject")) << c.name;
        EXPECT_EQ(MessageDate(summary), MessageDate(whole)) << c.name;
        EXPECT_LE(summary.size(), 200) << c.name;
    }
}

TEST(HeaderSummary, StaysSmallWhateverTheBlock)
{
    // Ten megabytes of header with the fields at both ends, and a field that
    // goes on for a megabyte.
    QByteArray big = "Message-ID: <big@example.org>\r\n";
    const QByteArray line = "X-Filler: " + QByteArray(90, 'f') + "\r\n";
    while (big.size() < 10 * 1024 * 1024) big += line;
    big += "From: Bob <bob@example.org>\r\nDate: 15 Oct 2002\r\n";
    big += "Subject: x\r\n";
    QByteArray endless = "From: <eve@example.org>";
    while (endless.size() < 1024 * 1024) endless += "\r\n " + QByteArray(100, 'e');

    const QString summary = SummarizeTopReply(Reply(big));
    EXPECT_EQ(MessageIdentifier(summary), "big@example.org");
    EXPECT_EQ(SenderAddress(summary), "bob@example.org");
    EXPECT_EQ(MessageDate(summary), QDate(2002, 10, 15));

    const QString longField = SummarizeTopReply(Reply(endless + "\r\nMessage-ID: <e@x>\r\n"));
    EXPECT_LE(longField.size(), kMaxSummaryField + 100);
    EXPECT_EQ(SenderAddress(longField), "eve@example.org");
    EXPECT_EQ(MessageIdentifier(longField), "e@x");
}

// A summary is its own summary: its fields are cut to their size as text,
// so bytes that are no UTF-8 (a raw Latin-1 name) cannot make a field longer
// once it is text, and cut again, dropping senders, when read once more.
TEST(HeaderSummary, IsItsOwnSummary)
{
    QByteArrayList latin1Senders, utf8Senders;
    for (int i = 0; i < 90; ++i) {
        latin1Senders << "J\xf6rg" + QByteArray::number(i) + " <j" + QByteArray::number(i) + "@example.org>";
        utf8Senders << "J\xc3\xb6rg" + QByteArray::number(i) + " <j" + QByteArray::number(i) + "@example.org>";
    }
    const QByteArray padding = QByteArray("\xe9", 1).repeated(1500);
    const struct {
        const char* name;
        QByteArray reply;
    } cases[] = {
        {"long raw Latin-1 From", Reply("From: " + latin1Senders.join(", ") + "\r\nMessage-ID: <l@x>\r\n")},
        {"long UTF-8 From, cut inside a character", Reply("From: x" + utf8Senders.join(", ") + "\r\n")},
        {"Message-ID folded after raw Latin-1 text",
         Reply("Message-ID: (" + padding + ")\r\n <folded@example.org>\r\nFrom: a@example.org\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString summary = SummarizeTopReply(c.reply);
        EXPECT_EQ(SummarizeTopReply(summary.toUtf8()), summary);
        EXPECT_TRUE(SenderAddresses(summary) && !SenderAddresses(summary)->isEmpty());
        EXPECT_LE(HeaderField(summary, u"From").value_or(QString()).toUtf8().size(), kMaxSummaryField);
    }
    EXPECT_EQ(MessageIdentifier(SummarizeTopReply(cases[2].reply)), "folded@example.org");
}

// Every distinct identifier stays distinct: bytes that are no UTF-8 are not
// all read as one replacement character, and a long identifier is not cut.
// An identifier that can be kept as it is reads as before.
TEST(HeaderSummary, DistinctIdentifiersStayDistinct)
{
    const auto id = [](const QByteArray& field) {
        return MessageIdentifier(SummarizeTopReply(Reply("From: a@b\r\nMessage-ID: " + field + "\r\n")));
    };
    const QByteArray longId = QByteArray(3000, 'i');
    const struct {
        const char* name;
        QByteArray a, b;
    } pairs[] = {
        {"Latin-1", "<caf\xe9@host>", "<caf\xe8@host>"},
        {"a cut UTF-8 sequence", "<a\xc3@host>", "<a\xc4@host>"},
        {"long, differing at the end", "<" + longId + "1@host>", "<" + longId + "2@host>"},
        {"long and folded", "<" + longId + "\r\n 1@host>", "<" + longId + "\r\n 2@host>"},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.name);
        EXPECT_NE(id(p.a), id(p.b));
        EXPECT_EQ(id(p.a), id(p.a));  // the same from check to check
        EXPECT_TRUE(id(p.a).startsWith("sha256-"));
    }
    // As before: ASCII, UTF-8, and a long field around a short identifier.
    EXPECT_EQ(id("<plain@example.org>"), "plain@example.org");
    EXPECT_EQ(id("<\xc3\xa9t\xc3\xa9@x>"), QString::fromUtf8("\xc3\xa9t\xc3\xa9@x"));
    EXPECT_EQ(id("<short@x> (" + longId + ")"), "short@x");
    // Up to 2,048 characters an identifier is kept whole, even where its
    // field is longer than a summary keeps of other fields.
    const QByteArray justFits = QByteArray(kMaxIdentifier - 2, 'j') + "@x";
    EXPECT_EQ(id("<" + justFits + ">"), QString::fromLatin1(justFits));
    EXPECT_EQ(id("\r\n  <" + justFits + ">  "), QString::fromLatin1(justFits));
}
