/*
 * Looks up one registry value by name and renders its data as text. ReadRegistryValue opens the
 * key, walks its values by index through EnumRegistryValue until a name matches, and passes that
 * value's bytes and type to RegistryValueToText, which picks the rendering. Failures along the way
 * are not told apart: a missing key, a missing value and an unknown type all come out as empty
 * text.
 */
#include "platform/RegistryModule.h"

#include <QtEndian>
#include <vector>

namespace sorbel {

namespace {

// Counts the terminating NUL, so a name of 255 bytes still fits.
constexpr std::uint32_t kNameBufferSize = 256;

// Short data is padded with zeros at its end before the byte order is applied: the single byte 01
// gives 1 as little-endian but 16777216 as big-endian.
std::int32_t FirstFourBytes(const QByteArray& data, bool bigEndian)
{
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < data.size(); ++i) bytes[i] = std::uint8_t(data[i]);
    return bigEndian ? qFromBigEndian<std::int32_t>(bytes) : qFromLittleEndian<std::int32_t>(bytes);
}

}  // namespace

// With HOME set to /h and NO unset, "%NO%HOME%" becomes "%NO/h": the first pass copies "%NO" and
// resumes at the second "%", which then opens HOME. Inserted values are not scanned again.
QString ExpandEnvironmentStrings(const QString& text)
{
    QString out;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(u'%', pos);
        if (open < 0) break;
        const qsizetype close = text.indexOf(u'%', open + 1);
        if (close < 0) break;
        out += QStringView(text).mid(pos, open - pos);
        const QString name = text.mid(open + 1, close - open - 1);
        if (!name.isEmpty() && qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) {
            out += qEnvironmentVariable(name.toLocal8Bit().constData());
            pos = close + 1;
        } else {
            // Not a reference: the "%" stays, and the closing one may open
            // the next reference.
            out += QStringView(text).mid(open, close - open);
            pos = close;
        }
    }
    out += QStringView(text).mid(pos);
    return out;
}

QStringList SplitMultiString(const QByteArray& data)
{
    QStringList strings;
    // The data "a", NUL, "b", NUL, NUL holds three NULs and gives two strings; data without a NUL
    // gives -1 and so an empty list.
    const qsizetype count = data.count('\0') - 1;
    qsizetype pos = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype nul = data.indexOf('\0', pos);
        strings << QString::fromUtf8(data.constData() + pos, nul - pos);
        pos = nul + 1;
    }
    return strings;
}

QString RegistryValueToText(const QByteArray& data, std::uint32_t type)
{
    switch (type) {
    case kRegSz:
    case kRegExpandSz: {
        const qsizetype nul = data.indexOf('\0');
        return ExpandEnvironmentStrings(QString::fromUtf8(nul < 0 ? data : data.left(nul)));
    }
    case kRegBinary:
        return QString::fromLatin1(data.toHex().toUpper());
    case kRegDword:
        return QString::number(FirstFourBytes(data, false));
    case kRegDwordBigEndian:
        return QString::number(FirstFourBytes(data, true));
    case kRegMultiSz: {
        QString text;
        for (const QString& s : SplitMultiString(data)) text += s + QStringLiteral(", ");
        return text;
    }
    default:
        return {};
    }
}

RegistryValue EnumRegistryValue(HKEY key, std::uint32_t index)
{
    RegistryValue value;
    std::uint32_t nameLength = 0;
    std::uint32_t dataLength = 0;
    std::uint32_t type = kRegNone;
    char nothing = 0;
    // With no room for the name, this call reports kErrorMoreData even for a value that exists, so
    // that result does not count as a failure here.
    std::int32_t result = RegEnumValueA(key, index, &nothing, &nameLength, &type, nullptr, &dataLength);
    if (result != kErrorSuccess && result != kErrorMoreData) return value;

    std::vector<std::uint8_t> data(dataLength);
    char name[kNameBufferSize];
    nameLength = kNameBufferSize;
    result = RegEnumValueA(key, index, name, &nameLength, &type, data.data(), &dataLength);
    if (result != kErrorSuccess) return value;

    value.found = true;
    value.name = QString::fromUtf8(name, nameLength);
    value.data = QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(dataLength));
    value.type = type;
    return value;
}

QString ReadRegistryValue(HKEY root, const QString& keyPath, const QString& valueName)
{
    HKEY key = nullptr;
    // A key that is not there leaves no open key; the search below then
    // finds nothing.
    RegOpenKeyA(root, keyPath.toUtf8().constData(), &key);
    QString text;
    for (std::uint32_t index = 0;; ++index) {
        const RegistryValue value = EnumRegistryValue(key, index);
        if (!value.found) break;
        if (value.name == valueName) {
            text = RegistryValueToText(value.data, value.type);
            break;
        }
    }
    if (key) RegCloseKey(key);
    return text;
}

}  // namespace sorbel
