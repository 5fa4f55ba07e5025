// A style's USER Sound heard as the program plays it: the page's "Player" plays the style through "Brovane Synth"
// (the built-in synth behind its General MIDI mapping, as the program offers it), onto a sound card that records
// what it is given. With the set published by the Player the Sound plays the set's own samples; without it, the
// same notes fall back to a General MIDI sound of the library.
#include "app/devices/midi_outputs.h"
#include "app/devices/tests/audio_fakes.h"
#include "app/devices/tests/recording_midi_system.h"
#include "app/devices/virtual_outputs.h"
#include "app/merge/set_sound_index.h"
#include "app/players/element_player_state.h"
#include "app/style_editor/page/player_actions.h"
#include "app/style_editor/tests/style_editor_fixture.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/published_sets.h"
#include "app/synth_model/set_sound_source.h"
#include "app/synth_model/sound_font_bank.h"
#include "testing/audio_measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

namespace brovane::style_editor::test {
namespace {

namespace fs = std::filesystem;

const char* const timGm = "/usr/share/sounds/sf2/TimGM6mb.sf2";

class UserSoundPlayback : public ::testing::Test, protected EditorFixture {
  protected:
    devices::test::FakeWaveOut wave;
    devices::test::RecordingMidiSystem system;
    std::unique_ptr<devices::MidiOutputs> outputs;
    std::shared_ptr<const formats::SetStyle> played;
    int rate = 0; // of the synth's sound card

