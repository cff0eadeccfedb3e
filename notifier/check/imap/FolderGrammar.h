#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>
#include <QVector>
#include <optional>

namespace sorbel {

// The responses that folders bring, read from the data of one response
// (ImapResponse::data) as the rest of the grammar reads it.

// "* LIST (\HasNoChildren \Junk) "/" "Spam" ("CHILDINFO" ("SUBSCRIBED"))"
struct ImapListItem {
    QByteArrayList attributes;  // as sent ("\Noselect", "\Junk")
    char separator = 0;         // 0: the server has no hierarchy (NIL)
    QByteArray wireName;        // modified UTF-7 as sent; "INBOX" in any case reads as "INBOX"
    // As the user sees it: decoded, or (from a server that does not
    // encode) the bytes taken as UTF-8.
    QString name;
    bool HasAttribute(QByteArrayView attribute) const;
    // \Noselect or \NonExistent: no messages to watch.
    bool Selectable() const;
};
std::optional<ImapListItem> ParseImapList(QByteArrayView data);

// "* STATUS "Lists/dev" (MESSAGES 3 UIDNEXT 9 UNSEEN 1)". Items we do not
// read are passed over; a number we read must fit.
struct ImapStatus {
    QByteArray wireName;
    std::optional<quint32> messages, uidNext, uidValidity, unseen;
};
std::optional<ImapStatus> ParseImapStatus(QByteArrayView data);

// The code data of a tagged NO [BADEVENT (MessageNew ...)]: the events the
// server will not report; nothing when malformed.
std::optional<QByteArrayList> ParseImapBadEvents(QByteArrayView codeData);

// The folders "all but the usual" leaves out: Junk, Trash, Sent, Drafts and
// Archive by their special-use attribute or, where the server gives none,
// by their usual names (the last part of the name, in any case); and the
// virtual folders that only show mail of other folders again (\All,
// \Flagged).
bool IsUsualExcluded(const ImapListItem& folder);

// A mailbox argument for a command: the wire name quoted (modified UTF-7
// is printable ASCII), or a literal where a server's odd name is not.
QByteArray ImapMailboxArgument(const QByteArray& wireName);

// NOTIFY SET for the selected folder (new messages with their UID,
// expunges, flag changes, as EXISTS, FETCH and EXPUNGE) and the other
// watched ones (the same events, reported as STATUS).
QByteArray ImapNotifySet(const QByteArrayList& others);

}  // namespace sorbel
