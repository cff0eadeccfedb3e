// The registry stand-in over Wine's user.reg and the reader the account
// import uses: the text of every value type, the result codes and buffer
// rules of the three calls, and files that are not what they should be.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <sys/stat.h>

#include "WinePrefix.h"
#include "platform/RegistryModule.h"

namespace sorbel::test {
namespace {

QByteArray Bytes(const char* text, int size) { return QByteArray(text, size); }

// Sets an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : name_(name)
    {
        had_ = qEnvironmentVariableIsSet(name);
        old_ = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv() { if (had_) qputenv(name_, old_); else qunsetenv(name_); }

private:
    const char* name_;
    QByteArray old_;
    bool had_ = false;
};

TEST(RegistryValueToTextTest, EveryTypeCode)
{
    const ScopedEnv var("SORBEL_TEST_MAILDIR", "/home/ann/mail");
    struct Case {
        QByteArray data;
        std::uint32_t type;
        QString text;
    } cases[] = {
        {Bytes("pop.example.org\0", 16), kRegNone, ""},
        {Bytes("pop.example.org\0", 16), kRegSz, "pop.example.org"},
        {Bytes("ann\0junk", 8), kRegSz, "ann"},
        {"no terminator", kRegSz, "no terminator"},
        {Bytes("%SORBEL_TEST_MAILDIR%/in\0", 25), kRegSz, "/home/ann/mail/in"},
        {Bytes("%SORBEL_TEST_MAILDIR%\0", 22), kRegExpandSz, "/home/ann/mail"},
        {Bytes("%SORBEL_TEST_UNSET%\0", 20), kRegExpandSz, "%SORBEL_TEST_UNSET%"},
        {"caf\xc3\xa9", kRegSz, QString::fromUtf8("caf\xc3\xa9")},
        {Bytes("\x01\xab\x00\xff", 4), kRegBinary, "01AB00FF"},
        {"", kRegBinary, ""},
        {Bytes("\x2a\x00\x00\x00", 4), kRegDword, "42"},
        {Bytes("\xff\xff\xff\xff", 4), kRegDword, "-1"},
        {Bytes("\x00\x00\x01\x00\x77", 5), kRegDword, "65536"},
        {"\x2a", kRegDword, "42"},
        {Bytes("\x00\x00\x00\x2a", 4), kRegDwordBigEndian, "42"},
        {Bytes("\x80\x00\x00\x00", 4), kRegDwordBigEndian, "-2147483648"},
        {"\\Registry\\Machine\\Target", kRegLink, ""},
        {Bytes("a\0b\0\0", 5), kRegMultiSz, "a, b, "},
        {Bytes("only\0\0", 6), kRegMultiSz, "only, "},
        {Bytes("\0", 1), kRegMultiSz, ""},
        {"", kRegMultiSz, ""},
        {"x", 8, ""},
        {Bytes("\x01\x00\x00\x00\x00\x00\x00\x00", 8), 11, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RegistryValueToText(c.data, c.type), c.text)
            << "type " << c.type << " data " << c.data.toHex().constData();
    }
}

TEST(RegistryValueToTextTest, SplitMultiStringKeepsOneFewerThanTheNuls)
{
    struct Case {
        QByteArray data;
        QStringList strings;
    } cases[] = {
        {"", {}},
        {"no nul at all", {}},
        {Bytes("\0", 1), {}},
        {Bytes("a\0", 2), {}},
        {Bytes("a\0\0", 3), {"a"}},
        {Bytes("a\0b\0\0", 5), {"a", "b"}},
        {Bytes("a\0\0b\0\0", 6), {"a", "", "b"}},
        {Bytes("a\0b\0c", 5), {"a"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitMultiString(c.data), c.strings) << c.data.toHex().constData();
}

TEST(RegistryValueToTextTest, EnvironmentReferences)
{
    const ScopedEnv var("SORBEL_TEST_VAR", "value");
    const ScopedEnv empty("SORBEL_TEST_EMPTY", "");
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"%SORBEL_TEST_VAR%", "value"},
        {"a%SORBEL_TEST_VAR%b%SORBEL_TEST_VAR%c", "avaluebvaluec"},
        {"%SORBEL_TEST_EMPTY%x", "x"},
        {"%SORBEL_TEST_UNSET%", "%SORBEL_TEST_UNSET%"},
        {"50% of %SORBEL_TEST_VAR%", "50% of value"},
        {"100%", "100%"},
        {"%%", "%%"},
        {"%SORBEL_TEST_VAR", "%SORBEL_TEST_VAR"},
        // One pass only: an expanded value is not expanded again.
        {"%SORBEL_TEST_LOOP%", "%SORBEL_TEST_LOOP%"},
    };
    const ScopedEnv loop("SORBEL_TEST_LOOP", "%SORBEL_TEST_LOOP%");
    for (const auto& c : cases) EXPECT_EQ(ExpandEnvironmentStrings(c.in), c.out) << c.in;
}

// ---- the stand-in over a file ----------------------------------------------

class WineRegistryTest : public ::testing::Test {
protected:
    QString Read(const char* key, const char* name)
    {
        return ReadRegistryValue(HKEY_CURRENT_USER, QString::fromUtf8(key), QString::fromUtf8(name));
    }
    WinePrefix wine;
};

TEST_F(WineRegistryTest, ValuesOfEveryFormReadBack)
{
    const ScopedEnv home("SORBEL_TEST_HOME", "/home/ann");
    wine.WriteUserReg(
        "[Software\\\\Test] 1700000000\n"
        "#time=1d9a0b0c0d0e0f0\n"
        "@=\"the default\"\n"
        "\"plain\"=\"pop.example.org\"\n"
        "\"escaped\"=\"a\\\\b \\\"q\\\" tab\\tend\"\n"
        "\"unicode\"=\"caf\\x00e9\"\n"
        "\"str\"=str:\"typed\"\n"
        "\"expand\"=str(2):\"%SORBEL_TEST_HOME%\\\\mail\"\n"
        "\"multi\"=str(7):\"one\\0two\\0\"\n"
        "\"hexmulti\"=hex(7):6f,00,6e,00,65,00,00,00,74,00,77,00,6f,00,00,00,00,00\n"
        "\"hexexpand\"=hex(2):25,00,53,00,4f,00,52,00,42,00,45,00,4c,00,5f,00,54,00,45,00,53,00,\\\n"
        "  54,00,5f,00,48,00,4f,00,4d,00,45,00,25,00,00,00\n"
        "\"binary\"=hex:de,ad,\\\n"
        "  be,ef\n"
        "\"number\"=dword:0000002a\n"
        "\"big\"=hex(5):00,00,01,00\n"
        "\"Case\"=\"upper\"\n"
        "\n"
        "[Software\\\\Test\\\\Deeper] 1700000000\n"
        "\"plain\"=\"deeper\"\n");
    const struct {
        const char* key;
        const char* name;
        QString text;
    } cases[] = {
        {"Software\\Test", "", "the default"},
        {"Software\\Test", "plain", "pop.example.org"},
        {"SOFTWARE\\TEST\\", "plain", "pop.example.org"},  // key paths ignore case
        {"\\Software\\Test\\\\", "plain", "pop.example.org"},
        {"Software\\Test", "escaped", "a\\b \"q\" tab\tend"},
        {"Software\\Test", "unicode", QString::fromUtf8("caf\xc3\xa9")},
        {"Software\\Test", "str", "typed"},
        {"Software\\Test", "expand", "/home/ann\\mail"},
        {"Software\\Test", "multi", "one, two, "},
        {"Software\\Test", "hexmulti", "one, two, "},
        {"Software\\Test", "hexexpand", "/home/ann"},
        {"Software\\Test", "binary", "DEADBEEF"},
        {"Software\\Test", "number", "42"},
        {"Software\\Test", "big", "256"},
        {"Software\\Test", "Case", "upper"},
        {"Software\\Test", "case", ""},  // value names match exactly
        {"Software\\Test", "missing", ""},
        {"Software\\Test\\Deeper", "plain", "deeper"},
        {"Software\\Missing", "plain", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Read(c.key, c.name), c.text) << c.key << " / " << c.name;
}

TEST_F(WineRegistryTest, CallsKeepThePlatformsResultCodes)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Test", &key), kErrorFileNotFound) << "no file";
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegCloseKey(nullptr), kErrorInvalidHandle);
    std::uint32_t nameLength = 0;
    EXPECT_EQ(RegEnumValueA(nullptr, 0, nullptr, &nameLength, nullptr, nullptr, nullptr),
              kErrorInvalidHandle);

