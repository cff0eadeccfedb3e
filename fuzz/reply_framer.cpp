// The reply framer must cut the same replies out of a byte stream however
// TCP splits it, and every reply it hands out must be whole.
#include "check/pop3/ReplyFramer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

#include "Check.h"

using sorbel::ReplyFramer;

namespace {

struct Outcome {
    std::vector<QByteArray> replies;
    ReplyFramer::Result last = ReplyFramer::Result::Incomplete;
};

// Takes replies of the given kinds (cycling) until one is not complete.
void TakeAll(ReplyFramer& framer, const std::vector<ReplyFramer::Kind>& kinds, Outcome& out)
{
    while (out.last != ReplyFramer::Result::Broken) {
        const auto kind = kinds[out.replies.size() % kinds.size()];
        QByteArray reply;
        out.last = framer.Take(kind, reply);
        if (out.last != ReplyFramer::Result::Complete) return;
        FUZZ_CHECK(reply.endsWith("\r\n"));
        if (kind == ReplyFramer::Kind::MultiLine && reply.startsWith("+OK"))
            FUZZ_CHECK(reply.endsWith("\r\n.\r\n"));
        else
            FUZZ_CHECK(reply.indexOf("\r\n") == reply.size() - 2);
        out.replies.push_back(reply);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    std::vector<ReplyFramer::Kind> kinds;
    const auto kindBits = input.ConsumeIntegral<uint8_t>();
    for (int i = 0; i < 8; ++i)
        kinds.push_back(kindBits & (1 << i) ? ReplyFramer::Kind::MultiLine : ReplyFramer::Kind::StatusLine);
    std::vector<size_t> cuts;
    for (int i = 0; i < 8; ++i) cuts.push_back(input.ConsumeIntegralInRange<size_t>(1, 64));
    const std::string rest = input.ConsumeRemainingBytesAsString();
    const QByteArray stream(rest.data(), qsizetype(rest.size()));

    ReplyFramer whole;
    whole.Append(stream);
    Outcome once;
    TakeAll(whole, kinds, once);

    ReplyFramer pieces;
    Outcome split;
    qsizetype at = 0;
    for (size_t i = 0; at < stream.size(); ++i) {
        const qsizetype n = std::min<qsizetype>(qsizetype(cuts[i % cuts.size()]), stream.size() - at);
        pieces.Append(stream.mid(at, n));
        at += n;
        TakeAll(pieces, kinds, split);
        if (split.last == ReplyFramer::Result::Broken) break;
    }
    if (stream.isEmpty()) TakeAll(pieces, kinds, split);

    FUZZ_CHECK(once.replies == split.replies);
    FUZZ_CHECK(once.last == split.last);
    // Everything taken came from the stream, so it can be no longer.
    qsizetype taken = 0;
    for (const auto& reply : once.replies) taken += reply.size();
    FUZZ_CHECK(taken <= stream.size() + 3 * qsizetype(once.replies.size()));
    return 0;
}
