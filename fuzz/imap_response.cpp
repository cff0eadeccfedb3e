// IMAP responses from a hostile server: the framer must cut the same
// responses however TCP splits the bytes and never hold more than its caps;
// whatever the grammar reads must be consistent with the bytes it came
// from, and what we write (quoted strings, UID sets, folder names and
// mailbox arguments) must read back.
#include "check/imap/FolderGrammar.h"
#include "check/imap/ImapFramer.h"
#include "check/imap/ImapGrammar.h"
#include "check/imap/MailboxName.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "Check.h"

namespace sorbel {
// Held leaves out the first start_ bytes of buffer_, so the cap that Drain checks applies only to
// what lies after that offset, not to the whole buffer.
struct ImapFramerProbe {
    static qsizetype Held(const ImapFramer& framer) { return framer.buffer_.size() - framer.start_; }
};
}  // namespace sorbel

using namespace sorbel;

namespace {

// Small caps, so that the fuzzer meets them.
constexpr qsizetype kLine = 256, kLiteral = 128, kResponse = 1024;

// What one framer gave for the whole stream. Across Drain calls the responses pile up, while
// broken and why are overwritten with the latest state, so a run in many pieces can be compared
// field by field with a run in one.
struct Framed {
    std::vector<QByteArray> responses;
    bool broken = false;
    QString why;
};

void Drain(ImapFramer& framer, Framed& out)
{
    // Next is called until it has nothing more to give; only then does the check on held bytes
    // below mean anything, since complete responses still waiting would count too.
    while (auto response = framer.Next()) {
        FUZZ_CHECK(response->size() <= kResponse);
        out.responses.push_back(*response);
    }
    // Only a response in progress is left, and it is within the caps.
    FUZZ_CHECK(ImapFramerProbe::Held(framer) <= kResponse + 2);
    out.broken = framer.Broken();
    out.why = framer.Why();
    // A broken framer must give a reason and hold no bytes.
    FUZZ_CHECK(!out.broken || (!out.why.isEmpty() && framer.IsEmpty()));
}

// A value written back as IMAP, strings as literals so that any bytes go.
QByteArray Write(const ImapValue& value)
{
    switch (value.type) {
    case ImapValue::Type::Atom: return value.text;
    case ImapValue::Type::Number: return QByteArray::number(value.number);
    case ImapValue::Type::Nil: return "NIL";
    case ImapValue::Type::String:
        // The count is in bytes and nothing is escaped: the text a"b becomes {3}, a line break,
        // then a"b.
        return "{" + QByteArray::number(value.text.size()) + "}\r\n" + value.text;
    case ImapValue::Type::List: {
        QByteArray out = "(";
        // A size above 1 means something already follows the opening parenthesis, so a space is
        // due: the numbers 1 and 2 give (1 2), and an empty list gives ().
        for (const auto& item : value.items) out += (out.size() > 1 ? " " : "") + Write(item);
        return out + ")";
    }
    }
    return {};
}

bool Same(const ImapValue& a, const ImapValue& b)
{
    // An atom and a string with the same text count as different, so a reread that changes the
    // type fails. Two Nil values have no items and pass every test below.
    if (a.type != b.type || a.items.size() != b.items.size()) return false;
    if (a.type == ImapValue::Type::Number) return a.number == b.number;
    if (a.type == ImapValue::Type::Atom || a.type == ImapValue::Type::String) return a.text == b.text;
    for (qsizetype i = 0; i < a.items.size(); ++i)
        if (!Same(a.items[i], b.items[i])) return false;
    return true;
}

int Depth(const ImapValue& value)
{
    // Counts lists only: an atom is 0, () is 1, and (a (b)) is 2, because the inner list gives 1
    // and the outer adds its own level.
    int deepest = 0;
    for (const auto& item : value.items) deepest = std::max(deepest, Depth(item));
    return value.type == ImapValue::Type::List ? deepest + 1 : 0;
}

// Every value in `data`, one after another, must read back from what we
// would write for it.
void CheckValues(QByteArrayView data)
{
    qsizetype at = 0;
    while (at < data.size()) {
        const qsizetype before = at;
        const auto value = ParseImapValue(data, at);
        if (!value) {
            // A failed parse must leave the position alone. The bytes after it are not tried.
            FUZZ_CHECK(at == before);
            return;
        }
        // Each success has to move forward, or this loop would never end.
        FUZZ_CHECK(at > before && at <= data.size());
        FUZZ_CHECK(Depth(*value) <= kMaxImapNesting);
        const QByteArray written = Write(*value);
        qsizetype again = 0;
        const auto reread = ParseImapValue(written, again);
        FUZZ_CHECK(reread && again == written.size() && Same(*value, *reread));
    }
}

// Reads a UID set back: "a" or "a:b" (a < b), comma-separated, each part
// past the last and not touching it (the set is as short as it can be).
std::vector<quint32> ReadUidSet(const QByteArray& set)
{
    std::vector<quint32> uids;
    // Splitting an empty array gives one empty part, which the digit check below would refuse.
    if (set.isEmpty()) return uids;
    // Kept in 64 bits so that last + 1 and the counting loop cannot wrap when a range ends at
    // 4294967295.
    quint64 last = 0;
    for (const auto& part : set.split(',')) {
        const auto ends = part.split(':');
        FUZZ_CHECK(ends.size() == 1 || ends.size() == 2);
        quint64 first = 0, end = 0;
        for (int i = 0; i < ends.size(); ++i) {
            // Refuses leading zeros and with them the UID 0.
            FUZZ_CHECK(!ends[i].isEmpty() && ends[i][0] != '0');
            bool ok = false;
            const quint64 n = ends[i].toULongLong(&ok);
            FUZZ_CHECK(ok && n <= std::numeric_limits<quint32>::max());
            (i == 0 ? first : end) = n;
        }
        if (ends.size() == 1) end = first;
        FUZZ_CHECK(ends.size() == 1 || first < end);
        // Ranges that touch must have been merged: after 1:3 the next part may start at 5 but not
        // at 4.
        FUZZ_CHECK(uids.empty() || first > last + 1);
        for (quint64 n = first; n <= end; ++n) uids.push_back(quint32(n));
        last = end;
    }
    return uids;
}

void CheckUidSet(QVector<quint32> uids)
{
    // The repeats stay in until the set is written, so ImapUidSet has to cope with them: 5,3,4,4
    // is handed over as 3,4,4,5 and must come back as 3,4,5, which ReadUidSet accepts only as 3:5.
    std::sort(uids.begin(), uids.end());
    const QByteArray set = ImapUidSet(uids);
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    FUZZ_CHECK(ReadUidSet(set) == std::vector<quint32>(uids.begin(), uids.end()));
}

void CheckQuoted(QByteArrayView text)
{
    const auto quoted = ImapQuoted(text);
    // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above
    // 0x7e. Empty text passes, so it must be quoted too.
    const bool printable = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
    FUZZ_CHECK(bool(quoted) == printable);
    if (!quoted) return;
    qsizetype at = 0;
    const auto value = ParseImapValue(*quoted, at);
    FUZZ_CHECK(value && value->type == ImapValue::Type::String && value->text == text && at == quoted->size());
}

// Modified UTF-7 both ways: what decodes encodes to the same bytes, and
// any text encodes to printable ASCII that decodes to it.
void CheckMailboxName(QByteArrayView bytes)
{
    if (const auto name = DecodeMailboxName(bytes)) FUZZ_CHECK(EncodeMailboxName(*name) == bytes);
    QString text;
    // Two bytes make one UTF-16 unit, high byte first: 0x00 0x41 gives the letter A. Arbitrary
    // pairs also give lone surrogates, which the check below needs. An odd last byte is left out.
    for (qsizetype i = 0; i + 1 < bytes.size() && text.size() < 64; i += 2)
        text += QChar(char16_t(static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1])));
    const QByteArray wire = EncodeMailboxName(text);
    FUZZ_CHECK(std::all_of(wire.begin(), wire.end(), [](char c) { return c >= 0x20 && c <= 0x7e; }));
    const auto back = DecodeMailboxName(wire);
    // Only an unpaired surrogate is refused on the way back.
    bool paired = true;
    // A high surrogate followed by a low one is stepped over as a pair; any other surrogate marks
    // the text as unpaired.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        else if (text[i].isSurrogate()) paired = false;
    }
    FUZZ_CHECK(bool(back) == paired);
    if (back) FUZZ_CHECK(*back == text);
}