    const QByteArray name255(255, 'n');
    const QByteArray name256(256, 'm');
    wine.WriteUserReg("[Software\\\\Test]\n\"first\"=\"abc\"\n\"" + name255 + "\"=dword:00000001\n\"" +
                      name256 + "\"=\"too long a name\"\n");
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Other", &key), kErrorFileNotFound);
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Test", &key), kErrorSuccess);
    ASSERT_NE(key, nullptr);

    // The first call of the import: no room for the name or the data, yet
    // the size and the type come back.
    char none = 0;
    std::uint32_t type = 0, size = 0;
    nameLength = 0;
    EXPECT_EQ(RegEnumValueA(key, 0, &none, &nameLength, &type, nullptr, &size), kErrorMoreData);
    EXPECT_EQ(type, kRegSz);
    EXPECT_EQ(size, 4u);

    char name[256];
    std::uint8_t data[4];
    nameLength = sizeof name;
    size = 3;
    EXPECT_EQ(RegEnumValueA(key, 0, name, &nameLength, &type, data, &size), kErrorMoreData);
    EXPECT_EQ(size, 4u);
    nameLength = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 0, name, &nameLength, &type, data, &size), kErrorSuccess);
    EXPECT_EQ(nameLength, 5u);
    EXPECT_STREQ(name, "first");
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(data), 4), QByteArray("abc", 4));
    EXPECT_EQ(RegEnumValueA(key, 3, name, &nameLength, &type, data, &size), kErrorNoMoreItems);

    // A 256-byte buffer holds names of up to 255 characters.
    EXPECT_TRUE(EnumRegistryValue(key, 1).found);
    EXPECT_EQ(EnumRegistryValue(key, 1).name, QString::fromLatin1(name255));
    EXPECT_FALSE(EnumRegistryValue(key, 2).found);
    EXPECT_EQ(RegCloseKey(key), kErrorSuccess);
}

