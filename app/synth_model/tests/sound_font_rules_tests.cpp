// Banks built generator by generator, played by the engine: the envelope's delay, hold and decibel decay and
// release, the key slopes of hold and decay, loops that end with the key, exclusive classes, the volume and
// expression curve and the bend range a song sets.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/tests/sound_font_test_files.h"

#include "testing/audio_measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace brovane::synth_model {
namespace {

using test::GeneratorList;
using test::range;
using test::RawFont;
using test::RawPreset;

constexpr std::size_t rate = 48000;
constexpr double level = 20000; // every sample frame of the constant sample
constexpr double quiet = 8000;

// One instrument zone over a constant sample of 146 frames, looped from 10 to 90 when its mode says so.
RawFont constantFont(GeneratorList instrument, GeneratorList preset = {})
{
    RawFont font = test::oneZoneFont(std::move(instrument), std::move(preset));
    font.samples.assign(146, static_cast<std::int16_t>(level));
    return font;
}

struct Player {
    std::shared_ptr<const SoundFontBank> bank;
    synth_engine::SynthEngine engine;

    explicit Player(const RawFont& font)
        : bank(parseSoundFont("rules.sf2", test::assemble(font.chunks()))),
          engine(synth_engine::SoundSourceList{bank}, static_cast<int>(rate))
    {
        engine.masterVolume = 1;
        engine.handleMidi({0xB0, 7, 127});
    }
    void midi(std::vector<std::uint8_t> m) { engine.handleMidi(m); }
    testing::StereoFrames render(std::size_t frames)
    {
        std::vector<std::int16_t> out(frames * 2, 0);
        for (std::size_t done = 0; done < frames; done += 64) {
            const std::size_t n = std::min<std::size_t>(64, frames - done);
            engine.render(out.data() + 2 * done, 2 * n);
        }
        return testing::splitStereo(out);
    }
};

std::size_t at(double seconds)
{
    return static_cast<std::size_t>(std::lround(seconds * rate));
}

// The level at `seconds` in dB against `reference`, over a millisecond.
double dbAt(const std::vector<double>& side, double seconds, double reference)
{
    return testing::decibels(testing::rmsLevel(side, at(seconds), at(seconds) + 48) / reference);
}

// The centre of a constant sample at full velocity: the pan law's half power on each side.
const double centre = level * std::sqrt(0.5);

TEST(SoundFontRules, DecayAndReleaseFallByDecibelsAtTheRatesTheBankSays)
{
    // Decay 1 s and release 0.5 s for 100 dB each, sustain 40 dB down; released at 1 s.
    Player player(constantFont({{54, 1}, {36, 0}, {37, 400}, {38, -1200 & 0xFFFF}}));
    player.midi({0x90, 60, 127});
    const auto held = player.render(at(1.0));
    player.midi({0x80, 60, 0});
    const auto released = player.render(at(0.5));
    const struct {
        const std::vector<double>& side;
        double seconds, db, within;
    } points[] = {
        {held.left, 0.1, -10, 0.3},     {held.left, 0.2, -20, 0.3},  {held.left, 0.35, -35, 0.3},
        {held.left, 0.6, -40, 0.3},     {held.left, 0.95, -40, 0.3}, {released.left, 0.05, -50, 0.5},
        {released.left, 0.1, -60, 0.8},
    };
    for (const auto& p : points) {
        EXPECT_NEAR(dbAt(p.side, p.seconds, centre), p.db, p.within) << p.seconds << " s";
    }
    // Down 60 dB more from the sustain in 0.3 s the voice has fallen silent, and it is gone.
    EXPECT_LT(testing::peakLevel(released.left, at(0.32)), 1);
    EXPECT_TRUE(player.engine.voices.empty());
}

TEST(SoundFontRules, AReleasedVoiceEndsOnceItHasFallenBelowTheOutputsLeastStep)
{
    // A release of 1 s for 100 dB: a full voice lasts all of it, one 44 dB down (volume 10) ends near 96 dB under
    // full scale, about 0.5 s in.
    const struct {
        int volume;
        double least, most; // s the voice lasts after the key
    } cases[] = {{127, 0.95, 1.01}, {10, 0.45, 0.6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        Player player(constantFont({{54, 1}, {38, 0}}));
        player.midi({0xB0, 7, static_cast<std::uint8_t>(c.volume)});
        player.midi({0x90, 60, 127});
        player.render(at(0.1));
        player.midi({0x80, 60, 0});
        double lasted = 0;
        while (!player.engine.voices.empty() && lasted < 2) {
            player.render(64);
            lasted += 64.0 / rate;
        }
        EXPECT_GE(lasted, c.least);
        EXPECT_LE(lasted, c.most);
    }
}

TEST(SoundFontRules, DelayHoldAndKeySlopesPlaceTheEnvelopeInTime)
{
    const struct {
        const char* what;
        GeneratorList instrument;
        GeneratorList preset;
        int key;
        double onset;    // s
        double fallen20; // s from the note-on when the level is 20 dB down
    } cases[] = {
        // 20 dB of a 100 dB decay of 1 s: 0.2 s.
        {"plain decay", {{54, 1}, {36, 0}, {37, 1000}}, {}, 60, 0, 0.2},
        {"volume delay 0.25 s", {{54, 1}, {36, 0}, {37, 1000}, {33, -2400 & 0xFFFF}}, {}, 60, 0.25, 0.45},
        {"delay from the preset", {{54, 1}, {36, 0}, {37, 1000}}, {{33, 9600}}, 60, 0.25, 0.45},
        {"hold 0.5 s", {{54, 1}, {36, 0}, {37, 1000}, {35, -1200 & 0xFFFF}}, {}, 60, 0, 0.7},
        // 100 cents a key: an octave below 60 doubles the decay, an octave above halves it.
        {"decay key slope below", {{54, 1}, {36, 0}, {37, 1000}, {40, 100}}, {}, 48, 0, 0.4},
        {"decay key slope above", {{54, 1}, {36, 0}, {37, 1000}, {40, 100}}, {}, 72, 0, 0.1},
        {"hold key slope", {{54, 1}, {36, 0}, {37, 1000}, {35, -1200 & 0xFFFF}, {39, 100}}, {}, 48, 0, 1.2},
        {"preset decay adds", {{54, 1}, {36, -1200 & 0xFFFF}, {37, 1000}}, {{36, 1200}}, 60, 0, 0.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Player player(constantFont(c.instrument, c.preset));
        player.midi({0x90, static_cast<std::uint8_t>(c.key), 127});
        const auto audio = player.render(at(1.5));
        const auto onset = testing::onsetFrame(audio.left, centre * 0.5);
        ASSERT_TRUE(onset.has_value());
        EXPECT_NEAR(static_cast<double>(*onset) / rate, c.onset, 0.002);
        // The first frame at or below 20 dB under the full level.
        std::size_t fallen = *onset;
        while (fallen < audio.left.size() && audio.left[fallen] > centre * 0.1)
            ++fallen;
        EXPECT_NEAR(static_cast<double>(fallen) / rate, c.fallen20, 0.01);
    }
}

TEST(SoundFontRules, ModeThreeLoopsWhileHeldThenPlaysToTheEnd)
{
    // A release of 4 s: mode 1 sounds on through it, mode 3 stops where the sample ends.
    for (const int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        Player player(constantFont({{54, mode}, {38, 2400}}));
        player.midi({0x90, 60, 127});
        const auto held = player.render(at(0.5));
        EXPECT_GT(testing::rmsLevel(held.left, at(0.4), at(0.5)), centre * 0.9) << "the loop holds the note";
        player.midi({0x80, 60, 0});
        const auto after = player.render(at(0.2));
        if (mode == 1) {
            EXPECT_GT(testing::rmsLevel(after.left, at(0.1), at(0.2)), centre * 0.5);
        }
        else {
            // At most the 90 frames past the loop start, at 44100 Hz, then nothing.
            EXPECT_LT(testing::peakLevel(after.left, at(0.005)), 1);
            EXPECT_TRUE(player.engine.voices.empty());
        }
    }
}

TEST(SoundFontRules, ANoteOfAnExclusiveClassCutsItsClassOnItsChannelOnly)
{
    // Keys 42 and 46 (panned right and left) share class 1; key 44 (centre) has class 2.
    RawFont font = constantFont({});
    // Quiet enough that two voices on a side stay clear of the output's ceiling.
    font.samples.assign(146, static_cast<std::int16_t>(quiet));
    const auto zone = [](int key, int pan, int exclusive) {
        return GeneratorList{{43, range(key, key)}, {54, 1}, {17, pan & 0xFFFF}, {57, exclusive}, {53, 0}};
    };
    font.instruments = {{zone(46, -500, 1), zone(42, 500, 1), zone(44, 0, 2)}};
    Player player(font);
    for (const int channel : {0, 1}) {
        player.midi({static_cast<std::uint8_t>(0xB0 | channel), 7, 127});
        player.midi({static_cast<std::uint8_t>(0x90 | channel), 46, 127});
    }
    player.midi({0x90, 44, 127});
    player.render(at(0.1));
    player.midi({0x90, 42, 127});
    const auto audio = player.render(at(0.1));
    // Channel 0's open key fades within a few milliseconds; channel 1's and the other class sound on. Left holds
    // key 46 of channel 1 and half of key 44; right holds key 42 and the other half of 44.
    const double both = quiet * (1 + std::sqrt(0.5));
    EXPECT_NEAR(testing::rmsLevel(audio.left, at(0.02), at(0.1)), both, quiet * 0.02);
    EXPECT_NEAR(testing::rmsLevel(audio.right, at(0.02), at(0.1)), both, quiet * 0.02);
    // And it faded rather than cut: no step between frames larger than the fade's.
    double step = 0;
    for (std::size_t j = 1; j < at(0.02); ++j)
        step = std::max(step, std::abs(audio.left[j] - audio.left[j - 1]));
    EXPECT_LT(step, quiet * 0.1);
    EXPECT_EQ(player.engine.voices.size(), 3u);
}

TEST(SoundFontRules, VolumeAndExpressionFollowTheConcaveCurve)
{
    const struct {
        int controller, value;
        double db;
    } cases[] = {{7, 127, 0}, {7, 100, -4.15}, {7, 64, -11.9}, {7, 10, -44.1}, {11, 64, -11.9}, {11, 10, -44.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::decibels(c.value / 127.0));
        Player player(constantFont({{54, 1}}));
        player.midi({0xB0, static_cast<std::uint8_t>(c.controller), static_cast<std::uint8_t>(c.value)});
        player.midi({0x90, 60, 127});
        const auto audio = player.render(at(0.2));
        EXPECT_NEAR(dbAt(audio.left, 0.1, centre), c.db, 0.15) << c.controller << " = " << c.value;
    }
}

// 441 Hz at 44100 Hz: a loop of 100 frames.
RawFont sineFont()
{
    RawFont font = test::oneZoneFont({{54, 1}});
    font.samples.resize(146);
    for (std::size_t i = 0; i < font.samples.size(); ++i)
        font.samples[i] = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * i / 100.0)));
    font.headers = {test::RawSample{0, 140, 20, 120, 44100, 60, 0}};
    return font;
}

