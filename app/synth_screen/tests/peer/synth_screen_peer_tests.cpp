// The window's synth and FluidSynth play the same TimGM6mb note: their fundamentals agree within 5 cents.
#include "app/devices/tests/audio_fakes.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_screen/synth_screen_state.h"
#include "testing/audio_measures.h"
#include "testing/screens/page_context_fixture.h"

#include <fluidsynth.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace brovane::synth_screen {
namespace {

const char* const timGm = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int rate = 48000;
constexpr std::size_t frames = 32768;

std::vector<double> fluidNote(int program, int note)
{
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", rate);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    const int font = fluid_synth_sfload(synth, timGm, 1);
    EXPECT_NE(font, FLUID_FAILED);
    fluid_synth_program_select(synth, 0, font, 0, program);
    fluid_synth_noteon(synth, 0, note, 100);
    std::vector<float> left(frames), right(frames);
    fluid_synth_write_float(synth, static_cast<int>(frames), left.data(), 0, 1, right.data(), 0, 1);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return {left.begin(), left.end()};
}

double fundamental(const std::vector<double>& samples)
{
    const auto onset = brovane::testing::onsetFrame(samples, 0.005);
    EXPECT_TRUE(onset.has_value());
    return brovane::testing::dominantFrequency(samples, rate, onset.value_or(0), 16384);
}

TEST(SynthScreenPeer, TheWindowsNoteAndFluidSynthsShareTheirFundamental)
{
    brovane::testing::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    devices::setAudioEnvironment({&fx.uiThread, &wave});
    std::ifstream in(timGm, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    synth_model::setLoadedLibraryBanks({synth_model::parseSoundFont("TimGM6mb.sf2", bytes)});
    {
        SynthScreenServices services;
        services.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
        SynthScreenState state(fx.context, services);
        state.initState();
        state.window().setEngineOn(true);
        ASSERT_TRUE(state.window().engineOn());
        state.keyboard().setAuditionOnPick(false);
        // The ocarina and the flute: sounds whose strongest partial is the same in both renders (a piano's strongest
        // partial depends on each renderer's filter, so its strongest bin is no measure of its pitch).
        for (const int program : {79, 73}) {
            const auto& list = state.soundList().sounds();
            const auto found = std::find_if(list.begin(), list.end(), [&](const synth_engine::SynthSound& s) {
                return s.programCode == 0 && s.program == program;
            });
            ASSERT_NE(found, list.end());
            state.partActions().pickSoundForPart(*found);
            state.keyboard().keyDown(60);
            std::vector<std::int16_t> block(frames * 2);
            state.window().engine()->render(block.data(), block.size());
            state.keyboard().keyUp(60);
            state.window().play().allNotesOff();
            std::vector<double> ours(frames);
            for (std::size_t i = 0; i < frames; ++i)
                ours[i] = block[2 * i] / 32768.0;
            std::vector<std::int16_t> tail(48000 * 2);
            state.window().engine()->render(tail.data(), tail.size()); // the release, before the next sound
            EXPECT_NEAR(brovane::testing::centsBetween(fundamental(ours), fundamental(fluidNote(program, 60))), 0, 5)
                << found->name;
        }
    }
    synth_model::setLoadedLibraryBanks({});
    devices::setAudioEnvironment({});
}

} // namespace
} // namespace brovane::synth_screen
