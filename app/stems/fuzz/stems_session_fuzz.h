#pragma once
// The fuzz case of the stems session file ("session.json"), shared by the libFuzzer entry and the seed replay of
// the tests: any bytes read as a session in a folder that holds every stem file are refused or give a session
// that, written back, reads as the same session file.
#include "app/stems/stems_session.h"

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace brovane::stems {

// A stems folder of the case's own, with every stem file and the mix present.
inline const std::filesystem::path& stemsSessionFuzzFolder()
{
    // Gone with the program, so that a run of the cases leaves nothing in the temporary folder.
    struct Scratch {
        std::filesystem::path path;
        ~Scratch()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Scratch folder{[] {
        std::string pattern = (std::filesystem::temp_directory_path() / "brovane-session-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        for (const char* file :
             {"vocals.f32", "drums.f32", "bass.f32", "piano.f32", "guitar.f32", "other.f32", mixFileName})
            std::ofstream(std::filesystem::path(pattern) / file) << "x";
        return std::filesystem::path(pattern);
    }()};
    return folder.path;
}

inline bool stemsSessionFuzzCase(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path& folder = stemsSessionFuzzFolder();
    {
        std::ofstream out(stemsSessionFile(folder), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::optional<StemsSession> session = readStemsSession(folder);
    if (!session)
        return true;
    const std::string text = stemsSessionJson(*session);
    writeStemsSession(*session);
    const std::optional<StemsSession> again = readStemsSession(folder);
    return again && again->folder == folder && stemsSessionJson(*again) == text;
}

} // namespace brovane::stems
