/*
 * Reads the data of IMAP LIST and STATUS responses and lists of event names, and builds mailbox
 * arguments and the NOTIFY command. Each parser moves one offset through the data, value by value,
 * and returns nullopt at the first wrong form, so a caller never gets a half-filled result. A list
 * item keeps its name twice: as sent on the wire, and decoded for showing and matching.
 */
#include "check/imap/FolderGrammar.h"

#include <limits>

#include "check/imap/ImapGrammar.h"
#include "check/imap/MailboxName.h"

namespace sorbel {

namespace {

using Type = ImapValue::Type;

// A mailbox name: an atom, a string or a number (a folder named "2024").
std::optional<QByteArray> Mailbox(const ImapValue& value)
{
    switch (value.type) {
    case Type::Atom:
    case Type::String: return value.text;
    case Type::Number: return QByteArray::number(value.number);
    default: return std::nullopt;
    }
}

// Gives INBOX one spelling, so the wire names from LIST and STATUS can be compared byte for byte.
// Other names keep their case, which may matter to the server.
QByteArray Canonical(QByteArray wireName)
{
    return wireName.compare("INBOX", Qt::CaseInsensitive) == 0 ? QByteArrayLiteral("INBOX") : wireName;
}

QString ShownName(const QByteArray& wireName)
{
    // A name that does not decode is read as UTF-8 instead of being refused, so its folder still
    // appears in the listing.
    if (const auto decoded = DecodeMailboxName(wireName)) return *decoded;
    return QString::fromUtf8(wireName);
}

// Spaces at the end are accepted; any other byte left over makes the parsers refuse the whole
// response.
bool AtEnd(QByteArrayView data, qsizetype at)
{
    while (at < data.size() && data[at] == ' ') ++at;
    return at == data.size();
}

}  // namespace

bool ImapListItem::HasAttribute(QByteArrayView attribute) const
{
    for (const QByteArray& a : attributes)
        if (a.compare(attribute, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool ImapListItem::Selectable() const { return !HasAttribute("\\Noselect") && !HasAttribute("\\NonExistent"); }

// For (\Sent) "/" "Work/Out" the three reads give the attribute \Sent, the separator '/' and the
// wire name Work/Out.
std::optional<ImapListItem> ParseImapList(QByteArrayView data)
{
    qsizetype at = 0;
    const auto attributes = ParseImapValue(data, at);
    if (!attributes || attributes->type != Type::List) return std::nullopt;
    ImapListItem item;
    for (const ImapValue& a : attributes->items) {
        // A flag is one word: anything else is not a LIST response.
        if (a.type != Type::Atom || a.text.isEmpty() || a.text.contains(' ')) return std::nullopt;
        item.attributes.append(a.text);
    }
    const auto separator = ParseImapValue(data, at);
    if (!separator) return std::nullopt;
    // The separator is a string of one character or NIL. A NUL character is refused, since
    // IsUsualExcluded reads 0 as having no separator.
    if (separator->type == Type::String && separator->text.size() == 1 && separator->text[0] != '\0')
        item.separator = separator->text[0];
    else if (separator->type != Type::Nil)
        return std::nullopt;
    const auto name = ParseImapValue(data, at);
    const auto wire = name ? Mailbox(*name) : std::nullopt;
    if (!wire || wire->isEmpty()) return std::nullopt;
    item.wireName = Canonical(*wire);
    item.name = ShownName(item.wireName);
    // Extended data (RFC 5258): read to check its form, not used.
    if (!AtEnd(data, at)) {
        const auto extended = ParseImapValue(data, at);
        if (!extended || extended->type != Type::List || !AtEnd(data, at)) return std::nullopt;
    }
    return item;
}

std::optional<ImapStatus> ParseImapStatus(QByteArrayView data)
{
    qsizetype at = 0;
    const auto name = ParseImapValue(data, at);
    const auto wire = name ? Mailbox(*name) : std::nullopt;
    if (!wire || wire->isEmpty()) return std::nullopt;
    const auto items = ParseImapValue(data, at);
    // Keys and values alternate, so an even count is what makes items[i + 1] valid in the loop
    // below.
    if (!items || items->type != Type::List || items->items.size() % 2 != 0 || !AtEnd(data, at))
        return std::nullopt;
    ImapStatus status;
    status.wireName = Canonical(*wire);
    for (qsizetype i = 0; i < items->items.size(); i += 2) {
        const ImapValue& key = items->items[i];
        const ImapValue& value = items->items[i + 1];
        if (key.type != Type::Atom || value.type != Type::Number) return std::nullopt;
        const QByteArray upper = key.text.toUpper();
        // Points at the field the key fills, in any letter case; a null slot marks a key that is
        // skipped whatever the size of its number.
        std::optional<quint32>* slot = upper == "MESSAGES"      ? &status.messages
                                       : upper == "UIDNEXT"     ? &status.uidNext
                                       : upper == "UIDVALIDITY" ? &status.uidValidity
                                       : upper == "UNSEEN"      ? &status.unseen
                                                                : nullptr;
        if (!slot) continue;  // RECENT, HIGHESTMODSEQ, SIZE, ...
        // Tested before the narrowing cast, which would turn 4294967296 into 0.
        if (value.number > std::numeric_limits<quint32>::max()) return std::nullopt;
        *slot = quint32(value.number);
    }
    return status;
}

std::optional<QByteArrayList> ParseImapBadEvents(QByteArrayView codeData)
{
    qsizetype at = 0;
    const auto events = ParseImapValue(codeData, at);
    if (!events || events->type != Type::List || !AtEnd(codeData, at)) return std::nullopt;
    QByteArrayList names;
    for (const ImapValue& e : events->items) {
        if (e.type != Type::Atom) return std::nullopt;
        names.append(e.text);
    }
    return names;
}

// The attributes come first because they identify such a folder whatever its name or language; the
// English names serve for servers that send none.
bool IsUsualExcluded(const ImapListItem& folder)
{
    for (const char* attribute : {"\\Junk", "\\Trash", "\\Sent", "\\Drafts", "\\Archive", "\\All", "\\Flagged"})
        if (folder.HasAttribute(attribute)) return true;
    QString last = folder.name;
    // Only the last part of the path counts: with '/' as separator "INBOX/Trash" is tested as
    // "Trash" and excluded, while "Trash/2023" is tested as "2023" and its name does not exclude
    // it.
    if (folder.separator != 0) last = last.section(QLatin1Char(folder.separator), -1);
    for (const char* usual : {"Junk", "Spam", "Junk E-mail", "Bulk Mail", "Trash", "Deleted Items",
                              "Deleted Messages", "Bin", "Sent", "Sent Items", "Sent Messages", "Sent Mail",
                              "Drafts", "Archive", "Archives"})
        if (last.compare(QLatin1String(usual), Qt::CaseInsensitive) == 0) return true;
    return false;
}

QByteArray ImapMailboxArgument(const QByteArray& wireName)
{
    // A name that cannot be quoted goes out as a literal, with its length in bytes in front. The
    // plus sign makes it non-synchronizing: the name follows at once, without waiting for the
    // server to ask for it.
    if (const auto quoted = ImapQuoted(wireName)) return *quoted;
    return "{" + QByteArray::number(wireName.size()) + "+}\r\n" + wireName;
}

QByteArray ImapNotifySet(const QByteArrayList& others)
{
    QByteArray command = "NOTIFY SET (SELECTED (MessageNew (UID) MessageExpunge FlagChange))";
    // The MAILBOXES group needs at least one name, so with no other folders the command covers the
    // selected one alone.
    if (others.isEmpty()) return command;
    QByteArray list;
    for (const QByteArray& name : others) {
        if (!list.isEmpty()) list += ' ';
        list += ImapMailboxArgument(name);
    }
    return command + " (MAILBOXES (" + list + ") (MessageNew MessageExpunge FlagChange))";
}

}  // namespace sorbel
