/*
 * Holds one dlopen handle per object: open() lets go of the library held before, and close() or
 * the destructor of the last one. Addresses from symbol() are good only while the library stays
 * loaded.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

#include <utility>

namespace brovane::platform {

DynamicLibrary::~DynamicLibrary()
{
    close();
}

// The handle is taken out of the other object, so a single destructor closes it.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), path_(std::move(other.path_)), error_(std::move(other.error_))
{
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    if (this != &other) {
        close();
        m_handle = std::exchange(other.m_handle, nullptr);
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
    m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A failed load leaves the object closed, with an empty path and the reason in error_.
    if (m_handle == nullptr) {
        const char* err = ::dlerror();
        error_ = err ? err : "cannot load " + path;
        return false;
    }
    path_ = path;
    return true;
}

void DynamicLibrary::close()
{
    if (m_handle != nullptr) {
        ::dlclose(m_handle);
        m_handle = nullptr;
    }
    path_.clear();
}

void* DynamicLibrary::symbol(const char* name) const
{
    if (m_handle == nullptr || name == nullptr)
        return nullptr;
    ::dlerror();
    void* address = ::dlsym(m_handle, name);
    if (address == nullptr) {
        // The error text was cleared before the lookup, so what is read here belongs to this
        // symbol.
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
