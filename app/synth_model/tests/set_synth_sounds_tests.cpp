// The open sets' Sounds and the library banks' presets as the synth lists them, and the library-loading flag.
#include "app/merge/set_sound_index.h"
#include "app/synth_engine/synth_engine_services.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/published_sets.h"
#include "app/synth_model/set_synth_sounds.h"
#include "app/synth_model/sound_font_bank.h"
#include "testing/pa4x_resource_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::synth_model {
namespace {

namespace bt = brovane::testing;

// Builds the index through the real builder from one in-memory bank, so tests read the same kind
// of object that gets published.
merge::ResourceIndexPtr indexWith(const std::vector<bt::FixtureSound>& sounds)
{
    merge::ResourceIndexBuilder builder;
    builder.addFile("BANK/USER01.PCG", formats::SharedBytes(bt::pcgBank(sounds)));
    return builder.build();
}

// Installs the open set and KST for one test and clears them after.
struct OpenSets {
    // Publishing sets global state, so a guard must be a named local: a temporary would run the
    // destructor at the end of its statement and clear everything before the checks.
    OpenSets(merge::ResourceIndexPtr set, merge::ResourceIndexPtr kst)
    {
        merge::publishSetSoundIndex(set);
        merge::publishKstSoundIndex(kst);
        auto services = synth_model::publishedSetServices();
        // Replaces the GM lookup with an empty value, so these tests run without that service.
        services.gmProgramForSoundName = {};
        synth_engine::installSynthEngineServices(std::move(services));
    }
    ~OpenSets()
    {
        // Undoes the constructor in reverse, services before the indexes.
        synth_engine::installSynthEngineServices({});
        merge::publishSetSoundIndex(nullptr);
        merge::publishKstSoundIndex(nullptr);
        // The constructor loads no banks, but a test may do so itself; clearing them here keeps
        // them out of the next test.
        setLoadedLibraryBanks({});
    }
};

// Prefixes each name with its library, so one vector comparison checks both grouping and order.
std::vector<std::string> namesOf(const std::vector<synth_engine::SynthSound>& sounds)
{
    std::vector<std::string> names;
    for (const auto& s : sounds)
        names.push_back(s.library + ": " + s.name);
    return names;
}

TEST(SetSynthSounds, NothingOpenListsNothing)
{
    const OpenSets none(nullptr, nullptr);
    EXPECT_TRUE(openSetResourceIndexes().empty());
    EXPECT_TRUE(setAndBankSynthSounds({}).empty());
    EXPECT_TRUE(synth_engine::openSetSoundSources().empty());
    // An open set without Sounds counts as none.
    const OpenSets empty(merge::ResourceIndex::empty(), nullptr);
    // The second guard was built while the first is still alive, so its empty index has replaced
    // the null one.
    EXPECT_TRUE(openSetResourceIndexes().empty());
    EXPECT_TRUE(synth_engine::openSetSoundSources().empty());
}

TEST(SetSynthSounds, SetsByNameThenLibraryPresets)
{
    // Beta is given before Alpha, so the expected list holds only if the Sounds are sorted by
    // name.
    const auto set = indexWith({{"beta", 9, 0, {}}, {"Alpha", 9, 1, {}}, {"gamma", 9, 2, {}}});
    const auto kst = indexWith({{"Zed", 9, 0, {}}});
    const auto extra = indexWith({{"Mine", 9, 4, {}}});
    const OpenSets open(set, kst);
    // By name, Standard would precede Strings; the list expected below has Strings first, so
    // presets are not sorted by name.
    SoundFontPreset strings{0, 48, "Strings", {}};
    SoundFontPreset kit{128, 0, "Standard", {}};
    setLoadedLibraryBanks({std::make_shared<const SoundFontBank>(
        "GM", std::make_shared<const synth_engine::SampleFrames>(64, 0), std::vector{strings, kit})});

    const auto indexes = openSetResourceIndexes();
    ASSERT_EQ(indexes.size(), 2u);
    EXPECT_EQ(indexes[0].first, "SET (Pa4X)");
    EXPECT_EQ(indexes[1].first, "KST (Pa5X)");
    EXPECT_EQ(synth_engine::openSetSoundSources().size(), 2u);

    // The index passed in is listed ahead of the open sets.
    const auto sounds = setAndBankSynthSounds({{"Extra", extra}});
    EXPECT_EQ(namesOf(sounds),
              (std::vector<std::string>{"Extra: Mine", "SET (Pa4X): Alpha", "SET (Pa4X): beta", "SET (Pa4X): gamma",
                                        "KST (Pa5X): Zed", "GM: Strings", "GM: Standard"}));
    const auto& alpha = sounds[1];
    // Takes the address from the index instead of assuming where the builder placed Alpha.
    const auto address =
        std::find_if(set->userSoundsByAddress().begin(), set->userSoundsByAddress().end(), [](const auto& e) {
            return e.second->name() == "Alpha";
        })->first;
    // The shift binds tighter than the OR: msb 1 and lsb 2 would give 130.
    EXPECT_EQ(alpha.programCode, address.msb << 7 | address.lsb);
    EXPECT_EQ(alpha.program, address.program);
    EXPECT_TRUE(alpha.fromSet);
    EXPECT_FALSE(alpha.isDrum);
    EXPECT_FALSE(alpha.isKorgFactory);
    // Compares pointers, so the sound must share the published index, not hold an equal copy.
    EXPECT_EQ(alpha.resourceIndex, set);
    ASSERT_TRUE(alpha.soundEntry);
    EXPECT_EQ(alpha.soundEntry->name(), "Alpha");
    ASSERT_TRUE(alpha.zoneSource);
    EXPECT_TRUE(alpha.zoneSource(60, 100).empty()); // a set without samples plays nothing, and says so quietly

    const auto& standard = sounds.back();
    EXPECT_EQ(standard.programCode, 128);
    EXPECT_EQ(standard.program, 0);
    EXPECT_FALSE(standard.fromSet);
    EXPECT_EQ(standard.libraryKey(), "GM|128|0");
}

TEST(LoadingFlag, TellsChangesToItsListeners)
{
    LoadingFlag flag;
    std::vector<std::string> heard;
    // Declared before the lambda, which captures it by reference because the id is known only once
    // addListener returns.
    int once = 0;
    once = flag.addListener([&](bool loading) {
        heard.push_back(std::string("once ") + (loading ? "on" : "off"));
        // Removes itself during notification; the listener added after it must still hear that
        // same change.
        flag.removeListener(once);
    });
    flag.addListener([&](bool loading) { heard.push_back(std::string("always ") + (loading ? "on" : "off")); });
    flag.set(false); // no change
    flag.set(true);
    flag.set(true);
    flag.set(false);
    EXPECT_EQ(heard, (std::vector<std::string>{"once on", "always on", "always off"}));
    EXPECT_FALSE(flag.value());
}

} // namespace
} // namespace brovane::synth_model
