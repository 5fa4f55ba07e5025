// Small banks built generator by generator, each note played from the same events by our engine and by FluidSynth:
// onset, pitch, level after one gain for all, and the time a release or decay takes to fall 20 and 40 dB.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/tests/sound_font_test_files.h"
#include "plugins/synth/readers.h"
#include "plugins/synth/voice_engine.h"
#include "testing/audio_measures.h"
#include "testing/scratch_folder.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <optional>

namespace brovane::synth_model {
namespace {

using test::GeneratorList;
using test::RawFont;
using test::wholeBank;

constexpr int rate = 48000;
constexpr int window = 240; // 5 ms

struct Event {
    int frame;
    std::vector<std::uint8_t> midi;
};

// 441 Hz at 44100 Hz, looped over whole cycles.
RawFont sineFont(GeneratorList instrument, GeneratorList preset)
{
    RawFont font = test::oneZoneFont(std::move(instrument), std::move(preset));
    font.samples.resize(2046);
    for (std::size_t i = 0; i < font.samples.size(); ++i)
        font.samples[i] = static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * i / 100.0)));
    font.headers = {test::RawSample{0, 2000, 1000, 1900, 44100, 60, 0}};
    return font;
}

// `masterVolume` 0 keeps the engine's own.
std::vector<double> ours(const std::vector<std::uint8_t>& bytes, const std::vector<Event>& events, int frames,
                         double masterVolume = 1)
{
    const auto bank = parseSoundFont("peer.sf2", bytes);
    synth_engine::SynthEngine engine(synth_engine::SoundSourceList{bank}, rate);
    if (masterVolume > 0)
        engine.masterVolume = masterVolume;
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
    int done = 0;
    for (std::size_t e = 0; e <= events.size(); ++e) {
        const int until = e < events.size() ? events[e].frame : frames;
        while (done < until) {
            const int n = std::min(64, until - done);
            engine.render(out.data() + 2 * done, static_cast<std::size_t>(2 * n));
            done += n;
        }
        if (e < events.size())
            engine.handleMidi(events[e].midi);
    }
    return testing::splitStereo(out).left;
}

