#include "platform/dynlib.h"

#include <dlfcn.h>

#include <utility>

namespace brovane::platform {

DynamicLibrary::~DynamicLibrary()
{
    close();
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)), error_(std::move(other.error_))
{
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool DynamicLibrary::open(const std::string& path)
{
    close();
    error_.clear();
    // RTLD_LOCAL keeps one library's symbols from resolving another's.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* err = ::dlerror();
        error_ = err ? err : "cannot load " + path;
        return false;
    }
    path_ = path;
    return true;
}

void DynamicLibrary::close()
{
    if (handle_ != nullptr) {
        ::dlclose(handle_);
        handle_ = nullptr;
    }
    path_.clear();
}

void* DynamicLibrary::symbol(const char* name) const
{
    if (handle_ == nullptr || name == nullptr)
        return nullptr;
    ::dlerror();
    void* address = ::dlsym(handle_, name);
    if (address == nullptr) {
        const char* err = ::dlerror();
        error_ = err ? err : std::string("missing export ") + name;
    }
    return address;
}

std::string sharedLibraryFileName(const std::string& baseName)
{
    return "lib" + baseName + ".so";
}

} // namespace brovane::platform
