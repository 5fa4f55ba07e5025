#include "app/shell/translator.h"
#include "app/synth_model/harmony_panel_state.h"

#include "testing/manual_ui_thread.h"

#include <gtest/gtest.h>

namespace brovane::synth_model {
namespace {

struct PanelFixture : ::testing::Test {
    shell::AppSettings settings{std::filesystem::path("unused.json")};
    testing::ManualUiThread ui;
    shell::Translator translator{"sq"};
    SynthPlayState play{settings, ui, translator};
    int edits = 0;
    HarmonyPanelState panel{play, translator, [this] { ++edits; }};
};

TEST_F(PanelFixture, NoHarmonyShowsTheMelodyAloneAndIgnoresTaps)
{
    EXPECT_FALSE(panel.harmonyOn());
    EXPECT_EQ(panel.description(), "Melodia C4 → -");
    EXPECT_EQ(panel.keyboardLow(), 48);
    EXPECT_EQ(panel.keyRoles(), (std::map<int, KeyRole>{{60, KeyRole::Melody}}));
    const auto before = play.keyboardRevision();
    panel.tapKey(64);
    EXPECT_EQ(play.keyboardRevision(), before);
    EXPECT_EQ(play.harmony.name, "Pa harmoni");
    panel.edit();
    EXPECT_EQ(edits, 1);
}

TEST_F(PanelFixture, ThirdAboveColoursAndLabelsTheVoice)
{
    play.applyHarmonyNamed("Tercë sipër");
    play.harmonyMelodyNote = 64;
    EXPECT_TRUE(panel.harmonyOn());
    EXPECT_EQ(panel.keyRoles(), (std::map<int, KeyRole>{{64, KeyRole::Melody}, {67, KeyRole::Voice}}));
    EXPECT_EQ(panel.keyLabels(), (std::map<int, std::string>{{64, "1"}, {67, "2"}}));
    EXPECT_EQ(panel.description(), "Melodia E4 → G4");
    play.chordName = "Cmaj";
    EXPECT_EQ(panel.description(), "Melodia E4 → G4   Akordi: Cmaj");

    // A voice on the melody note stays the melody's; chord keys and drone lie under the voices.
    auto unison = play.harmony.copy();
    unison.voices.push_back({0, true, -1, 80, std::nullopt});
    unison.iso = true;
    play.applyHarmony(unison);
    play.chordKeys = {48, 52, 55};
    const auto roles = panel.keyRoles();
    EXPECT_EQ(roles.at(64), KeyRole::Melody);
    EXPECT_EQ(roles.at(48), KeyRole::Drone) << "the drone on C3 covers the chord key";
    EXPECT_EQ(roles.at(52), KeyRole::Chord);
    EXPECT_EQ(panel.keyLabels().at(64), "1");
    EXPECT_EQ(panel.keyLabels().at(48), "ISO");
    EXPECT_EQ(keyRoleColour(KeyRole::Melody), "#E0A030");
    EXPECT_EQ(keyRoleColour(KeyRole::Voice), "#26C6DA");
}

TEST_F(PanelFixture, DroneFollowsTapsAndTheMenu)
{
    play.applyHarmonyNamed("Iso (burdon)");
    EXPECT_FALSE(panel.harmonyOn()) << "a drone alone is no harmony";
    EXPECT_EQ(panel.keyLabels().at(48), "ISO");
    panel.tapKey(43);
    EXPECT_EQ(play.harmony.isoNote, 7);
    EXPECT_EQ(play.harmony.isoOctave, -2);
    EXPECT_EQ(panel.droneNotes(), (std::vector<int>{43}));

    panel.chooseIsoNote(-2);
    EXPECT_TRUE(play.harmony.isoFollow);
    EXPECT_EQ(play.harmony.isoNote, -1);
    EXPECT_EQ(panel.isoMenuValue(), -2);
    panel.chooseIsoNote(3);
    EXPECT_FALSE(play.harmony.isoFollow);
    EXPECT_EQ(play.harmony.isoNote, 3);
    EXPECT_EQ(panel.isoMenuValue(), 3);
    panel.chooseIsoNote(-1);
    EXPECT_EQ(panel.isoMenuValue(), -1);
}

TEST_F(PanelFixture, BuildModeTouchesVoicesAndChordSwitch)
{
    play.applyHarmonyNamed("Tercë sipër");
    panel.setBuildMode(true);
    EXPECT_EQ(panel.description(), "NDËRTO: prek një tast për të shtuar ose hequr zërin (melodia: C4)");
    panel.tapKey(57);
    EXPECT_EQ(panel.voiceNotes(), (std::vector<int>{64, 57}));
    EXPECT_EQ(play.harmony.name, "Tercë sipër +");
    panel.setChord(true);
    EXPECT_TRUE(play.harmony.chord);
    EXPECT_TRUE(play.splitOn);
    panel.toggleWrite();
    EXPECT_TRUE(play.writeHarmonyArmed);
    EXPECT_FALSE(panel.buildMode());
    panel.close();
    EXPECT_FALSE(play.harmonyKeyboardShown);
}

TEST(HarmonyPresetsShown, SharedFlagTellsItsListeners)
{
    auto& shown = harmonyPresetsShown();
    const bool start = shown.value();
    int heard = 0;
    const auto subscription = shown.onChanged([&] { ++heard; });
    shown.set(!start);
    shown.set(!start);
    shown.set(start);
    EXPECT_EQ(heard, 2);
}

} // namespace
} // namespace brovane::synth_model
