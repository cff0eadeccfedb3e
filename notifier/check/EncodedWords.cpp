#include "check/EncodedWords.h"

#include <QByteArray>
#include <QStringDecoder>
#include <algorithm>
#include <optional>

namespace sorbel {

namespace {

// RFC 2047 allows 75 characters per word; mailers write longer ones, but a
// word is looked for no further than this, so text full of "=?" costs a
// bounded amount of work per character.
constexpr qsizetype kMaxWordLength = 1024;

struct EncodedWord {
    QString charset;
    QByteArray bytes;
    qsizetype end = 0;  // just past the closing "?="
};

bool IsTokenChar(QChar c)
{
    return c.unicode() > 0x20 && c.unicode() < 0x7f && c != u'?';
}

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    return -1;
}

std::optional<QByteArray> DecodeQ(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'_') {
            bytes += ' ';
        } else if (c == u'=') {
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            bytes += char(high * 16 + low);
            i += 2;
        } else {
            bytes += char(c.unicode());
        }
    }
    return bytes;
}

std::optional<QByteArray> DecodeB(QStringView text)
{
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                 QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return *result;
}

// The encoded word that starts at `at` (with "=?"), if one does.
std::optional<EncodedWord> WordAt(QStringView text, qsizetype at)
{
    const qsizetype limit = std::min(text.size(), at + kMaxWordLength);
    qsizetype i = at + 2;
    const qsizetype charsetStart = i;
    while (i < limit && IsTokenChar(text[i])) ++i;
    if (i == charsetStart || i + 2 >= limit || text[i] != u'?') return std::nullopt;
    QString charset = text.sliced(charsetStart, i - charsetStart).toString();
    // RFC 2231 lets a language follow the charset: "utf-8*en".
    charset.truncate(charset.indexOf(u'*') < 0 ? charset.size() : charset.indexOf(u'*'));
    const QChar encoding = text[i + 1].toUpper();
    if ((encoding != u'B' && encoding != u'Q') || text[i + 2] != u'?') return std::nullopt;
    i += 3;
    const qsizetype textStart = i;
    while (i < limit && IsTokenChar(text[i])) ++i;
    if (i + 1 >= limit || text[i] != u'?' || text[i + 1] != u'=') return std::nullopt;

    const QStringView encoded = text.sliced(textStart, i - textStart);
    std::optional<QByteArray> bytes = encoding == u'B' ? DecodeB(encoded) : DecodeQ(encoded);
    if (!bytes || charset.isEmpty() || !QStringDecoder(charset.toLatin1().constData()).isValid())
        return std::nullopt;
    return EncodedWord{charset, *bytes, i + 2};
}

bool IsLinearSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

}  // namespace

QString DecodeEncodedWords(QStringView text)
{
    QString out;
    out.reserve(text.size());
    // Adjacent words in one charset are decoded together: mailers split a
    // multi-byte character across two words.
    QString runCharset;
    QByteArray runBytes;
    const auto flush = [&] {
        if (runCharset.isEmpty()) return;
        QStringDecoder decoder(runCharset.toLatin1().constData());
        out += decoder.decode(runBytes);
        runCharset.clear();
        runBytes.clear();
    };

    qsizetype i = 0;
    while (i < text.size()) {
        std::optional<EncodedWord> word;
        if (text[i] == u'=' && i + 1 < text.size() && text[i + 1] == u'?') word = WordAt(text, i);
        if (!word) {
            flush();
            out += text[i];
            ++i;
            continue;
        }
        if (runCharset.compare(word->charset, Qt::CaseInsensitive) != 0) flush();
        runCharset = word->charset;
        runBytes += word->bytes;
        i = word->end;
        // White space up to the next encoded word is not text.
        qsizetype next = i;
        while (next < text.size() && IsLinearSpace(text[next])) ++next;
        if (next > i && next + 1 < text.size() && text[next] == u'=' && text[next + 1] == u'?' &&
            WordAt(text, next))
            i = next;
    }
    flush();

    for (QChar& c : out)
        if (c.category() == QChar::Other_Control) c = u' ';
    return out;
}

}  // namespace sorbel
