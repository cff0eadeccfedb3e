/*
 * Drives the IMAP framer and the IMAP parsers with tables of bytes written out in the code, with
 * no server involved. The framer half cuts one wire image in many ways, appends the pieces and
 * drains the responses, and holds the framer to its size caps and to its broken state. The grammar
 * half starts where the framer ends, with a response stripped of its final CR LF: it is split into
 * tag, number, name, status and data, and the data then goes to the parser for its kind. The Show
 * functions turn parsed results into plain strings, so that one comparison covers a whole tree or
 * response. A table row marks an input that must be refused with an empty string, nullopt or
 * false.
 */
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include "check/imap/ImapFramer.h"
#include "check/imap/ImapGrammar.h"

namespace sorbel {
// What the framer holds, which its public face does not show.
struct ImapFramerProbe {
    // Bytes before start_ are already consumed but may still sit in the buffer, so they are
    // subtracted; what remains is the input still waiting to become a response.
    static qsizetype Held(const ImapFramer& framer) { return framer.buffer_.size() - framer.start_; }
};
}  // namespace sorbel

using namespace sorbel;

namespace {

// ---------------------------------------------------------------- framer

// Responses as a server sends them back to back, with literals in every
// place a literal may sit.
const QList<QByteArray> kResponses = {
    "* OK [CAPABILITY IMAP4rev1 LITERAL+ SASL-IR IDLE] Dovecot ready.",
    "* 1 FETCH (UID 7 BODY[HEADER.FIELDS (FROM SUBJECT)] {25}\r\nFrom: a@b\r\nSubject: x\r\n\r\n)",
    // Two literals, the line going on after each; the first holds what
    // looks like a line end and a literal announcement.
    "* 2 FETCH (BODY[HEADER.FIELDS (SUBJECT)] {14}\r\nSubject: {3}\r\n UID 9 X {0}\r\n FLAGS (\\Seen))",
    "* 3 FETCH (X {2+}\r\n\r\n)",
    // A literal ending in CR, followed by the rest of its line.
    "* 4 FETCH (X {1}\r\n\r)",
    "* OK text with {braces} and a lone \n line feed",
    "+ ",
    "a1 OK done",
};

// Each response gets the CR LF that ends it on the wire. The framer takes that pair off again, so
// what comes out can be compared with kResponses directly.
QByteArray Wire()
{
    QByteArray wire;
    for (const auto& response : kResponses) wire += response + "\r\n";
    return wire;
}

// Feeds `wire` in the given pieces, taking responses after each.
QList<QByteArray> Frame(ImapFramer& framer, const QList<QByteArray>& pieces)
{
    // Next is called until it has nothing, because one piece may complete several responses. The
    // loop ends the same way for an incomplete response and for a broken framer, so callers ask
    // Broken to tell the two apart.
    QList<QByteArray> out;
    for (const auto& piece : pieces) {
        framer.Append(piece);
        while (auto response = framer.Next()) out.append(*response);
    }
    return out;
}

// Cuts the wire into pieces of step bytes; mid() shortens the last one when the size is no
// multiple. The step must be above zero, or the loop would never move on. An empty wire gives no
// pieces at all.
QList<QByteArray> Steps(const QByteArray& wire, qsizetype step)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < wire.size(); at += step) pieces.append(wire.mid(at, step));
    return pieces;
}

TEST(ImapFramer, HowTheBytesAreCutDoesNotMatter)
{
    const QByteArray wire = Wire();
    // Both ends are included: a cut at 0 appends an empty piece first and a cut at wire.size() an
    // empty piece last, and neither may change the outcome. The cuts in between fall inside
    // literal announcements, inside literals and between CR and LF.
    for (qsizetype cut = 0; cut <= wire.size(); ++cut) {
        ImapFramer framer;
        EXPECT_EQ(Frame(framer, {wire.left(cut), wire.mid(cut)}), kResponses) << "cut at " << cut;
        EXPECT_TRUE(framer.IsEmpty());
    }
    // Small steps spread one response over many calls of Append, while larger ones put the end of
    // one response and the start of the next into the same piece.
    for (qsizetype step = 1; step <= 40; ++step) {
        ImapFramer framer;
        EXPECT_EQ(Frame(framer, Steps(wire, step)), kResponses) << "pieces of " << step;
        EXPECT_FALSE(framer.Broken());
    }
}

