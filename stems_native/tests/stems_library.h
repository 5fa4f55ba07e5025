/*
 * Gives the tests the library's exports as typed function pointers, along with helpers for text,
 * model paths and files. A test first calls `open`, which fills the pointers; they are null until
 * then, so no export may be called earlier. Models are then loaded to session handles, which the
 * test gives back through `free`. Failures are read as UTF-16 through `lastError` and turned into
 * UTF-8 for comparison. Files that a test writes go into a temporary folder that lives as long as
 * its object.
 */
#pragma once
// The library bound the way the app binds it: opened by path, every export looked up by name.

#include "platform/dynlib.h"
#include "platform/text.h"
#include "stems_native/stems_api.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace brovane::stems::testing {

// The pointer types are taken from the declarations in the API header, so a changed signature
// reaches the tests at compile time. `decltype` does not evaluate its operand, so the tests need
// not link against the library.
struct StemsLibrary {
    platform::DynamicLibrary library;
    decltype(&st_load) load = nullptr;
    decltype(&st_free) free = nullptr;
    decltype(&st_gpu) gpu = nullptr;
    decltype(&st_error) error = nullptr;
    decltype(&st_infer) infer = nullptr;
    decltype(&st_run) run = nullptr;
    decltype(&st_outputs) outputs = nullptr;
    decltype(&st_output_name) outputName = nullptr;
    decltype(&st_segment) segment = nullptr;
    decltype(&st_sources) sources = nullptr;
    decltype(&st_separate) separate = nullptr;
    decltype(&st_encoders) encoders = nullptr;
    decltype(&st_encode) encode = nullptr;

    // False means either that the library did not load or that at least one export is missing.
    bool open()
    {
        if (!library.open(BROVANE_STEMS_LIBRARY))
            return false;
        load = library.function<decltype(load)>("st_load");
        free = library.function<decltype(free)>("st_free");
        gpu = library.function<decltype(gpu)>("st_gpu");
        error = library.function<decltype(error)>("st_error");
        infer = library.function<decltype(infer)>("st_infer");
        run = library.function<decltype(run)>("st_run");
        outputs = library.function<decltype(outputs)>("st_outputs");
        outputName = library.function<decltype(outputName)>("st_output_name");
        segment = library.function<decltype(segment)>("st_segment");
        sources = library.function<decltype(sources)>("st_sources");
        separate = library.function<decltype(separate)>("st_separate");
        encoders = library.function<decltype(encoders)>("st_encoders");
        encode = library.function<decltype(encode)>("st_encode");
        return load && free && gpu && error && infer && run && outputs && outputName && segment && sources &&
               separate && encoders && encode;
    }

    std::u16string lastError() const
    {
        // The first call has no buffer and only asks for the length, which leaves out the
        // terminating null. For a text of 5 units the second call gets room for 6, and the null is
        // then cut off.
        const std::int32_t length = error(nullptr, 0);
        std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
        error(text.data(), length + 1);
        text.resize(static_cast<std::size_t>(length));
        return text;
    }

    // Opens a model with the runtime from the library's own folder.
    StSession loadModel(const std::filesystem::path& model, const std::u16string& cache = {}, int optimise = 0)
    {
        const std::u16string path = u16(model.string());
        return load(path.c_str(), nullptr, cache.empty() ? nullptr : cache.c_str(), optimise, 2);
    }

    // Widens byte by byte, which is right for ASCII alone: "ë" is two bytes in UTF-8 and would
    // become two wrong units. Paths given to the library through this must be ASCII.
    static std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
};

inline std::filesystem::path modelPath(const char* name)
{
    return std::filesystem::path(BROVANE_STEMS_TEST_MODELS) / name;
}

inline std::string utf8(const std::u16string& text)
{
    return platform::utf16ToUtf8(text);
}

// A fresh folder under the system's temporary folder, removed with everything in it at the end of the test.
class TemporaryFolder {
  public:
    // The process id keeps tests running side by side apart, and the counter keeps folders within
    // one process apart. A folder left by an earlier process with the same id is cleared first.
    TemporaryFolder()
    {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("brovane-stems-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path_); }
    // A copy would name the same folder, and whichever object went first would delete it for the
    // other.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace brovane::stems::testing
