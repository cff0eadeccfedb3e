/*
 * Opens an LED library at the first call that needs it, looks up the entry point by name on each
 * call and passes its result back unchanged.
 */
#include "led/LedLibrary.h"

#include <QFile>
#include <dlfcn.h>

#include <utility>

namespace sorbel {

namespace {
using LedOnFn = int (*)(unsigned, unsigned);
using LedOffFn = int (*)();
}  // namespace

LedLibrary::LedLibrary(QString path) : path_(std::move(path)) {}

LedLibrary::~LedLibrary()
{
    if (handle_) dlclose(handle_);
}

bool LedLibrary::Load()
{
    // RTLD_NOW makes unresolved functions fail here, not in a later call. A failed load leaves the
    // handle null, so the next call tries again.
    if (!handle_) handle_ = dlopen(QFile::encodeName(path_).constData(), RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr;
}

void* LedLibrary::Entry(const char* name)
{
    return Load() ? dlsym(handle_, name) : nullptr;
}

std::optional<std::int32_t> LedLibrary::On(std::uint8_t light, std::uint8_t dark)
{
    auto fn = reinterpret_cast<LedOnFn>(Entry("LED_On"));
    if (!fn) return std::nullopt;
    return fn(light, dark);
}

std::optional<std::int32_t> LedLibrary::Off()
{
    auto fn = reinterpret_cast<LedOffFn>(Entry("LED_Off"));
    if (!fn) return std::nullopt;
    return fn();
}

}  // namespace sorbel