// `effects`: its reverb and chorus on, at their defaults.
std::vector<double> fluids(const std::filesystem::path& file, const std::vector<Event>& events, int frames,
                           bool effects = false)
{
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", rate);
    fluid_settings_setint(settings, "synth.reverb.active", effects ? 1 : 0);
    fluid_settings_setint(settings, "synth.chorus.active", effects ? 1 : 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    fluid_synth_sfload(synth, file.c_str(), 1);
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    int done = 0;
    for (std::size_t e = 0; e <= events.size(); ++e) {
        const int until = e < events.size() ? events[e].frame : frames;
        if (until > done) {
            fluid_synth_write_float(synth, until - done, left.data(), done, 1, right.data(), done, 1);
            done = until;
        }
        if (e < events.size()) {
            const auto& m = events[e].midi;
            const int channel = m[0] & 0x0F;
            switch (m[0] & 0xF0) {
            case 0x90:
                fluid_synth_noteon(synth, channel, m[1], m[2]);
                break;
            case 0x80:
                fluid_synth_noteoff(synth, channel, m[1]);
                break;
            case 0xB0:
                fluid_synth_cc(synth, channel, m[1], m[2]);
                break;
            case 0xE0:
                fluid_synth_pitch_bend(synth, channel, m[1] | (m[2] << 7));
                break;
            default:
                break;
            }
        }
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return {left.begin(), left.end()};
}

// The level of each 5 ms window.
std::vector<double> envelope(const std::vector<double>& audio)
{
    std::vector<double> out;
    for (std::size_t at = 0; at + window <= audio.size(); at += window)
        out.push_back(testing::rmsLevel(audio, at, at + window));
    return out;
}

// Seconds from `from` until the level has fallen `db` below the level there.
std::optional<double> fallTime(const std::vector<double>& env, int from, double db)
{
    const std::size_t start = static_cast<std::size_t>(from / window);
    const double reference = env.at(start);
    for (std::size_t k = start; k < env.size(); ++k)
        if (testing::decibels(env[k] / reference) <= -db)
            return static_cast<double>((k - start) * window) / rate;
    return std::nullopt;
}

// `bytes` written where FluidSynth reads a bank from.
std::filesystem::path bankFile(const brovane::testing::ScratchFolder& scratch, const std::vector<std::uint8_t>& bytes)
{
    const auto file = scratch.path() / "peer.sf2";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
}

// One note as both rendered it (`a` ours, `b` FluidSynth's): the same onset within 5 ms and, from `fallFrom` when it
// is a frame, the same times to fall 20 and 40 dB within 15 %. `gains` takes our level against FluidSynth's over
// [levelFrom, levelTo) in dB.
void compareNote(const std::vector<double>& a, const std::vector<double>& b, int levelFrom, int levelTo, int fallFrom,
                 std::vector<double>& gains)
{
    const double peakA = testing::peakLevel(a), peakB = testing::peakLevel(b);
    ASSERT_GT(peakA, 0);
    ASSERT_GT(peakB, 0);
    const auto onsetA = testing::onsetFrame(a, peakA * 0.1), onsetB = testing::onsetFrame(b, peakB * 0.1);
    ASSERT_TRUE(onsetA && onsetB);
    EXPECT_NEAR(static_cast<double>(*onsetA), static_cast<double>(*onsetB), 0.005 * rate);
    gains.push_back(
        testing::decibels(testing::rmsLevel(a, levelFrom, levelTo) / testing::rmsLevel(b, levelFrom, levelTo)));
    if (fallFrom >= 0) {
        const auto envA = envelope(a), envB = envelope(b);
        for (const double db : {20.0, 40.0}) {
            const auto ta = fallTime(envA, fallFrom, db), tb = fallTime(envB, fallFrom, db);
            ASSERT_TRUE(ta && tb) << db;
            EXPECT_NEAR(*ta, *tb, 0.15 * *tb) << db << " dB";
        }
    }
}

// One gain for all: each note's level within 1.5 dB of the mean.
template <class Cases> void expectOneGain(const std::vector<double>& gains, const Cases& cases)
{
    ASSERT_EQ(gains.size(), std::size(cases));
    double mean = 0;
    for (const double g : gains)
        mean += g / static_cast<double>(gains.size());
    for (std::size_t k = 0; k < gains.size(); ++k)
        EXPECT_NEAR(gains[k], mean, 1.5) << cases[k].what;
}

TEST(SoundFontRulesPeer, NotesMatchFluidSynthFromTheSameEvents)
{
    const std::vector<std::uint8_t> on = {0x90, 60, 127}, off = {0x80, 60, 0};
    const struct {
        const char* what;
        GeneratorList instrument, preset;
        std::vector<Event> events;
        double semitones;       // pitch against the root
        int levelFrom, levelTo; // the window whose level is compared
        int fallFrom;           // where a fall is timed from, or -1
    } cases[] = {
        {"preset-level release", {{54, 1}, {38, 0}}, {{38, 1200}}, {{0, on}, {24000, off}}, 0, 4800, 24000, 24000},
        {"preset-level decay", {{54, 1}, {36, 0}, {37, 600}}, {{36, 1200}}, {{0, on}, {120000, off}}, 0, 240, 960, 240},
        {"preset-level attack", {{54, 1}, {34, -1200 & 0xFFFF}}, {{34, 1200}}, {{0, on}}, 0, 60000, 72000, -1},
        {"preset-level cutoff", {{54, 1}, {8, 9000}}, {{8, -1800 & 0xFFFF}}, {{0, on}}, 0, 4800, 24000, -1},
        {"volume delay", {{54, 1}, {33, -2400 & 0xFFFF}}, {}, {{0, on}}, 0, 24000, 36000, -1},
        {"mode 3", {{54, 3}, {38, 2400}}, {}, {{0, on}, {24000, off}}, 0, 4800, 24000, -1},
        {"volume 64", {{54, 1}}, {}, {{0, {0xB0, 7, 64}}, {0, on}}, 0, 4800, 24000, -1},
        {"volume 10", {{54, 1}}, {}, {{0, {0xB0, 7, 10}}, {0, on}}, 0, 4800, 24000, -1},
        {"expression 40", {{54, 1}}, {}, {{0, {0xB0, 11, 40}}, {0, on}}, 0, 4800, 24000, -1},
        // A half bend of a 12-semitone range: 6 semitones up, where the bend settings' range would give 1.
        {"bend range 12, half up",
         {{54, 1}},
         {},
         {{0, {0xB0, 101, 0}}, {0, {0xB0, 100, 0}}, {0, {0xB0, 6, 12}}, {0, {0xE0, 0x00, 0x60}}, {0, on}},
         6,
         4800,
         24000,
         -1},
    };
    brovane::testing::ScratchFolder scratch;
    std::vector<double> gains; // dB, ours against FluidSynth
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = wholeBank(sineFont(c.instrument, c.preset));
        const auto file = bankFile(scratch, bytes);
        const int frames = 144000;
        const auto a = ours(bytes, c.events, frames);
        const auto b = fluids(file, c.events, frames);
        ASSERT_NO_FATAL_FAILURE(compareNote(a, b, c.levelFrom, c.levelTo, c.fallFrom, gains));
        const double expected = 441.0 * std::exp2(c.semitones / 12);
        const auto pitch = [&](const std::vector<double>& side) {
            return testing::dominantFrequency(side, rate, static_cast<std::size_t>(c.levelFrom),
                                              static_cast<std::size_t>(c.levelTo));
        };
        EXPECT_NEAR(testing::centsBetween(pitch(a), pitch(b)), 0, 5);
        // Where both are, not merely together.
        EXPECT_NEAR(testing::centsBetween(pitch(b), expected), 0, 15) << "FluidSynth";
        if (std::string_view(c.what) == "mode 3") {
            // Both play on to the sample's end after the key, far inside the 4 s release.
            EXPECT_LT(testing::peakLevel(a, 24000 + 2400), testing::peakLevel(a) * 0.001);
            EXPECT_LT(testing::peakLevel(b, 24000 + 2400), testing::peakLevel(b) * 0.001);
        }
    }
    expectOneGain(gains, cases);
}

TEST(SoundFontRulesPeer, AnExclusiveClassCutsTheOtherKeyAsFluidSynthDoes)
{
    // Keys 42 and 46 in class 1 with a 2 s release: 42 cuts 46. FluidSynth fades a cut voice over its own fixed
    // release; ours is shorter still, so the cut note falls at least as fast.
    RawFont font = sineFont({}, {});
    const auto zone = [](int key) {
        return GeneratorList{{43, test::range(key, key)}, {54, 1}, {38, 1200}, {57, 1}, {53, 0}};
    };
    font.instruments = {{zone(42), zone(46)}};
    const auto bytes = wholeBank(font);
    brovane::testing::ScratchFolder scratch;
    const auto file = scratch.path() / "peer.sf2";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Alone, then cut: the open key's level just after the closed one starts, with the closed one's own removed by
    // playing it alone too.
    const std::vector<Event> both = {{0, {0x90, 46, 127}}, {24000, {0x90, 42, 127}}};
    const std::vector<Event> alone = {{24000, {0x90, 42, 127}}};
    const int frames = 72000;
    for (const bool fluid : {false, true}) {
        SCOPED_TRACE(fluid ? "FluidSynth" : "ours");
        const auto mixed = fluid ? fluids(file, both, frames) : ours(bytes, both, frames);
        const auto second = fluid ? fluids(file, alone, frames) : ours(bytes, alone, frames);
        std::vector<double> first(mixed.size());
        for (std::size_t j = 0; j < mixed.size(); ++j)
            first[j] = mixed[j] - second[j];
        const double held = testing::rmsLevel(first, 19200, 24000);
        ASSERT_GT(held, 0);
        // Fallen by 20 dB within 0.4 s of the cut (a 2 s release would take 0.4 s for 20 dB only when not cut).
        EXPECT_LT(testing::decibels(testing::rmsLevel(first, 24000 + 9600, 24000 + 9840) / held), -20);
        const auto onset = testing::onsetFrame(second, testing::peakLevel(second) * 0.1);
        ASSERT_TRUE(onset);
        EXPECT_NEAR(static_cast<double>(*onset), 24000, 0.005 * rate);
    }
}

// The level of the partial at `hz` over [from, to).
double partialLevel(const std::vector<double>& audio, double hz, std::size_t from, std::size_t to)
{
    double c = 0, s = 0;
    for (std::size_t j = from; j < to; ++j) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(j) / rate;
        c += audio[j] * std::cos(phase);
        s += audio[j] * std::sin(phase);
    }
    return 2 * std::hypot(c, s) / static_cast<double>(to - from);
}

