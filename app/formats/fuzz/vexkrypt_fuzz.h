// Fuzz case of the encrypted set container's decrypting side, shared by the libFuzzer entry and the test that
// replays the seeds. The bytes are the archive inside a container sealed with a fixed test passphrase, so every
// case passes the tag check and reaches the record reader and the unpacking.
#pragma once

#include "app/formats/set_folder.h"
#include "app/formats/vexkrypt.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace brovane::formats {

inline const std::filesystem::path& vexkryptFuzzFolder()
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
        std::string pattern = (std::filesystem::temp_directory_path() / "brovane-vexkrypt-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        }
        return std::filesystem::path(pattern);
    }()};
    return folder.path;
}

// True when the archive is refused with the container's own errors or unpacks into the target folder alone:
// nothing beside the container and the target is left in their folder, and the target holds only folders and
// regular files.
inline bool vexkryptFuzzCase(const std::uint8_t* data, std::size_t size)
{
    namespace fs = std::filesystem;
    const fs::path& folder = vexkryptFuzzFolder();
    const fs::path container = folder / "set.vexkrypt";
    const fs::path target = folder / "target";
    fs::remove_all(target);
    {
        const std::vector<std::uint8_t> sealed =
            sealVexkryptPlaintextForTests(std::vector<std::uint8_t>(data, data + size), "fuzz test key", 1);
        std::ofstream out(container, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
    }
    bool refused = false;
    try {
        decryptSetFile(container, target, "fuzz test key", 1);
    }
    catch (const SetContainerError&) {
        refused = true;
    }
    catch (const SetFileError&) {
        refused = true;
    }
    bool inside = true;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        inside = inside && (name == "set.vexkrypt" || name == "target");
    }
    if (fs::exists(fs::symlink_status(target))) {
        inside = inside && !refused && fs::is_directory(fs::symlink_status(target));
        for (const auto& entry : fs::recursive_directory_iterator(target)) {
            const auto status = entry.symlink_status();
            inside = inside && (fs::is_regular_file(status) || fs::is_directory(status));
        }
    }
    fs::remove_all(target);
    return inside;
}

} // namespace brovane::formats
