// A designed tone written as a SoundFont and read back with our own reader: one zone per octave band and unison
// voice over shared cycles, the noise once, the nearly silent sine of a tone with nothing on its main bus, the
// level as attenuation, and the export command's file name and errors.
#include "app/synth_model/tone_sound_font.h"

#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/synth_waves.h"
#include "testing/scratch_folder.h"
#include "testing/screens/inline_task_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>

namespace brovane::synth_model {
namespace {

// The patch holds a single oscillator, so the zones a test counts come from that oscillator and
// its unison voices.
SynthPatch toneOf(SynthOscillator first, int unison = 1)
{
    SynthPatch::Options options;
    options.count = 1;
    SynthPatch tone("Export", std::move(first), 0.3, options);
    tone.unison = unison;
    return tone;
}

SynthOscillator wave(std::string name = "Saw", double level = 1.0)
{
    SynthOscillator o;
    o.wave = std::move(name);
    o.level = level;
    return o;
}

// The tests that look at zones all read the file through here, so each of them also checks that it
// holds exactly one preset. EXPECT_EQ does not stop on a wrong count, but at(0) throws on an empty
// list, so such a test fails instead of reading past the end.
SoundFontPreset readBack(const std::vector<std::uint8_t>& bytes)
{
    const auto bank = parseSoundFont("export", bytes);
    EXPECT_EQ(bank->presets().size(), 1u);
    return bank->presets().at(0);
}

// Zones that play the same stretch of sample data fall together in the set. Its size therefore
// counts the samples written, while zones.size() counts the zones that use them.
std::set<std::pair<int, int>> sampleSpans(const SoundFontPreset& preset)
{
    std::set<std::pair<int, int>> spans;
    for (const auto& z : preset.zones) {
        spans.emplace(z.start, z.end);
    }
    return spans;
}

TEST(ToneSoundFont, OneCycleZonePerOctaveBand)
{
    const SoundFontPreset preset = readBack(buildToneSoundFont(toneOf(wave())));
    EXPECT_EQ(preset.name, "Export");
    // The loop below indexes eleven zones, so a wrong count has to stop the test here. The 128
    // keys in bands of twelve give ten full bands and a last one of eight keys, 120 to 127.
    ASSERT_EQ(preset.zones.size(), 11u);
    EXPECT_EQ(sampleSpans(preset).size(), 11u);
    for (int j = 0; j < 11; ++j) {
        const SoundFontZone& z = preset.zones[static_cast<std::size_t>(j)];
        EXPECT_EQ(z.keyLow, 12 * j);
        EXPECT_EQ(z.keyHigh, std::min(12 * j + 11, 127));
        // The last band's root is 126, which still lies inside its shortened range.
        EXPECT_EQ(z.rootKey, 12 * j + 6);
        EXPECT_EQ(z.end - z.start, cycleLength);
        // The sample is one cycle long, so it sounds at the root's pitch when it is played through
        // midiNoteToHz(root) times a second: the rate is the cycle's length times that frequency,
        // rounded to a whole number.
        EXPECT_EQ(z.sampleRate, std::lround(cycleLength * midiNoteToHz(12 * j + 6)));
        EXPECT_TRUE(z.loopOn);
        EXPECT_EQ(z.attenuationDb, 0);
    }
    // A changed cycleLength or midiNoteToHz would move both sides of the loop's comparison and go
    // unnoticed there; these fixed numbers catch it. Roots 6 and 126 are ten octaves apart, so the
    // rates differ by a factor of 1024: 11840 * 1024 is about 12124000.
    EXPECT_NEAR(preset.zones.front().sampleRate, 11840, 10);
    EXPECT_NEAR(preset.zones.back().sampleRate, 12124000, 1000);
}

TEST(ToneSoundFont, UnisonAddsZonesButNoSamples)
{
    const SoundFontPreset preset = readBack(buildToneSoundFont(toneOf(wave(), 3)));
    EXPECT_EQ(preset.zones.size(), 33u);
    EXPECT_EQ(sampleSpans(preset).size(), 11u);
    // A voice is told apart by its detune and pan together. Three pairs over all 33 zones mean
    // that the bands draw on the same three voices; a detune or pan that changed with the key
    // would give more.
    std::set<std::pair<int, double>> voices;
    for (const auto& z : preset.zones) {
        voices.emplace(z.tuneCents, z.pan);
    }
    EXPECT_EQ(voices.size(), 3u);
}

TEST(ToneSoundFont, NoiseIsWrittenOnce)
{
    SynthOscillator noise;
    noise.type = "noise";
    const SoundFontPreset preset = readBack(buildToneSoundFont(toneOf(noise)));
    ASSERT_EQ(preset.zones.size(), 1u);
    const SoundFontZone& z = preset.zones[0];
    EXPECT_EQ(z.keyLow, 0);
    EXPECT_EQ(z.keyHigh, 127);
    EXPECT_EQ(z.rootKey, 60);
    EXPECT_EQ(z.sampleRate, 44100);
    EXPECT_EQ(z.end - z.start, noiseLength);
}

TEST(ToneSoundFont, NothingOnTheMainBusGivesTheNearlySilentSine)
{
    SynthOscillator sample;
    sample.type = "sample";
    sample.sample = "library|1|5";
    SynthPatch dedicatedOnly = toneOf(wave("Saw", 0.0));
    // Level 0 takes the only oscillator off the main bus while a dedicated one is on, so the tone
    // does have a sound source, just none that the export can write.
    dedicatedOnly.special[0].second.on = true;
    const struct {
        const char* what;
        SynthPatch tone;
    } cases[] = {{"a sample oscillator", toneOf(sample)}, {"a dedicated oscillator", dedicatedOnly}};
    for (const auto& c : cases) {
        const SoundFontPreset preset = readBack(buildToneSoundFont(c.tone));
        ASSERT_EQ(preset.zones.size(), 1u) << c.what;
        const SoundFontZone& z = preset.zones[0];
        EXPECT_EQ(z.keyLow, 0) << c.what;
        EXPECT_EQ(z.keyHigh, 127) << c.what;
        // Key 66 is the root of the band from 60 to 71 (12 * 5 + 6), here used for the whole
        // keyboard.
        EXPECT_EQ(z.rootKey, 66) << c.what;
        EXPECT_EQ(z.sampleRate, std::lround(cycleLength * midiNoteToHz(66))) << c.what;
        EXPECT_DOUBLE_EQ(z.attenuationDb, silentToneAttenuation * soundFontAttenuationScale / 10.0) << c.what;
        EXPECT_EQ(z.end - z.start, cycleLength) << c.what;
    }
}

TEST(ToneSoundFont, LevelBecomesAttenuation)
{
    // The generator counts at 0.4 of its centibels, and holds at most 1440 of them (57.6 dB).
    const struct {
        double level;
        // Level 0.5 is 60.2 centibels down, and 60.2 / 0.4 rounds to 151. Level 0.1 is 200
        // centibels, which gives 500. Level 0.00001 would need 2500 and is held at 1440.
        double db;
    } cases[] = {{0.5, 151 * soundFontAttenuationScale / 10.0},
                 {0.1, 500 * soundFontAttenuationScale / 10.0},
                 {0.00001, 1440 * soundFontAttenuationScale / 10.0}};
    for (const auto& c : cases) {
        const SoundFontPreset preset = readBack(buildToneSoundFont(toneOf(wave("Saw", c.level))));
        for (const auto& z : preset.zones) {
            EXPECT_DOUBLE_EQ(z.attenuationDb, c.db) << c.level;
        }
    }
}

TEST(ToneSoundFont, TheExportNamesTheToneAndTheFile)
{
    testing::ScratchFolder folder;
    testing::InlineTaskRunner tasks;
    SynthPatch tone = toneOf(wave());
    std::optional<shell::Outcome> heard;
    // The name is only blanks, so the default name has to step in. The test does not create
    // "designs"; the export has to do that before it can write.
    exportToneSoundFont(tasks, tone, "   ", folder / "designs", [&](shell::Outcome o) { heard = std::move(o); });
    const auto file = folder / "designs" / "Vex Tone - Vex Tone.sf2";
    // There is no waiting here: the test relies on the inline runner having delivered the outcome
    // before the export call returns.
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ(*heard,
              shell::Outcome::done("U eksportua {f}. Oshilatorët Sample nuk hyjnë te .sf2.", {{"f", file.string()}}));
    // The caller's tone is renamed too, from "Export" to the name that went into the file.
    EXPECT_EQ(tone.name, "Vex Tone");
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(readBack(bytes).name, "Vex Tone");
}

TEST(ToneSoundFont, AnUnwritableFolderIsAnErrorAndWritesNothing)
{
    testing::ScratchFolder folder;
    testing::InlineTaskRunner tasks;
    // A plain file takes the folder's name, so the folder cannot be created and the write has to
    // fail.
    std::ofstream(folder / "designs") << "a file where the folder should be";
    SynthPatch tone = toneOf(wave());
    std::optional<shell::Outcome> heard;
    exportToneSoundFont(tasks, tone, "Ney", folder / "designs", [&](shell::Outcome o) { heard = std::move(o); });
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ(heard->kind, shell::OutcomeKind::failed);
    // The text is compared with its placeholder unfilled, so the check does not depend on the
    // wording of the system's error.
    EXPECT_EQ(heard->text, "Gabim: {@e}");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "designs"));
}

} // namespace
} // namespace brovane::synth_model