// sineFont with a second partial a decade up, at 4410 Hz and half the first's amplitude.
RawFont twoPartialFont(GeneratorList instrument)
{
    RawFont font = sineFont(std::move(instrument), {});
    for (std::size_t i = 0; i < font.samples.size(); ++i)
        font.samples[i] = static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * i / 100.0) +
                                                                8000 * std::sin(2 * std::numbers::pi * i / 10.0)));
    return font;
}

TEST(SoundFontRulesPeer, TheModulationLfoAndEnvelopeMoveCutoffAndLevelAsFluidSynthDoes)
{
    // Zones at the cutoff's top (its default): the mod LFO at 2 Hz (its top at 0.125 s, 0 at 0.25 s, its bottom at
    // 0.375 s) 4800 cents down at its top, the modulation envelope 4800 cents down at its peak and falling to
    // nothing in 0.2 s, and the LFO's tremolo of 6 dB, which lifts no level above the full one. Each window's
    // brightness (the upper partial against the lower) or level is taken against the first window's, where the
    // cutoff is open or the LFO at 0.
    const int lfo2Hz = -2438;
    const struct {
        const char* what;
        GeneratorList instrument;
        bool brightness;          // else the level
        std::vector<int> windows; // middles of 20 ms windows
    } cases[] = {
        {"LFO to cutoff", {{54, 1}, {22, lfo2Hz}, {10, -4800 & 0xFFFF}}, true, {12000, 6000, 18000}},
        {"envelope to cutoff", {{54, 1}, {11, -4800 & 0xFFFF}, {28, -2786 & 0xFFFF}, {29, 1000}}, true, {14400, 600}},
        {"LFO to level", {{54, 1}, {22, lfo2Hz}, {13, 60}}, false, {12000, 6000, 18000}},
    };
    brovane::testing::ScratchFolder scratch;
    const std::vector<Event> note = {{0, {0x90, 60, 127}}};
    const int frames = 19200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = wholeBank(twoPartialFont(c.instrument));
        const auto file = scratch.path() / "peer.sf2";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const auto a = ours(bytes, note, frames);
        const auto b = fluids(file, note, frames);
        const auto measure = [&](const std::vector<double>& audio, int middle) {
            const auto from = static_cast<std::size_t>(middle - 480), to = static_cast<std::size_t>(middle + 480);
            return c.brightness
                       ? testing::decibels(partialLevel(audio, 4410, from, to) / partialLevel(audio, 441, from, to))
                       : testing::decibels(testing::rmsLevel(audio, from, to));
        };
        double largest = 0; // FluidSynth's largest move, so that each case moves something
        for (std::size_t w = 1; w < c.windows.size(); ++w) {
            const double ourMove = measure(a, c.windows[w]) - measure(a, c.windows[0]);
            const double theirMove = measure(b, c.windows[w]) - measure(b, c.windows[0]);
            EXPECT_NEAR(ourMove, theirMove, 1.5) << "at frame " << c.windows[w];
            largest = std::max(largest, std::abs(theirMove));
        }
        EXPECT_GT(largest, 5);
    }
}