TEST(SoundFontRules, VibratoWaitsOutItsDelayThenSwingsByItsDepth)
{
    // A vibrato of 100 cents at 2.04 Hz (-2400 cents from 8.176 Hz): its first top 0.12 s after it starts.
    const struct {
        const char* what;
        GeneratorList generators;
        double start; // s
    } cases[] = {
        {"at once", {{6, 100}, {24, -2400 & 0xFFFF}}, 0},
        {"after 0.5 s", {{6, 100}, {24, -2400 & 0xFFFF}, {23, -1200 & 0xFFFF}}, 0.5},
        {"the modulation LFO after 0.5 s", {{5, 100}, {22, -2400 & 0xFFFF}, {21, -1200 & 0xFFFF}}, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawFont font = sineFont();
        font.instruments[0][0].insert(font.instruments[0][0].begin(), c.generators.begin(), c.generators.end());
        Player player(font);
        player.midi({0x90, 60, 127});
        const auto audio = player.render(at(1.2));
        // The mean pitch over a window, from its first and last rising zero crossings.
        const auto cents = [&](double from, double to) {
            std::vector<double> crossings;
            for (std::size_t j = at(from); j < at(to); ++j) {
                const double x0 = audio.left[j - 1], x1 = audio.left[j];
                if (x0 < 0 && x1 >= 0)
                    crossings.push_back(static_cast<double>(j - 1) + x0 / (x0 - x1));
            }
            const double hz =
                (static_cast<double>(crossings.size()) - 1) * rate / (crossings.back() - crossings.front());
            return testing::centsBetween(hz, 441);
        };
        if (c.start > 0) {
            EXPECT_NEAR(cents(0.05, 0.45), 0, 2) << "still through the delay";
        }
        EXPECT_NEAR(cents(c.start + 0.1, c.start + 0.145), 100, 15) << "near the top";
        EXPECT_NEAR(cents(c.start + 0.345, c.start + 0.39), -100, 15) << "near the bottom";
    }
}

TEST(SoundFontRules, ParameterZeroSetsTheBendRangeASongAsksFor)
{
    using Midi = std::vector<std::vector<std::uint8_t>>;
    const Midi range12 = {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 12}};
    const struct {
        const char* what;
        Midi before;
        double semitones; // at the bend's top
    } cases[] = {
        {"the bend settings' range until a song sets one", {}, 2},
        {"12 semitones", range12, 12},
        {"semitones and cents", {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 1}, {0xB0, 38, 50}}, 1.5},
        {"data entry after the null parameter changes nothing",
         {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 12}, {0xB0, 101, 127}, {0xB0, 100, 127}, {0xB0, 6, 5}},
         12},
        {"another parameter is not the range", {{0xB0, 101, 0}, {0xB0, 100, 1}, {0xB0, 6, 12}}, 2},
        {"a non-registered parameter takes data entry",
         {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 99, 1}, {0xB0, 98, 0}, {0xB0, 6, 12}},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Player player(sineFont());
        for (const auto& m : c.before)
            player.midi(m);
        player.midi({0xE0, 0x7F, 0x7F});
        player.midi({0x90, 60, 127});
        const auto audio = player.render(at(0.5));
        const double expected = 441.0 * std::exp2(c.semitones * 8191.0 / 8192.0 / 12);
        EXPECT_NEAR(testing::centsBetween(testing::dominantFrequency(audio.left, rate, at(0.2), at(0.5)), expected), 0,
                    3);
    }
}

