#include "CallLog.h"

#include <dlfcn.h>
#include <stdexcept>

namespace harnel::test {

std::string TakeCalls()
{
    // The same handle the filter devices get, so the notes are theirs.
    static void* module = ::dlopen(HARNEL_COUNTING_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module) throw std::runtime_error(::dlerror());
    using Take = const char* (*)();
    static auto take = reinterpret_cast<Take>(::dlsym(module, "harnel_test_take_calls"));
    return take();
}

}  // namespace harnel::test