// White noise from a fixed seed at about a third of full scale, looped over nearly all of it.
RawFont noiseFont(GeneratorList instrument)
{
    RawFont font = sineFont(std::move(instrument), {});
    font.samples.assign(48000, 0);
    std::uint32_t seed = 12345;
    for (auto& sample : font.samples) {
        seed = seed * 1664525 + 1013904223;
        sample = static_cast<std::int16_t>(static_cast<int>(seed >> 16) % 20000 - 10000);
    }
    font.headers = {test::RawSample{0, 47000, 100, 46900, 44100, 60, 0}};
    return font;
}

// Where the spectrum of `audio` from `from` on first falls 6 dB below its level between 300 and 600 Hz, in Hz: each
// frequency's level the mean over a sixth of an octave around it; 20 kHz where it never does below that.
double sixDecibelEdge(const std::vector<double>& audio, std::size_t from)
{
    constexpr std::size_t segment = 4096;
    const std::vector<double> power = testing::powerSpectrum(
        std::vector<double>(audio.begin() + static_cast<std::ptrdiff_t>(from), audio.end()), segment);
    const double binHz = static_cast<double>(rate) / segment;
    const auto band = [&](double lo, double hi) {
        const auto first = static_cast<std::size_t>(lo / binHz), last = static_cast<std::size_t>(hi / binHz);
        double sum = 0;
        for (std::size_t bin = first; bin <= last; ++bin)
            sum += power[bin];
        return sum / static_cast<double>(last - first + 1);
    };
    const double reference = band(300, 600);
    for (double hz = 1000; hz < 20000; hz *= std::exp2(1.0 / 48))
        if (10 * std::log10(band(hz * std::exp2(-1.0 / 12), hz * std::exp2(1.0 / 12)) / reference) <= -6)
            return hz;
    return 20000;
}

