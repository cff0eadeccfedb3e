#pragma once

#include <QDate>
#include <QString>
#include <optional>

namespace sorbel {

// Reading the header block that a TOP reply holds (its "+OK" status line
// first, then the header lines up to the empty line). Field names are
// matched at the start of a header line without regard to letter case, and
// continued lines are unfolded first.

// The unfolded value of the first field called `name` (without the colon),
// or nothing when the block has no such field.
std::optional<QString> HeaderField(const QString& topReply, QStringView name);

// The header lines of a TOP reply: everything after the status line up to
// the empty line that ends the header.
QString HeaderBlock(const QString& topReply);

// The sender's address from the "From:" field: the text inside the first
// "<" … ">", else the whole value, without surrounding spaces. Nothing when
// there is no "From:" field.
std::optional<QString> SenderAddress(const QString& topReply);

// The identifier the seen-message log keeps: the "Message-ID:" value
// without angle brackets and surrounding spaces; a message without one (or
// with an empty one) gets a digest of its whole header block.
QString MessageIdentifier(const QString& topReply);

// The calendar date of the "Date:" field (day, month abbreviation, year;
// the weekday, time and zone are ignored). Nothing when it cannot be read.
// Two-digit years: 00-49 are 20xx, 50-99 are 19xx.
std::optional<QDate> MessageDate(const QString& topReply, const QDate& today);

// "Jan" -> "January" … "Dec" -> "December", exact case; anything else gives
// the name of `today`'s month.
QString MonthFullName(const QString& abbreviation, const QDate& today);
QString MonthFullName(const QString& abbreviation);

}  // namespace sorbel
