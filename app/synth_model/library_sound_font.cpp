#include "app/synth_model/library_sound_font.h"

#include "app/shell/app_modes.h"
#include "app/shell/data_folder.h"
#include "app/shell/text_helpers.h"
#include "platform/safe_file.h"

#include <string_view>

namespace brovane::synth_model {

std::filesystem::path synthDesignsFolder()
{
    if (shell::testModeEnabled()) {
        return std::filesystem::temp_directory_path() / "brovane_synth_designs";
    }
    return shell::dataFolderPath() / "synth_library";
}

std::filesystem::path writeLibrarySoundFont(const std::string& name, const std::string& label,
                                            std::span<const std::uint8_t> bytes, const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    std::string safe = name;
    for (char& c : safe) {
        if (std::string_view("\\/:*?<>|\"").find(c) != std::string_view::npos) {
            c = '_';
        }
    }
    safe = shell::trimmed(safe);
    if (safe.empty()) {
        safe = "Vex";
    }
    const std::filesystem::path path = folder / std::filesystem::path(label + " - " + safe + ".sf2");
    platform::writeFileSafely(path, bytes);
    return path;
}

} // namespace brovane::synth_model