TEST(SoundFontRulesPeer, VelocityLeavesTheCutoffWhereTheBankPutsItAsInFluidSynth)
{
    // Noise through zones with and without a filter of their own, at velocity 64 and 127. The standard's default
    // velocity-to-cutoff modulator is not applied (FluidSynth leaves it out, and banks are voiced so), a zone's
    // switch-off of it (amount 0, whatever its amount source) leaves the zone as open as without, and a bank's own
    // velocity-to-cutoff modulator closes the filter as FluidSynth's does.
    using test::RawModulator;
    const int filter4k = 10508; // about 4 kHz
    const struct {
        const char* what;
        GeneratorList instrument;
        std::vector<RawModulator> modulators;
        int velocity;
    } cases[] = {
        {"no filter, velocity 64", {{54, 1}}, {}, 64},
        {"no filter, switched off", {{54, 1}}, {{0x0102, 8, 0}}, 64},
        {"no filter, switched off with an amount source", {{54, 1}}, {{0x0102, 8, 0, 0x0081}}, 64},
        {"no filter, switched off twice", {{54, 1}}, {{0x0102, 8, 0}, {0x0102, 8, 0, 0x0002}}, 20},
        {"4 kHz, velocity 64", {{54, 1}, {8, filter4k}}, {}, 64},
        {"4 kHz, velocity 127", {{54, 1}, {8, filter4k}}, {}, 127},
        {"4 kHz, switched off", {{54, 1}, {8, filter4k}}, {{0x0102, 8, 0, 0x0081}}, 64},
        {"4 kHz, the bank's own velocity modulator", {{54, 1}, {8, filter4k}}, {{0x0102, 8, -2400 & 0xFFFF}}, 64},
        {"4 kHz, a modulator of an unknown source", {{54, 1}, {8, filter4k}}, {{0x007F, 8, -2400 & 0xFFFF}}, 64},
        {"4 kHz, a modulator of an unknown transform",
         {{54, 1}, {8, filter4k}},
         {{0x0102, 8, -2400 & 0xFFFF, 0, 7}},
         64},
    };
    brovane::testing::ScratchFolder scratch;
    const int frames = 48000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawFont font = noiseFont(c.instrument);
        font.instrumentModulators = {test::ModulatorLists{c.modulators}};
        const auto bytes = wholeBank(font);
        const std::vector<Event> note = {{0, {0x90, 60, static_cast<std::uint8_t>(c.velocity)}}};
        const auto a = ours(bytes, note, frames);
        const auto b = fluids(bankFile(scratch, bytes), note, frames);
        ASSERT_GT(testing::peakLevel(a), 100);
        ASSERT_GT(testing::peakLevel(b), 0.001);
        // Nothing past full scale.
        EXPECT_LT(testing::peakLevel(a), 32768);
        const double ourEdge = sixDecibelEdge(a, 4800), theirEdge = sixDecibelEdge(b, 4800);
        EXPECT_NEAR(testing::centsBetween(ourEdge, theirEdge), 0, 150) << ourEdge << " Hz against " << theirEdge;
    }
}