TEST(ImapFramer, TakesNothingUntilTheLastLiteralAndLineAreIn)
{
    // The response with two literals. The first is 14 bytes: "Subject: " is 9, "{3}" is 3 and the
    // CR LF is 2. A framer that looked for line ends or announcements inside the literal would cut
    // it in the wrong place.
    const QByteArray response = kResponses[2] + "\r\n";
    ImapFramer framer;
    // Stops one byte short, so the final LF alone is held back. Up to then Next must give nothing,
    // even right after each CR LF that belongs to an announcement or to the literal itself.
    for (qsizetype i = 0; i + 1 < response.size(); ++i) {
        framer.Append(response.mid(i, 1));
        ASSERT_FALSE(framer.Next()) << "after byte " << i;
        EXPECT_FALSE(framer.IsEmpty());
    }
    framer.Append(response.right(1));
    // Only the last LF completes the response, and it comes out whole, with both literals and the
    // line ends inside it, but without the CR LF that closes it.
    EXPECT_EQ(framer.Next(), kResponses[2]);
    EXPECT_FALSE(framer.Next());
    EXPECT_TRUE(framer.IsEmpty());
}

// Each cap, just within and just past, with small caps: line 32, literal
// 8, response 48.
TEST(ImapFramer, BreaksJustPastEachCap) {
    const QByteArray line32(32, 'x');
    // The caps apply separately. Two line parts of 23 and 21 bytes pass a line cap of 32 although
    // they add up to 44. In the row that breaks by its literals each literal is exactly 8 bytes,
    // yet the lines and three literals come to 49 bytes before the fourth literal even starts,
    // past the 48 allowed for a response.
    const struct {
        const char* name;
        QByteArray wire;
        QList<QByteArray> responses;  // taken before the break, or all
        const char* why;              // empty: not broken
    } cases[] = {
        {"line at the cap", line32 + "\r\n", {line32}, ""},
        {"line past the cap", line32 + "y\r\n", {}, "line longer"},
        {"line past the cap, no end yet", line32 + "yz", {}, "line longer"},
        {"each part of a line is capped, not their sum",
         line32.left(20) + "{1}\r\nL" + line32.left(20) + "\r\n",
         {line32.left(20) + "{1}\r\nL" + line32.left(20)},
         ""},
        {"literal at the cap", "a {8}\r\n12345678\r\n", {"a {8}\r\n12345678"}, ""},
        {"literal past the cap", "a {9}\r\n", {}, "literal larger"},
        {"literal announced far past the cap", "a {2147483648}\r\n", {}, "literal larger"},
        {"literal announcement that overflows",
         "a {99999999999999999999999999}\r\n",
         {},
         "literal larger"},
        {"non-synchronising literal past the cap", "a {9+}\r\n", {}, "literal larger"},
        {"response at the cap", "a {8}\r\n12345678 {8}\r\n12345678 {0}\r\nx", {}, ""},
        {"response past the cap by its literals",
         "a {8}\r\n12345678 {8}\r\n12345678 {8}\r\n12345678 {8}\r\n",
         {},
         "response longer"},
        {"responses before the break are taken",
         "ok\r\n" + line32 + "y\r\n",
         {"ok"},
         "line longer"},
        // Only CR LF ends a line: lone line feeds are bytes of it, and count.
        {"line of lone line feeds at the cap",
         QByteArray("x\n").repeated(16) + "\r\n",
         {QByteArray("x\n").repeated(16)},
         ""},
        {"line of lone line feeds past the cap", QByteArray("x\n").repeated(40), {}, "line longer"},
        {"line part after a literal, lone line feeds past the cap",
         "a {1}\r\nL" + QByteArray("\n").repeated(40),
         {},
         "line longer"},
    };
    for (const auto& c : cases) {
        // Whole, byte by byte, and cut after every line feed: the same outcome.
        QList<QByteArray> afterEachLf;
        // Each piece runs through the next line feed, or to the end when there is none. Since next
        // is always beyond at, the loop ends. For "a {8}\r\n12345678\r\n" the pieces are the
        // announcement line and then the literal with its line end.
        for (qsizetype at = 0; at < c.wire.size();) {
            const qsizetype lf = c.wire.indexOf('\n', at);
            const qsizetype next = lf < 0 ? c.wire.size() : lf + 1;
            afterEachLf.append(c.wire.mid(at, next - at));
            at = next;
        }
        for (const QList<QByteArray>& pieces :
             {QList<QByteArray>{c.wire}, Steps(c.wire, 1), afterEachLf}) {
            SCOPED_TRACE(std::string(c.name) + ", in " + std::to_string(pieces.size()) + " pieces");
            // The caps are given in the order line, literal, response. A new framer is made for
            // each way of cutting, since a broken one would carry its state into the next.
            ImapFramer framer(32, 8, 48);
            QList<QByteArray> taken = Frame(framer, pieces);
            // Three outcomes are told apart: a reason means the framer must break, responses
            // without a reason mean it must hand them over, and neither means the input is within
            // the caps but not finished, so the framer just waits.
            if (*c.why) {
                // Responses completed before the break must still come out, even when they arrive
                // in the same Append as the bytes that break the framer.
                EXPECT_EQ(taken, c.responses);
                EXPECT_TRUE(framer.Broken());
                EXPECT_TRUE(framer.Why().contains(c.why)) << framer.Why().toStdString();
                // Breaking also lets go of the bytes held so far, so a broken framer that is kept
                // around does not keep the input that broke it.
                EXPECT_EQ(ImapFramerProbe::Held(framer), 0);
                // Broken stays broken, whatever comes next, until cleared.
                framer.Append("b OK\r\n");
                EXPECT_FALSE(framer.Next());
                framer.Clear();
                EXPECT_FALSE(framer.Broken());
                // After Clear the framer starts at a fresh line: nothing of the refused input, nor
                // of the "b OK" appended while it was broken, may show up here.
                EXPECT_EQ(Frame(framer, {"b OK\r\n"}), QList<QByteArray>{"b OK"});
            } else if (!c.responses.isEmpty()) {
                EXPECT_EQ(taken, c.responses);
                EXPECT_FALSE(framer.Broken());
            } else {
                EXPECT_FALSE(framer.Broken()) << framer.Why().toStdString();
                EXPECT_EQ(taken.size(), 0);
            }
        }
    }
}

