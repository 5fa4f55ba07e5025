// One instrument of another sampler becomes one SF2 file of the synth library: the readers fill a shared sample pool
// and SF2 presets, every sample is brought to the synth's rate, and a report says what was converted.
#pragma once

#include "app/formats/korg_format_exception.h"
#include "app/formats/sample_limits.h"
#include "app/sampler/import/decoded_sample.h"
#include "app/synth_model/kontakt_import_report.h"
#include "app/synth_model/sound_font_writer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace brovane::sampler {

using synth_model::SoundFontPresetSpec;
using synth_model::SoundFontZoneSpec;

using synth_model::KontaktImportReport;

// The rates an imported sample may state; outside them the header is damaged or the sample no instrument plays,
// and converting it would cost memory out of all proportion to the file.
inline constexpr int minImportRate = formats::minSampleRate;
inline constexpr int maxImportRate = formats::maxSampleRate;
using formats::minPlayableFrames;
using formats::playableSampleRate;
inline constexpr const char* sampleRateOutsideText =
    "Sample-i {n} thotë frekuencë {r} Hz, jashtë 1000..384000 Hz: instrumenti nuk importohet";
inline constexpr const char* emptySampleText =
    "Sample-i {n} nuk ka asnjë kampion për të luajtur (bosh, ose fillimi pas fundit): instrumenti nuk importohet";
inline constexpr const char* shortSampleText = "Sample-i {n} ka vetëm {k} kampionë, më pak se {m} që duhen për t'u "
                                               "luajtur: instrumenti nuk importohet";
inline constexpr const char* importTooLargeText =
    "Samples e instrumentit do të kalonin 4 GB në SoundFont: instrumenti nuk importohet";
// An SF2 the library's reader refuses: {f} the file's name, {e} the reader's reason.
inline constexpr const char* refusedSoundFontText = "\"{f}\" nuk u shtua te libraria: {e}.";
inline constexpr const char* importOutOfMemoryText =
    "Instrumenti {f} kërkon më shumë memorie nga sa ka kompjuteri: nuk u importua";

inline constexpr const char* sampleNotInFolderText =
    "Mungon sample-i {n}: asnjë skedar me këtë emër në dosjen {d}; instrumenti nuk importohet";
inline constexpr const char* sampleNameTwiceText =
    "Sample-i {n} përputhet me dy skedarë që ndryshojnë vetëm nga shkronjat e mëdha a të vogla, {a} dhe {b}, në "
    "dosjen {d}: instrumenti nuk importohet";

// The file a sample name of an instrument stands for: the path as written when it exists, else each part of it below
// `searchFolder` matched without regard to letter case (instruments made on Windows or macOS often differ from
// their files in case). Every reader that names sample files goes through it. A part that matches no entry, or
// several that differ only in case, is refused, naming the name and the folder.
std::filesystem::path resolveSampleName(const std::filesystem::path& path, const std::filesystem::path& searchFolder);
// The same match for a reader that tries several places for one sample: none where a part matches no entry; two
// entries that differ only in case are refused all the same (AmbiguousSampleName).
std::optional<std::filesystem::path> findSampleName(const std::filesystem::path& path,
                                                    const std::filesystem::path& searchFolder);
// The refusal of a sample name that matches two files differing only in case: the instrument is not imported.
class AmbiguousSampleName : public formats::KorgFormatException {
  public:
    using formats::KorgFormatException::KorgFormatException;
};

