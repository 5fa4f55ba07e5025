// The live page's layers, side column and shortcut bar over the window's state, and the ISO PADS part list.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/harmoniser.h"
#include "app/synth_screen/tests/synth_screen_fixture.h"

namespace brovane::synth_screen {
namespace {

using namespace fixture;

// Drives the live page's controls through a SynthScreenState from the fixture and reads the
// outcome back from the window's play state, its revision counter, the status line and the button
// texts. A test calls make() for the state, or on() where a running engine is needed, then sends
// taps, button events or mapped controls to it. Stored presets reach the code as JSON put into
// fx.settings. Some checks write play state directly, so the button texts have to follow the state
// as it is when they are read.
void giveSound(SynthScreenState& s, int part, const std::string& name)
{
    s.partActions().setPartSound(part, std::make_shared<synth_engine::SynthSound>(librarySound(name, 0, 0)));
}

TEST_F(SynthScreenTest, ALayerTapSelectsAndFlipsOnlyAPartWithASound)
{
    auto& s = make();
    giveSound(s, 1, "Clarinet");
    // Read instead of assumed, because a tap flips whatever the switch was: the first tap on part
    // 1 must give !wasOn and the second must bring wasOn back.
    const bool wasOn = s.window().play().parts[1].on;
    s.liveControls().tapLiveLayer(2); // no sound: selected, switch left alone
    EXPECT_EQ(s.currentPart(), 2);
    EXPECT_FALSE(s.window().play().parts[2].on);
    EXPECT_EQ(s.liveControls().liveLayerSoundName(2), "bosh");
    s.liveControls().tapLiveLayer(1);
    EXPECT_EQ(s.currentPart(), 1);
    EXPECT_EQ(s.window().play().parts[1].on, !wasOn);
    EXPECT_EQ(s.liveControls().liveLayerLit(1), !wasOn);
    EXPECT_EQ(s.liveControls().liveLayerSoundName(1), "Clarinet");
    s.liveControls().tapLiveLayer(1);
    EXPECT_EQ(s.window().play().parts[1].on, wasOn);
    // Part indexes start at 0 while labels start at 1, so index 11 reads "U12"; lowerPart has a
    // letter of its own and no number.
    EXPECT_EQ(LiveControls::liveLayerShortLabel(11), "U12");
    EXPECT_EQ(LiveControls::liveLayerShortLabel(lowerPart), "L");
}

TEST_F(SynthScreenTest, TranspositionStopsAtTwelveAndRedrawsOnlyOnAChange)
{
    auto& s = make();
    struct Case {
        int value;
        std::string stepper;
        std::string bar;
    };
    // Values past the range are clamped, not refused: 40 becomes +12 and -40 becomes -12. Zero is
    // the one case here where the two texts differ, "0" on the stepper and "00" on the bar.
    for (const Case& c : {Case{0, "0", "00"}, Case{5, "+5", "+5"}, Case{-7, "-7", "-7"}, Case{40, "+12", "+12"},
                          Case{-40, "-12", "-12"}}) {
        s.liveControls().setTranspose(c.value);
        EXPECT_EQ(s.liveControls().transposeStepperText(), c.stepper) << c.value;
        EXPECT_EQ(s.liveControls().transposeBarText(), c.bar) << c.value;
    }
    s.liveControls().setTranspose(12);
    // Taken after setTranspose(12), so that the comparison covers the two button events alone. The
    // release asks for 13, which clamps back to 12 and must leave the revision as it was.
    const int before = s.window().revision();
    s.liveControls().transposeButtonEvent(+1, true, false);
    s.liveControls().transposeButtonEvent(+1, false, false); // at +12 the release changes nothing
    EXPECT_EQ(s.window().play().transposeSemitones, 12);
    EXPECT_EQ(s.window().revision(), before);
    s.liveControls().setTranspose(0);
    const int atZero = s.window().revision();
    s.liveControls().setTranspose(0);
    EXPECT_EQ(s.window().revision(), atZero);
}

TEST_F(SynthScreenTest, TransposeButtonsStepOnReleaseAndResetWhenBothAreHeld)
{
    auto& s = make();
    s.liveControls().transposeButtonEvent(+1, true, false);
    EXPECT_EQ(s.window().play().transposeSemitones, 0); // a press alone does not step
    s.liveControls().transposeButtonEvent(+1, false, false);
    EXPECT_EQ(s.window().play().transposeSemitones, 1);

    // Starts from 4 so the reset is visible: the second press takes 4 to 0, and the two releases
    // that follow must not add their own -1 and +1 steps. The count of held keys must also return
    // to 0.
    s.liveControls().setTranspose(4);
    s.liveControls().transposeButtonEvent(-1, true, false);
    s.liveControls().transposeButtonEvent(+1, true, false); // the second press resets at once
    EXPECT_EQ(s.window().play().transposeSemitones, 0);
    EXPECT_TRUE(s.liveControls().transposeBothHeld());
    s.liveControls().transposeButtonEvent(-1, false, false);
    s.liveControls().transposeButtonEvent(+1, false, false);
    EXPECT_EQ(s.window().play().transposeSemitones, 0);
    EXPECT_EQ(s.liveControls().transposeKeysDown(), 0);
    EXPECT_FALSE(s.liveControls().transposeBothHeld());

    // A cancel never steps and ends a both-held reset like a release.
    s.liveControls().transposeButtonEvent(+1, true, false);
    // The last argument marks a cancel, so this ends the press without the step that the same call
    // with false would make.
    s.liveControls().transposeButtonEvent(+1, false, true);
    EXPECT_EQ(s.window().play().transposeSemitones, 0);
    s.liveControls().transposeButtonEvent(-1, true, false);
    s.liveControls().transposeButtonEvent(+1, true, false);
    s.liveControls().transposeButtonEvent(-1, false, true);
    s.liveControls().transposeButtonEvent(+1, false, true);
    EXPECT_EQ(s.liveControls().transposeKeysDown(), 0);
    EXPECT_FALSE(s.liveControls().transposeBothHeld());
    // A plain press and release after the cancelled pair must step again, from 0 to -1; a
    // both-held state left behind would swallow this release.
    s.liveControls().transposeButtonEvent(-1, true, false);
    s.liveControls().transposeButtonEvent(-1, false, false);
    EXPECT_EQ(s.window().play().transposeSemitones, -1);
    // A stray cancel with nothing held leaves the count at 0.
    s.liveControls().transposeButtonEvent(-1, false, true);
    EXPECT_EQ(s.liveControls().transposeKeysDown(), 0);
}

TEST_F(SynthScreenTest, HoldSwitchesSayWhatTheyKeepAndTheMappedControlsFlipThem)
{
    auto& s = make();
    s.liveControls().setTercaHold(true);
    EXPECT_TRUE(s.liveControls().tercaHold());
    EXPECT_EQ(s.statusLine(), "Terca HOLD: terca mbetet kur ndërron tingullin.");
    s.liveControls().setScalaHold(true);
    EXPECT_EQ(s.statusLine(), "Scala HOLD: mikrotonet mbeten kur ndërron tingullin.");
    // The mapped control toggles the switch: hold was turned on above, so one event turns it off,
    // with the same status line a direct change gives. The scala event below sends 100, so a value
    // under 127 counts as a press too.
    s.window().play().applyControl("tercaHold", 127);
    EXPECT_FALSE(s.liveControls().tercaHold());
    EXPECT_EQ(s.statusLine(), "Terca HOLD u fik.");
    s.window().play().applyControl("scalaHold", 100);
    EXPECT_FALSE(s.liveControls().scalaHold());
    EXPECT_EQ(s.statusLine(), "Scala HOLD u fik.");
    s.window().play().applyControl("transUp", 127);
    EXPECT_EQ(s.window().play().transposeSemitones, 1);
}

TEST_F(SynthScreenTest, TercaHoldKeepsTheHarmonyThroughAPerformance)
{
    auto& s = make();
    const auto& factory = synth_model::factoryHarmonyPresets();
    // Stops the test here if there are fewer than two presets, since factory[1] is indexed below.
    ASSERT_GE(factory.size(), 2U);
    fx.settings.set("synthPresets", shell::Json::parse(R"({"Dasma": {"pv": 2, "harmony": {"name": "Pa harmoni"},
        "transpose": 3}})"));
    s.keyboard().applyHarmonyNamed(factory[1].name);
    s.liveControls().setTercaHold(true);
    // The performance brings both a harmony and a transpose of 3. With the hold on, the harmony
    // from factory[1] stays but the transpose is still taken, so the hold covers the harmony and
    // not the whole performance.
    s.performances().applyNamed("Dasma");
    EXPECT_EQ(s.window().play().harmony.name, factory[1].name);
    EXPECT_EQ(s.window().play().transposeSemitones, 3);
    s.liveControls().setTercaHold(false);
    // Applying the same performance again with the hold off now replaces the harmony, which shows
    // that the hold and not the stored data made the difference above.
    s.performances().applyNamed("Dasma");
    EXPECT_EQ(s.window().play().harmony.name, "Pa harmoni");
}

TEST_F(SynthScreenTest, TheButtonsReadTheScaleTheHarmonyRootAndTheHeldPads)
{
    auto& s = make();
    EXPECT_EQ(s.liveControls().microTunerButtonText(), "MIKROTUNER");
    EXPECT_EQ(s.liveControls().scalaButtonText(), "SCALA");
    s.tuning().setScaleOffset(4, -50);
    s.tuning().setScaleOffset(11, -50);
    // Counts the notes moved off zero, here 4 and 11, not the size of the offsets; the SCALA
    // button then carries that count.
    EXPECT_EQ(s.liveControls().microtunedNoteCount(), 2);
    EXPECT_EQ(s.liveControls().scalaButtonText(), "SCALA  2");
    EXPECT_EQ(s.liveControls().microTunerButtonText(), "MIKROTUNER · " + s.window().play().scaleName);

    s.window().play().harmonyMode = "chromatic";
    EXPECT_EQ(s.liveControls().tercaButtonText(), "TERCA  ∥");
    s.window().play().harmonyMode = "scale";
    // Root 2 reads "D", counting semitones from C at 0. The root appears in "scale" mode, while
    // "chromatic" shows the parallel sign in its place.
    s.window().play().scaleRoot = 2;
    EXPECT_EQ(s.liveControls().tercaButtonText(), "TERCA  D");

    EXPECT_EQ(s.liveControls().isoPadsButtonText(), "ISO PADS");
    s.isoPads().toggle(0);
    s.isoPads().toggle(7);
    EXPECT_EQ(s.liveControls().isoPadsButtonText(), "ISO PADS · 2");
}

TEST_F(SynthScreenTest, AUserHarmonyPresetNamedLikeAFactoryOneIsListedOnce)
{
    auto& s = make();
    const auto& factory = synth_model::factoryHarmonyPresets();
    const std::string taken = factory.front().name;
    fx.settings.set("harmonyPresets", shell::Json::parse(R"({"Imja": {"name": "Imja", "voices": []}})"));
    auto presets = fx.settings.get("harmonyPresets");
    // The stored preset uses a factory name as its key and sets iso to true. That flag is the
    // marker for the check below: if applying the name gave iso true, the user's preset would have
    // won.
    presets[taken] = shell::Json::parse(R"({"name": "x", "voices": [], "iso": true})");
    fx.settings.set("harmonyPresets", presets);

    const auto choices = s.liveControls().liveHarmonyChoices();
    // Two user presets are stored, but the one whose name is taken is dropped from the list, so
    // the length grows by one.
    ASSERT_EQ(choices.size(), factory.size() + 1);
    EXPECT_EQ(choices.back().label, "★ Imja");
    EXPECT_EQ(choices.back().name, "Imja");
    s.keyboard().applyHarmonyNamed(taken);
    EXPECT_FALSE(s.window().play().harmony.iso); // the factory preset, not the user's of that name
    EXPECT_EQ(s.liveControls().liveHarmonyChoiceIndex(), 0U);
    s.window().play().harmony.name = "E paemër";
    EXPECT_FALSE(s.liveControls().liveHarmonyChoiceIndex().has_value());
}

TEST_F(SynthScreenTest, TheHarmonyLevelWaitsForTheSynthWhileItIsOff)
{
    auto& s = make();
    s.liveControls().setHarmonyLevel(0.4);
    EXPECT_DOUBLE_EQ(s.liveControls().harmonyVolume(), 0.4);
    // Levels above the range are clamped, so 3.0 is kept as 1.0.
    s.liveControls().setHarmonyLevel(3.0);
    EXPECT_DOUBLE_EQ(s.liveControls().harmonyVolume(), 1.0);
    auto& running = on();
    // With the engine running the level must arrive in the engine's own harmonyLevel, not just in
    // the value the controls report.
    running.liveControls().setHarmonyLevel(0.25);
    ASSERT_NE(running.window().engine(), nullptr);
    EXPECT_DOUBLE_EQ(running.window().engine()->harmonyLevel, 0.25);
}

TEST_F(SynthScreenTest, TheIsoPartListKeepsTheIsoPartAndTheUsablePartsWithSounds)
{
    auto& s = make();
    giveSound(s, 0, "Zurna");
    giveSound(s, 5, "Kaval");                       // beyond the Uppers in use
    // Makes the Lower the ISO part although it has no sound. It must stay in the list all the
    // same, labelled "Lower" with no sound name after it, while part 5 is left out in spite of its
    // sound.
    s.isoPads().setSource(lowerPart, std::nullopt); // not playing, no sound
    const auto choices = s.liveControls().isoPartChoices();
    ASSERT_EQ(choices.size(), 2U);
    EXPECT_EQ(choices[0].part, 0);
    EXPECT_EQ(choices[0].label, "Upper 1 · Zurna");
    EXPECT_EQ(choices[1].part, lowerPart);
    EXPECT_EQ(choices[1].label, "Lower");
}

} // namespace
} // namespace brovane::synth_screen
