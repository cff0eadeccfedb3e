#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>
#include <QVector>
#include <optional>

namespace sorbel {

// The IMAP response grammar (RFC 3501 section 9, RFC 9051) as pure
// functions over one framed response (see ImapFramer): testable as tables
// and fuzzable without a socket. Nothing here trusts the input: every
// function answers nothing (nullopt) for what it cannot read, and nesting
// is capped.

// One value of a response: an atom (flags such as \Seen, and fetch item
// names such as BODY[HEADER.FIELDS (FROM)], whose bracketed part may hold
// spaces and parentheses), a number, a string (quoted and unescaped, or a
// literal's bytes), NIL, or a parenthesised list of values.
struct ImapValue {
    enum class Type { Atom, Number, String, Nil, List };
    Type type = Type::Nil;
    QByteArray text;           // Atom as sent; String decoded
    quint64 number = 0;        // Number
    QVector<ImapValue> items;  // List
};

// Deepest list nesting read.
inline constexpr int kMaxImapNesting = 16;

// Reads one value at `offset` (spaces before it skipped) and moves the
// offset past it.
std::optional<ImapValue> ParseImapValue(QByteArrayView raw, qsizetype& offset);

struct ImapResponse {
    enum class Kind { Tagged, Untagged, Continuation };
    Kind kind = Kind::Untagged;
    QByteArray tag;                 // Tagged: the tag as sent
    // Status responses (tagged, or untagged OK NO BAD BYE PREAUTH): the
    // status in upper case; empty for data responses.
    QByteArray status;
    std::optional<quint32> number;  // "* 23 EXISTS", "* 5 FETCH (...)"
    // Upper case: the status for status responses, else the data name
    // ("CAPABILITY", "EXISTS", "EXPUNGE", "FETCH", "SEARCH", "FLAGS", ...).
    QByteArray name;
    // The response code of a status response, "[UIDVALIDITY 3857529045]":
    // its atom in upper case, and the rest inside the brackets.
    QByteArray code;
    QByteArray codeData;
    // The human-readable text of a status or continuation response.
    QByteArray text;
    // What follows the name of a data response, for the functions below.
    QByteArray data;
};

// One response as the framer gave it; nothing when it is not one.
std::optional<ImapResponse> ParseImapResponse(QByteArrayView raw);

// Capability names, upper case, from CAPABILITY data or a [CAPABILITY ...]
// code.
QByteArrayList ParseImapCapabilities(QByteArrayView atoms);

// The numbers of SEARCH data (possibly none); nothing when malformed.
std::optional<QVector<quint32>> ParseImapSearch(QByteArrayView data);

// What we read from FETCH data: "(UID 7 FLAGS (\Seen) BODY[HEADER.FIELDS
// (MESSAGE-ID FROM DATE SUBJECT)] {n}...)". Items we did not ask for are
// skipped.
struct ImapFetch {
    std::optional<quint32> uid;
    std::optional<QByteArrayList> flags;     // as sent ("\Seen")
    std::optional<QByteArray> headerFields;  // the BODY[HEADER.FIELDS ...] text (NIL: empty)
};
std::optional<ImapFetch> ParseImapFetch(QByteArrayView data);

// A string argument for a command: quoted when every byte is printable
// ASCII (or a space); nothing otherwise (the caller sends a literal, or a
// SASL exchange instead).
std::optional<QByteArray> ImapQuoted(QByteArrayView text);

// A sequence set for UID commands from ascending UIDs: "1:5,7,9:12".
QByteArray ImapUidSet(const QVector<quint32>& ascendingUids);

}  // namespace sorbel
