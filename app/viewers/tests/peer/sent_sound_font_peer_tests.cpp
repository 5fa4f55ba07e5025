// The SF2 bank the Keyboard Set player sends to the synth library, loaded and played by FluidSynth as an independent
// player: the part's Sound is found at its own bank and program and sounds.
#include "app/synth_model/set_sound_fonts.h"
#include "app/viewers/keyboard_set_player.h"

#include "testing/scratch_folder.h"
#include "testing/sound_viewer_fixture.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace brovane::viewers {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

TEST(SentSoundFont, FluidSynthPlaysThePartsSoundAtItsAddress)
{
    bt::ScratchFolder scratch;
    ::setenv("BROVANE_SYNTH_LIBRARY", (scratch / "Synth Library").c_str(), 1);
    const merge::ResourceIndexPtr index = bt::oscillatorSet();
    const auto duo = formats::userSoundAddress(bt::soundNamed(*index, "Duo"));
    ASSERT_TRUE(duo);
    KeyboardSetPlayerState player("My/Set", {duo, std::nullopt, std::nullopt, std::nullopt}, index);
    player.sendSoundsToSynth([](const merge::ResourceIndexPtr& set, const std::string& fileName,
                                const std::vector<formats::SoundEntry>& sounds) {
        return synth_model::buildSoundFontFromSet(set, fileName, sounds).presetCount;
    });
    EXPECT_EQ(player.status(), "1 tingull kaloi te Brovane Synth me emrin dhe numrin e organos.");
    EXPECT_FALSE(player.sending());
    const fs::path file = scratch / "Synth Library" / "KBD My_Set.sf2";
    ASSERT_TRUE(fs::exists(file));
    ::unsetenv("BROVANE_SYNTH_LIBRARY");

    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", 48000);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    const int font = fluid_synth_sfload(synth, file.c_str(), 0);
    ASSERT_NE(font, FLUID_FAILED);
    const int bank = duo->msb * 128 + duo->lsb;
    fluid_preset_t* preset = fluid_sfont_get_preset(fluid_synth_get_sfont_by_id(synth, font), bank, duo->program);
    ASSERT_NE(preset, nullptr);
    EXPECT_STREQ(fluid_preset_get_name(preset), "Duo");
    ASSERT_EQ(fluid_synth_program_select(synth, 0, font, bank, duo->program), FLUID_OK);

    // Key 70 lies in the upper zone of the first oscillator's multisample.
    std::vector<float> left(4800), right(4800);
    ASSERT_EQ(fluid_synth_noteon(synth, 0, 70, 100), FLUID_OK);
    fluid_synth_write_float(synth, 4800, left.data(), 0, 1, right.data(), 0, 1);
    float peak = 0;
    for (float v : left)
        peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.01f);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}

} // namespace
} // namespace brovane::viewers
