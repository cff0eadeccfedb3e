#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace sorbel {

// An LED library: a shared object exporting
//   int LED_On(unsigned light, unsigned dark);
//   int LED_Off(void);
// Loaded on first use and kept loaded until this object goes.
class LedLibrary {
public:
    explicit LedLibrary(QString path);
    ~LedLibrary();
    LedLibrary(const LedLibrary&) = delete;
    LedLibrary& operator=(const LedLibrary&) = delete;

    // Loads the library unless it is loaded already.
    bool Load();

    // The entry point's result, or nothing when the library or the entry
    // point cannot be found.
    std::optional<std::int32_t> On(std::uint8_t light, std::uint8_t dark);
    std::optional<std::int32_t> Off();

    // What the LED library's result means: its low 16 bits, zero = failure.
    static bool Succeeded(std::int32_t result) { return (result & 0xFFFF) != 0; }

private:
    void* Entry(const char* name);

    QString path_;
    void* handle_ = nullptr;
};

}  // namespace sorbel
