// The sound-design dialogs' preview part: channel 16 over the synth's port, its sound in the preview slot, and the
// bend a designed patch brings.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_engine/tests/synth_test_sources.h"
#include "app/synth_model/patch_zone_builder.h"
#include "app/synth_screen/tests/synth_screen_fixture.h"

namespace brovane::synth_screen {
namespace {

using namespace fixture;

// Drives the preview through the hooks a sound-design dialog receives and checks three places: the
// messages in sent, the engine's part at index 15, and the preview sound slot. Tests use make()
// for a synth that is off and on() for a running one. patchBending() gives them a patch in which
// only the requested bend oscillators are switched on, at full level, so each direction can be
// tested alone.
synth_model::SynthPatch patchBending(bool up, bool down)
{
    synth_model::SynthPatch patch("Saz", synth_model::SynthOscillator{}, 0.3);
    for (auto& [key, oscillator] : patch.special) {
        oscillator.on = (key == "bendUp" && up) || (key == "bendDown" && down);
        oscillator.level = 1.0;
    }
    return patch;
}

TEST_F(SynthScreenTest, WithTheSynthOffThePreviewOnlyFillsItsSlot)
{
    auto& s = make();
    auto hooks = s.tonePreview().makeHooks();
    EXPECT_FALSE(hooks.isRunning());
    hooks.playNote(60, 100, true);
    hooks.loadTone(std::make_shared<synth_model::PatchZoneBuilder>(patchBending(false, false)), std::nullopt);
    EXPECT_TRUE(sent.empty());
    ASSERT_TRUE(s.window().partSoundSlots()->previewSound);
    EXPECT_EQ(s.window().partSoundSlots()->previewSound->name, "Saz");
    EXPECT_EQ(s.window().partSoundSlots()->previewSound->library, "Saz");
    // Slot 15 counted from zero is channel 16, and it resolves to the very same sound object as
    // the preview slot.
    EXPECT_EQ(s.sourceForSlot(15), s.window().partSoundSlots()->previewSound);
}

TEST_F(SynthScreenTest, ThePreviewPartPlaysOnChannel16AtItsOwnLevelAndStopsWhenEmptied)
{
    auto& s = on();
    // Turned down so that the preview's level, checked below, is seen not to follow part 0.
    s.partActions().setPartVolume(0, 0.2);
    // Recording runs throughout, so the empty event list further down proves that preview notes
    // stay out of a take.
    s.window().play().recorder().start();
    sent.clear();
    auto hooks = s.tonePreview().makeHooks();
    ASSERT_TRUE(hooks.isRunning());
    synth_engine::VoiceGlideSettings mono;
    mono.mono = true;
    hooks.loadTone(std::make_shared<synth_model::PatchZoneBuilder>(patchBending(true, false)), mono);
    // The low nibble F is channel 16: program change 15, then controller 91 at 40 and controller
    // 7, the volume, at 110. The engine's part therefore stands at 110 / 127, about 0.87.
    EXPECT_EQ(sent, (Messages{{0xCF, 15}, {0xBF, 91, 40}, {0xBF, 7, 110}}));
    const auto& part = s.window().engine()->parts[15];
    EXPECT_DOUBLE_EQ(part.volume, 110.0 / 127.0);
    EXPECT_TRUE(part.mono);
    // The patch's own oscillator bends up; down bends as the app-wide settings say.
    EXPECT_EQ(part.bend.upMode, "osc");
    EXPECT_EQ(part.bend.downMode, s.tonePreview().defaultBendSettings().downMode);

    sent.clear();
    hooks.playNote(62, 90, true);
    hooks.playNote(62, 0, false);
    EXPECT_EQ(sent, (Messages{{0x9F, 62, 90}, {0x8F, 62, 0}}));
    EXPECT_TRUE(s.window().play().recorder().events().empty());

    sent.clear();
    // Emptying the slot also sends controller 123, all notes off, so a note still held does not go
    // on sounding.
    hooks.loadTone(nullptr, std::nullopt);
    EXPECT_EQ(sent, (Messages{{0xBF, 123, 0}}));
    EXPECT_FALSE(s.window().partSoundSlots()->previewSound);

    // A plain source bends by the app-wide settings.
    fx.settings.set("synthBend", shell::Json{{"upMode", "vibrato"}});
    // Loading without glide settings also resets the part: the mono mode of the earlier patch must
    // not linger.
    hooks.loadTone(std::make_shared<synth_engine::test::ScriptedSource>(), std::nullopt);
    EXPECT_EQ(s.window().engine()->parts[15].bend.upMode, "vibrato");
    EXPECT_FALSE(s.window().engine()->parts[15].mono);

    // Hooks kept past the window do nothing.
    s.dispose();
    // Cleared after dispose(), so that messages sent while closing are not taken for the hooks'
    // own.
    sent.clear();
    EXPECT_FALSE(hooks.isRunning());
    hooks.playNote(60, 100, true);
    EXPECT_TRUE(sent.empty());
}

TEST_F(SynthScreenTest, APatchBendsByItsOscillatorsOnlyWhenOneIsAudible)
{
    auto& s = make();
    // No bend oscillator is on, so there is no result and the caller keeps its other settings.
    EXPECT_FALSE(s.tonePreview().patchBendSettings(patchBending(false, false)));
    auto silentSample = patchBending(false, true);
    for (auto& [key, oscillator] : silentSample.special)
        if (key == "bendDown")
            oscillator.type = "sample"; // no sample chosen: not audible
    EXPECT_FALSE(s.tonePreview().patchBendSettings(silentSample));

    synth_engine::JoystickSettings base;
    base.up = 7;
    base.upMode = "tremolo";
    // Only the modes change to "osc"; the range of 7 comes through from base, which itself stays
    // as it was.
    const auto both = s.tonePreview().patchBendSettings(patchBending(true, true), base);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->upMode, "osc");
    EXPECT_EQ(both->downMode, "osc");
    EXPECT_EQ(both->up, 7);
    EXPECT_EQ(base.upMode, "tremolo");

    // A damaged app-wide entry bends by the defaults.
    fx.settings.set("synthBend", shell::Json{{"up", "high"}});
    // Text stands where the range's number belongs, and the entry as a whole gives way to the
    // defaults.
    EXPECT_EQ(s.tonePreview().defaultBendSettings(), synth_engine::JoystickSettings{});
}

} // namespace
} // namespace brovane::synth_screen
