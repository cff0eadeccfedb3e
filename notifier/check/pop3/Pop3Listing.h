#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QVector>
#include <cstdint>
#include <optional>

namespace sorbel {

// The listings a POP3 server sends as multi-line replies (CAPA, UIDL,
// LIST), read from a reply as the framer hands it out: status line, lines,
// ".". Pure functions, so that they can be tested and fuzzed without a
// socket.

// The lines between the status line and the "." line.
QList<QByteArrayView> ListingLines(const QByteArray& reply);

// A UIDL listing of a mailbox of `count` messages: the unique id of each
// message, index 0 for message 1. Nothing unless every message is listed
// exactly once with an id of its own that RFC 1939 allows (1 to 70
// printable characters); a partial listing would pair ids with the wrong
// messages.
std::optional<QVector<QByteArray>> ParseUidlListing(const QByteArray& reply, std::int32_t count);

// A LIST listing of a mailbox of `count` messages: the size of each
// message, index 0 for message 1. Nothing unless every message is listed
// exactly once with a size.
std::optional<QVector<qint64>> ParseListListing(const QByteArray& reply, std::int32_t count);

}  // namespace sorbel