void CheckFolderData(const ImapResponse& response)
{
    if (const auto item = ParseImapList(response.data)) {
        FUZZ_CHECK(!item->wireName.isEmpty() && item->wireName.size() <= response.data.size());
        if (const auto decoded = DecodeMailboxName(item->wireName)) FUZZ_CHECK(item->name == *decoded);
        FUZZ_CHECK(item->wireName.compare("INBOX", Qt::CaseInsensitive) != 0 || item->wireName == "INBOX");
        for (const auto& attribute : item->attributes) FUZZ_CHECK(!attribute.isEmpty() && !attribute.contains(' '));
        // The answer is not checked; the call only has to survive any name and attributes.
        IsUsualExcluded(*item);
        // The name goes back to the server as a mailbox argument.
        const QByteArray argument = ImapMailboxArgument(item->wireName);
        qsizetype at = 0;
        const auto value = ParseImapValue(argument, at);
        FUZZ_CHECK(value && value->type == ImapValue::Type::String && value->text == item->wireName);
    }
    if (const auto status = ParseImapStatus(response.data)) {
        FUZZ_CHECK(!status->wireName.isEmpty() && status->wireName.size() <= response.data.size());
    }
    if (const auto events = ParseImapBadEvents(response.codeData))
        for (const auto& event : *events) FUZZ_CHECK(!event.isEmpty());
}

