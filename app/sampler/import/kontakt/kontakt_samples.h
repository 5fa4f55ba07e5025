// Where a Kontakt zone's sample lies on this machine: the stored path, likely places beside the instrument, then
// any audio file of the same name below the instrument's folder or its parent.
#pragma once

#include "app/sampler/import/instrument_import.h"
#include "app/sampler/import/kontakt/kontakt_preset.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace brovane::sampler {

// Entries examined per listed folder while building the name index.
inline constexpr std::size_t maxKontaktIndexEntries = 60'000;

// One search per instrument conversion; the name index is built on the first miss and kept.
class KontaktSampleSearch {
  public:
    explicit KontaktSampleSearch(std::filesystem::path instrumentFolder)
        : m_instrumentFolder(std::move(instrumentFolder))
    {
    }

    // An existing regular audio file (.wav, .ncw, .aif, .aiff), or none; files are only looked at, never opened.
    // Names are matched as every reader matches them (findSampleName): AmbiguousSampleName for a name that two
    // files of one folder carry in different case.
    std::optional<std::filesystem::path> findKontaktSample(const KontaktZone& zone);

  private:
    void buildIndex();

    std::filesystem::path m_instrumentFolder;
    // Lower-case file name to the folder holding it.
    std::optional<std::map<std::string, std::filesystem::path>> m_index;
};

// The samples of one instrument conversion: each distinct (path, start, end, loop) becomes one pool entry, and what
// could not be used is counted for the conversion's report.
struct KontaktZoneSamples {
    SamplePool& pool;
    // The decoded file of a zone, none when it is not found; a format error when it does not decode.
    std::function<std::optional<DecodedSample>(const KontaktZone&)> loader;
    std::map<std::string, int> cache;
    // Each sample file decoded once and held once in the pool, whatever windows its zones cut from it: its held
    // index, or none when the file was not found, or the format error's message when it did not decode or was
    // refused.
    struct DecodedFile {
        std::optional<int> held;
        std::optional<std::string> error;
    };
    std::map<std::string, DecodedFile> files;
    int protectedCount = 0;
    int failedCount = 0;
    std::string firstError;
    std::string firstMissing;
};

// The pool index of the zone's sample cut to its window with its loop moved into it, or none.
std::optional<int> resolveZoneSample(KontaktZoneSamples& samples, const KontaktZone& zone);

} // namespace brovane::sampler
