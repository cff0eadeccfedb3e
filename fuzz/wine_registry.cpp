// The reader of Wine's registry file behind RegOpenKeyA / RegEnumValueA.
// Whatever the file holds, every call answers with one of the codes the
// import knows, a value enumeration ends, names and data fit the buffers
// given (and report their true sizes), and reading the key again gives
// the same values.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/WineRegistry.h"

using namespace sorbel;

namespace {

struct Value {
    std::string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    bool operator==(const Value&) const = default;
};

bool Known(std::int32_t code)
{
    return code == kErrorSuccess || code == kErrorFileNotFound || code == kErrorMoreData ||
           code == kErrorNoMoreItems;
}

// Every value of the key, or nothing when it does not open.
std::optional<std::vector<Value>> ReadKey(const std::string& path, std::uint32_t smallBuffer)
{
    HKEY key = nullptr;
    const std::int32_t opened = RegOpenKeyA(HKEY_CURRENT_USER, path.c_str(), &key);
    FUZZ_CHECK(Known(opened));
    if (opened != kErrorSuccess) {
        FUZZ_CHECK(key == nullptr);
        return std::nullopt;
    }
    std::vector<Value> values;
    for (std::uint32_t index = 0;; ++index) {
        FUZZ_CHECK(index <= 100000);
        // The size alone first, then into a buffer of that size.
        char name[256];
        std::uint32_t nameLength = sizeof name;
        std::uint32_t type = 0;
        std::uint32_t dataLength = 0;
        const std::int32_t sized = RegEnumValueA(key, index, name, &nameLength, &type, nullptr, &dataLength);
        FUZZ_CHECK(Known(sized));
        if (sized == kErrorNoMoreItems) break;
        if (sized != kErrorSuccess) continue;  // a name longer than any buffer here
        FUZZ_CHECK(nameLength < sizeof name && name[nameLength] == '\0');

        // Too small a buffer is refused with the size needed, and nothing
        // is written past it.
        if (dataLength > 0 && smallBuffer < dataLength) {
            std::vector<std::uint8_t> small(smallBuffer + 1, 0xAA);
            std::uint32_t smallLength = smallBuffer;
            std::uint32_t again = sizeof name;
            const std::int32_t code =
                RegEnumValueA(key, index, name, &again, nullptr, small.data(), &smallLength);
            FUZZ_CHECK(code == kErrorMoreData);
            FUZZ_CHECK(small[smallBuffer] == 0xAA);
        }

        Value value;
        value.name.assign(name, nameLength);
        value.type = type;
        value.data.resize(dataLength);
        std::uint32_t length = dataLength;
        std::uint32_t again = sizeof name;
        FUZZ_CHECK(RegEnumValueA(key, index, name, &again, nullptr, value.data.data(), &length) == kErrorSuccess);
        FUZZ_CHECK(length == dataLength && again == nameLength);
        values.push_back(std::move(value));
    }
    FUZZ_CHECK(RegCloseKey(key) == kErrorSuccess);
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Home();
    FuzzedDataProvider input(data, size);
    std::string path = input.ConsumeRandomLengthString(80);
    path.erase(std::find(path.begin(), path.end(), '\0'), path.end());
    const auto smallBuffer = input.ConsumeIntegralInRange<std::uint32_t>(0, 8);
    QByteArray file = input.ConsumeBool() ? QByteArray("WINE REGISTRY Version 2\n") : QByteArray();
    file += QByteArray::fromStdString(input.ConsumeRemainingBytesAsString());
    fuzz::WriteFile(WineRegistryFile(), file);

    // The key the text asks for, and the first key the file names.
    std::vector<std::string> paths{path};
    const qsizetype open = file.indexOf("\n[");
    if (open >= 0) {
        const qsizetype close = file.indexOf(']', open);
        if (close > open) paths.push_back(file.mid(open + 2, close - open - 2).replace('\0', ' ').replace("\\\\", "\\").toStdString());
    }
    for (const std::string& key : paths) {
        const auto first = ReadKey(key, smallBuffer);
        FUZZ_CHECK(ReadKey(key, smallBuffer) == first);
    }
    return 0;
}
