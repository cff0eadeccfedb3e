#include "check/HeaderSummary.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <optional>

#include "check/HeaderFields.h"

namespace sorbel {

namespace {

constexpr std::array<QStringView, 4> kKeptFields = {u"Message-ID", u"From", u"Date", u"Subject"};
constexpr QByteArrayView kLineEnd = "\r\n";

// UTF-8 to text the way the whole reply is converted. Unlike
// QString::fromUtf8, this keeps a byte order mark at the start of a piece:
// in the middle of a reply it is just another character.
QString Decode(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

bool IsAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A kept line as the summary will hold it: stray bytes that are no UTF-8
// are U+FFFD already, so a field's size is the size of its text, and
// summarising the summary again finds every field the same size.
QByteArray AsText(QByteArrayView line)
{
    // Nearly every header line is ASCII, which decodes to itself.
    if (IsAscii(line)) return line.toByteArray();
    return Decode(line).toUtf8();
}

// The longest start of UTF-8 `text` within `limit` bytes that does not cut
// a character in half.
qsizetype CharacterCut(const QByteArray& text, qsizetype limit)
{
    qsizetype cut = std::min(limit, text.size());
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

// Which kept field `line` starts, matched on its first characters the way
// the header readers match a field name; -1 for none. Decoding a few bytes
// more than the name needs keeps a character cut in half out of the test.
int KeptFieldOf(QByteArrayView line)
{
    // Most lines start with a letter no kept name starts with.
    if (line.isEmpty()) return -1;
    const char first = line.front();
    if (static_cast<unsigned char>(first) < 0x80 && !QByteArrayView("MmFfDdSs").contains(first)) return -1;
    for (std::size_t i = 0; i < kKeptFields.size(); ++i) {
        const QStringView name = kKeptFields[i];
        // ASCII folds case only to ASCII: the name and its colon compare
        // as bytes. Other bytes may fold to a name's letters, and are
        // decoded first.
        const QByteArrayView head = line.first(std::min(line.size(), name.size() + 1));
        if (IsAscii(head)) {
            if (head.size() > name.size() && head[name.size()] == ':' &&
                QLatin1StringView(head.first(name.size())).compare(name, Qt::CaseInsensitive) == 0)
                return static_cast<int>(i);
            continue;
        }
        const QString start = Decode(line.first(std::min(line.size(), 4 * (name.size() + 1))));
        if (start.size() > name.size() && start[name.size()] == u':' &&
            QStringView(start).left(name.size()).compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// The header lines of a framed TOP reply, cut where the header readers cut
// them: after the status line, up to the empty line (or to the end).
QByteArrayView HeaderBytes(QByteArrayView reply)
{
    const qsizetype statusEnd = reply.indexOf(kLineEnd);
    if (statusEnd < 0) return {};
    const QByteArrayView rest = reply.sliced(statusEnd + 2);
    if (rest.startsWith(kLineEnd)) return {};
    const qsizetype end = rest.indexOf("\r\n\r\n");
    return end < 0 ? rest : rest.first(end + 2);
}

// The identifier a header block without a usable "Message-ID:" gets: a
// digest of the block as text. Converted line by line, so a large block is
// never held twice; each piece ends at a line end, where no character can
// be cut in half, so the text is the same as converting the whole.
QString BlockDigest(QByteArrayView block)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qsizetype at = 0; at < block.size();) {
        const qsizetype end = block.indexOf('\n', at);
        const qsizetype next = end < 0 ? block.size() : end + 1;
        hash.addData(Decode(block.sliced(at, next - at)).toUtf8());
        at = next;
    }
    return QStringLiteral("sha256-") + QString::fromLatin1(hash.result().toHex());
}

// The identifier in a "Message-ID:" field (its lines joined as the header
// readers join them): inside the first "<" and the next ">", as far as
// they exist, without surrounding spaces.
QByteArrayView IdentifierBytes(QByteArrayView field)
{
    QByteArrayView v = field.sliced(field.indexOf(':') + 1);
    const qsizetype open = v.indexOf('<');
    if (open >= 0) v = v.sliced(open + 1);
    const qsizetype close = v.indexOf('>');
    if (close >= 0) v = v.first(close);
    while (v.startsWith(' ')) v = v.sliced(1);
    while (v.endsWith(' ')) v.chop(1);
    return v;
}

// The "Message-ID:" line a summary carries for the field whose lines are
// `field` (CR LF between them), when the field as it stands will not do:
// an identifier that is no UTF-8 would lose its bytes to U+FFFD, and one
// longer than a summary keeps would be cut, so distinct identifiers would
// merge. Such an identifier becomes a digest of all its bytes. Nothing
// when the field can stand as it is: `kept`, its lines as the summary
// keeps them, hold all of it.
std::optional<QByteArray> IdentifierLine(QByteArrayView field, bool kept)
{
    QByteArray joined(field.data(), field.size());
    joined.replace("\r\n", "");
    const QByteArrayView id = IdentifierBytes(joined);
    const QString text = Decode(id);
    if (text.toUtf8() != id || text.size() > kMaxIdentifier)
        return "Message-ID: <sha256-" +
               QCryptographicHash::hash(id, QCryptographicHash::Sha256).toHex() + ">";
    if (kept) return std::nullopt;
    return "Message-ID: <" + id.toByteArray() + ">";
}

QString Summary(const QByteArray& keptLines)
{
    return QStringLiteral("+OK\r\n") + Decode(keptLines) + QStringLiteral("\r\n.\r\n");
}

}  // namespace

QString SummarizeTopReply(QByteArrayView reply)
{
    QString identifier;
    return SummarizeTopReply(reply, identifier);
}

QString SummarizeTopReply(QByteArrayView reply, QString& identifier)
{
    const QByteArrayView block = HeaderBytes(reply);
    std::array<QByteArray, kKeptFields.size()> fields;
    QByteArray kept;
    QByteArrayView rest = block;
    while (!rest.isEmpty()) {
        qsizetype lineEnd = rest.indexOf(kLineEnd);
        if (lineEnd < 0) lineEnd = rest.size();
        const QByteArrayView line = rest.first(lineEnd);
        rest = rest.sliced(std::min(lineEnd + 2, rest.size()));
        const int field = KeptFieldOf(line);
        if (field < 0 || !fields[static_cast<std::size_t>(field)].isNull()) continue;

        QByteArray text = AsText(line);
        const char* const fieldStart = line.data();
        bool cut = false;
        while (rest.startsWith(' ') || rest.startsWith('\t')) {
            qsizetype end = rest.indexOf(kLineEnd);
            if (end < 0) end = rest.size();
            if (text.size() < kMaxSummaryField) {
                text += "\r\n";
                text += AsText(rest.first(end));
            } else {
                cut = true;
            }
            rest = rest.sliced(std::min(end + 2, rest.size()));
        }
        if (field == 0) {
            // The identifier is read from the whole field, however long.
            QByteArrayView whole(fieldStart, rest.data() - fieldStart);
            if (whole.endsWith(kLineEnd)) whole.chop(2);
            const bool kept = !cut && text.size() <= kMaxSummaryField;
            if (std::optional<QByteArray> replaced = IdentifierLine(whole, kept)) text = std::move(*replaced);
        } else if (text.size() > kMaxSummaryField) {
            // Never end on a line break: an empty line would end the block.
            text.truncate(CharacterCut(text, kMaxSummaryField));
            while (text.endsWith('\r') || text.endsWith('\n')) text.chop(1);
        }
        fields[static_cast<std::size_t>(field)] = text;
        kept += text;
        kept += "\r\n";
    }

    QString summary = Summary(kept);
    // The identifier comes from the block as a whole when the one in its
    // "Message-ID:" is missing or unusable: then it changes with any other
    // line. Such a summary carries that identifier as its "Message-ID:".
    if (std::optional<QString> fromField = FieldIdentifier(summary)) {
        identifier = std::move(*fromField);
        return summary;
    }
    identifier = BlockDigest(block);
    QByteArray withDigest = "Message-ID: <" + identifier.toLatin1() + ">\r\n";
    for (std::size_t i = 1; i < fields.size(); ++i)
        if (!fields[i].isNull()) withDigest += fields[i] + "\r\n";
    return Summary(withDigest);
}

}  // namespace sorbel
