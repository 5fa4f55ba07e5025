// The one builder of the Pa5X KST folders the Merge page tests open: styles (typical ones, or given), pads, keyboard
// sets, and either the default sound banks or USER Sounds with their multisamples and samples.
#pragma once

#include "testing/merge_resource_fixtures.h"
#include "testing/pa5x_kst_fixture.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brovane::testing {

class KstTestSet {
  public:
    // typicalKstStyle "Style 0" .. "Style <count - 1>", seeded by their number.
    KstTestSet& typicalStyles(int count);
    KstTestSet& typicalStyle(const std::string& name, int seed = 0);
    KstTestSet& style(KstStyleSpec spec);
    KstTestSet& pads(std::vector<std::string> names);
    KstTestSet& keyboardSets(std::vector<std::string> names);
    // No SOUND, MULTISMP and PCM banks at all.
    KstTestSet& withoutSoundBanks();
    // These USER Sounds, multisamples and samples in place of the default sound banks.
    KstTestSet& resources(const FixtureResources& resources, std::vector<FixtureSound> sounds);

    // Writes the folder, which must not exist yet, and returns it.
    std::filesystem::path write(const std::filesystem::path& folder) const;

  private:
    KstFolderSpec m_spec;
    std::optional<ResourceSetSpec> m_resources;
};

} // namespace brovane::testing
