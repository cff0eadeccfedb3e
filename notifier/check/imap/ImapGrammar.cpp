/*
 * Turns one framed IMAP response into plain structures, and builds the quoted strings and UID sets
 * that commands carry. ParseImapResponse comes first: it splits off the tag, number and name, then
 * keeps either a status with its code and text or the raw data after the name. That data is the
 * input of ParseImapCapabilities, ParseImapSearch and ParseImapFetch. Nested values, quoted
 * strings and literals are read by Reader, a forward-moving cursor over bytes it does not own. No
 * state is kept between calls.
 */
#include "check/imap/ImapGrammar.h"

#include <algorithm>
#include <limits>

namespace sorbel {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The cast matters where char is signed: bytes from 0x80 up would be negative there and count as
// control characters.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// Digits only, within `max`.
std::optional<quint64> Number(QByteArrayView digits, quint64 max)
{
    // Twenty digits are enough for the largest quint64, so longer input is refused unread, leading
    // zeros included.
    if (digits.isEmpty() || digits.size() > 20) return std::nullopt;
    quint64 n = 0;
    for (char c : digits) {
        if (!IsDigit(c)) return std::nullopt;
        const quint64 d = quint64(c - '0');
        // Tested before multiplying, so that n cannot wrap first. With max 4294967295 and n
        // 429496729, a next digit 5 passes (4294967290 / 10 is 429496729), while a 6 gives
        // 429496728 and is refused.
        if (n > (max - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

// For UIDs and message numbers, which IMAP starts at 1; a zero is therefore malformed rather than
// a value.
std::optional<quint32> NonZero32(QByteArrayView digits)
{
    const auto n = Number(digits, std::numeric_limits<quint32>::max());
    if (!n || *n == 0) return std::nullopt;
    return quint32(*n);
}

// Walks one response's bytes; every step checks the end first.
class Reader {
public:
    // The view must outlive the reader and the views that Atom() and Literal() return, as they
    // point into the same bytes.
    Reader(QByteArrayView raw, qsizetype at) : raw_(raw), at_(at) {}
    qsizetype at() const { return at_; }
    bool AtEnd() const { return at_ >= raw_.size(); }
    // Does no end check of its own: call it only after AtEnd() has answered false.
    char Peek() const { return raw_[at_]; }
    void SkipSpaces()
    {
        while (!AtEnd() && raw_[at_] == ' ') ++at_;
    }

    // An atom as sent. A '[' opens a part that runs to its ']' and may hold
    // spaces and parentheses, as in BODY[HEADER.FIELDS (FROM)]<0>.
    std::optional<QByteArrayView> Atom()
    {
        const qsizetype begin = at_;
        while (!AtEnd()) {
            const char c = raw_[at_];
            // Brackets are counted, so an inner pair does not end the part early. The scan stops
            // on the matching ']', steps over it and goes on with the same atom, which is how a
            // trailing <0> stays attached to the name.
            if (c == '[') {
                int depth = 0;
                for (; !AtEnd(); ++at_) {
                    const char b = raw_[at_];
                    if (b == '\r' || b == '\n') return std::nullopt;
                    if (b == '[') ++depth;
                    if (b == ']' && --depth == 0) break;
                }
                // The bytes ran out before the closing bracket.
                if (AtEnd()) return std::nullopt;
                ++at_;
                continue;
            }
            if (c == ' ' || c == '(' || c == ')' || c == '"' || IsControl(c)) break;
            ++at_;
        }
        // An atom has at least one byte. Without this, a caller standing on ')' would get an empty
        // atom and make no progress.
        if (at_ == begin) return std::nullopt;
        return raw_.sliced(begin, at_ - begin);
    }

    // A quoted string, unescaped; only \" and \\ are escapes.
    std::optional<QByteArray> Quoted()
    {
        QByteArray text;
        // Expects to stand on the opening quote and steps over it. On success the cursor is just
        // past the closing quote.
        for (++at_; !AtEnd(); ++at_) {
            char c = raw_[at_];
            if (c == '"') {
                ++at_;
                return text;
            }
            if (c == '\\') {
                // Takes the escaped byte here, so an escaped quote is appended and never reaches
                // the test for the closing one: "a\"b" gives a"b.
                if (++at_ >= raw_.size()) return std::nullopt;
                c = raw_[at_];
                if (c != '"' && c != '\\') return std::nullopt;
            } else if (c == '\r' || c == '\n' || c == '\0') {
                return std::nullopt;
            }
            text += c;
        }
        return std::nullopt;
    }

    // "{n}" or "{n+}", CR LF, then n bytes.
    std::optional<QByteArrayView> Literal()
    {
        // Expects to stand on '{'. For "{3}", CR LF, "abc" the digits give 3, the next three bytes
        // are the brace and line end, and the view returned is "abc".
        const qsizetype begin = ++at_;
        while (!AtEnd() && IsDigit(raw_[at_])) ++at_;
        const auto size = Number(raw_.sliced(begin, at_ - begin), quint64(raw_.size()));
        if (!size) return std::nullopt;
        if (!AtEnd() && raw_[at_] == '+') ++at_;
        if (!raw_.sliced(at_).startsWith("}\r\n")) return std::nullopt;
        at_ += 3;
        // Compares with what is left instead of adding to at_, so a huge size cannot overflow the
        // sum. It also keeps the sliced() below within the view.
        if (qsizetype(*size) > raw_.size() - at_) return std::nullopt;
        const auto bytes = raw_.sliced(at_, qsizetype(*size));
        at_ += qsizetype(*size);
        return bytes;
    }

    // Reads one value by its first byte and calls itself for list items. After a failure the
    // cursor may stand in the middle of the value, so the caller has to give up on the input.
    std::optional<ImapValue> Value(int depth)
    {
        SkipSpaces();
        if (AtEnd()) return std::nullopt;
        ImapValue value;
        switch (raw_[at_]) {
        case '(': {
            // Bounds the recursion, and with it the stack. Starting from depth 0, sixteen nested
            // lists are read and a seventeenth is refused.
            if (depth >= kMaxImapNesting) return std::nullopt;
            value.type = ImapValue::Type::List;
            ++at_;
            for (;;) {
                // Spaces between items are optional, so "(a(b))" reads as an atom followed by a
                // list.
                SkipSpaces();
                if (AtEnd()) return std::nullopt;
                if (raw_[at_] == ')') break;
                auto item = Value(depth + 1);
                if (!item) return std::nullopt;
                value.items.append(std::move(*item));
            }
            ++at_;
            return value;
        }
        case '"': {
            auto text = Quoted();
            if (!text) return std::nullopt;
            value.type = ImapValue::Type::String;
            value.text = std::move(*text);
            return value;
        }
        case '{': {
            const auto bytes = Literal();
            if (!bytes) return std::nullopt;
            value.type = ImapValue::Type::String;
            value.text = bytes->toByteArray();
            return value;
        }
        default:
            break;
        }
        const auto atom = Atom();
        if (!atom) return std::nullopt;
        // Only the bare word is NIL, in any case, and the value already has that type by default.
        // A quoted "NIL" was returned above as a string.
        if (atom->compare("NIL", Qt::CaseInsensitive) == 0) return value;
        // Every byte must be a digit: "12" is a number, "12a" an atom. Atom() never returns an
        // empty view, so front() is valid.
        if (IsDigit(atom->front()) && std::all_of(atom->begin(), atom->end(), IsDigit)) {
            const auto n = Number(*atom, std::numeric_limits<quint64>::max());
            // Digits that exceed quint64 fail the whole value; they do not fall back to an atom.
            if (!n) return std::nullopt;
            value.type = ImapValue::Type::Number;
            value.number = *n;
            return value;
        }
        value.type = ImapValue::Type::Atom;
        value.text = atom->toByteArray();
        return value;
    }

    // Passes over one value of any depth without building it, for fetch
    // items we did not ask for (a BODYSTRUCTURE may nest deeply).
    bool Skip()
    {
        // A counter takes the place of recursion, so deep nesting costs no stack and needs no cap.
        // For "(a (b) c)" it goes 1, 2, 1, 0, and the loop ends at 0.
        int depth = 0;
        do {
            SkipSpaces();
            if (AtEnd()) return false;
            const char c = raw_[at_];
            if (c == '(') {
                ++depth;
                ++at_;
            } else if (c == ')') {
                // A ')' before any '(' belongs to the list around this value, which means that the
                // value is absent.
                if (depth == 0) return false;
                --depth;
                ++at_;
            } else if (c == '"') {
                // Strings and literals are read as units, so that parentheses inside them are not
                // counted.
                if (!Quoted()) return false;
            } else if (c == '{') {
                if (!Literal()) return false;
            } else if (!Atom()) {
                return false;
            }
        } while (depth > 0);
        return true;
    }

private:
    QByteArrayView raw_;
    qsizetype at_;
};

// Up to the next space (or the end), moving `at` past the space.
QByteArrayView Word(QByteArrayView raw, qsizetype& at)
{
    // Just one space is passed. A doubled space makes the next word empty, which ParseImapResponse
    // refuses where it expects a name.
    const qsizetype begin = at;
    while (at < raw.size() && raw[at] != ' ') ++at;
    const auto word = raw.sliced(begin, at - begin);
    if (at < raw.size()) ++at;
    return word;
}

bool IsTagChar(char c)
{
    return !IsControl(c) && c != ' ' && c != '(' && c != ')' && c != '{' && c != '%' && c != '*' && c != '"' &&
           c != '\\' && c != '+';
}

bool IsNameChar(char c) { return !IsControl(c) && c != ' ' && c != '(' && c != ')' && c != '"' && c != '{'; }

bool IsStatus(QByteArrayView upper)
{
    return upper == "OK" || upper == "NO" || upper == "BAD" || upper == "BYE" || upper == "PREAUTH";
}

// "[CODE data] text" or just "text".
void ReadStatusText(QByteArrayView rest, ImapResponse& response)
{
    // "[UIDVALIDITY 3857529045] UIDs valid" gives that code, the number as its data and "UIDs
    // valid" as text. With "[ALERT] ..." the code data stays empty.
    if (rest.startsWith('[')) {
        const qsizetype close = rest.indexOf(']');
        // An empty "[]" or a bracket that is not closed is no code; the whole rest is then kept as
        // text.
        if (close > 1) {
            const auto inside = rest.sliced(1, close - 1);
            const qsizetype space = inside.indexOf(' ');
            response.code = (space < 0 ? inside : inside.first(space)).toByteArray().toUpper();
            if (space >= 0) response.codeData = inside.sliced(space + 1).toByteArray();
            rest = rest.sliced(close + 1);
            if (rest.startsWith(' ')) rest = rest.sliced(1);
        }
    }
    response.text = rest.toByteArray();
}

}  // namespace

std::optional<ImapValue> ParseImapValue(QByteArrayView raw, qsizetype& offset)
{
    // An offset equal to the size is allowed in, but finds no value there.
    if (offset < 0 || offset > raw.size()) return std::nullopt;
    Reader reader(raw, offset);
    auto value = reader.Value(0);
    // The caller's offset moves only on success; after a failure it still marks where the value
    // was to begin.
    if (value) offset = reader.at();
    return value;
}

std::optional<ImapResponse> ParseImapResponse(QByteArrayView raw)
{
    ImapResponse response;
    qsizetype at = 0;
    if (raw.startsWith('+')) {
        if (raw.size() > 1 && raw[1] != ' ') return std::nullopt;
        response.kind = ImapResponse::Kind::Continuation;
        // The minimum covers a bare "+", which has no space to drop and gives an empty text.
        response.text = raw.sliced(std::min<qsizetype>(2, raw.size())).toByteArray();
        return response;
    }
    const auto first = Word(raw, at);
    if (first.isEmpty()) return std::nullopt;
    if (first == "*") {
        response.kind = ImapResponse::Kind::Untagged;
    } else {
        if (!std::all_of(first.begin(), first.end(), IsTagChar)) return std::nullopt;
        response.kind = ImapResponse::Kind::Tagged;
        response.tag = first.toByteArray();
    }
    auto name = Word(raw, at);
    // "* 23 EXISTS" gives number 23 and then the name EXISTS. Zero is fine here, as in "* 0
    // EXISTS". A tagged response takes no number.
    if (response.kind == ImapResponse::Kind::Untagged && !name.isEmpty() && IsDigit(name.front())) {
        const auto n = Number(name, std::numeric_limits<quint32>::max());
        if (!n) return std::nullopt;
        response.number = quint32(*n);
        name = Word(raw, at);
    }
    if (name.isEmpty() || !std::all_of(name.begin(), name.end(), IsNameChar)) return std::nullopt;
    response.name = name.toByteArray().toUpper();
    const auto rest = raw.sliced(at);
    // Asks whether a number is present, not whether it is nonzero: a status never follows a
    // number, so "* 0 OK" is kept as data.
    const bool status = !response.number && IsStatus(response.name);
    // A command completes with OK, NO or BAD only.
    const bool completion = status && response.name != "BYE" && response.name != "PREAUTH";
    if (response.kind == ImapResponse::Kind::Tagged && !completion) return std::nullopt;
    if (status) {
        response.status = response.name;
        ReadStatusText(rest, response);
    } else {
        response.data = rest.toByteArray();
    }
    return response;
}

QByteArrayList ParseImapCapabilities(QByteArrayView atoms)
{
    // Spaces separate names; so does any control byte, which no name holds.
    const auto separates = [](char c) { return c == ' ' || IsControl(c); };
    QByteArrayList names;
    qsizetype at = 0;
    while (at < atoms.size()) {
        if (separates(atoms[at])) {
            ++at;
            continue;
        }
        // This byte is no separator, so the name found has at least one byte.
        const qsizetype begin = at;
        while (at < atoms.size() && !separates(atoms[at])) ++at;
        names.append(atoms.sliced(begin, at - begin).toByteArray().toUpper());
    }
    return names;
}

std::optional<QVector<quint32>> ParseImapSearch(QByteArrayView data)
{
    // "2 84 882" gives those three numbers, and empty data an empty list, which differs from
    // nullopt. One bad word refuses everything, so no partial result gets out.
    QVector<quint32> numbers;
    qsizetype at = 0;
    while (at < data.size()) {
        if (data[at] == ' ') {
            ++at;
            continue;
        }
        const qsizetype begin = at;
        while (at < data.size() && data[at] != ' ') ++at;
        const auto n = NonZero32(data.sliced(begin, at - begin));
        if (!n) return std::nullopt;
        numbers.append(*n);
    }
    return numbers;
}

std::optional<ImapFetch> ParseImapFetch(QByteArrayView data)
{
    Reader reader(data, 0);
    reader.SkipSpaces();
    if (reader.AtEnd() || reader.Peek() != '(') return std::nullopt;
    // Steps over the outer '(' by hand; the items are read one by one below, each by a new Reader
    // starting at this offset.
    qsizetype at = reader.at() + 1;
    ImapFetch fetch;
    for (;;) {
        Reader item(data, at);
        item.SkipSpaces();
        if (item.AtEnd()) return std::nullopt;
        if (item.Peek() == ')') {
            // After the closing ')' only spaces may follow.
            item = Reader(data, item.at() + 1);
            item.SkipSpaces();
            if (!item.AtEnd()) return std::nullopt;
            return fetch;
        }
        const auto name = item.Atom();
        if (!name) return std::nullopt;
        const QByteArray upper = name->toByteArray().toUpper();
        if (upper == "UID") {
            // Starts at depth 1 because the outer list, already open, counts as one level.
            const auto value = item.Value(1);
            // Value() reads up to 64 bits, so the range is checked before the cast below could cut
            // the number.
            if (!value || value->type != ImapValue::Type::Number || value->number == 0 ||
                value->number > std::numeric_limits<quint32>::max())
                return std::nullopt;
            fetch.uid = quint32(value->number);
        } else if (upper == "FLAGS") {
            const auto value = item.Value(1);
            if (!value || value->type != ImapValue::Type::List) return std::nullopt;
            QByteArrayList flags;
            for (const auto& flag : value->items) {
                // Flags such as \Seen read as atoms, since a backslash does not end one. A string,
                // number, NIL or list among them refuses the response.
                if (flag.type != ImapValue::Type::Atom) return std::nullopt;
                flags.append(flag.text);
            }
            fetch.flags = flags;
        } else if (upper.startsWith("BODY[HEADER.FIELDS ") || upper.startsWith("BODY[HEADER]")) {
            // The space in the first prefix keeps BODY[HEADER.FIELDS.NOT ...] out, which is
            // skipped instead.
            const auto value = item.Value(1);
            if (!value || (value->type != ImapValue::Type::String && value->type != ImapValue::Type::Nil))
                return std::nullopt;
            // For NIL the text is empty, so the field is set but empty, unlike when the item was
            // not sent.
            fetch.headerFields = value->text;
        } else if (!item.Skip()) {
            return std::nullopt;
        }
        // The item's reader ends with this pass, so its position is carried over to the next one.
        at = item.at();
    }
}

std::optional<QByteArray> ImapQuoted(QByteArrayView text)
{
    QByteArray quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    for (char c : text) {
        // Bytes from 0x80 up are refused whether char is signed (negative, below 0x20) or not
        // (above 0x7e).
        if (c < 0x20 || c > 0x7e) return std::nullopt;
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// 1, 2, 3, 5, 5, 6 gives "1:3,5:6", and an empty list gives an empty set.
QByteArray ImapUidSet(const QVector<quint32>& ascendingUids)
{
    QByteArray set;
    qsizetype i = 0;
    while (i < ascendingUids.size()) {
        const quint32 first = ascendingUids[i];
        quint32 last = first;
        ++i;
        // Repeats fold into the run they repeat.
        const auto continues = [&](quint32 next) {
            // The check against the maximum keeps last + 1 from wrapping to 0 and joining a 0 to
            // the run.
            return next == last || (last != std::numeric_limits<quint32>::max() && next == last + 1);
        };
        while (i < ascendingUids.size() && continues(ascendingUids[i])) last = ascendingUids[i++];
        if (!set.isEmpty()) set += ',';
        set += QByteArray::number(first);
        if (last != first) set += ':' + QByteArray::number(last);
    }
    return set;
}

}  // namespace sorbel
