#include "app/synth_model/library_sound_font.h"

#include "app/shell/text_helpers.h"
#include "platform/safe_file.h"

#include <string_view>

namespace brovane::synth_model {

std::filesystem::path writeLibrarySoundFont(const std::string& name, const std::string& label,
                                            std::span<const std::uint8_t> bytes, const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    std::string safe = name;
    for (char& c : safe) {
        // Control characters too: no file system should be handed a name that holds them.
        if (std::string_view("\\/:*?<>|\"").find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20 ||
            c == 0x7f) {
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
