// The sound viewer's and the Keyboard Set player's private synths into a JACK server of the test's own, heard by a
// JACK listener chosen as the settings' audio output: keys pressed on them sound the set's own samples, and a Drum
// Kit layer's level edit reaches the sound at once.
#include "app/devices/tests/jack/jack_fixture.h"
#include "app/shell/app_settings.h"
#include "app/shell/translator.h"
#include "app/synth_model/gm_sound.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/sound_font_writer.h"
#include "app/viewers/keyboard_set_player.h"
#include "app/viewers/sound_viewer.h"

#include "testing/sound_viewer_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace brovane::viewers {
namespace {

namespace bt = brovane::testing;
namespace dt = devices::test;

constexpr std::size_t kWindow = 48000 * 2;

struct SoundOnJack : dt::SettingsOutputOnJack {
    SoundOnJack() : SettingsOutputOnJack("viewers") {}
    merge::ResourceIndexPtr index = bt::oscillatorSet();

    // What the listener hears over the window in which `play` runs, left side.
    std::vector<float> hear(const std::function<void()>& play)
    {
        listener->startRecording(kWindow);
        play();
        EXPECT_TRUE(dt::runUntil([&] { return listener->finished(); }, 30'000)) << "the server stopped";
        return listener->left();
    }
};

float peakOf(const std::vector<float>& frames)
{
    float peak = 0;
    for (float v : frames)
        peak = std::max(peak, std::abs(v));
    return peak;
}

long soundingFrames(const std::vector<float>& frames)
{
    return std::count_if(frames.begin(), frames.end(), [](float v) { return std::abs(v) > 1e-3f; });
}

TEST_F(SoundOnJack, TheViewersKeysSoundTheSetsSamplesAndALevelEditIsHeard)
{
    const shell::AppSettings* settings = &shell::AppSettings::shared();
    const auto factory = [settings](const merge::ResourceIndexPtr& set, int oscillator) {
        return createViewerSynth(set, oscillator, settings);
    };
    const shell::Translator translate;
    // A Sound of two oscillators: key 70 plays the piano multisample's upper zone.
    SoundViewerState sound(index, bt::soundNamed(*index, "Duo"), {}, {}, factory, translate);
    const std::vector<float> silent = hear([&] { sound.open({}); });
    ASSERT_NE(sound.synthPort(), nullptr) << sound.synthError().value_or("");
    EXPECT_EQ(soundingFrames(silent), 0) << "nothing sounds before a key";
    const std::vector<float> key = hear([&] { sound.noteOn(70, 100); });
    sound.noteOff(70);
    EXPECT_GT(soundingFrames(key), 100);
    sound.close();

    // The Drum Kit's key 36 plays the Kick drum sample; 12 dB less on its layer plays it a quarter as loud.
    SoundViewerState kit(
        index, bt::soundNamed(*index, "Kit"), {}, [](formats::ByteVector) {}, factory, translate);
    kit.open({});
    ASSERT_NE(kit.synthPort(), nullptr) << kit.synthError().value_or("");
    ASSERT_TRUE(kit.editable());
    const std::vector<float> loud = hear([&] { kit.noteOn(36, 100); });
    kit.noteOff(36);
    const double level = kit.shownValues()->level;
    kit.setLayerValue("dkLevel", (level - 12) * 8);
    ASSERT_DOUBLE_EQ(kit.shownValues()->level, level - 12);
    const std::vector<float> soft = hear([&] { kit.noteOn(36, 100); });
    kit.noteOff(36);
    ASSERT_GT(peakOf(loud), 0.01f);
    EXPECT_NEAR(peakOf(soft) / peakOf(loud), std::pow(10.0, -12.0 / 20.0), 0.03);
    kit.close();
}

TEST_F(SoundOnJack, TheKeyboardSetPlayersPartsSoundTheSetsSamplesAndFactorySoundsTheirStandIns)
{
    // A library bank whose only preset stands at the General MIDI address the sound map gives the factory Sound
    // (the user's override, so no bank of the library answers the keyboard's own program).
    const formats::SoundAddress factory{121, 0, 5};
    shell::AppSettings::shared().set("soundMap", shell::Json{{"121.0.5", "0.0.40"}});
    const synth_model::SoundAddress gm = synth_model::gmSoundFor(shell::AppSettings::shared(), 121, 0, 5);
    ASSERT_EQ(gm.program, 40);
    std::vector<std::int16_t> tone(48000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(std::lround(12000 * std::sin(0.05 * static_cast<double>(i))));
    synth_model::SoundFontPresetSpec preset{"Stand-in", gm.msb * 128 + gm.lsb, gm.program, {{}}};
    preset.zones[0].loopOn = true;
    synth_model::setLoadedLibraryBanks(
        {synth_model::parseSoundFont("GM.sf2", synth_model::buildSoundFontBytes("GM", {tone}, {48000}, {}, {preset}))});

    const auto address = [&](const char* name) { return formats::userSoundAddress(bt::soundNamed(*index, name)); };
    KeyboardSetPlayerState player("Live", {address("Duo"), factory, std::nullopt, address("Kit")}, index);
    player.openDevices([&] { return openKeyboardSetOutput(index, shell::AppSettings::shared()); }, {});
    ASSERT_TRUE(player.outputOpen()) << player.errorText().value_or("");
    // Upper 1 above the split, the Lower Drum Kit below it.
    const std::vector<float> upper = hear([&] { player.noteOn(70, 100); });
    player.noteOff(70);
    EXPECT_GT(soundingFrames(upper), 100);
    const std::vector<float> lower = hear([&] { player.noteOn(36, 100); });
    player.noteOff(36);
    EXPECT_GT(soundingFrames(lower), 100);
    // Upper 2 alone: its factory Sound plays the library's stand-in.
    player.setPartEnabled(0, false);
    player.setPartEnabled(1, true);
    const std::vector<float> standIn = hear([&] { player.noteOn(70, 100); });
    player.noteOff(70);
    EXPECT_GT(soundingFrames(standIn), 24000) << "the looped stand-in holds while the key is down";
    player.closeDevices();
    synth_model::setLoadedLibraryBanks({});
    EXPECT_FALSE(player.outputOpen());
    EXPECT_FALSE(player.error()) << *player.errorText();
}

} // namespace
} // namespace brovane::viewers

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::unsetenv("BROVANE_VST_DLL");
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