void CheckResponse(const QByteArray& raw)
{
    const auto response = ParseImapResponse(raw);
    // Done before the parse result is looked at, so that bytes which are no valid response are
    // quoted as well.
    CheckQuoted(raw.left(200));
    if (!response) return;
    FUZZ_CHECK(response->name == response->name.toUpper());
    FUZZ_CHECK(response->text.size() <= raw.size() && response->data.size() <= raw.size());
    switch (response->kind) {
    case ImapResponse::Kind::Continuation:
        FUZZ_CHECK(raw.startsWith('+') && response->name.isEmpty());
        // The checks after the switch are for tagged and untagged responses only.
        return;
    case ImapResponse::Kind::Tagged:
        FUZZ_CHECK(!response->tag.isEmpty() && raw.startsWith(response->tag + ' '));
        FUZZ_CHECK(response->status == "OK" || response->status == "NO" || response->status == "BAD");
        break;
    case ImapResponse::Kind::Untagged:
        FUZZ_CHECK(raw.startsWith("* ") && response->tag.isEmpty());
        break;
    }
    FUZZ_CHECK(response->status.isEmpty() || response->status == response->name);
    // Text comes only with a status, and a number only without one.
    FUZZ_CHECK(!response->status.isEmpty() || response->text.isEmpty());
    FUZZ_CHECK(!response->number || response->status.isEmpty());
    FUZZ_CHECK(response->code == response->code.toUpper() && !response->code.contains(' '));

    // Capabilities may come as a response of their own or inside a response code.
    for (const auto& name : ParseImapCapabilities(response->name == "CAPABILITY" ? response->data : response->codeData))
        FUZZ_CHECK(!name.isEmpty() && !name.contains(' ') && name == name.toUpper());
    if (const auto uids = ParseImapSearch(response->data)) {
        // Each UID needs a digit and, between two, a separator: "1 2 3" is 5 bytes, and 5 / 2 + 1
        // allows 3.
        FUZZ_CHECK(uids->size() <= response->data.size() / 2 + 1);
        for (quint32 uid : *uids) FUZZ_CHECK(uid != 0);
        CheckUidSet(*uids);
    }
    if (const auto fetch = ParseImapFetch(response->data)) {
        FUZZ_CHECK(!fetch->uid || *fetch->uid != 0);
        FUZZ_CHECK(!fetch->headerFields || fetch->headerFields->size() <= response->data.size());
    }
    CheckValues(response->data);
    CheckValues(response->codeData);
    CheckFolderData(*response);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const unsigned seed = data[0];
    const QByteArray stream(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));

    ImapFramer whole(kLine, kLiteral, kResponse);
    Framed once;
    whole.Append(stream);
    Drain(whole, once);

    ImapFramer pieces(kLine, kLiteral, kResponse);
    Framed split;
    // Pieces are 1 to 67 bytes long and depend only on the seed and k, so a finding can be
    // replayed. With seed 1 the first two are 8 and 16 bytes.
    for (qsizetype at = 0, k = 0; at < stream.size(); ++k) {
        const qsizetype n = 1 + qsizetype((seed * (k + 1) * 7 + k) % 67);
        pieces.Append(QByteArrayView(stream).sliced(at, std::min(n, stream.size() - at)));
        at += n;
        const auto taken = split.responses.size();
        // Draining after every piece checks the cap on held bytes at each cut, not just at the
        // end.
        Drain(pieces, split);
        FUZZ_CHECK(split.responses.size() >= taken);
    }
    FUZZ_CHECK(once.responses == split.responses);
    FUZZ_CHECK(once.broken == split.broken && once.why == split.why);

    for (const auto& response : once.responses) CheckResponse(response);
    CheckMailboxName(QByteArrayView(stream).first(std::min<qsizetype>(stream.size(), 256)));

    // UID sets near the top of the range, with repeats and runs.
    QVector<quint32> uids;
    // With an odd seed the start lies three per stream byte below the maximum: ten bytes that each
    // step by 3 start 30 below it and end exactly on it.
    quint32 uid = seed & 1 ? std::numeric_limits<quint32>::max() - quint32(stream.size()) * 3 : 1;
    for (qsizetype i = 0; i < std::min<qsizetype>(stream.size(), 512); ++i) {
        // A step of 0 repeats a UID, 1 extends a run, and 2 or 3 leaves a gap.
        const quint32 step = quint32(static_cast<unsigned char>(stream[i]) % 4);
        // Compared by subtraction, since the sum itself could wrap round to 0, which is no UID.
        if (uid > std::numeric_limits<quint32>::max() - step) break;
        uids.append(uid += step);
    }
    CheckUidSet(uids);
    return 0;
}