// The samples of one import; one index per entry across every list.
// An entry is a window of one held file's frames: every window of a file shares the file's frames, here and in the
// SF2 the import writes (one sample, and zones that differ by their address offsets), so the memory and the file
// grow with the audio, never with the number of zones that play it.
class SamplePool {
  public:
    // Per held file: its frames, read once.
    std::vector<std::vector<std::int16_t>> frames;
    // Per entry:
    std::vector<int> origins;      // the held file it is a window of
    std::vector<int> startOffsets; // the window's first frame in that file
    std::vector<int> lengths;      // the window's frames
    std::vector<int> rates;
    std::vector<std::optional<std::pair<int, int>>> loops; // in the window's frames
    std::vector<int> bitDepths;
    std::vector<DecodedSample> sources; // each entry's root key and tuning as its file gave them; no frames
    std::vector<std::string> names;     // each entry's file name as shown in messages; empty when it has none
    std::map<std::string, int> keys;    // a file window -> its entry
    std::map<std::string, int> files;   // a file -> its held frames

    // The decoded file held for windows to be cut from it. A rate outside minImportRate..maxImportRate is refused,
    // naming `name` (or the file's number).
    int hold(DecodedSample decoded, const std::string& name = {});
    // The frames start..end of a held file (clamped to it), the file's loop moved into that window. A window without
    // frames is refused, naming the file.
    int addWindow(int held, int start = 0, std::optional<int> end = std::nullopt);
    // Both at once, for a file used once.
    int add(DecodedSample decoded, int start = 0, std::optional<int> end = std::nullopt, const std::string& name = {});
    // The entry's frames, inside its held file.
    std::span<const std::int16_t> window(std::size_t index) const;
    // The name of an entry in messages: its file name, else "#" and its number from 1.
    std::string shownName(std::size_t index) const;
    // The same file window used again is the same entry. A path that is not a regular audio file (missing, a folder,
    // a device, a pipe, or without an audio extension) is "Mungon sample-i: {n}" with its file name; a control
    // character in the path is refused. `instrumentFolder` is where names are matched without regard to case. An
    // instrument on disk may name any such file, by a path or through a link alike (links are followed: a link in
    // the instrument's folder reads what the path it points to would read). With `confinedTo` (the folder an archive
    // was unpacked into) the file must resolve, links followed, inside it.
    int indexForFile(const std::filesystem::path& path, std::optional<int> end, int start,
                     const std::optional<std::filesystem::path>& instrumentFolder = std::nullopt,
                     const std::optional<std::filesystem::path>& confinedTo = std::nullopt);
    // A loop given in the source's frames, moved into the entry's window; none when it falls outside.
    void setLoopFromSource(int index, int loopStart, int loopEnd);
    // The entry that plays the window of `index` with this loop (in the source's frames), for one zone: `index`
    // itself when its loop is already that one, else an entry of its own over the same window and frames. `index`
    // keeps the loop its file gave, so zones that share a sample each keep their own loop (or the file's) and none
    // rewrites another's.
    int withLoop(int index, int loopStart, int loopEnd);
    // An entry withLoop made beside another: the same window, so it is not counted as a sample of its own.
    bool isLoopVariant(std::size_t index) const { return index < m_loopVariant.size() && m_loopVariant[index]; }
    std::size_t size() const { return origins.size(); }
    // The windows, each counted once however many loops its zones play.
    std::size_t windowCount() const;

  private:
    std::vector<DecodedSample> m_held; // per held file: what the file says, without frames
    std::vector<std::string> m_heldNames;
    std::vector<bool> m_loopVariant;                                              // per entry
    std::map<std::pair<int, std::optional<std::pair<int, int>>>, int> m_variants; // (entry, loop) -> variant
};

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
// While `stopRequested` answers true it writes nothing: synth_model::LibraryImportCancelled comes instead. An SF2
// file is read and written a piece at a time and asked between the pieces, a converted instrument before it is read,
// after its conversion and between the pieces of its writing; a copy stopped part-way is removed. `progress` hears
// the share done (0 to 1) after each piece.
KontaktImportReport importLibraryFileAs(const std::filesystem::path& libraryFolder,
                                        const std::filesystem::path& instrument, const std::string& fileName,
                                        std::optional<int> targetRate, const std::function<bool()>& stopRequested = {},
                                        const std::function<void(double share)>& progress = {});

} // namespace brovane::sampler
