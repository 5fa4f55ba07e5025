#pragma once
// SF2 files that the sound-design dialogs put into the synth library, and the hooks through which those dialogs
// play what is being designed on the synth's preview part.
#include "app/shell/interaction.h"
#include "app/synth_engine/sound_source.h"
#include "app/synth_engine/voice_glide_settings.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace brovane::synth_model {

struct TonePreviewHooks {
    std::function<bool()> isRunning;
    // None empties the preview part.
    std::function<void(std::shared_ptr<const synth_engine::SoundSource>,
                       std::optional<synth_engine::VoiceGlideSettings>)>
        loadTone;
    std::function<void(int note, int velocity, bool on)> playNote;
};

// Where designed sounds and the libraries the synth adds are kept: the library folder, or in test mode a private
// temporary folder made once for the run.
std::filesystem::path synthDesignsFolder();

// "{label} - {name}.sf2" in the folder (created when missing), replacing a file of that name through a temporary
// file, so a failed write never leaves half a library behind. Characters files cannot hold, and control characters,
// become "_"; a name left blank becomes "Vex". File-system errors pass to the caller.
std::filesystem::path writeLibrarySoundFont(const std::string& name, const std::string& label,
                                            std::span<const std::uint8_t> bytes, const std::filesystem::path& folder);
// The path writeLibrarySoundFont writes for the name and label, without touching the disk.
std::filesystem::path librarySoundFontPath(const std::string& name, const std::string& label,
                                           const std::filesystem::path& folder);
// Writes the bytes at that path in the same safe way (the folder made when missing).
void writeLibrarySoundFontAt(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// A library file already at `target` is the user's too: the program's question asks before it is replaced. The path
// to write: `target` when it is free or the user replaces it, the next free "<name> (2).sf2" beside it for
// "Ruaj si kopje", none for "Anulo".
std::optional<std::filesystem::path> confirmLibraryTarget(shell::Interaction& interaction,
                                                          const std::filesystem::path& target);

} // namespace brovane::synth_model
