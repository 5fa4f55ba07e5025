// A set sent from the merge page is the synth's to open: the archive the page writes adds its performances and
// tones to the synth's own set, and a sent performance applies there.
#include "app/synth_panels/synth_set_merge_state.h"

#include "app/synth_model/synth_set_folder.h"
#include "app/synth_screen/tests/synth_screen_fixture.h"

namespace brovane::synth_panels {
namespace {

using Side = SynthSetPaneSide;

struct SentSetTest : synth_screen::fixture::SynthScreenTest {
    std::vector<std::string> opened;
    SynthSetMergeState merge{fx.context,
                             {[](const SynthSetCopyPreview&) { return SynthSetClashPolicy::rename; }, {}, {}},
                             [this](const std::string& path) { opened.push_back(path); }};
};

TEST_F(SentSetTest, TheSynthAddsTheSentSetToItsOwn)
{
    const auto folder = fx.folder.path() / "Burimi.VEXSYNTH";
    synth_model::writeSynthSetFolder(folder, Json::parse(R"({
        "performances": {"Vals": {"pv": 2, "parts": [{"id": "korg|0|1"}]}, "Dasma": {"pv": 2}},
        "patches": {"Zurna": {"name": "Zurna", "osc": [1]}}
    })"),
                                     {});
    auto& synth = make();
    fx.settings.set("synthPresets", Json::parse(R"({"Mine": {"pv": 2}})"));
    merge.openPicked(Side::source, folder.string(), false);
    merge.newSet();
    merge.toggleSelected(Side::source, "Vals");
    merge.copySelected();
    merge.setSection(SynthSetSection::patches);
    merge.toggleSelected(Side::source, "Zurna");
    merge.copySelected();
    merge.sendToSynth();
    ASSERT_EQ(opened.size(), 1U);

    synth.synthSetSession().openPerformanceArchive(opened[0]);
    const Json presets = fx.settings.get("synthPresets");
    EXPECT_TRUE(presets.contains("Mine")); // nothing of the synth's own is deleted
    EXPECT_TRUE(presets.contains("Vals"));
    EXPECT_FALSE(presets.contains("Dasma"));
    EXPECT_TRUE(fx.settings.get("toneDesigns").contains("Zurna"));
    EXPECT_EQ(merge.pendingCount(), 2U); // sending is not saving
}

} // namespace
} // namespace brovane::synth_panels
