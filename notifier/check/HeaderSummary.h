#pragma once

#include <QByteArrayView>
#include <QString>

namespace sorbel {

// A check reads four fields of a header block: the identifier
// ("Message-ID:"), the sender ("From:"), the date ("Date:") and, for the
// desktop's notification, the subject ("Subject:"). Keeping
// only those lines of every TOP reply bounds what a mailbox costs in memory
// (a real header block is kilobytes, a hostile one megabytes) while the log
// and the filters read exactly what they would read in the whole reply.

// Longest field kept (its first line and continued lines together); the
// rest of a longer one is dropped. Real fields are far shorter.
inline constexpr qsizetype kMaxSummaryField = 2048;

// Longest identifier kept as it is; a longer one is kept as a digest of
// the whole, so that two which differ only far on still differ.
inline constexpr qsizetype kMaxIdentifier = 2048;

// The summary of a framed TOP reply (status line, un-stuffed header lines,
// the "." line): "+OK", the first "Message-ID:", "From:", "Date:" and
// "Subject:" fields as they stand (field names are matched as the header readers
// match them), the empty line and ".", CR LF after each line. A block
// whose identifier would be a digest of the whole block gets that digest
// as its "Message-ID:" instead, and so does an identifier that is not
// UTF-8 or is longer than kMaxIdentifier: a digest of all its bytes.
QString SummarizeTopReply(QByteArrayView reply);

// The same, and the identifier the seen-message log takes from that summary
// (MessageIdentifier of it), which summarising has found already.
QString SummarizeTopReply(QByteArrayView reply, QString& identifier);

}  // namespace sorbel