TEST(SoundFontRulesPeer, TheModulationEnvelopeMovesThePitchAsFluidSynthDoes)
{
    // modEnvToPitch of 1500 cents in the instrument and -300 in the preset: an octave at the envelope's top. Its
    // delay, convex attack, hold, decay to a half sustain and release each bend the note over time; both are
    // measured window by window from the same events.
    const GeneratorList envelope{{54, 1},
                                 {7, 1500},
                                 {25, -3986 & 0xFFFF}, // delay 0.1 s
                                 {26, -2400 & 0xFFFF}, // attack 0.25 s
                                 {27, -3986 & 0xFFFF}, // hold 0.1 s
                                 {28, 0},              // decay at 100 % a second: the half takes 0.5 s
                                 {29, 500},            // sustain at half
                                 {30, -1200 & 0xFFFF}, // release at 100 % in 0.5 s: from the half, 0.25 s
                                 {38, 0}};
    struct Point {
        int frame;    // a window's first, the level taken at its middle
        double cents; // against the root
    };
    const struct {
        const char* what;
        GeneratorList instrument, preset;
        std::vector<Point> expected;
    } cases[] = {
        {"up an octave",
         envelope,
         {{7, -300 & 0xFFFF}},
         {{2880, 0}, {19200, 1200}, {24000, 1128}, {48000, 600}, {63360, 288}, {76800, 0}}},
        {"down an octave", {{54, 1}, {7, -2000 & 0xFFFF}, {26, -2400 & 0xFFFF}, {38, 0}}, {{7, 800}}, {{24000, -1200}}},
    };
    brovane::testing::ScratchFolder scratch;
    const std::vector<Event> events = {{0, {0x90, 60, 127}}, {57600, {0x80, 60, 0}}};
    const int frames = 86400;
    constexpr std::size_t span = 960; // 20 ms
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = wholeBank(sineFont(c.instrument, c.preset));
        const auto a = ours(bytes, events, frames);
        const auto b = fluids(bankFile(scratch, bytes), events, frames);
        const auto pitch = [&](const std::vector<double>& side, std::size_t at) {
            return testing::dominantFrequency(side, rate, at, span);
        };
        std::vector<double> theirs;
        for (std::size_t at = 0; at + span <= static_cast<std::size_t>(frames); at += span)
            theirs.push_back(pitch(b, at));
        int compared = 0;
        for (std::size_t k = 0; k < theirs.size(); ++k) {
            // A window where the pitch moves more than 200 cents (the attack's first few milliseconds) has no one
            // pitch to compare.
            const bool steep =
                (k > 0 && std::abs(testing::centsBetween(theirs[k], theirs[k - 1])) > 200) ||
                (k + 1 < theirs.size() && std::abs(testing::centsBetween(theirs[k], theirs[k + 1])) > 200);
            if (steep)
                continue;
            ++compared;
            EXPECT_NEAR(testing::centsBetween(pitch(a, k * span), theirs[k]), 0, 5) << "at frame " << k * span;
        }
        EXPECT_GE(compared, static_cast<int>(theirs.size() * 9 / 10));
        for (const Point& p : c.expected) {
            const double hz = 441 * std::exp2(p.cents / 1200);
            EXPECT_NEAR(testing::centsBetween(pitch(a, static_cast<std::size_t>(p.frame)), hz), 0, 5) << p.frame;
            EXPECT_NEAR(testing::centsBetween(theirs[static_cast<std::size_t>(p.frame) / span], hz), 0, 5)
                << "FluidSynth at " << p.frame;
        }
    }
}

TEST(SoundFontRulesPeer, TheBanksOwnNoteModulatorsSoundAsFluidSynthMakesThem)
{
    // Modulators fed by the note-on at instrument and preset level, one a bank: each note at velocity 64 (key 60)
    // compared by level after one gain for all, onset, and the time of a release or decay to fall 20 and 40 dB.
    using test::ModulatorLists;
    using test::RawModulator;
    const std::vector<std::uint8_t> on = {0x90, 60, 64}, off = {0x80, 60, 0};
    const struct {
        const char* what;
        GeneratorList instrument;
        ModulatorLists instrumentModulators, presetModulators;
        std::vector<Event> events;
        int levelFrom, levelTo;
        int fallFrom; // -1: none timed
    } cases[] = {
        {"no modulator of its own", {{54, 1}}, {}, {}, {{0, on}}, 4800, 24000, -1},
        {"velocity to attenuation at half the default's amount",
         {{54, 1}},
         {{RawModulator{0x0502, 48, 480}}},
         {},
         {{0, on}},
         4800,
         24000,
         -1},
        {"key to attenuation at preset level",
         {{54, 1}},
         {},
         {{RawModulator{0x0003, 48, 300}}},
         {{0, on}},
         4800,
         24000,
         -1},
        {"velocity shortens the release",
         {{54, 1}, {38, 0}},
         {{RawModulator{0x0002, 38, -2400 & 0xFFFF}}},
         {},
         {{0, on}, {24000, off}},
         4800,
         24000,
         24000},
        {"velocity lengthens the attack on the concave curve",
         {{54, 1}, {34, -1200 & 0xFFFF}},
         {{RawModulator{0x0402, 34, 2400}}},
         {},
         {{0, on}},
         48000,
         72000,
         -1},
        {"key to decay while the velocity's switch is on",
         {{54, 1}, {36, 0}, {37, 600}},
         {{RawModulator{0x0003, 36, -1200 & 0xFFFF, 0x0C02}}},
         {},
         {{0, on}},
         240,
         960,
         240},
    };
    brovane::testing::ScratchFolder scratch;
    std::vector<double> gains, ownLevels;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawFont font = sineFont(c.instrument, {});
        font.instrumentModulators = {c.instrumentModulators};
        font.presets[0].modulators = c.presetModulators;
        const auto bytes = wholeBank(font);
        const int frames = 96000;
        const auto a = ours(bytes, c.events, frames);
        const auto b = fluids(bankFile(scratch, bytes), c.events, frames);
        ASSERT_NO_FATAL_FAILURE(compareNote(a, b, c.levelFrom, c.levelTo, c.fallFrom, gains));
        ownLevels.push_back(testing::decibels(testing::rmsLevel(a, c.levelFrom, c.levelTo)));
    }
    expectOneGain(gains, cases);
    // Where both agree, it is the standard's sum: half the default's 120 cB at velocity 64 comes back, and key 60
    // takes 60/128 of 300 cB more.
    ASSERT_EQ(ownLevels.size(), std::size(cases));
    EXPECT_NEAR(ownLevels[1] - ownLevels[0], 6.0, 0.3);
    EXPECT_NEAR(ownLevels[2] - ownLevels[0], -300 * 60 / 128.0 / 10, 0.3);
}
// A steep high-pass (the third difference, which leaves a 441 Hz sine some 74 dB down) of `audio`: its peak over
// [from, to) against the note's own peak, in dB.
double spikeOver(const std::vector<double>& audio, std::size_t from, std::size_t to)
{
    double peak = 0;
    for (std::size_t j = std::max<std::size_t>(from, 3); j < to; ++j)
        peak = std::max(peak, std::abs(audio[j] - 3 * audio[j - 1] + 3 * audio[j - 2] - audio[j - 3]));
    return testing::decibels(peak / testing::peakLevel(audio));
}

