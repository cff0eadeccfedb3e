#pragma once

#include <string>

namespace harnel {

// The shared library that publishes the side-button routines. It is loaded
// once per run; each filter device then looks its routines up by name.
class PublishingModule {
public:
    explicit PublishingModule(const std::string& path);
    ~PublishingModule();
    PublishingModule(const PublishingModule&) = delete;
    PublishingModule& operator=(const PublishingModule&) = delete;

    bool IsLoaded() const { return handle_ != nullptr; }
    // Why loading failed (the loader's own text); empty when it is loaded.
    const std::string& Error() const { return error_; }
    // The address of an exported routine, or null when the module is not loaded
    // or does not export that name.
    void* Resolve(const char* name) const;

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace harnel