// A server that never ends its line, or announces a literal it never
// sends, costs at most the caps: the framer gives up as soon as it knows.
TEST(ImapFramer, EndlessInputCostsBoundedMemory) {
    // Writes that end in a lone line feed, and writes with none.
    for (const QByteArray& piece : {QByteArray(4096, 'x'), QByteArray(4095, 'x') + '\n'}) {
        ImapFramer framer(64 * 1024, 1024, 128 * 1024);
        framer.Append("* SEARCH ");
        // The prefix is 9 bytes, so the sixteenth piece brings the line to 9 + 16 * 4096 = 65545
        // bytes, past the cap of 65536. The limit of 1000 only keeps the test finite should the
        // framer never break.
        for (int i = 0; i < 1000 && !framer.Broken(); ++i) {
            framer.Append(piece);
            EXPECT_FALSE(framer.Next());
            // The 2 allows for the CR LF: a line exactly at the cap is still good, and its end has
            // to be held before that can be known.
            ASSERT_LE(ImapFramerProbe::Held(framer), 64 * 1024 + 2);
        }
        // The loop above also ends when its count runs out, so it must be checked that the framer
        // really broke.
        EXPECT_TRUE(framer.Broken());
        EXPECT_TRUE(framer.Why().contains("line longer"));
    }

    // The announcement alone is refused; no byte of the literal is awaited.
    ImapFramer big;
    // 2147483648 is 2^31, one more than a signed 32-bit integer holds. Broken is asked before
    // Next, so Append itself has to refuse the announcement.
    big.Append("* 1 FETCH (BODY[HEADER.FIELDS (FROM)] {2147483648}\r\n");
    EXPECT_TRUE(big.Broken());
    EXPECT_FALSE(big.Next());
}

// A SEARCH line near the line cap arriving in 4 KB pieces: the framer
// looks at each byte once, so this is quick even under the sanitizers.
TEST(ImapFramer, LongLineInSmallPieces) {
    // The prefix is 8 bytes and each number adds 11. The loop ends at the first length of at least
    // kMaxLine - 16, which is at most kMaxLine - 6, so the line comes close to the cap without
    // passing it.
    QByteArray line = "* SEARCH";
    while (line.size() < ImapFramer::kMaxLine - 16) line += " 4000000000";
    ImapFramer framer;
    QList<QByteArray> pieces = Steps(line + "\r\na OK\r\n", 4096);
    const auto taken = Frame(framer, pieces);
    ASSERT_EQ(taken.size(), 2);
    EXPECT_EQ(taken[0], line);
    EXPECT_EQ(taken[1], "a OK");
    // The framed line goes on through both parsers, so a line the framer lets through at this
    // length must be readable by them as well.
    const auto response = ParseImapResponse(taken[0]);
    ASSERT_TRUE(response);
    const auto uids = ParseImapSearch(response->data);
    ASSERT_TRUE(uids);
    // Taking off the 8 bytes of "* SEARCH" and dividing by the 11 bytes of each " 4000000000"
    // gives the count of numbers, so none may be lost where two pieces meet.
    EXPECT_EQ(uids->size(), (line.size() - 8) / 11);
    // 4000000000 is above the largest signed 32-bit value, so it survives only if UIDs are kept
    // unsigned.
    EXPECT_EQ(uids->back(), 4000000000u);
}

