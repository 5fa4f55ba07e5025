#pragma once
// Loading shared libraries by path and finding their exports.
// The app binds its native libraries only through this layer, so a missing library or export
// switches a feature off instead of failing the program.

#include <string>

namespace brovane::platform {

class DynamicLibrary {
  public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

    // Opens the library at `path`; false (and lastError() set) when it cannot be loaded.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return m_handle != nullptr; }

    // The address of an exported symbol, or null when the library lacks it.
    void* symbol(const char* name) const;

    template <typename Fn> Fn function(const char* name) const { return reinterpret_cast<Fn>(symbol(name)); }

    const std::string& lastError() const { return error_; }
    const std::string& path() const { return path_; }

  private:
    void* m_handle = nullptr;
    std::string path_;
    mutable std::string error_;
};

// The file name a library of the given base name has on this platform ("app" -> "libapp.so").
std::string sharedLibraryFileName(const std::string& baseName);

} // namespace brovane::platform
