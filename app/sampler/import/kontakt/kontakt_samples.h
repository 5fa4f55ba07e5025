// Where a Kontakt zone's sample lies on this machine: the stored path, likely places beside the instrument, then
// any audio file of the same name below the instrument's folder or its parent.
#pragma once

#include "app/sampler/import/kontakt/kontakt_preset.h"

#include <cstddef>
#include <filesystem>
#include <map>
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
    std::optional<std::filesystem::path> findKontaktSample(const KontaktZone& zone);

  private:
    void buildIndex();

    std::filesystem::path m_instrumentFolder;
    std::optional<std::map<std::string, std::filesystem::path>> m_index;
};

} // namespace brovane::sampler
