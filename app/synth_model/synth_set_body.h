#pragma once
// The synth's user content gathered into one set body (the map a set folder's "SET.json" or a performance archive's
// header holds), with the SF2 libraries the content plays split into those whose files travel with the set and those
// that cannot ("needsSets"), and where a library's file lies.
#include "app/shell/app_settings.h"
#include "app/synth_model/set_synth_sounds.h"
#include "app/synth_model/synth_library.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_model {

struct SynthSetSources {
    const shell::AppSettings& settings;
    // The Korg sets the synth plays sounds from, by label.
    std::vector<LabelledIndex> setLibraries;
};

// The value's JSON text, by which two performances or tones are the same; a value that cannot be encoded as it
// stands (text that is no UTF-8) gives its text with U+FFFD for what does not decode, never an error.
std::string jsonTextOf(const nlohmann::ordered_json& value);

// One plain file name ending in ".sf2" (any case): no "/", "\", ":" or NUL, not "." or "..". Only such a name is
// ever joined to a folder.
bool isPlainLibraryName(const std::string& name);

bool hasSetLibrary(const SynthSetSources& sources, const std::string& name);
// An added SF2 file ("soundFonts") of exactly this file name, else the file in the library folder when it exists.
std::optional<std::filesystem::path> findLibraryFile(const SynthSetSources& sources, const std::string& name);
// The file to pack with a set for the library `name`, or none: the program's own library, designed sounds, the
// Korg sets and names that are not a plain library file name never travel.
std::optional<std::filesystem::path> libraryFileToPack(const SynthSetSources& sources, const std::string& name);

// The set body. The full set (Save Set) has "kind" and "bend" and packs every SF2 file of the designs folder; the
// export of performances lists only the libraries its content uses. A library whose file the last load listed as
// one that does not read is neither packed nor listed: its name goes to `leftOut` when one is given.
nlohmann::ordered_json buildSetDocument(const SynthSetSources& sources, bool fullSet,
                                        std::vector<std::string>* leftOut = nullptr);

// Stores the layout under "synthLive" and saves the settings; false when the file could not be written.
bool saveLiveLayout(shell::AppSettings& settings, const LiveLayout& layout);

} // namespace brovane::synth_model
