#include "platform/WineRegistry.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/PlainFile.h"

namespace sorbel {

// A key as a handle: its path and the values it had when it was opened. The
// file is read once per open, so a handle never sees a half-written file
// change under it.
struct RegistryKey {
    struct Value {
        QByteArray name;  // in the ANSI code page
        std::uint32_t type = kRegNone;
        QByteArray data;  // as the ANSI call hands it out
    };
    QString path;
    std::vector<Value> values;
};

namespace {

RegistryKey currentUserRoot;

// Bounds on what is taken from the file. A real user.reg holds a few
// megabytes; a registry value holds at most a megabyte of data. Beyond these
// the reader stops or passes the piece over rather than grow without end.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
constexpr qsizetype kMaxLineBytes = 4 * 1024 * 1024;
constexpr qsizetype kMaxValueBytes = 1024 * 1024;
constexpr std::size_t kMaxValues = 65536;

const QByteArray kHeader = "WINE REGISTRY Version 2";

// Lines of a file, each at most kMaxLineBytes long (a longer one comes back
// flagged and is passed over), until kMaxFileBytes have been read.
class BoundedLines {
public:
    explicit BoundedLines(QFile& file) : file_(file) {}

    // The next line without its end mark; false at the end.
    bool next(QByteArray& line, bool& tooLong)
    {
        line.clear();
        tooLong = false;
        bool any = false;
        while (total_ < kMaxFileBytes) {
            char chunk[8192];
            const qint64 room = std::min<qint64>(sizeof chunk, kMaxFileBytes - total_ + 1);
            const qint64 n = file_.readLine(chunk, room);
            if (n <= 0) break;
            total_ += n;
            any = true;
            const bool complete = chunk[n - 1] == '\n';
            if (!tooLong) {
                if (line.size() + n > kMaxLineBytes) {
                    tooLong = true;
                    line.clear();
                } else {
                    line.append(chunk, n);
                }
            }
            if (complete) break;
        }
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        return any;
    }

private:
    QFile& file_;
    qint64 total_ = 0;
};

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads an escaped text from `pos` up to the unescaped `end` character,
// which is consumed. The registry file's escapes: \\ \" \a \b \e \f \n \r
// \t \v, \x with up to four hex digits, and up to three octal digits; any
// other escaped character stands for itself. Nothing when `end` never comes.
std::optional<QString> Unescape(const QString& line, qsizetype& pos, QChar end)
{
    QString out;
    const qsizetype n = line.size();
    while (pos < n) {
        const QChar c = line[pos++];
        if (c == end) return out;
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (pos >= n) return std::nullopt;
        const QChar e = line[pos++];
        switch (e.unicode()) {
        case 'a': out += QChar(7); break;
        case 'b': out += QChar(8); break;
        case 'e': out += QChar(27); break;
        case 'f': out += QChar(12); break;
        case 'n': out += QChar(10); break;
        case 'r': out += QChar(13); break;
        case 't': out += QChar(9); break;
        case 'v': out += QChar(11); break;
        case 'x': {
            int value = 0, digits = 0;
            while (digits < 4 && pos < n && line[pos].unicode() < 128 &&
                   HexDigit(char(line[pos].unicode())) >= 0) {
                value = value * 16 + HexDigit(char(line[pos++].unicode()));
                ++digits;
            }
            out += digits ? QChar(char16_t(value)) : QChar(u'x');
            break;
        }
        default:
            if (e >= u'0' && e <= u'7') {
                int value = e.unicode() - '0', digits = 1;
                while (digits < 3 && pos < n && line[pos] >= u'0' && line[pos] <= u'7') {
                    value = value * 8 + (line[pos++].unicode() - '0');
                    ++digits;
                }
                out += QChar(char16_t(value));
            } else {
                out += e;
            }
        }
    }
    return std::nullopt;
}

// "aa,bb,..." into bytes; blanks and line-continuation marks are allowed
// between the pairs. Nothing when anything else is there.
std::optional<QByteArray> ParseHexBytes(QStringView text)
{
    QByteArray bytes;
    int high = -1;
    for (const QChar c : text) {
        const int d = c.unicode() < 128 ? HexDigit(char(c.unicode())) : -1;
        if (d >= 0) {
            if (high < 0) {
                high = d;
            } else {
                bytes.append(char(high * 16 + d));
                high = -1;
            }
            continue;
        }
        if (high >= 0) return std::nullopt;  // a lone digit
        if (c != u',' && c != u' ' && c != u'\t' && c != u'\\') return std::nullopt;
    }
    if (high >= 0) return std::nullopt;
    return bytes;
}

// What the ANSI call hands out for a string value: the UTF-16 text turned
// into the ANSI code page, embedded and terminating NULs kept.
QByteArray AnsiString(const QString& text) { return text.toUtf8(); }

QString FromUtf16Le(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        text += QChar(char16_t(std::uint8_t(bytes[i]) | (std::uint8_t(bytes[i + 1]) << 8)));
    }
    return text;
}

bool IsStringType(std::uint32_t type)
{
    return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// One value line (continuations joined) into a value; nothing for a line
// that is not a value or cannot be read.
std::optional<RegistryKey::Value> ParseValue(const QString& line)
{
    RegistryKey::Value v;
    qsizetype pos = 0;
    QString name;
    if (line.startsWith(u'@')) {
        pos = 1;
    } else if (line.startsWith(u'"')) {
        pos = 1;
        const std::optional<QString> n = Unescape(line, pos, u'"');
        if (!n) return std::nullopt;
        name = *n;
    } else {
        return std::nullopt;
    }
    if (pos >= line.size() || line[pos] != u'=') return std::nullopt;
    ++pos;
    const QStringView rest = QStringView(line).mid(pos);

    // Strings: "...", str:"...", str(N):"..."
    std::uint32_t type = kRegSz;
    qsizetype quote = -1;
    if (rest.startsWith(u'"')) {
        quote = pos;
    } else if (rest.startsWith(QLatin1String("str:\""))) {
        quote = pos + 4;
    } else if (rest.startsWith(QLatin1String("str("))) {
        const qsizetype close = rest.indexOf(u')');
        bool ok = false;
        const uint n = close > 4 ? rest.mid(4, close - 4).toUInt(&ok, 16) : 0;
        if (!ok || close + 2 >= rest.size() || rest[close + 1] != u':' || rest[close + 2] != u'"')
            return std::nullopt;
        type = n;
        quote = pos + close + 2;
    }
    if (quote >= 0) {
        qsizetype at = quote + 1;
        const std::optional<QString> text = Unescape(line, at, u'"');
        if (!text) return std::nullopt;
        v.type = type;
        v.data = AnsiString(*text + QChar(0));
    } else if (rest.startsWith(QLatin1String("dword:"))) {
        const QStringView digits = rest.mid(6).trimmed();
        bool ok = digits.size() >= 1 && digits.size() <= 8;
        const uint n = ok ? digits.toUInt(&ok, 16) : 0;
        if (!ok) return std::nullopt;
        v.type = kRegDword;
        for (int i = 0; i < 4; ++i) v.data.append(char((n >> (8 * i)) & 0xFF));
    } else if (rest.startsWith(QLatin1String("hex"))) {
        qsizetype colon = rest.indexOf(u':');
        if (colon < 0) return std::nullopt;
        const QStringView kind = rest.left(colon);
        if (kind == QLatin1String("hex")) {
            v.type = kRegBinary;
        } else if (kind.startsWith(QLatin1String("hex(")) && kind.endsWith(u')')) {
            bool ok = false;
            v.type = kind.mid(4, kind.size() - 5).toUInt(&ok, 16);
            if (!ok) return std::nullopt;
        } else {
            return std::nullopt;
        }
        std::optional<QByteArray> bytes = ParseHexBytes(rest.mid(colon + 1));
        if (!bytes) return std::nullopt;
        // Strings are kept as UTF-16; the ANSI call converts them.
        v.data = IsStringType(v.type) ? AnsiString(FromUtf16Le(*bytes)) : *bytes;
    } else {
        return std::nullopt;
    }
    v.name = name.toUtf8();
    if (v.data.size() > kMaxValueBytes) return std::nullopt;
    return v;
}

// Whether a value line's data is hex that goes on on the next line.
bool ContinuesHex(const QString& line)
{
    if (!line.endsWith(u'\\')) return false;
    qsizetype pos = 0;
    if (line.startsWith(u'@')) {
        pos = 1;
    } else if (line.startsWith(u'"')) {
        pos = 1;
        if (!Unescape(line, pos, u'"')) return false;
    } else {
        return false;
    }
    return QStringView(line).mid(pos).startsWith(QLatin1String("=hex"));
}

// The key's path as a key line names it, for comparing.
QString NormalisedPath(const QString& path)
{
    qsizetype from = 0, to = path.size();
    while (from < to && path[from] == u'\\') ++from;
    while (to > from && path[to - 1] == u'\\') --to;
    return path.mid(from, to - from);
}

// Reads the values of the key `path` from the registry file. False when the
// file is not a registry file or has no such key.
bool LoadKey(const QString& path, std::vector<RegistryKey::Value>& values)
{
    QFile file;
    if (!OpenPlainFile(WineRegistryFile(), file)) return false;
    BoundedLines lines(file);
    QByteArray raw;
    bool tooLong = false;
    if (!lines.next(raw, tooLong) || tooLong || raw != kHeader) return false;

    bool inKey = false;
    bool found = false;
    while (lines.next(raw, tooLong)) {
        if (tooLong) continue;
        QString line = QString::fromUtf8(raw);
        if (line.startsWith(u'[')) {
            if (found) break;  // the key's values end at the next key
            qsizetype pos = 1;
            const std::optional<QString> name = Unescape(line, pos, u']');
            inKey = name && NormalisedPath(*name).compare(path, Qt::CaseInsensitive) == 0;
            found = inKey;
            continue;
        }
        if (!inKey) continue;
        // Hex data goes on over lines that end in a backslash. A value too
        // long to keep is dropped whole; its further lines are no values.
        bool dropped = false;
        if (ContinuesHex(line)) {
            line.chop(1);
            QByteArray next;
            while (lines.next(next, tooLong)) {
                const QByteArray piece = next.trimmed();
                const bool more = !tooLong && piece.endsWith('\\');
                if (tooLong || line.size() + piece.size() > kMaxLineBytes) dropped = true;
                if (!dropped) line += QString::fromUtf8(more ? piece.chopped(1) : piece);
                if (!more) break;
            }
        }
        if (dropped) continue;
        if (values.size() >= kMaxValues) continue;
        if (std::optional<RegistryKey::Value> v = ParseValue(line)) values.push_back(std::move(*v));
    }
    return found;
}

}  // namespace

HKEY const HKEY_CURRENT_USER = &currentUserRoot;

QString WineRegistryFile()
{
    const QString prefix = qEnvironmentVariable("WINEPREFIX");
    const QString folder = prefix.isEmpty() ? QDir::home().filePath(QStringLiteral(".wine")) : prefix;
    return QDir(folder).filePath(QStringLiteral("user.reg"));
}

std::int32_t RegOpenKeyA(HKEY root, const char* subKey, HKEY* result)
{
    if (!result) return kErrorInvalidHandle;
    *result = nullptr;
    if (!root) return kErrorInvalidHandle;
    QString path = root->path;
    const QString sub = NormalisedPath(QString::fromUtf8(subKey ? subKey : ""));
    if (!sub.isEmpty()) path = path.isEmpty() ? sub : path + u'\\' + sub;
    auto key = std::make_unique<RegistryKey>();
    key->path = path;
    if (!LoadKey(path, key->values)) return kErrorFileNotFound;
    *result = key.release();
    return kErrorSuccess;
}

std::int32_t RegEnumValueA(HKEY key, std::uint32_t index, char* valueName,
                           std::uint32_t* valueNameLength, std::uint32_t* type,
                           std::uint8_t* data, std::uint32_t* dataLength)
{
    if (!key || key == HKEY_CURRENT_USER || !valueNameLength) return kErrorInvalidHandle;
    if (index >= key->values.size()) return kErrorNoMoreItems;
    const RegistryKey::Value& v = key->values[index];
    const auto size = static_cast<std::uint32_t>(v.data.size());
    if (type) *type = v.type;

    std::int32_t result = kErrorSuccess;
    if (data) {
        if (!dataLength || *dataLength < size) result = kErrorMoreData;
        else if (size) std::memcpy(data, v.data.constData(), size);
    }
    if (dataLength) *dataLength = size;

    const auto nameSize = static_cast<std::uint32_t>(v.name.size());
    if (!valueName || *valueNameLength <= nameSize) return kErrorMoreData;
    if (result != kErrorSuccess) return result;
    std::memcpy(valueName, v.name.constData(), nameSize);
    valueName[nameSize] = '\0';
    *valueNameLength = nameSize;
    return kErrorSuccess;
}

std::int32_t RegCloseKey(HKEY key)
{
    if (!key) return kErrorInvalidHandle;
    if (key != HKEY_CURRENT_USER) delete key;
    return kErrorSuccess;
}

}  // namespace sorbel
