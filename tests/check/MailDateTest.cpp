// The one date reader of the checks: the "Date:" field of the POP3 age
// filter and the "Received:" stamp of the local store, as one table.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include "check/HeaderFields.h"
#include "check/MailDate.h"

using namespace sorbel;

namespace {

constexpr int kUnknown = 99999;  // no zone offset

struct Case {
    const char* text;
    QDate date;  // invalid: not a date
    QTime time = QTime(0, 0);
    int offsetMinutes = kUnknown;
};

const Case kCases[] = {
    // The usual forms.
    {"Tue, 15 Oct 2002 10:20:30 +0800", {2002, 10, 15}, {10, 20, 30}, 480},
    {"Mon, 11 Mar 2024 09:12:33 -0500", {2024, 3, 11}, {9, 12, 33}, -300},
    {"15 Oct 2002 10:20:30 +0800", {2002, 10, 15}, {10, 20, 30}, 480},  // no weekday
    {"Sat, 5 Oct 2002 10:20 +0000", {2002, 10, 5}, {10, 20}, 0},        // no seconds
    {"Sat, 05 Oct 2002 23:59:60 +0130", {2002, 10, 5}, {23, 59, 59}, 90},  // leap second
    // Comments and named zones.
    {"Mon, 11 Mar 2024 09:12:33 +0000 (UTC)", {2024, 3, 11}, {9, 12, 33}, 0},
    {"Mon, 11 Mar 2024 09:12:33 -0700 (PDT)", {2024, 3, 11}, {9, 12, 33}, -420},
    {"Mon, 11 Mar 2024 09:12:33 +0000 GMT", {2024, 3, 11}, {9, 12, 33}, 0},
    {"Mon, 11 Mar 2024 09:12:33 GMT", {2024, 3, 11}, {9, 12, 33}, 0},
    {"Mon, 11 Mar 2024 09:12:33 UT", {2024, 3, 11}, {9, 12, 33}, 0},
    {"Mon, 11 Mar 2024 09:12:33 UTC", {2024, 3, 11}, {9, 12, 33}, 0},
    {"Mon, 11 Mar 2024 09:12:33 EST", {2024, 3, 11}, {9, 12, 33}, -300},
    {"Mon, 11 Mar 2024 09:12:33 edt", {2024, 3, 11}, {9, 12, 33}, -240},
    {"Mon, 11 Mar 2024 09:12:33 CST", {2024, 3, 11}, {9, 12, 33}, -360},
    {"Mon, 11 Mar 2024 09:12:33 MDT", {2024, 3, 11}, {9, 12, 33}, -360},
    {"Mon, 11 Mar 2024 09:12:33 PST", {2024, 3, 11}, {9, 12, 33}, -480},
    {"Mon, 11 Mar 2024 09:12:33 Z", {2024, 3, 11}, {9, 12, 33}},  // military: unknown
    {"Mon, 11 Mar 2024 09:12:33 -0000", {2024, 3, 11}, {9, 12, 33}},
    {"Mon, 11 Mar 2024 09:12:33 CET", {2024, 3, 11}, {9, 12, 33}},
    {"Mon, 11 Mar 2024 09:12:33", {2024, 3, 11}, {9, 12, 33}},
    {"(sent) Mon (day), 11 (x (nested)) Mar 2024 09 : 12 : 33 (local) +0100",
     {2024, 3, 11}, {9, 12, 33}, 60},
    // Obsolete years, and the weekday or month in other shapes.
    {"Tue, 15 Oct 02 10:20:30 +0800", {2002, 10, 15}, {10, 20, 30}, 480},
    {"Tue, 15 Oct 49", {2049, 10, 15}},
    {"Tue, 15 Oct 50", {1950, 10, 15}},
    {"Tue, 15 Oct 99", {1999, 10, 15}},
    {"Tue, 15 Oct 102 10:20:30 +0000", {2002, 10, 15}, {10, 20, 30}, 0},
    {"Tue, 15 oct 2002", {2002, 10, 15}},
    {"TUE, 15 OCT 2002", {2002, 10, 15}},
    {"Tuesday, 15 October 2002", {2002, 10, 15}},
    {"Tue 15 Oct 2002", {2002, 10, 15}},
    // Folding whitespace, as a raw stamp holds it.
    {"Tue, 15  Oct 2002", {2002, 10, 15}},
    {"Tue,\r\n 15 Oct 2002\r\n\t10:20:30\r\n +0800", {2002, 10, 15}, {10, 20, 30}, 480},
    {"  Tue, 15 Oct 2002 10:20:30 +0800  ", {2002, 10, 15}, {10, 20, 30}, 480},
    // An offset no zone has is an unknown zone, not a wrong date.
    {"Tue, 15 Oct 2002 10:20:30 +2600", {2002, 10, 15}, {10, 20, 30}},
    {"Tue, 15 Oct 2002 10:20:30 -1401", {2002, 10, 15}, {10, 20, 30}},
    {"Tue, 15 Oct 2002 10:20:30 +0860", {2002, 10, 15}, {10, 20, 30}},
    {"Tue, 15 Oct 2002 10:20:30 +9999 (junk)", {2002, 10, 15}, {10, 20, 30}},
    {"Tue, 15 Oct 2002 10:20:30 +1400", {2002, 10, 15}, {10, 20, 30}, 840},
    {"Tue, 15 Oct 2002 10:20:30 -1400", {2002, 10, 15}, {10, 20, 30}, -840},
    // Forms other mail readers take: dotted times, RFC 850, month first.
    {"Tue, 15 Oct 2002 13.47.26 +0100", {2002, 10, 15}, {13, 47, 26}, 60},
    {"Tue, 15 Oct 2002 13.47", {2002, 10, 15}, {13, 47}},
    {"Friday, 19-Nov-82 16:14:55 EST", {1982, 11, 19}, {16, 14, 55}, -300},
    {"19-Nov-1982 16:14:55 GMT", {1982, 11, 19}, {16, 14, 55}, 0},
    {"February 5, 2003 10:20:30 +0000", {2003, 2, 5}, {10, 20, 30}, 0},
    {"Wed, February 5, 2003", {2003, 2, 5}},
    {"Feb 5 2003 10:20", {2003, 2, 5}, {10, 20}},
    // Not dates.
    {"Tue, 15 Oct 2002 13.47:26 +0100", {}},  // one separator throughout
    {"Friday, 19-Nov 82", {}},
    {"19 Nov-82", {}},
    {"February 5, 03", {}},  // month first: the year in full
    {"February 2003", {}},
    {"02/05/2003 10:20:30", {}},
    {"5.2.2003 10:20", {}},
    {"", {}},
    {"yesterday", {}},
    {"Tue, 31 Feb 2002", {}},
    {"Tue, 15 Oct", {}},
    {"Tue, 15 Foo 2002", {}},
    {"Tus, 15 Oct 2002", {}},
    {"Tue, 15 Oct 20022", {}},
    {"Tue, 15 Oct 2002 24:00:00 +0000", {}},
    {"Tue, 15 Oct 2002 10:60 +0000", {}},
    {"Tue, 15 Oct 2002 10:20:30 +08", {}},
    {"Tue, 15 Oct 2002 10:20:30 +0800 (never closed", {}},
    {"Tue, 15 Oct 2002 10:20:30 +0800 and more", {}},
    {"Tue, 15 Oct 2002 10", {}},
    {"2002-10-15 10:20:30", {}},
    {"Tue, \xd9\xa1\xd9\xa5 Oct 2002", {}},  // digits of another script
};

TEST(MailDate, OneReaderForEveryForm)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const std::optional<MailDate> d = ParseMailDate(text);
        // The POP3 age filter reads the same text from a "Date:" field.
        const std::optional<QDate> field =
            MessageDate("+OK\r\nFrom: a@b\r\nDate: " + text + "\r\nSubject: s\r\n\r\n.\r\n");
        if (!c.date.isValid()) {
            EXPECT_FALSE(d.has_value());
            EXPECT_FALSE(field.has_value());
            continue;
        }
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->date, c.date);
        EXPECT_EQ(d->time, c.time);
        EXPECT_EQ(d->offsetSeconds.value_or(kUnknown * 60), c.offsetMinutes * 60);
        EXPECT_EQ(field, std::optional<QDate>(c.date));
    }
}

TEST(MailDate, DateFieldIsFoundByName)
{
    EXPECT_FALSE(MessageDate("+OK\r\nSubject: no date\r\n\r\n.\r\n").has_value());
    EXPECT_EQ(MessageDate("+OK\r\ndate: 1 Mar 2024\r\n\r\n.\r\n"), QDate(2024, 3, 1));
    EXPECT_FALSE(MessageDate("+OK\r\nX-Original-Date: 1 Mar 2024\r\n\r\n.\r\n").has_value());
    // A folded field is unfolded before it is read.
    EXPECT_EQ(MessageDate("+OK\r\nDate: Fri, 1 Mar 2024\r\n 10:00:00 +0000 (UTC)\r\n\r\n.\r\n"),
              QDate(2024, 3, 1));
}

}  // namespace
