// The CAPA, UIDL and LIST readers. What they accept must be what they
// would read back from a listing written out of it: the same capabilities,
// every message with one id (printable, distinct) or one size.
#include <fuzzer/FuzzedDataProvider.h>

#include <QSet>
#include <algorithm>

#include "FuzzSupport.h"
#include "check/pop3/Pop3Listing.h"
#include "check/pop3/Pop3Session.h"

using namespace sorbel;

namespace {

// Frames the lines as a complete multi-line reply. An empty list gives "+OK", then the lone dot.
// No dot-stuffing is done, which holds because the callers' lines begin with a digit or a
// capability word.
QByteArray Listing(const QByteArrayList& lines)
{
    QByteArray reply = "+OK\r\n";
    for (const QByteArray& line : lines) reply += line + "\r\n";
    return reply + ".\r\n";
}

void Capabilities(const QByteArray& reply)
{
    const ServerCapabilities caps = ServerCapabilities::Parse(reply);
    if (caps.loginDelay) FUZZ_CHECK(*caps.loginDelay >= 0 && *caps.loginDelay <= 3600);
    QByteArrayList lines;
    if (caps.pipelining) lines << "PIPELINING";
    if (caps.uidl) lines << "UIDL";
    if (caps.loginDelay) lines << "LOGIN-DELAY " + QByteArray::number(*caps.loginDelay) + (caps.loginDelayPerUser ? " USER" : "");
    const ServerCapabilities again = ServerCapabilities::Parse(Listing(lines));
    FUZZ_CHECK(again.pipelining == caps.pipelining && again.uidl == caps.uidl && again.loginDelay == caps.loginDelay);
    // The per-user flag is written only as a suffix of LOGIN-DELAY, so without a delay it cannot
    // survive the round trip and is not compared.
    FUZZ_CHECK(!caps.loginDelay || again.loginDelayPerUser == caps.loginDelayPerUser);
}

// A refused reply ends the check; an accepted one must hold exactly `count` ids, with index k
// standing for message k + 1.
void Uids(const QByteArray& reply, std::int32_t count, std::uint32_t seed)
{
    const auto uids = ParseUidlListing(reply, count);
    if (!uids) return;
    FUZZ_CHECK(uids->size() == count);
    QSet<QByteArray> distinct;
    QByteArrayList lines;
    for (std::int32_t k = 0; k < count; ++k) {
        const QByteArray& uid = (*uids)[k];
        FUZZ_CHECK(!uid.isEmpty() && uid.size() <= 70);
        // The range leaves out the space, so an id stays one word after its message number when
        // written back.
        for (char c : uid) FUZZ_CHECK(c >= 0x21 && c <= 0x7e);
        distinct.insert(uid);
        lines << QByteArray::number(k + 1) + ' ' + uid;
    }
    FUZZ_CHECK(distinct.size() == count);
    // In any order, the same listing.
    std::rotate(lines.begin(), lines.begin() + (lines.isEmpty() ? 0 : seed % lines.size()), lines.end());
    // Both sides are optionals and `uids` holds a value here, so a refusal of the rebuilt listing
    // fails too.
    FUZZ_CHECK(ParseUidlListing(Listing(lines), count) == uids);
}

void Sizes(const QByteArray& reply, std::int32_t count, std::uint32_t seed)
{
    const auto sizes = ParseListListing(reply, count);
    if (!sizes) return;
    FUZZ_CHECK(sizes->size() == count);
    QByteArrayList lines;
    for (std::int32_t k = 0; k < count; ++k) {
        FUZZ_CHECK((*sizes)[k] >= 0);
        lines << QByteArray::number(k + 1) + ' ' + QByteArray::number((*sizes)[k]);
    }
    // With three lines and seed 4 the shift is 1, giving the order 2, 3, 1. An empty list takes
    // shift 0, since a remainder by zero is undefined.
    std::rotate(lines.begin(), lines.begin() + (lines.isEmpty() ? 0 : seed % lines.size()), lines.end());
    FUZZ_CHECK(ParseListListing(Listing(lines), count) == sizes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    // The count is drawn apart from the reply, so the two may disagree. Zero is included to reach
    // empty listings.
    const auto count = input.ConsumeIntegralInRange<std::int32_t>(0, 40);
    const auto seed = input.ConsumeIntegral<std::uint32_t>();
    // The integers above come off the end of the input, so the reply text is its beginning,
    // unchanged.
    const std::string rest = input.ConsumeRemainingBytesAsString();
    const QByteArray reply(rest.data(), static_cast<qsizetype>(rest.size()));
    Capabilities(reply);
    Uids(reply, count, seed);
    Sizes(reply, count, seed);
    return 0;
}
