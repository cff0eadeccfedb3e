#pragma once

#include <QDate>
#include <QStringView>
#include <QTime>
#include <optional>

namespace sorbel {

// A date and time as a mail header writes it ("Date:", or the stamp after
// the last ";" of a "Received:" field).
struct MailDate {
    QDate date;  // the calendar date as written, in the writer's own zone
    QTime time;  // midnight when the text gives no time
    // Seconds east of UTC; nothing when the zone is unknown ("-0000", a
    // military letter, a name we do not know) or not given.
    std::optional<int> offsetSeconds;
};

// Reads the date-time of RFC 5322 with its obsolete forms: an optional
// weekday, day, month name (any letter case), a year of four digits or an
// old two- or three-digit one (00-49 are 20xx, 50-999 count from 1900),
// hh:mm[:ss], and a zone as "+hhmm", "UT", "GMT", a US zone name or a
// military letter. Comments such as "(UTC)" and folding whitespace may
// stand between any two parts. Being lenient where mailers differ, the time
// and the zone may be missing, the weekday may be a full name and lack its
// comma, a numeric zone may be followed by a zone name, and an unknown
// zone name leaves the zone unknown, as does an offset no zone has (more
// than 14 hours, or minutes past 59). Forms other mail readers take are
// taken too, as long as they name the month: RFC 850's "19-Nov-82", the
// month first ("February 5, 2003", four-digit year only), and a time with
// dots ("13.47.26"). Nothing when the text is not a date, or is one only
// by guessing (all-numeric dates such as "02/05/03").
std::optional<MailDate> ParseMailDate(QStringView text);

}  // namespace sorbel
