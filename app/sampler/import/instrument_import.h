// One instrument of another sampler becomes one SF2 file of the synth library: the readers fill a shared sample pool
// and SF2 presets, every sample is brought to the synth's rate, and a report says what was converted.
#pragma once

#include "app/sampler/import/decoded_sample.h"
#include "app/synth_model/kontakt_import_report.h"
#include "app/synth_model/sound_font_writer.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::sampler {

using synth_model::SoundFontPresetSpec;
using synth_model::SoundFontZoneSpec;

using synth_model::KontaktImportReport;

// The samples of one import; one index per entry across every list.
class SamplePool {
  public:
    std::vector<std::vector<std::int16_t>> data;
    std::vector<int> rates;
    std::vector<std::optional<std::pair<int, int>>> loops;
    std::vector<int> bitDepths;
    std::vector<DecodedSample> sources; // each entry's root key and tuning as its file gave them; no frames
    std::vector<int> startOffsets;
    std::map<std::string, int> keys;

    // The frames start..end of the decoded sample (clamped to it), its loop moved into that window.
    int add(DecodedSample decoded, int start = 0, std::optional<int> end = std::nullopt);
    // The same file window used again is the same entry. A path that is not a regular audio file (missing, a folder,
    // a device, a pipe, or without an audio extension) is "Mungon sample-i: " + its file name.
    int indexForFile(const std::filesystem::path& path, std::optional<int> end, int start);
    // A loop given in the source's frames, moved into the entry's window; none when it falls outside.
    void setLoopFromSource(int index, int loopStart, int loopEnd);
    std::size_t size() const { return data.size(); }
};

// Band-limited windowed-sinc conversion of 16-bit frames from rate `from` to rate `to`.
std::vector<std::int16_t> resampleSinc(const std::vector<std::int16_t>& frames, int from, int to);
std::size_t resampledLength(std::size_t length, int from, int to);

using ImportResult = std::pair<std::vector<std::uint8_t>, KontaktImportReport>;

// An instrument as a reader leaves it, before finishing: its name, its pool and its presets.
struct ImportedInstrument {
    std::string name;
    SamplePool pool;
    std::vector<SoundFontPresetSpec> presets;
};

ImportResult finishImportedInstrument(const std::string& name, SamplePool pool,
                                      std::vector<SoundFontPresetSpec> presets, std::optional<int> targetRate);
ImportResult finishImportedInstrument(ImportedInstrument instrument, std::optional<int> targetRate);

// By the lower-cased extension; "Format i panjohur: " + it for a kind no reader takes.
ImportResult importInstrumentFile(const std::filesystem::path& path, std::optional<int> targetRate);

// The instrument as <base name>.sf2 in the library folder (created when missing); an SF2 file is copied as it is.
// The file is written whole or not at all, so a failed import leaves the folder as it was. (=
// importInstrumentToLibrary)
KontaktImportReport importLibraryFile(const std::filesystem::path& libraryFolder,
                                      const std::filesystem::path& instrument, std::optional<int> targetRate);
// Where importLibraryFile puts the instrument: <base name>.sf2 in the library folder.
std::filesystem::path libraryImportTarget(const std::filesystem::path& libraryFolder,
                                          const std::filesystem::path& instrument);
// The same import under another file name of the library folder ("Piano (2).sf2"), for a copy beside a library file
// of the instrument's own name.
KontaktImportReport importLibraryFileAs(const std::filesystem::path& libraryFolder,
                                        const std::filesystem::path& instrument, const std::string& fileName,
                                        std::optional<int> targetRate);

} // namespace brovane::sampler
