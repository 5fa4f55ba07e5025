/*
 * Names SF2 files for the synth library, settles clashes with existing ones and writes them.
 * writeLibrarySoundFont joins naming and writing and replaces an existing file without asking. A
 * caller that wants the user asked takes the path from librarySoundFontPath, passes it through
 * confirmLibraryTarget and gives the result to writeLibrarySoundFontAt.
 */
#include "app/synth_model/library_sound_font.h"

#include "app/shell/text_helpers.h"
#include "app/shell/unsaved_work.h"
#include "platform/safe_file.h"

#include <string_view>

namespace brovane::synth_model {

std::filesystem::path librarySoundFontPath(const std::string& name, const std::string& label,
                                           const std::filesystem::path& folder)
{
    std::string safe = name;
    for (char& c : safe) {
        // Control characters too: no file system should be handed a name that holds them.
        if (std::string_view("\\/:*?<>|\"").find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20 ||
            c == 0x7f) {
            c = '_';
        }
    }
    // Only the name is cleaned; the label goes in unchanged. Name "a/b" with label "X" gives "X -
    // a_b.sf2".
    safe = shell::trimmed(safe);
    if (safe.empty()) {
        safe = "Vex";
    }
    return folder / std::filesystem::path(label + " - " + safe + ".sf2");
}

void writeLibrarySoundFontAt(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    // The folder has to exist before the write; one that is already there is no error.
    std::filesystem::create_directories(path.parent_path());
    platform::writeFileSafely(path, bytes);
}

std::optional<std::filesystem::path> confirmLibraryTarget(shell::Interaction& interaction,
                                                          const std::filesystem::path& target)
{
    std::error_code error;
    if (!std::filesystem::exists(target, error))
        return target;
    const std::filesystem::path folder = target.parent_path();
    // Checks candidates in the target's own folder, so the copy name offered in the question was
    // free when it was asked.
    const auto taken = [&folder](const std::string& file) {
        std::error_code missing;
        return std::filesystem::exists(folder / file, missing);
    };
    const std::string name = target.filename().string();
    const std::string copy = shell::nextFreeName(target.stem().string(), target.extension().string(), taken);
    const shell::UnsavedWorkQuestion question = shell::replaceSameNameQuestion(
        "libraryFileExists",
        "Te biblioteka ka tashmë një skedar \"{f}\". Ta zëvendësoj, apo ta ruaj si kopje me emrin \"{c}\"?",
        {{"f", name}, {"c", copy}});
    const std::optional<std::string> chosen = shell::askReplaceOrCopy(interaction, question, name, copy);
    // No choice means nothing may be written, so callers must stop on an empty result.
    if (!chosen)
        return std::nullopt;
    return folder / *chosen;
}

std::filesystem::path writeLibrarySoundFont(const std::string& name, const std::string& label,
                                            std::span<const std::uint8_t> bytes, const std::filesystem::path& folder)
{
    const std::filesystem::path path = librarySoundFontPath(name, label, folder);
    writeLibrarySoundFontAt(path, bytes);
    return path;
}

} // namespace brovane::synth_model
