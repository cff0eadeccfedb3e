#include <gtest/gtest.h>

#include "QtPrinters.h"

#include "check/pop3/ReplyFramer.h"

using sorbel::ReplyFramer;
using Kind = ReplyFramer::Kind;
using Result = ReplyFramer::Result;

namespace {

// A dialogue as the server sends it, and the replies that must come out.
const QByteArray kWire =
    "+OK ready\r\n"
    "+OK\r\n"
    "+OK\r\nFrom: a@b\r\n..hidden dot\r\n.\r\n"  // dot-stuffed line
    "-ERR no such message\r\n"
    "+OK\r\nSubject: x\r\n\r\n.\r\n"
    "+OK bye\r\n";
const std::vector<std::pair<Kind, QByteArray>> kReplies = {
    {Kind::StatusLine, "+OK ready\r\n"},
    {Kind::StatusLine, "+OK\r\n"},
    {Kind::MultiLine, "+OK\r\nFrom: a@b\r\n.hidden dot\r\n.\r\n"},
    {Kind::MultiLine, "-ERR no such message\r\n"},
    {Kind::MultiLine, "+OK\r\nSubject: x\r\n\r\n.\r\n"},
    {Kind::StatusLine, "+OK bye\r\n"},
};

// Feeds `wire` cut into pieces of `step` bytes and takes the replies in
// order as soon as each is complete.
std::vector<QByteArray> Frame(const QByteArray& wire, qsizetype step)
{
    ReplyFramer framer;
    std::vector<QByteArray> out;
    std::size_t next = 0;
    for (qsizetype at = 0; at < wire.size(); at += step) {
        framer.Append(wire.mid(at, step));
        QByteArray reply;
        while (next < kReplies.size() && framer.Take(kReplies[next].first, reply) == Result::Complete) {
            out.push_back(reply);
            ++next;
        }
    }
    return out;
}

}  // namespace

TEST(ReplyFramer, HowTcpCutsTheDataDoesNotMatter)
{
    for (qsizetype step : {qsizetype{1}, qsizetype{2}, qsizetype{3}, qsizetype{7}, kWire.size()}) {
        const std::vector<QByteArray> out = Frame(kWire, step);
        ASSERT_EQ(out.size(), kReplies.size()) << "pieces of " << step;
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i], kReplies[i].second) << "reply " << i << ", pieces of " << step;
    }
}

TEST(ReplyFramer, ReplyIsIncompleteUntilItsEnd)
{
    ReplyFramer framer;
    QByteArray reply;
    framer.Append("+OK ready\r");
    EXPECT_EQ(framer.Take(Kind::StatusLine, reply), Result::Incomplete);
    framer.Append("\n+OK\r\nFrom: a@b\r\n");
    EXPECT_EQ(framer.Take(Kind::StatusLine, reply), Result::Complete);
    EXPECT_EQ(reply, "+OK ready\r\n");
    // ".." and ". " are not the end; only a line that is exactly ".".
    framer.Append("..\r\n. \r\n");
    EXPECT_EQ(framer.Take(Kind::MultiLine, reply), Result::Incomplete);
    framer.Append(".\r\n+OK");
    ASSERT_EQ(framer.Take(Kind::MultiLine, reply), Result::Complete);
    EXPECT_EQ(reply, "+OK\r\nFrom: a@b\r\n.\r\n \r\n.\r\n");
    // What came after the reply waits for the next one.
    EXPECT_EQ(framer.Take(Kind::StatusLine, reply), Result::Incomplete);
    framer.Append("\r\n");
    ASSERT_EQ(framer.Take(Kind::StatusLine, reply), Result::Complete);
    EXPECT_EQ(reply, "+OK\r\n");
}

TEST(ReplyFramer, OverlongLinesBreakTheReply)
{
    const QByteArray longest(ReplyFramer::kMaxLine, 'x');
    QByteArray reply;
    {
        ReplyFramer framer;
        framer.Append("+OK " + longest.mid(4) + "\r\n");
        EXPECT_EQ(framer.Take(Kind::StatusLine, reply), Result::Complete);
    }
    {
        // A status line that goes on without a line end.
        ReplyFramer framer;
        framer.Append("+OK " + longest);
        EXPECT_EQ(framer.Take(Kind::StatusLine, reply), Result::Broken);
    }
    {
        // A header line over the limit, whether or not its end has come.
        ReplyFramer framer;
        framer.Append("+OK\r\nX: " + longest + "\r\n.\r\n");
        EXPECT_EQ(framer.Take(Kind::MultiLine, reply), Result::Broken);
    }
    {
        // Short lines that nobody takes are held only up to a limit.
        ReplyFramer framer;
        for (qsizetype held = 0; held <= ReplyFramer::kMaxBuffered; held += 5) framer.Append("+OK\r\n");
        EXPECT_EQ(framer.Take(Kind::StatusLine, reply), Result::Broken);
    }
}