TEST(SoundFontRulesPeer, FastEnvelopeStepsMakeNoSharperClickThanFluidSynths)
{
    // The format's shortest decay (1 ms, also its default) to a sustain below full, and its shortest release, on a
    // sine: the level falls, but over more than one or two frames, so the high-passed note shows no spike more than
    // 6 dB above FluidSynth's. Times past the format's limits are held to them.
    const std::vector<std::uint8_t> on = {0x90, 60, 127}, off = {0x80, 60, 0};
    const int shortest = -12000 & 0xFFFF, belowShortest = -32768 & 0xFFFF;
    const struct {
        const char* what;
        GeneratorList instrument;
        int at; // the step's frame: the note-on or the note-off
    } cases[] = {
        {"1 ms decay to 20 dB down", {{54, 1}, {36, shortest}, {37, 200}}, 2400},
        {"1 ms decay to 6 dB down", {{54, 1}, {36, shortest}, {37, 60}}, 2400},
        {"1 ms decay to 1 dB down", {{54, 1}, {36, shortest}, {37, 10}}, 2400},
        {"1 ms release", {{54, 1}, {38, shortest}}, 24000},
        {"1 ms release from a sustain 20 dB down", {{54, 1}, {36, shortest}, {37, 200}, {38, shortest}}, 24000},
        {"times below the format's shortest",
         {{54, 1}, {34, belowShortest}, {36, belowShortest}, {37, 100}, {38, belowShortest}},
         24000},
        {"silent sustain after a 1 ms decay", {{54, 1}, {36, shortest}, {37, 1440}}, 2400},
    };
    brovane::testing::ScratchFolder scratch;
    const int frames = 48000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = wholeBank(sineFont(c.instrument, {}));
        const std::vector<Event> events = {{2400, on}, {24000, off}};
        const auto a = ours(bytes, events, frames);
        const auto b = fluids(bankFile(scratch, bytes), events, frames);
        const auto at = static_cast<std::size_t>(c.at);
        const double ourSpike = spikeOver(a, at - 48, at + 2400), theirSpike = spikeOver(b, at - 48, at + 2400);
        EXPECT_LT(ourSpike, theirSpike + 6) << ourSpike << " dB against " << theirSpike;
        // Released notes end; nothing is louder than full scale.
        EXPECT_LT(testing::peakLevel(a, 26400), 1.0);
        EXPECT_LT(testing::peakLevel(a), 32768);
    }
}