// ---------------------------------------------------------------- grammar

// A value written out plainly, so that a table can say what it expects.
std::string Show(const ImapValue& value)
{
    // The prefixes keep apart values with the same text, such as the atom "a:NILS" and nil itself.
    // A string ends in a semicolon, so an empty one shows as "s:;" and trailing spaces would be
    // seen.
    switch (value.type) {
    case ImapValue::Type::Atom: return "a:" + value.text.toStdString();
    case ImapValue::Type::Number: return "n:" + std::to_string(value.number);
    case ImapValue::Type::String: return "s:" + value.text.toStdString() + ";";
    case ImapValue::Type::Nil: return "nil";
    case ImapValue::Type::List: {
        std::string out = "(";
        // The size is above 1 once something follows the opening parenthesis, so the first item
        // gets no space before it and an empty list shows as "()".
        for (const auto& item : value.items) out += (out.size() > 1 ? " " : "") + Show(item);
        return out + ")";
    }
    }
    return "?";
}

// Nested(2) gives "((x))": the depth counts the lists around the atom, not the atom itself, which
// lets the table test exactly kMaxImapNesting and one more.
QByteArray Nested(int depth) { return QByteArray(depth, '(') + "x" + QByteArray(depth, ')'); }

// The value parser takes one value from the offset on, skipping spaces before it. A number must
// fit 64 bits, but digits with letters after them are an atom. NIL is known in either case, though
// only as a whole word. In a literal the announced count rules: "{5}" takes "ab\r\nc" with its
// line end, and the offset stops at 10, before the parenthesis.
TEST(ImapGrammar, Values)
{
    const struct {
        QByteArray raw;
        std::string value;  // empty: not a value
        // Given where something follows the value. In "$Forwarded rest" the offset stops at 10,
        // before the space, and the space is left for the next call to skip.
        qsizetype end = -1; // where the offset stops; -1: the end
    } cases[] = {
        {"\\Seen", "a:\\Seen"},
        {"  \\*", "a:\\*"},
        {"$Forwarded rest", "a:$Forwarded", 10},
        {"BODY[HEADER.FIELDS (MESSAGE-ID FROM)]<0> {3}", "a:BODY[HEADER.FIELDS (MESSAGE-ID FROM)]<0>", 40},
        {"BODY[]", "a:BODY[]"},
        {"BODY[HEADER.FIELDS (FROM)", ""},
        {"BODY[HEADER.FIELDS (FROM\r\n)]", ""},
        {"12345", "n:12345"},
        {"18446744073709551615", "n:18446744073709551615"},
        {"18446744073709551616", ""},
        {"123abc", "a:123abc"},
        {"NIL", "nil"},
        {"nil)", "nil", 3},
        {"NILS", "a:NILS"},
        {"\"\"", "s:;"},
        {"\"a \\\"b\\\" \\\\ c\" x", "s:a \"b\" \\ c;", 14},
        {"\"bad \\n escape\"", ""},
        {"\"unterminated", ""},
        {"\"line\r\nbreak\"", ""},
        {"\"ends in backslash\\", ""},
        {"{5}\r\nab\r\nc)", "s:ab\r\nc;", 10},
        {"{0+}\r\n", "s:;"},
        {"{6}\r\nshort", ""},
        {"{5}abcde", ""},
        {"{}\r\n", ""},
        {"{99999999999999999999999}\r\nx", ""},
        {"(\\Seen \\Answered)", "(a:\\Seen a:\\Answered)"},
        {"( 1 (\"x\" NIL) {1}\r\nz )", "(n:1 (s:x; nil) s:z;)"},
        {"()", "()"},
        {"(a b", ""},
        {")", ""},
        {"", ""},
        {"   ", ""},
        {Nested(kMaxImapNesting), std::string(kMaxImapNesting, '(') + "a:x" + std::string(kMaxImapNesting, ')')},
        {Nested(kMaxImapNesting + 1), ""},
        {Nested(100000), ""},
    };
    for (const auto& c : cases) {
        // Shortened because the deepest nesting in the table is 200001 bytes long.
        SCOPED_TRACE(c.raw.left(60).toStdString());
        qsizetype offset = 0;
        const auto value = ParseImapValue(c.raw, offset);
        if (c.value.empty()) {
            // The message is only built when the expectation fails, that is when there is a value,
            // so the dereference never meets an empty optional.
            EXPECT_FALSE(value) << Show(*value);
            // A refused value must leave the offset where it was, even when much had been read
            // before the fault, so a caller can't be left in the middle of a value.
            EXPECT_EQ(offset, 0);
            continue;
        }
        ASSERT_TRUE(value);
        EXPECT_EQ(Show(*value), c.value);
        EXPECT_EQ(offset, c.end < 0 ? c.raw.size() : c.end);
    }
    // The offset says where to start; one value after another.
    const QByteArray two = "A1 (B)";
    // The first call moves the offset from 0 to 2, the second skips the space and moves it to 6,
    // the end, and the third finds nothing left.
    qsizetype at = 0;
    EXPECT_EQ(Show(*ParseImapValue(two, at)), "a:A1");
    EXPECT_EQ(Show(*ParseImapValue(two, at)), "(a:B)");
    EXPECT_FALSE(ParseImapValue(two, at));
    // An offset beyond the end must give no value instead of reading outside the buffer.
    at = 99;
    EXPECT_FALSE(ParseImapValue(two, at));
}

