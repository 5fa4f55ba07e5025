// The mixer's actions alone: a play state over a real engine, effects and settings of the test's own, and links
// that record what the mixer asks of the window.
#include "app/synth_window/mixer_actions.h"
#include "app/synth_window/tests/play_state_rig.h"

#include <gtest/gtest.h>

namespace brovane::synth_window {
namespace {

using shell::Json;

// Runs MixerActions against a real engine and play state, with its links answered by the fixture.
// make() builds the mixer, whose links read and write the fixture's fields through this; a test
// can therefore change answer, saves or windowClosesInPrompt between two actions of the same
// mixer. The tests then compare the play state, the engine's strips, the stored settings and the
// recorded calls.
struct MixerActionsTest : ::testing::Test {
    test::PlayStateRig rig;
    synth_engine::SynthEffects effects;
    std::vector<int> pushed; // parts handed to the synth
    // What the scripted prompt returns; nullopt stands for a cancel.
    std::optional<std::string> answer = "Salla";
    bool windowClosesInPrompt = false;
    // When false the save link reports failure without writing the settings.
    bool saves = true;
    int saveCalls = 0;

    MixerActions make()
    {
        MixerActions::Links links;
        links.change = rig.change();
        links.saveSettings = [this] {
            // Counted before the outcome is known, so failed saves count too.
            ++saveCalls;
            return saves && rig.fx.settings.save();
        };
        links.askText = [this](const std::string&, const std::string&) {
            // The flag drops before the answer is returned, as when the window closes while the
            // prompt is open.
            if (windowClosesInPrompt)
                *rig.mounted = false;
            return answer;
        };
        links.engine = [this] { return rig.engineAccess(); };
        links.pushPartToEngine = [this](int part) { pushed.push_back(part); };
        return MixerActions(rig.fx.context, rig.play, effects, rig.mounted, std::move(links));
    }
    Json stored(const char* key) const { return rig.fx.settings.get(key); }
};

TEST_F(MixerActionsTest, APartChangeShowsThenReachesTheSynthAndHoldOffLetsGoOfItsNotes)
{
    auto mixer = make();
    rig.play.parts[3].hold = true;
    rig.play.heldByPartHold[3] = {60, 64};
    rig.play.heldByPartHold[4] = {67};
    mixer.updatePart(3, [](synth_model::SynthPart& p) { p.vol = 90; });
    EXPECT_EQ(rig.play.parts[3].vol, 90);
    EXPECT_EQ(rig.changes, 1);
    EXPECT_EQ(pushed, (std::vector<int>{3}));
    EXPECT_TRUE(rig.sent.empty()); // hold still on: nothing let go

    mixer.updatePart(3, [](synth_model::SynthPart& p) { p.hold = false; });
    EXPECT_EQ(rig.sent.size(), 2U); // both notes of part 3, not part 4's
    EXPECT_TRUE(rig.play.heldByPartHold[3].empty());
    EXPECT_EQ(rig.play.heldByPartHold[4].size(), 1U);

    // The two indexes just outside 0 to partCount - 1; the count of 2 below comes from the two
    // valid updates alone.
    for (const int outside : {-1, partCount})
        mixer.updatePart(outside, [](synth_model::SynthPart& p) { p.vol = 1; });
    EXPECT_EQ(pushed.size(), 2U);
}

TEST_F(MixerActionsTest, AStripGoesToItsPartsChannelOfTheRunningSynth)
{
    auto mixer = make();
    rig.play.parts[10].strip.low = 6; // the parts above 8 skip the drum channel
    mixer.pushStripToEngine(10);
    EXPECT_EQ(rig.engine.strips[11].low, 6);
    // Strip 10 untouched shows that the engine is indexed by channel, not by part.
    EXPECT_EQ(rig.engine.strips[10].low, 0);
    rig.engineOn = false;
    rig.play.parts[10].strip.low = 3;
    mixer.pushStripToEngine(10); // nothing to reach, nothing breaks
    // Still 6: the value 3 was set while the engine was off and was not delivered.
    EXPECT_EQ(rig.engine.strips[11].low, 6);
}

TEST_F(MixerActionsTest, MasterBusPresetsAreKeptInTheOrderSavedAndRemovedByName)
{
    auto mixer = make();
    effects.bus.compOn = true;
    mixer.saveMasterBusPreset();
    answer = "Rruga";
    effects.bus.compOn = false;
    mixer.saveMasterBusPreset();
    answer = "Salla";
    effects.bus.width = 1.5;
    mixer.saveMasterBusPreset(); // saved again: the same place, the new values
    EXPECT_EQ(mixer.userBusPresetNames(), (std::vector<std::string>{"Salla", "Rruga"}));
    // The third save replaced the first: compOn is now false and width 1.5.
    EXPECT_EQ(*mixer.userBusPreset("Salla"), effects.bus.toJson());
    EXPECT_EQ(saveCalls, 3);

    mixer.deleteMasterBusPreset("Salla");
    // No preset has this name. The save count goes from 3 to 4 for the two deletes, so removing
    // nothing writes nothing.
    mixer.deleteMasterBusPreset("Askush");
    EXPECT_EQ(mixer.userBusPresetNames(), (std::vector<std::string>{"Rruga"}));
    EXPECT_FALSE(mixer.userBusPreset("Salla"));
    EXPECT_EQ(saveCalls, 4);
}

TEST_F(MixerActionsTest, AWindowClosedDuringThePromptOrACancelStoresNoPreset)
{
    auto mixer = make();
    answer = std::nullopt;
    mixer.saveMasterBusPreset();
    mixer.saveStripFxPreset(0);
    answer = "Salla";
    // The prompt now returns a valid name, so the lowered mounted flag is the one reason left to
    // store nothing.
    windowClosesInPrompt = true;
    mixer.saveMasterBusPreset();
    mixer.saveStripFxPreset(0);
    EXPECT_TRUE(stored("busPresets").empty());
    EXPECT_TRUE(stored("fxPresets").empty());
    EXPECT_EQ(saveCalls, 0);
}

TEST_F(MixerActionsTest, ADamagedPresetEntryIsLeftOutOfTheList)
{
    // The second entry is a number where an object is expected; it must be missing from both the
    // list and the lookup.
    rig.fx.settings.set("busPresets", Json{{"Mirë", Json::object()}, {"Keq", 4}});
    auto mixer = make();
    EXPECT_EQ(mixer.userBusPresetNames(), (std::vector<std::string>{"Mirë"}));
    EXPECT_FALSE(mixer.userBusPreset("Keq"));
}

TEST_F(MixerActionsTest, AStripPresetKeepsItsSoundNotItsMuteAndSaysSoOnlyWhenWritten)
{
    auto mixer = make();
    rig.play.parts[2].strip.mid = 4;
    rig.play.parts[2].strip.mute = true;
    answer = "FX-i im";
    mixer.saveStripFxPreset(2);
    const Json preset = stored("fxPresets")["FX-i im"];
    EXPECT_EQ(preset["mid"], 4);
    // Mute was on when the preset was saved, so its absence shows it is left out, not merely
    // false.
    EXPECT_FALSE(preset.contains("mute"));
    EXPECT_FALSE(preset.contains("solo"));
    EXPECT_EQ(rig.status(), "U ruajt preseti FX \"FX-i im\" (EQ + 3 Insert).");

    // Cleared so that the check below cannot see the message of the successful save.
    rig.play.statusText.reset();
    saves = false;
    mixer.saveStripFxPreset(2);
    EXPECT_EQ(rig.status(), ""); // the failed write reports itself through the window
}

} // namespace
} // namespace brovane::synth_window
