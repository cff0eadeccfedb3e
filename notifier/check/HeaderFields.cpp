#include "check/HeaderFields.h"

#include <QCryptographicHash>
#include <array>

#include "check/MailDate.h"

namespace sorbel {

namespace {

constexpr std::array<const char*, 12> kAbbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kFullNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

QStringView TrimSpaces(QStringView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text[from] == u' ') ++from;
    while (to > from && text[to - 1] == u' ') --to;
    return text.mid(from, to - from);
}

// The text between the first "<" and the next ">", as far as they exist.
QStringView InsideAngles(QStringView value)
{
    QStringView v = value;
    const qsizetype open = v.indexOf(u'<');
    if (open >= 0) v = v.mid(open + 1);
    const qsizetype close = v.indexOf(u'>');
    if (close >= 0) v = v.left(close);
    return TrimSpaces(v);
}

// Where the next CR LF in `text` starts, from `from` on; -1 for none. A
// check reads fields of every message of a mailbox: looking for the LF
// alone is several times faster than for the pair.
qsizetype LineEnd(QStringView text, qsizetype from = 0)
{
    for (qsizetype lf = text.indexOf(u'\n', from + 1); lf >= 0; lf = text.indexOf(u'\n', lf + 1))
        if (text[lf - 1] == u'\r') return lf - 1;
    return -1;
}

// The header lines of a TOP reply and whatever follows them: the lines up
// to the first empty one are the block.
QStringView AfterStatusLine(QStringView r)
{
    const qsizetype statusEnd = LineEnd(r);
    return statusEnd < 0 ? QStringView() : r.mid(statusEnd + 2);
}

QStringView HeaderBlockOf(QStringView r)
{
    const qsizetype statusEnd = LineEnd(r);
    if (statusEnd < 0) return {};
    r = r.mid(statusEnd + 2);
    if (r.startsWith(u"\r\n")) return {};
    const qsizetype end = r.indexOf(u"\r\n\r\n");
    return end < 0 ? r : r.left(end + 2);
}

}  // namespace

QString HeaderBlock(const QString& topReply) { return HeaderBlockOf(topReply).toString(); }