// Whatever lies at the registry's place, the reader returns soon and the
// value it finds, if any, is the one the file really holds.
TEST_F(WineRegistryTest, NastyFilesNeitherCrashNorHang)
{
    const QByteArray header = "WINE REGISTRY Version 2\n";
    const QByteArray good = "[Software\\\\Test]\n\"v\"=\"found\"\n";
    QByteArray noise(256 * 1024, '\0');
    QRandomGenerator rng(20261217);
    for (char& c : noise) c = char(rng.bounded(256));
    const QByteArray hugeLine(6 * 1024 * 1024, 'x');
    QByteArray longHex = "\"h\"=hex:";
    for (int i = 0; i < 600000; ++i) longHex += "01,\\\n  ";
    longHex += "01\n";

    const struct {
        const char* what;
        QByteArray bytes;
        const char* expected;
    } cases[] = {
        {"empty file", "", ""},
        {"header only", header, ""},
        {"no header", good, ""},
        {"other version", "WINE REGISTRY Version 1\n" + good, ""},
        {"CR LF lines", "WINE REGISTRY Version 2\r\n[Software\\\\Test]\r\n\"v\"=\"found\"\r\n", "found"},
        {"random bytes", header + noise, ""},
        {"random bytes before the key", header + noise + "\n" + good, "found"},
        {"NUL inside a value", header + Bytes("[Software\\\\Test]\n\"v\"=\"fo\0und\"\n", 30), "fo"},
        {"unterminated key", header + "[Software\\\\Test\n\"v\"=\"x\"\n", ""},
        {"unterminated value", header + "[Software\\\\Test]\n\"v\"=\"abc\n", ""},
        {"escape at the end", header + "[Software\\\\Test]\n\"v\"=\"abc\\", ""},
        {"lone hex digit", header + "[Software\\\\Test]\n\"v\"=hex:1\n", ""},
        {"bad dword", header + "[Software\\\\Test]\n\"v\"=dword:zz\n", ""},
        {"unknown form", header + "[Software\\\\Test]\n\"v\"=qword:1\n", ""},
        {"hex runs off the end", header + "[Software\\\\Test]\n\"v\"=hex(1):41,00,\\\n", "A"},
        {"very long line first", header + hugeLine + "\n" + good, "found"},
        {"very long line in the key", header + "[Software\\\\Test]\n\"v\"=\"" + hugeLine + "\"\n", ""},
        {"endless hex continuation", header + "[Software\\\\Test]\n" + longHex + "\"v\"=\"found\"\n", "found"},
        {"key twice: the first counts", header + good + "[Software\\\\Test]\n\"v\"=\"second\"\n", "found"},
    };
    for (const auto& c : cases) {
        wine.WriteRaw(c.bytes);
        EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\Test", "v"), c.expected) << c.what;
    }
}

TEST_F(WineRegistryTest, FilesThatAreNotPlainFilesReadAsMissing)
{
    // A FIFO would block an ordinary open until a writer came.
    ASSERT_EQ(::mkfifo(QFile::encodeName(wine.userReg()).constData(), 0600), 0);
    EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\Test", "v"), "");
    QFile::remove(wine.userReg());

    ASSERT_TRUE(QDir(wine.path()).mkdir("user.reg"));
    EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\Test", "v"), "");
}

TEST_F(WineRegistryTest, ReadingStopsAtTheSizeBound)
{
    // A sparse file far beyond any real registry: what lies past the bound
    // is never read.
    {
        QFile f(wine.userReg());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("WINE REGISTRY Version 2\n[Software\\\\Test]\n\"v\"=\"early\"\n");
        f.seek(80LL * 1024 * 1024);
        f.write("\n[Software\\\\Late]\n\"v\"=\"late\"\n");
    }
    EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\Test", "v"), "early");
    EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\Late", "v"), "");
}

}  // namespace
}  // namespace sorbel::test
