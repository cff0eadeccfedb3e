#include "check/imap/ImapFramer.h"

namespace sorbel {

ImapFramer::ImapFramer(qsizetype maxLine, qsizetype maxLiteral, qsizetype maxResponse)
    : maxLine_(maxLine), maxLiteral_(maxLiteral), maxResponse_(maxResponse)
{
}

void ImapFramer::Append(QByteArrayView bytes) { buffer_.append(bytes); }

std::optional<QByteArray> ImapFramer::Next() { return std::nullopt; }

bool ImapFramer::Broken() const { return !why_.isEmpty(); }

QString ImapFramer::Why() const { return why_; }

void ImapFramer::Clear()
{
    buffer_.clear();
    why_.clear();
}

bool ImapFramer::IsEmpty() const { return buffer_.isEmpty(); }

}  // namespace sorbel
