#pragma once

#include <QString>
#include <QStringView>

namespace sorbel {

// Header text as a person reads it: every RFC 2047 encoded word
// ("=?charset?B?...?=" or "=?charset?Q?...?=") decoded from its charset,
// the white space between two adjacent encoded words dropped, and every
// control character (line breaks and tabs included) turned into a space, so
// a hostile header cannot break the lines of whatever shows it. A word
// that is not well formed, or names a charset nobody knows, stays as it
// was written.
QString DecodeEncodedWords(QStringView text);

}  // namespace sorbel
