// The microtuner and the own scales alone: a play state over a real engine and settings of the test's own, the
// page's prompts scripted.
#include "app/synth_model/maqam_scales.h"
#include "app/synth_window/synth_tuning.h"
#include "app/synth_window/tests/play_state_rig.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::synth_window {
namespace {

// Runs SynthTuning against a real engine and play state, with the name prompt and the harmony
// dialog scripted. make() wires links that read the fixture's answers at the time of the call, so
// a test may change them after building the object. The tests compare two copies of the scale, the
// play state's table and the engine's, which must agree after a change.
struct SynthTuningTest : ::testing::Test {
    test::PlayStateRig rig;
    std::vector<std::pair<std::string, std::string>> asked; // title, proposal
    // Empty unless a test sets it, so an unscripted prompt acts as cancelled.
    std::optional<std::string> answer;
    std::optional<synth_model::HarmonyPreset> harmonyAnswer;
    bool windowClosesInDialog = false;

    SynthTuning make()
    {
        SynthTuning::Links links;
        links.change = rig.change();
        links.askText = [this](const std::string& title, const std::string& initial) {
            asked.emplace_back(title, initial);
            return answer;
        };
        links.runHarmonyDialog = [this](const synth_model::HarmonyPreset&, const std::string&, int) {
            // Lowered before the answer is returned, as when the window closes under the open
            // dialog.
            if (windowClosesInDialog)
                *rig.mounted = false;
            return harmonyAnswer;
        };
        return SynthTuning(rig.fx.context, rig.play, rig.mounted, std::move(links));
    }
    std::array<int, 12> engineCents() const
    {
        std::array<int, 12> cents{};
        // The engine keeps cents as doubles; the cast drops fractions, which the whole-cent values
        // used here do not have.
        std::transform(rig.engine.scaleCents.begin(), rig.engine.scaleCents.end(), cents.begin(),
                       [](double c) { return static_cast<int>(c); });
        return cents;
    }
};

TEST_F(SynthTuningTest, AMaqamOnATonicReachesTheEngineAndNamesItsLoweredNotes)
{
    auto tuning = make();
    // Rast lowers the notes 4 and 11 semitones above its tonic. From D (2) these are 6, F#, and
    // 13, which wraps to 1, C#.
    tuning.applyMaqam("Rast", 2);
    const auto expected = synth_model::maqamCentsTable("Rast", 2);
    EXPECT_EQ(std::vector<int>(rig.play.scaleCents.begin(), rig.play.scaleCents.end()), expected);
    const auto inEngine = engineCents();
    EXPECT_EQ(std::vector<int>(inEngine.begin(), inEngine.end()), expected);
    EXPECT_TRUE(rig.engine.retunePending());
    EXPECT_EQ(rig.status(), "Shkalla Rast nga D: C#-50, F#-50 (cent).");
    EXPECT_EQ(rig.changes, 1);

    // A built-in scale moves to another tonic; equal temperament has nothing lowered.
    tuning.chooseScaleRoot(0);
    // From C the lowered third falls on pitch class 4, E.
    EXPECT_EQ(rig.play.scaleCents[4], -50);
    tuning.chooseScale("Equal");
    EXPECT_EQ(engineCents(), (std::array<int, 12>{}));
    EXPECT_EQ(rig.status(), "Shkalla e barabartë: asnjë notë e ulur.");
}

TEST_F(SynthTuningTest, EditedOffsetsAreClampedTheScaleBecomesOwnAndItsTonicStays)
{
    auto tuning = make();
    tuning.applyMaqam("Rast", 0);
    // Both arguments are out of range: 13 wraps to 13 - 12 = 1, and 180 is cut to 100.
    tuning.setScaleOffset(13, 180); // pitch class 1
    EXPECT_EQ(rig.play.scaleCents[1], 100);
    EXPECT_EQ(engineCents()[1], 100);
    EXPECT_EQ(rig.play.scaleName, "E jotja");
    // An own scale is not moved to another tonic, so root and offsets must stay as they were.
    tuning.chooseScaleRoot(5);
    EXPECT_EQ(rig.play.scaleRoot, 0);
    EXPECT_EQ(rig.play.scaleCents[1], 100);

    // The quarter-tone cycle: 0 -> -50 -> +50 -> 0, and any other offset back to 0.
    std::vector<int> seen;
    // Four steps, one more than the cycle is long, to see it begin again from 0.
    for (int i = 0; i < 4; ++i) {
        tuning.cycleQuarterTone(3);
        seen.push_back(rig.play.scaleCents[3]);
    }
    EXPECT_EQ(seen, (std::vector<int>{-50, 50, 0, -50}));
    // Pitch class 1 still holds 100, which is not in the cycle, so it goes to 0 and not to -50.
    tuning.cycleQuarterTone(1);
    EXPECT_EQ(rig.play.scaleCents[1], 0);
}

TEST_F(SynthTuningTest, AnOwnScaleIsSavedUnderTheTrimmedNameLoadedBackAndDeleted)
{
    auto tuning = make();
    tuning.applyMaqam("Bayati", 2);
    answer = "  Bayati ime ";
    tuning.saveScale();
    ASSERT_EQ(asked.size(), 1U);
    // The proposal adds a number to the current scale's name, so accepting it as it stands cannot
    // clash with the built-in Bayati.
    EXPECT_EQ(asked[0].second, "Bayati 2"); // a built-in name is never replaced
    EXPECT_EQ(tuning.ownScaleNames(), (std::vector<std::string>{"Bayati ime"}));
    EXPECT_EQ(rig.status(), "Shkalla \"Bayati ime\" u ruajt.");

    // Flattens the table first, so that the -50 below must come from the stored scale and not from
    // the maqam applied earlier.
    tuning.chooseScale("Equal");
    tuning.chooseScale("Bayati ime");
    EXPECT_EQ(rig.play.scaleName, "Bayati ime");
    EXPECT_EQ(rig.play.scaleCents[4], -50);
    EXPECT_EQ(engineCents()[4], -50);

    tuning.deleteOwnScale();
    EXPECT_TRUE(tuning.ownScaleNames().empty());
    EXPECT_FALSE(tuning.isOwnScale("Bayati ime"));
}

TEST_F(SynthTuningTest, ACancelledOrBlankNameSavesNothing)
{
    auto tuning = make();
    // A cancelled prompt and a name of spaces alone, which trimming leaves empty.
    for (const auto& cancelled : {std::optional<std::string>(), std::optional<std::string>("   ")}) {
        answer = cancelled;
        tuning.saveScale();
    }
    // The prompt did open both times, so nothing was saved because of the answers and not for want
    // of asking.
    EXPECT_EQ(asked.size(), 2U);
    EXPECT_TRUE(tuning.ownScaleNames().empty());
    EXPECT_EQ(rig.changes, 0);
}

TEST_F(SynthTuningTest, OwnScalesNamedLikeABuiltInOneStayHidden)
{
    // The stored Rast holds 10 in all twelve places, so the -50 read below can come only from the
    // built-in scale. Zeta is written ahead of Alfa to show that the names come back sorted.
    rig.fx.settings.set("synthScales", shell::Json{{"Rast", std::vector<int>(12, 10)},
                                                   {"Zeta", std::vector<int>(12, 0)},
                                                   {"Alfa", std::vector<int>(12, 0)}});
    auto tuning = make();
    EXPECT_EQ(tuning.ownScaleNames(), (std::vector<std::string>{"Alfa", "Zeta"}));
    tuning.chooseScale("Rast"); // the built-in one, on its own tonic
    EXPECT_EQ(rig.play.scaleCents[4], -50);
}

TEST_F(SynthTuningTest, TheHarmonyDialogsPresetIsTakenOnlyWhileTheWindowStands)
{
    auto tuning = make();
    // The same answer serves both runs; what differs is whether the window still stands when the
    // dialog returns.
    harmonyAnswer = synth_model::HarmonyPreset("Terca");
    windowClosesInDialog = true;
    tuning.editHarmony();
    EXPECT_NE(rig.play.harmony.name, "Terca");

    *rig.mounted = true;
    // Must be reset together with the mounted flag, or the dialog would lower that flag again.
    windowClosesInDialog = false;
    tuning.editHarmony();
    EXPECT_EQ(rig.play.harmony.name, "Terca");
}

TEST_F(SynthTuningTest, CentModeChoosesTheTonicWhenNoKeyIsChosen)
{
    auto tuning = make();
    rig.play.scaleRoot = 7;
    // An unknown mode is ignored and the mode stays at quarter.
    tuning.setMicroEditMode("semitone"); // no such mode
    EXPECT_EQ(tuning.microEditMode, "quarter");
    tuning.setMicroEditMode("cent");
    EXPECT_EQ(tuning.microEditMode, "cent");
    // With no key chosen beforehand, the note to edit becomes the tonic set above, 7.
    EXPECT_EQ(rig.play.microtuneNote, 7);
}

} // namespace
} // namespace brovane::synth_window
