#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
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

// The addresses of the "From:" field, read as RFC 5322 reads a mailbox
// list: comments vanish, quoted strings are taken whole (a "<" inside one
// is text), a mailbox with angle brackets is the address inside its last
// pair, and a group ("friends: a@example.org, b@example.org;") gives its
// members' addresses. Blanks between the parts of an address are dropped.
// Nothing when there is no "From:" field; an empty list when it names no
// address.
std::optional<QStringList> SenderAddresses(const QString& topReply);

// The first of those addresses ("" when the field names none).
std::optional<QString> SenderAddress(const QString& topReply);

// The identifier the seen-message log keeps: the "Message-ID:" value
// without angle brackets and surrounding spaces; a message without one (or
// with an empty one) gets a digest of its whole header block.
QString MessageIdentifier(const QString& topReply);

// The identifier the "Message-ID:" value gives, as MessageIdentifier takes
// it; nothing when there is no such field or it is empty (the identifier
// is then the digest).
std::optional<QString> FieldIdentifier(const QString& topReply);

// The calendar date of the "Date:" field as written (the time and zone
// never enter it), read by ParseMailDate. Nothing when there is no such
// field or it holds no date.
std::optional<QDate> MessageDate(const QString& topReply);

// "Jan" -> "January" … "Dec" -> "December", exact case; anything else gives
// the name of `today`'s month.
QString MonthFullName(const QString& abbreviation, const QDate& today);
QString MonthFullName(const QString& abbreviation);

}  // namespace sorbel
