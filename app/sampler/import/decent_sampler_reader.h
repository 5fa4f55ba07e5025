// Presets of the XML-described sampler (".dspreset"), alone or gathered in a library archive (".dslibrary"), and the
// multisample archives (".multisample"): each becomes SF2 presets over one shared sample pool.
#pragma once

#include "app/formats/bytes.h"
#include "app/sampler/import/instrument_import.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brovane::sampler {

inline constexpr const char* notDsPresetText = "Skedari nuk është Decent Sampler (.dspreset)";
inline constexpr const char* dsWithoutSamplesText = "Decent Sampler pa samples";

// A level in dB: "<n>dB" in any case, else a linear gain (0 or below is -100 dB); none, blank or unreadable is 0.
double parseDsVolumeDb(const std::string* text);

// The zones of a preset's bytes, its samples added to the pool; sample paths are read against `presetFolder`.
// With `confinedTo`, a sample whose resolved path (links resolved) lies outside that folder is "Mungon sample-i: {n}"
// with its name, so a preset inside an archive reads nothing beside it.
std::vector<SoundFontZoneSpec> readDecentSamplerZones(formats::ByteView bytes,
                                                      const std::filesystem::path& presetFolder, SamplePool& pool,
                                                      const std::optional<std::filesystem::path>& confinedTo = {});

ImportResult importDecentSampler(const std::filesystem::path& path, std::optional<int> targetRate);

// A base name of "multisample.xml" in any case.
bool isMultisampleXml(const std::filesystem::path& file);
// A path ending with ".dspreset" in any case.
bool isDsPresetFile(const std::filesystem::path& file);

inline constexpr const char* noMultisampleXmlText = "Arkivi .multisample nuk ka multisample.xml";
inline constexpr const char* notMultisampleText = "multisample.xml nuk është Bitwig Multisample";
inline constexpr const char* multisampleWithoutSamplesText = "Bitwig Multisample pa samples";
inline constexpr const char* libraryWithoutPresetsText = "Arkivi .dslibrary nuk ka asnjë .dspreset";

// The archive unpacked into its own temporary folder, removed on every path; the read forms stop before finishing.
ImportedInstrument readMultisampleArchive(const std::filesystem::path& archive);
// The description of an unpacked multisample archive: its samples are read below `root` and never outside it; the
// program takes `fallbackName` when the description has none.
ImportedInstrument readMultisampleDescription(formats::ByteView xml, const std::filesystem::path& root,
                                              const std::string& fallbackName);
ImportedInstrument readDecentSamplerLibrary(const std::filesystem::path& archive);
ImportResult importMultisampleArchive(const std::filesystem::path& archive, std::optional<int> targetRate);
ImportResult importDecentSamplerLibrary(const std::filesystem::path& archive, std::optional<int> targetRate);

} // namespace brovane::sampler
