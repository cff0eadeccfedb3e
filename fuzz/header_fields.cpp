// The header readers over a TOP reply and its summary. A summary reads as
// the whole reply reads (for replies small enough to keep whole), a summary
// of a summary reads the same again, and two messages whose Message-IDs
// differ never share an identifier.
#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"
#include "check/HeaderFields.h"
#include "check/HeaderSummary.h"

using namespace sorbel;

namespace {

QByteArray Reply(const QByteArray& headerLines) { return "+OK\r\n" + headerLines + "\r\n.\r\n"; }

bool IsUtf8(const QByteArray& bytes) { return QString::fromUtf8(bytes).toUtf8() == bytes; }

// The identifier bytes the readers take from a field value.
QByteArray IdOf(QByteArray value)
{
    const qsizetype open = value.indexOf('<');
    if (open >= 0) value = value.mid(open + 1);
    const qsizetype close = value.indexOf('>');
    if (close >= 0) value.truncate(close);
    while (value.startsWith(' ')) value.remove(0, 1);
    while (value.endsWith(' ')) value.chop(1);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    // Two Message-ID values (no line breaks), then a header block.
    QByteArray a = QByteArray::fromStdString(input.ConsumeRandomLengthString(64));
    QByteArray b = QByteArray::fromStdString(input.ConsumeRandomLengthString(64));
    a.replace('\r', ' ').replace('\n', ' ');
    b.replace('\r', ' ').replace('\n', ' ');
    const QByteArray block = QByteArray::fromStdString(input.ConsumeRemainingBytesAsString());

    const QByteArray reply = Reply(block);
    const QString summary = SummarizeTopReply(reply);
    FUZZ_CHECK(summary.startsWith(QLatin1String("+OK\r\n")) && summary.endsWith(QLatin1String("\r\n.\r\n")));
    FUZZ_CHECK(summary.size() <= 3 * kMaxSummaryField + kMaxIdentifier + 200);
    const QString id = MessageIdentifier(summary);
    FUZZ_CHECK(!id.isEmpty());
    // The identifier found while summarising is the one the log reads.
    QString found;
    FUZZ_CHECK(SummarizeTopReply(reply, found) == summary && found == id);
    // The summary carries what the readers need: summarising it again
    // changes nothing they read.
    const QString again = SummarizeTopReply(summary.toUtf8());
    FUZZ_CHECK(MessageIdentifier(again) == id);
    FUZZ_CHECK(SenderAddresses(again) == SenderAddresses(summary));
    FUZZ_CHECK(MessageDate(again) == MessageDate(summary));
    if (IsUtf8(reply) && block.size() < kMaxSummaryField) {
        const QString whole = QString::fromUtf8(reply);
        FUZZ_CHECK(MessageIdentifier(whole) == id);
        FUZZ_CHECK(SenderAddresses(whole) == SenderAddresses(summary));
        FUZZ_CHECK(HeaderField(whole, u"Date") == HeaderField(summary, u"Date"));
    }
    if (const auto senders = SenderAddresses(summary))
        for (const QString& address : *senders) FUZZ_CHECK(!address.isEmpty());

    // Distinct identifiers stay distinct, whatever bytes they hold.
    const QString idA = MessageIdentifier(SummarizeTopReply(Reply("Message-ID: " + a + "\r\nFrom: x@y\r\n")));
    const QString idB = MessageIdentifier(SummarizeTopReply(Reply("Message-ID: " + b + "\r\nFrom: x@y\r\n")));
    if (!IdOf(a).isEmpty() && !IdOf(b).isEmpty()) FUZZ_CHECK((IdOf(a) == IdOf(b)) == (idA == idB));
    return 0;
}