TEST(SoundFontRules, VoicesStolenAtTheLimitFadeWithoutAStep)
{
    // A slow sine, 44.1 Hz at its root, in two zones panned apart: each note is two voices, 48 notes the limit.
    RawFont font = test::oneZoneFont();
    font.samples.resize(1046);
    for (std::size_t i = 0; i < font.samples.size(); ++i)
        font.samples[i] = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * i / 1000.0)));
    font.headers = {test::RawSample{0, 1040, 0, 1000, 44100, 60, 0}};
    // An attack of 0.1 s keeps the new notes' own onsets below the held notes' steps.
    const int attack = -3986 & 0xFFFF;
    font.instruments = {{GeneratorList{{54, 1}, {34, attack}, {17, -500 & 0xFFFF}, {53, 0}},
                         GeneratorList{{54, 1}, {34, attack}, {17, 500}, {53, 0}}}};
    Player player(font);
    player.midi({0xB0, 7, 20});
    for (int key = 36; key < 84; ++key)
        player.midi({0x90, static_cast<std::uint8_t>(key), 127});
    const auto held = player.render(at(1.0));
    ASSERT_EQ(player.engine.voices.size(), 96u);
    const auto largestStep = [](const std::vector<double>& side, std::size_t from, std::size_t to) {
        double step = 0;
        for (std::size_t j = std::max<std::size_t>(from, 1); j < to && j < side.size(); ++j)
            step = std::max(step, std::abs(side[j] - side[j - 1]));
        return step;
    };
    // The held chord's largest step over most of a second, its slowest partial's period and more.
    const double own = std::max(largestStep(held.left, at(0.15), at(1.0)), largestStep(held.right, at(0.15), at(1.0)));
    ASSERT_GT(own, 0);
    // 24 more notes, one every 5 ms, on the low keys again: each takes two voices from the oldest held notes.
    std::vector<double> left, right;
    for (int k = 0; k < 24; ++k) {
        player.midi({0x90, static_cast<std::uint8_t>(24 + k), 127});
        const auto part = player.render(at(0.005));
        left.insert(left.end(), part.left.begin(), part.left.end());
        right.insert(right.end(), part.right.begin(), part.right.end());
    }
    EXPECT_EQ(player.engine.stolenVoices, 48);
    EXPECT_LE(largestStep(left, 0, left.size()), own);
    EXPECT_LE(largestStep(right, 0, right.size()), own);
}

} // namespace
} // namespace brovane::synth_model