// What a response comes to, written out for a table.
std::string Show(const ImapResponse& r)
{
    // Indexed by the numeric value of the kind, so the order here has to follow the order of the
    // enumerators; a new kind needs a name here too.
    const char* kinds[] = {"tagged", "untagged", "continuation"};
    std::string out = kinds[int(r.kind)];
    if (!r.tag.isEmpty()) out += " tag=" + r.tag.toStdString();
    // Tested as an optional and not against zero, so the 0 of "* 0 exists" is shown. The text
    // fields are left out when empty, so an absent one and an empty one look alike.
    if (r.number) out += " n=" + std::to_string(*r.number);
    if (!r.name.isEmpty()) out += " name=" + r.name.toStdString();
    if (!r.status.isEmpty()) out += " status=" + r.status.toStdString();
    if (!r.code.isEmpty()) out += " code=" + r.code.toStdString();
    if (!r.codeData.isEmpty()) out += " codeData=" + r.codeData.toStdString();
    if (!r.text.isEmpty()) out += " text=" + r.text.toStdString();
    if (!r.data.isEmpty()) out += " data=" + r.data.toStdString();
    return out;
}

// Names, status words and codes come out in upper case, while the data and the code's data keep
// the server's spelling. BYE and PREAUTH are taken only untagged. Numbers go up to 4294967295. A
// bracket that is never closed doesn't spoil the response: the whole remainder becomes text. After
// a number, as in "* 1 OK", the word is a name only and sets no status.
TEST(ImapGrammar, Responses)
{
    const struct {
        QByteArray raw;
        std::string response;  // empty: not a response
    } cases[] = {
        // Greetings: Dovecot, Cyrus, Courier, Gmail.
        {"* OK [CAPABILITY IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+ AUTH=PLAIN] Dovecot ready.",
         "untagged name=OK status=OK code=CAPABILITY codeData=IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE "
         "LITERAL+ AUTH=PLAIN text=Dovecot ready."},
        {"* OK [CAPABILITY IMAP4rev1 LITERAL+ ID ENABLE STARTTLS AUTH=PLAIN SASL-IR] mail.example.org Cyrus IMAP "
         "v3.6.1 server ready",
         "untagged name=OK status=OK code=CAPABILITY codeData=IMAP4rev1 LITERAL+ ID ENABLE STARTTLS AUTH=PLAIN "
         "SASL-IR text=mail.example.org Cyrus IMAP v3.6.1 server ready"},
        {"* OK [CAPABILITY IMAP4rev1 UIDPLUS CHILDREN NAMESPACE THREAD=ORDEREDSUBJECT THREAD=REFERENCES SORT QUOTA "
         "IDLE ACL ACL2=UNION STARTTLS] Courier-IMAP ready. Copyright 1998-2018 Double Precision, Inc.",
         "untagged name=OK status=OK code=CAPABILITY codeData=IMAP4rev1 UIDPLUS CHILDREN NAMESPACE "
         "THREAD=ORDEREDSUBJECT THREAD=REFERENCES SORT QUOTA IDLE ACL ACL2=UNION STARTTLS text=Courier-IMAP ready. "
         "Copyright 1998-2018 Double Precision, Inc."},
        {"* OK Gimap ready for requests from 192.0.2.1 a1mb123456",
         "untagged name=OK status=OK text=Gimap ready for requests from 192.0.2.1 a1mb123456"},
        {"* PREAUTH [CAPABILITY IMAP4rev1] Logged in as bob",
         "untagged name=PREAUTH status=PREAUTH code=CAPABILITY codeData=IMAP4rev1 text=Logged in as bob"},
        {"* BYE Server shutting down.", "untagged name=BYE status=BYE text=Server shutting down."},
        {"* ok [uidvalidity 3857529045] UIDs valid",
         "untagged name=OK status=OK code=UIDVALIDITY codeData=3857529045 text=UIDs valid"},
        {"* OK [PERMANENTFLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft \\*)] Flags permitted.",
         "untagged name=OK status=OK code=PERMANENTFLAGS codeData=(\\Answered \\Flagged \\Deleted \\Seen \\Draft "
         "\\*) text=Flags permitted."},
        {"* OK [ALERT]", "untagged name=OK status=OK code=ALERT"},
        {"* OK", "untagged name=OK status=OK"},
        {"* OK [unclosed code", "untagged name=OK status=OK text=[unclosed code"},
        {"* NO [UNAVAILABLE] Temporary failure", "untagged name=NO status=NO code=UNAVAILABLE text=Temporary failure"},
        // Tagged completions.
        {"a1 OK [READ-ONLY] Examine completed (0.001 + 0.000 secs).",
         "tagged tag=a1 name=OK status=OK code=READ-ONLY text=Examine completed (0.001 + 0.000 secs)."},
        {"A0002 NO [AUTHENTICATIONFAILED] Authentication failed.",
         "tagged tag=A0002 name=NO status=NO code=AUTHENTICATIONFAILED text=Authentication failed."},
        {"x.9 BAD Error in IMAP command UID: Invalid uidset",
         "tagged tag=x.9 name=BAD status=BAD text=Error in IMAP command UID: Invalid uidset"},
        {"a1 BYE bye", ""},
        {"a1 PREAUTH hi", ""},
        {"a1 FETCH (UID 1)", ""},
        {"a+1 OK done", ""},
        {"a1", ""},
        // Data.
        {"* 23 EXISTS", "untagged n=23 name=EXISTS"},
        {"* 0 exists", "untagged n=0 name=EXISTS"},
        {"* 4294967295 EXPUNGE", "untagged n=4294967295 name=EXPUNGE"},
        {"* 4294967296 EXPUNGE", ""},
        {"* 5 RECENT", "untagged n=5 name=RECENT"},
        {"* 12 FETCH (FLAGS (\\Seen) UID 4827313)", "untagged n=12 name=FETCH data=(FLAGS (\\Seen) UID 4827313)"},
        {"* 23", ""},
        {"* CAPABILITY IMAP4rev1 IDLE", "untagged name=CAPABILITY data=IMAP4rev1 IDLE"},
        {"* SEARCH", "untagged name=SEARCH"},
        {"* SEARCH 2 84 882", "untagged name=SEARCH data=2 84 882"},
        {"* FLAGS (\\Answered \\Flagged $Forwarded)", "untagged name=FLAGS data=(\\Answered \\Flagged $Forwarded)"},
        {"* LIST (\\HasNoChildren) \"/\" INBOX", "untagged name=LIST data=(\\HasNoChildren) \"/\" INBOX"},
        {"* ID (\"name\" \"Dovecot\")", "untagged name=ID data=(\"name\" \"Dovecot\")"},
        {"* 1 OK", "untagged n=1 name=OK data="},
        // Continuations.
        {"+ idling", "continuation text=idling"},
        {"+ ", "continuation"},
        {"+", "continuation"},
        {"+ cmVhZHk=", "continuation text=cmVhZHk="},
        {"+OK", ""},
        // Garbage.
        {"", ""},
        {"*", ""},
        {"* ", ""},
        {"*  OK two spaces", ""},
        {"\r\n", ""},
        {"* (OK)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        const auto response = ParseImapResponse(c.raw);
        if (c.response.empty()) {
            EXPECT_FALSE(response) << Show(*response);
            continue;
        }
        ASSERT_TRUE(response);
        std::string shown = Show(*response);
        // Data left empty is shown only where the table asks for it.
        if (c.response.ends_with(" data=")) shown += " data=";
        // Show leaves empty data out, so the ending added above matches only if the data really
        // was empty; otherwise " data=" would appear twice and the comparison would fail.
        EXPECT_EQ(shown, c.response);
    }
}

TEST(ImapGrammar, Capabilities)
{
    // Runs of spaces and tabs separate the words without giving empty entries. Everything is put
    // in upper case, so callers can look for a capability by one spelling.
    EXPECT_EQ(ParseImapCapabilities("IMAP4rev1 sasl-ir  AUTH=PLAIN\tIDLE"),
              QByteArrayList({"IMAP4REV1", "SASL-IR", "AUTH=PLAIN", "IDLE"}));
    EXPECT_EQ(ParseImapCapabilities(""), QByteArrayList());
    EXPECT_EQ(ParseImapCapabilities("   "), QByteArrayList());
}

TEST(ImapGrammar, Search)
{
    const struct {
        QByteArray data;
        // An empty list and nullopt mean different things: a search that found nothing is a good
        // answer, whereas a single bad number, a 0 or one past 32 bits refuses the whole line,
        // with the good numbers before it.
        std::optional<QVector<quint32>> numbers;
    } cases[] = {
        {"", QVector<quint32>{}},
        {" ", QVector<quint32>{}},
        {"2 84 882", QVector<quint32>{2, 84, 882}},
        {"1 4294967295 ", QVector<quint32>{1, 4294967295u}},
        {"4294967296", std::nullopt},
        {"0", std::nullopt},
        {"1 -2", std::nullopt},
        {"1 2x", std::nullopt},
        {"99999999999999999999999999", std::nullopt},
        {"1 (MODSEQ 5)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.toStdString());
        EXPECT_EQ(ParseImapSearch(c.data), c.numbers);
    }
}

TEST(ImapGrammar, Fetch)
{
    const QByteArray header = "Message-ID: <1@x>\r\nFrom: Bob <bob@example.org>\r\nSubject: (hi)\r\n\r\n";
    // The announced size is counted from the header itself, so the text above can be changed
    // without breaking the literal.
    const QByteArray literal = "{" + QByteArray::number(header.size()) + "}\r\n" + header;
    // Wraps the list in an optional, so that flags({}) means FLAGS came with an empty list, while
    // nullopt means the response had no FLAGS item.
    const auto flags = [](QByteArrayList list) { return std::optional<QByteArrayList>(list); };
    const struct {
        // The whole parenthesised list, with nothing before or after it. Items the parser has no
        // field for are passed over with their values, however nested, so a UID that follows them
        // is still found. A known item with a value of the wrong type refuses the whole response.
        QByteArray data;
        bool ok;
        std::optional<quint32> uid = std::nullopt;
        std::optional<QByteArrayList> flags = std::nullopt;
        // Nullopt when no header section came; a section answered with NIL reads as an empty byte
        // array instead.
        std::optional<QByteArray> header = std::nullopt;
    } cases[] = {
        // Dovecot's answer to UID FETCH with the header fields.
        {"(UID 7 FLAGS (\\Seen $Junk) BODY[HEADER.FIELDS (MESSAGE-ID FROM DATE SUBJECT)] " + literal + ")", true, 7,
         flags({"\\Seen", "$Junk"}), header},
        // Other fields, other order, a quoted string, lower case names.
        {"(body[HEADER.FIELDS (SUBJECT)] \"Subject: x\" uid 9)", true, 9, std::nullopt, QByteArray("Subject: x")},
        {"(BODY[HEADER.FIELDS (FROM)]<0> NIL UID 1)", true, 1, std::nullopt, QByteArray()},
        // Field names sent back quoted, as some servers do.
        {"(UID 2 BODY[HEADER.FIELDS (\"FROM\" \"SUBJECT\")] {3}\r\nx\r\n)", true, 2, std::nullopt,
         QByteArray("x\r\n")},
        // An unsolicited flag change, items we did not ask for around it.
        {"(MODSEQ (12345) FLAGS () X-GM-LABELS (\"\\\\Inbox\" Work) UID 4294967295)", true, 4294967295u, flags({}),
         std::nullopt},
        {"(BODYSTRUCTURE ((\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 25 1 NIL NIL NIL NIL)"
         "(\"text\" \"html\" NIL NIL NIL \"7bit\" 30 1 NIL NIL NIL NIL) \"alternative\") UID 3)",
         true, 3, std::nullopt, std::nullopt},
        {"(INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" RFC822.SIZE 4286 ENVELOPE (NIL \"x\" ((NIL NIL \"a\" \"b\")) "
         "NIL NIL NIL NIL NIL NIL NIL) UID 5)",
         true, 5, std::nullopt, std::nullopt},
        {"(X " + Nested(200) + " UID 2)", true, 2, std::nullopt, std::nullopt},
        {"()", true, std::nullopt, std::nullopt, std::nullopt},
        // Hostile or broken.
        {"(UID 0)", false},
        {"(UID 4294967296)", false},
        {"(UID x)", false},
        {"(UID)", false},
        {"(FLAGS \\Seen)", false},
        {"(FLAGS (\"quoted\"))", false},
        {"(BODY[HEADER.FIELDS (FROM)] 5)", false},
        {"(BODY[HEADER.FIELDS (FROM)] {99}\r\nshort)", false},
        {"(UID 1", false},
        {"(UID 1) trailing", false},
        {"UID 1", false},
        {"", false},
        {"(X (((", false},
        {"(X ))", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.left(80).toStdString());
        const auto fetch = ParseImapFetch(c.data);
        // The comparison comes first because the fields may be read only when there is a result;
        // for a row that must be refused the loop goes on to the next.
        ASSERT_EQ(bool(fetch), c.ok);
        if (!fetch) continue;
        EXPECT_EQ(fetch->uid, c.uid);
        EXPECT_EQ(fetch->flags, c.flags);
        EXPECT_EQ(fetch->headerFields, c.header);
    }
}

TEST(ImapGrammar, QuotedStringsReadBackAsSent)
{
    // Only printable ASCII can be quoted, with a backslash put before each quote and backslash.
    // Control characters, DEL and bytes above 127 give nullopt. The row with a NUL passes its
    // length, 5, because a byte array made from a plain C string would end at the NUL.
    const struct {
        QByteArray text;
        std::optional<QByteArray> quoted;
    } cases[] = {
        {"", QByteArray("\"\"")},
        {"bob@example.org", QByteArray("\"bob@example.org\"")},
        {"pass \"word\" \\ x", QByteArray("\"pass \\\"word\\\" \\\\ x\"")},
        {"~!#$%&'()*+,-./:;<=>?@[]^_`{|}", QByteArray("\"~!#$%&'()*+,-./:;<=>?@[]^_`{|}\"")},
        {"line\r\nbreak", std::nullopt},
        {"tab\t", std::nullopt},
        {QByteArray("nul\0x", 5), std::nullopt},
        {"caf\xc3\xa9", std::nullopt},
        {"del\x7f", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto quoted = ImapQuoted(c.text);
        EXPECT_EQ(quoted, c.quoted);
        if (!quoted) continue;
        qsizetype offset = 0;
        // Reads the quoted form back with the value parser, so the escaping on the way out and the
        // unescaping on the way in are held to each other. The offset must reach the end, or some
        // of the text would have fallen outside the closing quote.
        const auto value = ParseImapValue(*quoted, offset);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->type, ImapValue::Type::String);
        EXPECT_EQ(value->text, c.text);
        EXPECT_EQ(offset, quoted->size());
    }
}

TEST(ImapGrammar, UidSets)
{
    // The rows are in ascending order. Neighbouring numbers join into a range, even just two of
    // them, and repeats are dropped, so 2, 2, 3, 3 becomes "2:3". The last row has the largest
    // 32-bit number, whose successor would wrap to 0, next to a number it must not be joined with.
    const struct {
        QVector<quint32> uids;
        QByteArray set;
    } cases[] = {
        {{}, ""},
        {{7}, "7"},
        {{1, 2, 3, 4, 5, 7, 9, 10, 11, 12}, "1:5,7,9:12"},
        {{1, 3, 5}, "1,3,5"},
        {{2, 2, 3, 3}, "2:3"},
        {{4294967294u, 4294967295u}, "4294967294:4294967295"},
        {{1, 4294967295u}, "1,4294967295"},
    };
    for (const auto& c : cases) EXPECT_EQ(ImapUidSet(c.uids), c.set);
}

}  // namespace