TEST(SoundFontRulesPeer, AttenuationSoundsAsFluidSynthPlaysIt)
{
    // The attenuation generator at instrument and preset level over its range: each note's level against
    // FluidSynth's after one gain for all, within 1.5 dB.
    const struct {
        const char* what;
        GeneratorList instrument, preset;
    } cases[] = {
        {"none", {{54, 1}}, {}},
        {"10 dB", {{54, 1}, {48, 100}}, {}},
        {"25 dB", {{54, 1}, {48, 250}}, {}},
        {"48 dB", {{54, 1}, {48, 480}}, {}},
        {"96 dB", {{54, 1}, {48, 960}}, {}},
        {"the most", {{54, 1}, {48, 1440}}, {}},
        {"20 dB of it at preset level", {{54, 1}, {48, 100}}, {{48, 100}}},
    };
    brovane::testing::ScratchFolder scratch;
    const std::vector<Event> note = {{0, {0x90, 60, 127}}};
    std::vector<double> gains;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = wholeBank(sineFont(c.instrument, c.preset));
        const auto a = ours(bytes, note, 24000);
        const auto b = fluids(bankFile(scratch, bytes), note, 24000);
        ASSERT_NO_FATAL_FAILURE(compareNote(a, b, 4800, 24000, -1, gains));
    }
    expectOneGain(gains, cases);
}

TEST(SoundFontRulesPeer, ChorusAndReverbAreAsLoudAsFluidSynths)
{
    // A note sent at full CC93 or CC91 into each one's chorus or reverb at its defaults: the effect's part (the
    // render with the send less the render without) against the dry note, within 3 dB of FluidSynth's.
    const struct {
        const char* what;
        int controller;
        bool noise;
    } cases[] = {
        {"chorus, sine", 93, false},
        {"chorus, noise", 93, true},
        {"reverb, sine", 91, false},
        {"reverb, noise", 91, true},
    };
    brovane::testing::ScratchFolder scratch;
    const int frames = 96000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = wholeBank(c.noise ? noiseFont({{54, 1}}) : sineFont({{54, 1}}, {}));
        const auto file = bankFile(scratch, bytes);
        const auto eventsWith = [&](int send) {
            return std::vector<Event>{
                {0, {0xB0, 91, 0}},
                {0, {0xB0, 93, 0}},
                {0, {0xB0, static_cast<std::uint8_t>(c.controller), static_cast<std::uint8_t>(send)}},
                {0, {0x90, 60, 100}},
                {48000, {0x80, 60, 0}}};
        };
        const auto wetShare = [&](const std::vector<double>& wet, const std::vector<double>& dry) {
            std::vector<double> effect(wet.size());
            for (std::size_t j = 0; j < wet.size(); ++j)
                effect[j] = wet[j] - dry[j];
            return testing::decibels(testing::rmsLevel(effect, 9600, 48000) / testing::rmsLevel(dry, 9600, 48000));
        };
        const double ourShare = wetShare(ours(bytes, eventsWith(127), frames), ours(bytes, eventsWith(0), frames));
        const double theirShare =
            wetShare(fluids(file, eventsWith(127), frames, true), fluids(file, eventsWith(0), frames, true));
        EXPECT_NEAR(ourShare, theirShare, 3) << ourShare << " dB against " << theirShare;
    }
}

TEST(SoundFontRulesPeer, ThePlugInPlaysANoteAsLoudAsTheApp)
{
    // The same bank, the same note, both engines as they start (the channel's volume, the master level), their
    // reverbs left out: within 0.5 dB of each other.
    brovane::testing::ScratchFolder scratch;
    const struct {
        const char* what;
        GeneratorList instrument;
        int velocity;
    } cases[] = {
        {"plain", {{54, 1}}, 100},
        {"quiet", {{54, 1}}, 40},
        {"attenuated", {{54, 1}, {48, 200}}, 127},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = wholeBank(sineFont(c.instrument, {}));
        const auto file = bankFile(scratch, bytes);
        const auto velocity = static_cast<std::uint8_t>(c.velocity);
        const auto app = ours(bytes, {{0, {0xB0, 91, 0}}, {0, {0x90, 60, velocity}}}, 24000, 0);
        auto library = std::make_shared<plugins::synth::Library>();
        ASSERT_TRUE(plugins::synth::loadSoundFontFile(file, library->sounds, library->sampleData));
        plugins::synth::Synth plugIn;
        plugIn.library = library;
        plugIn.channels[0].reverbSend = 0;
        plugIn.noteOn(0, 60, static_cast<float>(c.velocity) / 127.0f);
        std::vector<float> left(24000), right(24000);
        plugIn.renderSlice(left.data(), right.data(), 24000);
        const double appDb = testing::decibels(testing::rmsLevel(app, 4800, 24000) / 32768);
        const double plugInDb =
            testing::decibels(testing::rmsLevel(std::vector<double>(left.begin(), left.end()), 4800, 24000));
        EXPECT_NEAR(plugInDb, appDb, 0.5);
    }
}

} // namespace
} // namespace brovane::synth_model
