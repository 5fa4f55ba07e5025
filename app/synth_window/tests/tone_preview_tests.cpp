// The sound-design preview part alone: a real engine and part slots of the test's own, the port a list.
#include "app/synth_model/synth_patch.h"
#include "app/synth_window/tests/play_state_rig.h"
#include "app/synth_window/tone_preview.h"

#include <gtest/gtest.h>

namespace brovane::synth_window {
namespace {

using Message = std::vector<int>;

// Loading a tone fills the shared preview slot, sets voice and bend on the engine when there is
// one, and sends the part's setup to the port; the tests look at all three places. The dialogs'
// hooks lead to the same preview, but only while the mounted flag is true. The last tests cover
// which bend a tone gets: the patch's own, the stored one or the defaults. This source yields no
// zones, as only its name is checked.
struct NamedSource final : synth_engine::SoundSource {
    std::string name() const override { return "Flaut"; }
    synth_engine::ZoneList zonesFor(int, int, int, int, int, bool) const override { return {}; }
};

struct TonePreviewTest : ::testing::Test {
    test::PlayStateRig rig;
    std::shared_ptr<synth_engine::PartSoundSlots> slots = std::make_shared<synth_engine::PartSoundSlots>();
    std::vector<Message> port;

    // The links read the rig at each call, so a test may switch the engine after building the
    // preview. Hooks made from the result keep its address, so it has to stay in place while they
    // are used.
    TonePreview make()
    {
        TonePreview::Links links;
        links.engineOn = [this] { return rig.engineOn; };
        links.sendToPort = [this](const Message& m) { port.push_back(m); };
        links.engine = [this] { return rig.engineAccess(); };
        return TonePreview(rig.fx.settings, rig.mounted, slots, std::move(links));
    }
};

TEST_F(TonePreviewTest, ATonePlaysOnThePreviewPartAndEmptyingItStopsItsNotes)
{
    auto preview = make();
    synth_engine::VoiceGlideSettings glide;
    glide.mono = true;
    preview.load(std::make_shared<NamedSource>(), glide);
    ASSERT_NE(slots->previewSound, nullptr);
    EXPECT_EQ(slots->previewSound->name, "Flaut");
    // Parts count from 0, so index 15 is the part heard on MIDI channel 16.
    EXPECT_TRUE(rig.engine.voiceSettings.at(15).mono);
    // The program that selects the preview slot, then its reverb send and level, all on channel 16.
    EXPECT_EQ(port, (std::vector<Message>{
                        {0xCF, synth_engine::PartSoundSlots::previewProgram}, {0xBF, 91, 40}, {0xBF, 7, 110}}));

    auto hooks = preview.makeHooks();
    port.clear();
    hooks.playNote(60, 90, true);
    hooks.playNote(60, 0, false);
    // The channel is the low digit of the status: 0x90 | 15 is 0x9F for the note-on and 0x80 | 15
    // is 0x8F for the note-off.
    EXPECT_EQ(port, (std::vector<Message>{{0x9F, 60, 90}, {0x8F, 60, 0}}));

    port.clear();
    // A null source sends only controller 123, all notes off, and empties the slot; no program,
    // reverb or level follows.
    hooks.loadTone(nullptr, std::nullopt);
    EXPECT_EQ(slots->previewSound, nullptr);
    EXPECT_EQ(port, (std::vector<Message>{{0xBF, 123, 0}}));
}

TEST_F(TonePreviewTest, HooksKeptPastTheWindowDoNothing)
{
    auto preview = make();
    auto hooks = preview.makeHooks();
    EXPECT_TRUE(hooks.isRunning());
    rig.engineOn = false;
    EXPECT_FALSE(hooks.isRunning());
    // Switched on again so that the next false can come only from the mounted flag.
    rig.engineOn = true;

    *rig.mounted = false;
    EXPECT_FALSE(hooks.isRunning());
    hooks.playNote(60, 90, true);
    hooks.loadTone(std::make_shared<NamedSource>(), std::nullopt);
    EXPECT_TRUE(port.empty());
    EXPECT_EQ(slots->previewSound, nullptr);
}

TEST_F(TonePreviewTest, WithTheSynthOffTheSoundStillWaitsInTheSlot)
{
    rig.engineOn = false;
    auto preview = make();
    preview.load(std::make_shared<NamedSource>(), std::nullopt);
    ASSERT_NE(slots->previewSound, nullptr);
    // Without an engine the load skips voice and bend, so part 15 has no entry at all.
    EXPECT_EQ(rig.engine.voiceSettings.count(15), 0U);
}

TEST_F(TonePreviewTest, APatchBendsByItsOwnOscillatorsOnlyOnTheSidesItHas)
{
    auto preview = make();
    // Only the up side is stored. In the cases below an up side without its own oscillator keeps
    // "vibrato", while a down side without one gets the default "pitch".
    rig.fx.settings.set("synthBend", shell::Json{{"upMode", "vibrato"}});
    EXPECT_EQ(preview.defaultBendSettings().upMode.str(), "vibrato");

    struct Case {
        bool up;
        bool down;
        std::optional<std::string> upMode; // none: no bend of the patch's own
        std::string downMode;
    };
    for (const auto& c : {Case{false, false, std::nullopt, ""}, Case{true, false, "osc", "pitch"},
                          Case{false, true, "vibrato", "osc"}, Case{true, true, "osc", "osc"}}) {
        synth_model::SynthPatch patch("Tone", {}, 0.3);
        // All the special oscillators get the same level, so being on is the only thing that
        // differs between the cases.
        for (auto& [key, oscillator] : patch.special) {
            oscillator.on = (key == "bendUp" && c.up) || (key == "bendDown" && c.down);
            oscillator.level = 1.0;
        }
        const auto bend = preview.patchBendSettings(patch);
        ASSERT_EQ(bend.has_value(), c.upMode.has_value()) << c.up << c.down;
        if (bend) {
            EXPECT_EQ(bend->upMode.str(), *c.upMode);
            EXPECT_EQ(bend->downMode.str(), c.downMode);
        }
    }
}

TEST_F(TonePreviewTest, ADamagedStoredBendFallsBackToTheDefaults)
{
    // A value of the wrong kind damages the whole entry: nothing of it is taken, not even the valid range.
    rig.fx.settings.set("synthBend", shell::Json{{"up", 5}, {"upMode", 7}});
    // The wrong kind of upMode makes the parse throw, and the catch returns fresh settings, which
    // is why the range is compared with a default-built one.
    const auto bend = storedBendSettings(rig.fx.settings);
    EXPECT_EQ(bend.upMode.str(), "pitch");
    EXPECT_EQ(bend.up, synth_engine::JoystickSettings{}.up);
}

} // namespace
} // namespace brovane::synth_window
