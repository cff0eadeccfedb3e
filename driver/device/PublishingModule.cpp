#include "device/PublishingModule.h"

#include <dlfcn.h>

namespace harnel {

PublishingModule::PublishingModule(const std::string& path)
{
    // Local binding: the module's routines must not take the place of symbols
    // of anything loaded after it.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* text = ::dlerror();
        error_ = text ? text : path + ": cannot be loaded";
    }
}

PublishingModule::~PublishingModule()
{
    if (handle_) ::dlclose(handle_);
}

void* PublishingModule::Resolve(const char* name) const
{
    if (!handle_) return nullptr;
    return ::dlsym(handle_, name);
}

}  // namespace harnel