std::optional<QString> HeaderField(const QString& topReply, QStringView name)
{
    // A check reads three fields of every message: no copy of the block,
    // and no search for its end beyond the field.
    QStringView rest = AfterStatusLine(topReply);
    while (!rest.isEmpty()) {
        qsizetype lineEnd = LineEnd(rest);
        if (lineEnd < 0) lineEnd = rest.size();
        const QStringView line = rest.left(lineEnd);
        if (line.isEmpty()) break;  // the end of the block
        rest = rest.mid(std::min(lineEnd + 2, rest.size()));
        if (line.size() <= name.size() || line[name.size()] != u':' ||
            line.left(name.size()).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Unfold: a line that starts with a blank continues the field.
        QString value = line.mid(name.size() + 1).toString();
        while (rest.startsWith(u' ') || rest.startsWith(u'\t')) {
            qsizetype end = LineEnd(rest);
            if (end < 0) end = rest.size();
            value += rest.left(end);
            rest = rest.mid(std::min(end + 2, rest.size()));
        }
        return value;
    }
    return std::nullopt;
}

namespace {

bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// From `at`, which holds `open`, to just past the matching `close`, or to
// the end when it never comes; a backslash quotes the next character.
// Comments nest, quoted strings and domain literals do not.
qsizetype SkipDelimited(QStringView text, qsizetype at, QChar open, QChar close)
{
    const bool nests = open == u'(';
    int depth = 1;
    for (++at; at < text.size(); ++at) {
        const QChar c = text[at];
        if (c == u'\\') {
            ++at;
        } else if (c == close && --depth == 0) {
            return at + 1;
        } else if (nests && c == open) {
            ++depth;
        }
    }
    return text.size();
}

// An obsolete source route ("@relay.example,@other:user@host") is no part
// of the address.
QString WithoutRoute(const QString& address)
{
    if (!address.startsWith(u'@')) return address;
    const qsizetype colon = address.indexOf(u':');
    return colon < 0 ? address : address.mid(colon + 1);
}

QStringList AddressesOf(QStringView value)
{
    QStringList addresses;
    QString outside;  // the mailbox so far, outside angle brackets
    QString inside;   // the text of its last angle brackets
    bool inAngles = false;
    bool hadAngles = false;
    const auto endMailbox = [&] {
        const QString address = WithoutRoute(hadAngles ? inside : outside);
        if (!address.isEmpty()) addresses << address;
        outside.clear();
        inside.clear();
        inAngles = hadAngles = false;
    };
    for (qsizetype at = 0; at < value.size();) {
        const QChar c = value[at];
        if (c == u'(') {
            // A comment is no part of anything.
            at = SkipDelimited(value, at, u'(', u')');
            continue;
        }
        if (c == u'"' || c == u'[') {
            // A quoted local part or a domain literal, as written.
            const qsizetype end = c == u'"' ? SkipDelimited(value, at, u'"', u'"')
                                            : SkipDelimited(value, at, u'[', u']');
            (inAngles ? inside : outside) += value.mid(at, end - at);
            at = end;
            continue;
        }
        ++at;
        if (IsBlank(c)) continue;
        if (inAngles) {
            if (c == u'>') {
                inAngles = false;
                hadAngles = true;
            } else {
                inside += c;
            }
            continue;
        }
        if (c == u'<') {
            inAngles = true;
            inside.clear();
        } else if (c == u',' || c == u';') {
            endMailbox();
        } else if (c == u':') {
            outside.clear();  // a group's name
        } else {
            outside += c;
        }
    }
    // Brackets never closed hold the address as far as it goes.
    if (inAngles) hadAngles = true;
    endMailbox();
    return addresses;
}

}  // namespace

std::optional<QStringList> SenderAddresses(const QString& topReply)
{
    const std::optional<QString> from = HeaderField(topReply, u"From");
    if (!from) return std::nullopt;
    return AddressesOf(*from);
}

std::optional<QString> SenderAddress(const QString& topReply)
{
    const std::optional<QStringList> addresses = SenderAddresses(topReply);
    if (!addresses) return std::nullopt;
    return addresses->value(0);
}

std::optional<QString> FieldIdentifier(const QString& topReply)
{
    if (std::optional<QString> id = HeaderField(topReply, u"Message-ID")) {
        const QStringView value = InsideAngles(*id);
        if (!value.isEmpty()) {
            // Cut in place: a check takes the identifier of every message.
            const qsizetype from = value.data() - id->constData();
            id->truncate(from + value.size());
            id->remove(0, from);
            return id;
        }
    }
    return std::nullopt;
}

QString MessageIdentifier(const QString& topReply)
{
    if (std::optional<QString> id = FieldIdentifier(topReply)) return *std::move(id);
    const QByteArray digest =
        QCryptographicHash::hash(HeaderBlock(topReply).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("sha256-") + QString::fromLatin1(digest.toHex());
}

QString MonthFullName(const QString& abbreviation, const QDate& today)
{
    for (std::size_t i = 0; i < kAbbreviations.size(); ++i)
        if (abbreviation == QLatin1String(kAbbreviations[i])) return QString::fromLatin1(kFullNames[i]);
    return QString::fromLatin1(kFullNames[static_cast<std::size_t>(today.month() - 1)]);
}

QString MonthFullName(const QString& abbreviation)
{
    return MonthFullName(abbreviation, QDate::currentDate());
}

std::optional<QDate> MessageDate(const QString& topReply)
{
    const std::optional<QString> field = HeaderField(topReply, u"Date");
    if (!field) return std::nullopt;
    const std::optional<MailDate> date = ParseMailDate(*field);
    if (!date) return std::nullopt;
    return date->date;
}

}  // namespace sorbel
