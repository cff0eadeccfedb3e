#include <gtest/gtest.h>

#include "QtPrinters.h"

#include "check/imap/ImapFramer.h"
#include "check/imap/ImapGrammar.h"

namespace sorbel {
// What the framer holds, which its public face does not show.
struct ImapFramerProbe {
    static qsizetype Held(const ImapFramer& framer) { return framer.buffer_.size(); }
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

QByteArray Wire()
{
    QByteArray wire;
    for (const auto& response : kResponses) wire += response + "\r\n";
    return wire;
}

// Feeds `wire` in the given pieces, taking responses after each.
QList<QByteArray> Frame(ImapFramer& framer, const QList<QByteArray>& pieces)
{
    QList<QByteArray> out;
    for (const auto& piece : pieces) {
        framer.Append(piece);
        while (auto response = framer.Next()) out.append(*response);
    }
    return out;
}

QList<QByteArray> Steps(const QByteArray& wire, qsizetype step)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < wire.size(); at += step) pieces.append(wire.mid(at, step));
    return pieces;
}

TEST(ImapFramer, HowTheBytesAreCutDoesNotMatter)
{
    const QByteArray wire = Wire();
    for (qsizetype cut = 0; cut <= wire.size(); ++cut) {
        ImapFramer framer;
        EXPECT_EQ(Frame(framer, {wire.left(cut), wire.mid(cut)}), kResponses) << "cut at " << cut;
        EXPECT_TRUE(framer.IsEmpty());
    }
    for (qsizetype step = 1; step <= 40; ++step) {
        ImapFramer framer;
        EXPECT_EQ(Frame(framer, Steps(wire, step)), kResponses) << "pieces of " << step;
        EXPECT_FALSE(framer.Broken());
    }
}

TEST(ImapFramer, TakesNothingUntilTheLastLiteralAndLineAreIn)
{
    const QByteArray response = kResponses[2] + "\r\n";
    ImapFramer framer;
    for (qsizetype i = 0; i + 1 < response.size(); ++i) {
        framer.Append(response.mid(i, 1));
        ASSERT_FALSE(framer.Next()) << "after byte " << i;
        EXPECT_FALSE(framer.IsEmpty());
    }
    framer.Append(response.right(1));
    EXPECT_EQ(framer.Next(), kResponses[2]);
    EXPECT_FALSE(framer.Next());
    EXPECT_TRUE(framer.IsEmpty());
}

// Each cap, just within and just past, with small caps: line 32, literal
// 8, response 48.
TEST(ImapFramer, BreaksJustPastEachCap)
{
    const QByteArray line32(32, 'x');
    const struct {
        const char* name;
        QByteArray wire;
        QList<QByteArray> responses;  // taken before the break, or all
        const char* why;               // empty: not broken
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
        {"literal announcement that overflows", "a {99999999999999999999999999}\r\n", {}, "literal larger"},
        {"non-synchronising literal past the cap", "a {9+}\r\n", {}, "literal larger"},
        {"response at the cap", "a {8}\r\n12345678 {8}\r\n12345678 {0}\r\nx", {}, ""},
        {"response past the cap by its literals", "a {8}\r\n12345678 {8}\r\n12345678 {8}\r\n12345678 {8}\r\n", {}, "response longer"},
        {"responses before the break are taken", "ok\r\n" + line32 + "y\r\n", {"ok"}, "line longer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImapFramer framer(32, 8, 48);
        QList<QByteArray> taken = Frame(framer, {c.wire});
        if (*c.why) {
            EXPECT_EQ(taken, c.responses);
            EXPECT_TRUE(framer.Broken());
            EXPECT_TRUE(framer.Why().contains(c.why)) << framer.Why().toStdString();
            EXPECT_EQ(ImapFramerProbe::Held(framer), 0);
            // Broken stays broken, whatever comes next, until cleared.
            framer.Append("b OK\r\n");
            EXPECT_FALSE(framer.Next());
            framer.Clear();
            EXPECT_FALSE(framer.Broken());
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

// A server that never ends its line, or announces a literal it never
// sends, costs at most the caps: the framer gives up as soon as it knows.
TEST(ImapFramer, EndlessInputCostsBoundedMemory)
{
    const QByteArray piece(4096, 'x');
    ImapFramer framer(64 * 1024, 1024, 128 * 1024);
    framer.Append("* SEARCH ");
    for (int i = 0; i < 1000 && !framer.Broken(); ++i) {
        framer.Append(piece);
        EXPECT_FALSE(framer.Next());
        ASSERT_LE(ImapFramerProbe::Held(framer), 64 * 1024 + 1);
    }
    EXPECT_TRUE(framer.Broken());

    // The announcement alone is refused; no byte of the literal is awaited.
    ImapFramer big;
    big.Append("* 1 FETCH (BODY[HEADER.FIELDS (FROM)] {2147483648}\r\n");
    EXPECT_TRUE(big.Broken());
    EXPECT_FALSE(big.Next());
}

// A SEARCH line near the line cap arriving in 4 KB pieces: the framer
// looks at each byte once, so this is quick even under the sanitizers.
TEST(ImapFramer, LongLineInSmallPieces)
{
    QByteArray line = "* SEARCH";
    while (line.size() < ImapFramer::kMaxLine - 16) line += " 4000000000";
    ImapFramer framer;
    QList<QByteArray> pieces = Steps(line + "\r\na OK\r\n", 4096);
    const auto taken = Frame(framer, pieces);
    ASSERT_EQ(taken.size(), 2);
    EXPECT_EQ(taken[0], line);
    EXPECT_EQ(taken[1], "a OK");
}

}  // namespace