    void SetUp() override
    {
        ASSERT_TRUE(fs::is_regular_file(timGm)) << "the General MIDI bank the library falls back to";
        std::ifstream in(timGm, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        synth_model::setLoadedLibraryBanks({synth_model::parseSoundFont("TimGM6mb.sf2", bytes)});
        devices::setAudioEnvironment({&page.uiThread, &wave});
        // As the program installs them: the engine reads the sets the screens published.
        synth_engine::installSynthEngineServices(synth_model::publishedSetServices());
        outputs = std::make_unique<devices::MidiOutputs>(devices::MidiOutputs::Options{
            &system, &page.uiThread, [] { return std::optional<std::string>(); }, std::chrono::milliseconds(0)});
        merge::publishSetSoundIndex(nullptr);
        merge::publishKstSoundIndex(nullptr);
        state->dialogs.showElementPlayer = [this](const std::string&, std::shared_ptr<const formats::SetStyle> style,
                                                  std::vector<std::string>) { played = std::move(style); };
    }

    void TearDown() override
    {
        outputs.reset();
        merge::publishSetSoundIndex(nullptr);
        merge::publishKstSoundIndex(nullptr);
        synth_engine::installSynthEngineServices({});
        synth_model::setLoadedLibraryBanks({});
        devices::setAudioEnvironment({});
    }

    // The left channel of what the sound card is given while the player plays the element's first bar. The synth
    // makes a set Sound's records on its worker, and the notes that come before them play the stand-in: the bar is
    // the one of a second start on the same output, once the worker has made them.
    std::vector<double> playFirstBar()
    {
        players::ElementPlayerState player(page.uiThread, played,
                                           [this]() -> std::unique_ptr<devices::MidiOutPort> {
                                               auto synth = devices::openSynthMidiPort(*outputs, page.settings);
                                               rate = synth->output()->sampleRate();
                                               return std::make_unique<devices::GmMappedMidiPort>(
                                                   std::move(synth), &synth_engine::setSoundAccepts, page.settings);
                                           },
                                           {});
        player.play();
        for (int i = 0; i < 5; ++i) {
            wave.playAll();
            page.uiThread.advance(std::chrono::milliseconds(20));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (synth_engine::SetSoundSource::pendingPreparations() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(synth_engine::SetSoundSource::pendingPreparations(), 0u);
        const std::size_t from = wave.writtenBytes.size();
        player.play();
        EXPECT_TRUE(player.playing());
        for (int i = 0; i < 40; ++i) {
            wave.playAll();
            page.uiThread.advance(std::chrono::milliseconds(20));
        }
        player.stop();
        std::vector<double> left;
        for (std::size_t b = from; b < wave.writtenBytes.size(); ++b) {
            const auto& bytes = wave.writtenBytes[b];
            for (std::size_t i = 0; i + 3 < bytes.size(); i += 4)
                left.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)) / 32768.0);
        }
        wave.playAll();
        return left;
    }
};

TEST_F(UserSoundPlayback, ThePlayerSoundsTheSetsUserSoundWithTheSetsOwnSamples)
{
    openSet(writeUserSoundSet(page.folder.path()));
    ASSERT_EQ(state->source, kSourceSetA);
    state->players().openElementPlayer();
    ASSERT_NE(played, nullptr);
    // What the program did before its Player published the set: the engine knows no set, so the USER Sound's
    // address is mapped to a General MIDI sound of the library.
    merge::publishSetSoundIndex(nullptr);
    const std::vector<double> fallback = playFirstBar();

    // The Player publishes SET A, and the Sound plays from the set's own samples.
    state->players().openElementPlayer();
    ASSERT_EQ(merge::currentSetSoundIndex(), workspace.setA().index);
    const std::vector<double> own = playFirstBar();

    ASSERT_FALSE(own.empty());
    ASSERT_EQ(own.size(), fallback.size());
    const double ownLevel = testing::rmsLevel(own);
    const double fallbackLevel = testing::rmsLevel(fallback);
    EXPECT_GT(ownLevel, 0.01) << "the set's Sound is heard";
    EXPECT_GT(fallbackLevel, 0.002) << "the fallback is a sound too, not silence";
    std::vector<double> difference(own.size());
    for (std::size_t i = 0; i < own.size(); ++i)
        difference[i] = own[i] - fallback[i];
    EXPECT_GT(testing::rmsLevel(difference), 0.5 * ownLevel)
        << "the set's samples, not the General MIDI sound: " << ownLevel << " against " << fallbackLevel;
    // The set's 220 Hz tone, rooted at A3, played at E4: seven semitones up.
    ASSERT_GT(rate, 0);
    const double expected = 220 * std::pow(2.0, 7 / 12.0);
    EXPECT_LT(std::abs(testing::centsBetween(testing::dominantFrequency(own, rate), expected)), 30);
}

struct ZoneRootCase {
    std::uint8_t toneRoot;                   // of the 220 Hz tone's sample row and of Duo's zone
    std::optional<std::uint8_t> otherRooted; // Other's zone of the same tone, when rooted elsewhere
    double hertz;                            // of E4 (64) played by Duo
    std::vector<std::string> warnings;       // of SET A's index
};

class UserSoundPlaybackAtZoneRoot : public UserSoundPlayback, public ::testing::WithParamInterface<ZoneRootCase> {};

// The set plays its own samples at the pitch their root gives; a multisample whose zone is rooted away from its
// sample (a fault of its key map in this layout) is left out alone, and the Sound the style calls still plays.
TEST_P(UserSoundPlaybackAtZoneRoot, TheSetsSampleSoundsAtThePitchOfItsRootAndAFaultyOtherMultisampleIsLeftOutAlone)
{
    const ZoneRootCase c = GetParam();
    openSet(writeUserSoundSet(page.folder.path(), "Duo.SET", c.toneRoot, c.otherRooted));
    ASSERT_EQ(state->source, kSourceSetA);
    EXPECT_EQ(workspace.setA().index->warnings, c.warnings);
    state->players().openElementPlayer();
    ASSERT_NE(played, nullptr);
    ASSERT_EQ(merge::currentSetSoundIndex(), workspace.setA().index);
    const std::vector<double> own = playFirstBar();
    ASSERT_FALSE(own.empty());
    EXPECT_GT(testing::rmsLevel(own), 0.01) << "the set's Sound is heard";
    ASSERT_GT(rate, 0);
    EXPECT_LT(std::abs(testing::centsBetween(testing::dominantFrequency(own, rate), c.hertz)), 30);
}

INSTANTIATE_TEST_SUITE_P(
    Roots, UserSoundPlaybackAtZoneRoot,
    ::testing::Values(ZoneRootCase{64, std::nullopt, 220, {}}, ZoneRootCase{52, std::nullopt, 440, {}},
                      ZoneRootCase{69, std::nullopt, 220 * std::pow(2.0, -5 / 12.0), {}},
                      ZoneRootCase{57,
                                   64,
                                   220 * std::pow(2.0, 7 / 12.0),
                                   {"MULTISMP/RAM.KMP: multisample Pad: zona 0 ka notën bazë 64, sampleri 57; "
                                    "u anashkalua"}}),
    [](const ::testing::TestParamInfo<ZoneRootCase>& param) {
        return "toneRoot" + std::to_string(param.param.toneRoot) +
               (param.param.otherRooted ? "OtherRooted" + std::to_string(*param.param.otherRooted) : std::string());
    });

} // namespace
} // namespace brovane::style_editor::test
