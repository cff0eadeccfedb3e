// Header text decoded for the notification: whatever a sender puts in
// "From:" and "Subject:", the result holds no control character (no line
// break to forge a line of the notification), stays within a bound of the
// input's size, leaves text without encoded words as it was, and gives
// back exactly what an encoded word carries.
#include "check/EncodedWords.h"

#include <QByteArray>
#include <QStringDecoder>

#include <cstdlib>

namespace {

void Check(bool ok)
{
    if (!ok) abort();
}

QString Displayed(QString text)
{
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control) c = u' ';
    return text;
}

// Larger words are not recognised as words (they are bounded).
constexpr qsizetype kWrapped = 200;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    const QString shown = sorbel::DecodeEncodedWords(text);

    for (QChar c : shown) Check(c.category() != QChar::Other_Control);
    Check(shown.size() <= 4 * text.size());
    if (!text.contains(QStringLiteral("=?"))) Check(shown == Displayed(text));

    // The input's bytes carried in one encoded word, either way, come out
    // as the charset's decoder reads them.
    const QByteArray payload = bytes.left(kWrapped);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString expected = Displayed(utf8.decode(payload));
    const QString asB = QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(payload.toBase64()) +
                        QStringLiteral("?=");
    Check(sorbel::DecodeEncodedWords(asB) == expected);
    QString asQ = QStringLiteral("=?utf-8?q?");
    for (char byte : payload) asQ += QStringLiteral("=%1").arg(uchar(byte), 2, 16, QLatin1Char('0'));
    asQ += QStringLiteral("?=");
    Check(sorbel::DecodeEncodedWords(asQ) == expected);
    return 0;
}
