/*
 * Converts mailbox names between QString and their wire bytes, run by run. EncodeMailboxName
 * copies printable ASCII and hands each stretch of other characters to EncodeRun.
 * DecodeMailboxName walks the bytes, gives what lies between "&" and "-" to DecodeRun, and checks
 * surrogates once the whole name is built. Calls share nothing but the constant alphabet, which
 * SextetOf inverts.
 */
#include "check/imap/MailboxName.h"

namespace sorbel {

namespace {

bool Printable(char16_t c) { return c >= 0x20 && c <= 0x7e; }

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int SextetOf(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == ',') return 63;
    return -1;
}

// Regroups 16-bit units into sextets, highest bits first: U+00E9 gives 0, 14 and 36, written
// "&AOk-".
void EncodeRun(QStringView run, QByteArray& out)
{
    out += '&';
    quint32 bits = 0;
    int held = 0;
    for (const QChar c : run) {
        bits = (bits << 16) | c.unicode();
        held += 16;
        while (held >= 6) {
            held -= 6;
            out += kAlphabet[(bits >> held) & 0x3f];
        }
        // At most 4 bits stay behind, so 20 are held with the next unit and the 32-bit buffer
        // cannot overflow.
        bits &= (1u << held) - 1;
    }
    if (held > 0) out += kAlphabet[(bits << (6 - held)) & 0x3f];
    out += '-';
}

// The characters of one base64 run (between "&" and "-").
std::optional<QString> DecodeRun(QByteArrayView run)
{
    QString text;
    quint32 bits = 0;
    int held = 0;
    for (const char c : run) {
        const int sextet = SextetOf(c);
        if (sextet < 0) return std::nullopt;
        bits = (bits << 6) | quint32(sextet);
        held += 6;
        // "AOk" brings 18 bits: 16 make U+00E9, and the 2 left over are the encoder's zero
        // padding.
        if (held >= 16) {
            held -= 16;
            text += QChar(char16_t((bits >> held) & 0xffff));
            bits &= (1u << held) - 1;
        }
    }
    // Left over: fewer than 6 bits, all zero.
    if (held >= 6 || bits != 0 || text.isEmpty()) return std::nullopt;
    // The encoder never puts printable ASCII in a run; accepting it here would give one name two
    // spellings.
    for (const QChar c : text)
        if (Printable(c.unicode())) return std::nullopt;
    return text;
}

bool SurrogatesPaired(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate()) return false;
            ++i;
        } else if (text[i].isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

}  // namespace

QByteArray EncodeMailboxName(const QString& name)
{
    QByteArray out;
    qsizetype i = 0;
    while (i < name.size()) {
        const char16_t c = name[i].unicode();
        if (c == u'&') {
            out += "&-";
            ++i;
        } else if (Printable(c)) {
            out += char(c);
            ++i;
        } else {
            // "&" is printable too, so it ends a run and is written as "&-" on the next pass.
            const qsizetype begin = i;
            while (i < name.size() && !Printable(name[i].unicode())) ++i;
            EncodeRun(QStringView(name).sliced(begin, i - begin), out);
        }
    }
    return out;
}

std::optional<QString> DecodeMailboxName(QByteArrayView wire)
{
    QString name;
    bool afterRun = false;
    qsizetype i = 0;
    while (i < wire.size()) {
        const char c = wire[i];
        if (!Printable(char16_t(static_cast<unsigned char>(c)))) return std::nullopt;
        if (c != '&') {
            name += QLatin1Char(c);
            afterRun = false;
            ++i;
            continue;
        }
        const qsizetype end = wire.indexOf('-', i + 1);
        if (end < 0) return std::nullopt;
        if (end == i + 1) {
            name += u'&';
            // "&-" stands for a printable character, so a run may follow it directly.
            afterRun = false;
        } else {
            // Two runs side by side would have been one.
            if (afterRun) return std::nullopt;
            const auto run = DecodeRun(wire.sliced(i + 1, end - i - 1));
            if (!run) return std::nullopt;
            name += *run;
            afterRun = true;
        }
        i = end + 1;
    }
    if (!SurrogatesPaired(name)) return std::nullopt;
    return name;
}

}  // namespace sorbel
