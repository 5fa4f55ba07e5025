/*
 * Follows a multisample from an open set into the sampler: listed as a choice, narrowed by a
 * search, picked, and turned into zones of the instrument. The set is a small fixture tree written
 * to a scratch folder and read back as a resource index. Lambdas in SamplerDialogInputs stand for
 * the open sets and for the picker, so the import runs without a window. The last test covers the
 * two ways an import ends with the instrument untouched.
 */
#include "app/sampler/sampler_screen_state.h"
#include "app/sampler/set_multisample_import.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/pa4x_resource_fixtures.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

namespace brovane::sampler {
namespace {

namespace bt = brovane::testing;

// The caller owns the scratch folder, so the files on disk last as long as the test that reads
// through the index.
merge::ResourceIndexPtr fixtureSet(const bt::ScratchFolder& folder)
{
    bt::ResourceSetSpec spec;
    spec.resources = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
    bt::writeTree(folder / "A.SET", bt::resourceSetFiles(spec));
    return merge::readResourceIndexOfFolder(folder / "A.SET");
}

TEST(SetMultisampleImport, ChoicesListMultisamplesThatPlaySetSamples)
{
    bt::ScratchFolder folder;
    const auto index = fixtureSet(folder);
    // A set with a null index adds no choices: the count stays at the two that SET A gives alone
    // in the next test.
    const auto choices = setMultisampleChoices({{"SET A", index}, {"SET B", nullptr}});
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].name, "Piano");
    EXPECT_EQ(choices[0].zoneCount, 2);
    EXPECT_EQ(choices[0].setName, "SET A");
    EXPECT_EQ(choices[1].name, "Pad");
    EXPECT_EQ(choices[1].zoneCount, 1);
    EXPECT_EQ(choices[0].key.size(), 16u);

    SetMultisamplePickerState picker(choices);
    EXPECT_EQ(picker.shown().size(), 2u);
    // Spaces at the ends and case are ignored, and a match may start inside the name: "PA" fits
    // Pad but not Piano, "IAN" fits Piano.
    picker.setSearch("  PA ");
    ASSERT_EQ(picker.shown().size(), 1u);
    EXPECT_EQ(picker.shown()[0]->name, "Pad");
    picker.setSearch("IAN");
    ASSERT_EQ(picker.shown().size(), 1u);
    EXPECT_EQ(picker.shown()[0]->name, "Piano");
    picker.setSearch("organ");
    EXPECT_TRUE(picker.shown().empty());
}

TEST(SetMultisampleImport, ZonesComeWithTheKeysTheKeyMapGivesThem)
{
    bt::ScratchFolder folder;
    const auto index = fixtureSet(folder);
    const auto choices = setMultisampleChoices({{"SET A", index}});
    ASSERT_EQ(choices.size(), 2u);
    bt::PageContextFixture fx;
    SamplerDialogInputs inputs;
    inputs.openSets = [&] { return std::vector<OpenSet>{{"SET A", index}}; };
    std::size_t offered = 0;
    inputs.pickSetMultisample = [&](std::vector<SetMultisampleChoice> c) {
        offered = c.size();
        // Takes the first choice, Piano; the count kept in `offered` shows that the picker was
        // handed Pad as well.
        return std::optional<SetMultisampleChoice>(c[0]);
    };
    SamplerScreenState state(fx.context, inputs);
    state.importSetMultisample();
    EXPECT_EQ(offered, 2u);
    const auto& zones = state.multisample().zones;
    ASSERT_EQ(zones.size(), 2u);
    // The root may lie outside the zone's own keys: 0 to 59 plays from root 60, and 60 to 127 from
    // root 57.
    EXPECT_EQ(std::make_tuple(zones[0].lowKey, zones[0].highKey, zones[0].rootKey), std::make_tuple(0, 59, 60));
    EXPECT_EQ(std::make_tuple(zones[1].lowKey, zones[1].highKey, zones[1].rootKey), std::make_tuple(60, 127, 57));
    EXPECT_EQ(zones[1].name, "Shared A3.kmp");
    EXPECT_EQ(zones[1].frameCount(), 300);
    // The loop end is set to the frame count even though the loop is off.
    EXPECT_EQ(zones[1].loopEnd, 300);
    EXPECT_FALSE(zones[1].loop);
    EXPECT_EQ(zones[1].rootSource, "kmp");
    EXPECT_EQ(zones[1].sampleRate, 44100);
    EXPECT_EQ(state.nameField(), "Piano");
    ASSERT_EQ(state.status().size(), 1u);
    EXPECT_EQ(state.status()[0].params, (shell::TextParams{{"n", "2"}, {"m", "Piano"}, {"s", "SET A"}}));
}

TEST(SetMultisampleImport, WithoutAnOpenSetOrAChoiceNothingChanges)
{
    bt::PageContextFixture fx;
    SamplerDialogInputs inputs;
    inputs.openSets = [] { return std::vector<OpenSet>{{"SET A", nullptr}}; };
    inputs.pickSetMultisample = [](std::vector<SetMultisampleChoice>) -> std::optional<SetMultisampleChoice> {
        // An index that is null gives no choices, so the picker must not open; the status then
        // tells the user to open a set first.
        ADD_FAILURE() << "no picker without choices";
        return std::nullopt;
    };
    SamplerScreenState state(fx.context, inputs);
    state.importSetMultisample();
    ASSERT_EQ(state.status().size(), 1u);
    EXPECT_EQ(state.status()[0].text,
              "Hap fillimisht një set te Vex Synth (Hap set) ose te Merge; multisamples e tij (KMP) dalin këtu.");

    bt::ScratchFolder folder;
    const auto index = fixtureSet(folder);
    SamplerDialogInputs cancelled;
    cancelled.openSets = [&] { return std::vector<OpenSet>{{"SET A", index}}; };
    cancelled.pickSetMultisample = [](std::vector<SetMultisampleChoice>) {
        // An empty optional is a cancelled picker: it adds no zones and, unlike the lack of an
        // open set, no status line.
        return std::optional<SetMultisampleChoice>();
    };
    SamplerScreenState other(fx.context, cancelled);
    other.importSetMultisample();
    EXPECT_TRUE(other.multisample().zones.empty());
    EXPECT_TRUE(other.status().empty());
}

} // namespace
} // namespace brovane::sampler
