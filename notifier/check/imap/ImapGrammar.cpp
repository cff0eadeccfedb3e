#include "check/imap/ImapGrammar.h"

namespace sorbel {

std::optional<ImapValue> ParseImapValue(QByteArrayView, qsizetype&) { return std::nullopt; }

std::optional<ImapResponse> ParseImapResponse(QByteArrayView) { return std::nullopt; }

QByteArrayList ParseImapCapabilities(QByteArrayView) { return {}; }

std::optional<QVector<quint32>> ParseImapSearch(QByteArrayView) { return std::nullopt; }

std::optional<ImapFetch> ParseImapFetch(QByteArrayView) { return std::nullopt; }

std::optional<QByteArray> ImapQuoted(QByteArrayView) { return std::nullopt; }

QByteArray ImapUidSet(const QVector<quint32>&) { return {}; }

}  // namespace sorbel
