// The readers and the voices set beside two widely used libraries: FluidSynth reads the same SoundFont and plays
// the same pitches, libsndfile decodes the same WAV frames.
#include "plugins/synth/readers.h"
#include "plugins/synth/voice_engine.h"

#include "plugins/synth/tests/sound_files.h"

#include <fftw3.h>
#include <fluidsynth.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <tuple>

namespace brovane::plugins::synth {
namespace {

namespace fs = std::filesystem;
using namespace testing;

const fs::path soundFontFile = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int rate = 48000;
constexpr int fftLength = 65536;

struct Fluid {
    explicit Fluid(const fs::path& bank = soundFontFile)
    {
        settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.sample-rate", rate);
        fluid_settings_setint(settings, "synth.reverb.active", 0);
        fluid_settings_setint(settings, "synth.chorus.active", 0);
        fluid_settings_setint(settings, "synth.polyphony", 256);
        synth = new_fluid_synth(settings);
        id = fluid_synth_sfload(synth, bank.c_str(), 0);
    }
    ~Fluid()
    {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    int id = -1;
};

std::shared_ptr<Library> ourLibrary()
{
    auto library = std::make_shared<Library>();
    EXPECT_TRUE(loadSoundFontFile(soundFontFile, library->sounds, library->sampleData));
    return library;
}

// The power spectrum of fftLength frames of `signal` from `from`, Hann windowed.
std::vector<double> powerSpectrum(const std::vector<float>& signal, std::size_t from)
{
    std::vector<float> in(fftLength);
    for (int i = 0; i < fftLength; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (fftLength - 1));
        in[static_cast<std::size_t>(i)] = static_cast<float>(signal[from + static_cast<std::size_t>(i)] * window);
    }
    std::vector<fftwf_complex> out(fftLength / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(fftLength, in.data(), out.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    std::vector<double> power(out.size());
    for (std::size_t bin = 0; bin < out.size(); ++bin)
        power[bin] = static_cast<double>(out[bin][0]) * out[bin][0] + static_cast<double>(out[bin][1]) * out[bin][1];
    return power;
}

// The strongest frequency between lo and hi Hz, refined between bins.
double peakBetween(const std::vector<float>& signal, double lo, double hi)
{
    const std::vector<double> power = powerSpectrum(signal, 0);
    const double binHz = static_cast<double>(rate) / fftLength;
    auto best = static_cast<std::size_t>(lo / binHz);
    for (auto bin = best; bin <= static_cast<std::size_t>(hi / binHz); ++bin) {
        if (power[bin] > power[best])
            best = bin;
    }
    // The parabola through the logarithms is the same for power as for magnitude.
    const double a = std::log(power[best - 1] + 1e-24), b = std::log(power[best] + 1e-24),
                 c = std::log(power[best + 1] + 1e-24);
    return (static_cast<double>(best) + 0.5 * (a - c) / (a - 2 * b + c)) * binHz;
}

TEST(SynthPeers, FluidSynthListsTheSamePresets)
{
    ASSERT_TRUE(fs::exists(soundFontFile)) << "timgm6mb-soundfont is not installed";
    Fluid fluid;
    ASSERT_GE(fluid.id, 0);
    std::vector<std::tuple<int, int, std::string>> theirs, ours;
    fluid_sfont_t* font = fluid_synth_get_sfont_by_id(fluid.synth, fluid.id);
    fluid_sfont_iteration_start(font);
    while (fluid_preset_t* preset = fluid_sfont_iteration_next(font))
        theirs.emplace_back(fluid_preset_get_banknum(preset), fluid_preset_get_num(preset),
                            fluid_preset_get_name(preset));
    const std::shared_ptr<Library> library = ourLibrary();
    for (const LibrarySound& sound : library->sounds)
        ours.emplace_back(sound.bank, sound.program, sound.name);
    std::sort(theirs.begin(), theirs.end());
    std::sort(ours.begin(), ours.end());
    EXPECT_GT(ours.size(), 100u);
    EXPECT_EQ(ours, theirs);
}

TEST(SynthPeers, NoteSixtySoundsAtTheSamePitchAsInFluidSynth)
{
    ASSERT_TRUE(fs::exists(soundFontFile)) << "timgm6mb-soundfont is not installed";
    const std::shared_ptr<Library> library = ourLibrary();
    const int frames = fftLength + rate / 10;
    for (const int program : {0, 19, 40, 56, 73, 80}) {
        Fluid fluid;
        fluid_synth_program_select(fluid.synth, 0, fluid.id, 0, program);
        fluid_synth_noteon(fluid.synth, 0, 60, 100);
        std::vector<float> theirs(static_cast<std::size_t>(frames)), theirsRight(static_cast<std::size_t>(frames));
        fluid_synth_write_float(fluid.synth, frames, theirs.data(), 0, 1, theirsRight.data(), 0, 1);

        Synth synth;
        synth.library = library;
        synth.channels[0].program = program;
        synth.channels[0].reverbSend = 0;
        synth.noteOn(0, 60, 100.0f / 127.0f);
        std::vector<float> ours(static_cast<std::size_t>(frames)), oursRight(static_cast<std::size_t>(frames));
        synth.renderSlice(ours.data(), oursRight.data(), frames);

        const std::vector<float> theirTail(theirs.begin() + rate / 10, theirs.end());
        const std::vector<float> ourTail(ours.begin() + rate / 10, ours.end());
        const double theirPitch = peakBetween(theirTail, 200, 330);
        const double ourPitch = peakBetween(ourTail, 200, 330);
        EXPECT_NEAR(ourPitch, theirPitch, theirPitch * 0.005) << "program " << program;
        EXPECT_NEAR(ourPitch, 261.63, 261.63 * 0.02) << "program " << program;
    }
}

TEST(SynthPeers, LibsndfileDecodesTheSameFrames)
{
    ScratchFolder folder;
    Bytes pcm;
    for (int i = 0; i < 200; ++i)
        put16(pcm, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::sin(i * 0.3) * 32767)));
    Bytes pcm24;
    for (int i = 0; i < 300; ++i) {
        const auto v = static_cast<std::int32_t>(std::sin(i * 0.17) * 8388607);
        for (int b = 0; b < 3; ++b)
            pcm24.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
    }
    Bytes floats;
    for (int i = 0; i < 200; ++i) {
        const float v = static_cast<float>(std::sin(i * 0.05) * 0.9);
        std::uint32_t raw;
        std::memcpy(&raw, &v, 4);
        put32(floats, raw);
    }
    struct Variant {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Variant> variants{
        {"mono16", waveBytes(1, 1, 44100, 16, pcm)},       {"stereo16", waveBytes(1, 2, 44100, 16, pcm)},
        {"mono24", waveBytes(1, 1, 48000, 24, pcm24)},     {"stereo24ext", waveBytes(1, 2, 96000, 24, pcm24, {}, true)},
        {"monofloat", waveBytes(3, 1, 22050, 32, floats)}, {"stereofloat", waveBytes(3, 2, 8000, 32, floats)},
    };
    for (const Variant& v : variants) {
        const fs::path file = folder.path() / (std::string(v.name) + ".wav");
        writeBytes(file, v.bytes);
        std::vector<LibrarySound> sounds;
        std::vector<std::shared_ptr<SampleBuffer>> data;
        ASSERT_TRUE(loadWaveFile(file, sounds, data, 0)) << v.name;

        SF_INFO info{};
        SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr) << v.name << ": " << sf_strerror(nullptr);
        std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
        ASSERT_EQ(sf_readf_float(sf, frames.data(), info.frames), info.frames);
        sf_close(sf);
        EXPECT_EQ(sounds[0].zones[0].sampleRate, info.samplerate) << v.name;
        ASSERT_EQ(data[0]->size(), static_cast<std::size_t>(info.frames) + 1) << v.name;
        for (sf_count_t f = 0; f < info.frames; ++f) {
            double sum = 0;
            for (int c = 0; c < info.channels; ++c)
                sum += frames[static_cast<std::size_t>(f * info.channels + c)];
            const double mono = std::clamp(sum / info.channels, -1.0, 1.0);
            ASSERT_EQ((*data[0])[static_cast<std::size_t>(f)], static_cast<std::int16_t>(std::round(mono * 32767)))
                << v.name << " frame " << f;
        }
    }
}

// Key 60 at velocity 127 of a bank of looped noise whose one instrument zone is `zone` (the preset zone
// `presetZone`), played by FluidSynth and by ours from the same file: the left sides, released after `releaseAt`
// frames. Both play the very frames of the sample at its root key, so they differ by what acts on it alone.
struct BothPlayed {
    std::vector<float> theirs, ours;
};

BothPlayed playBoth(const OneSampleBank& bank, int frames, int releaseAt)
{
    ScratchFolder folder;
    const fs::path file = folder.path() / "bank.sf2";
    writeBytes(file, soundFontBytes(oneSampleSoundFont(bank)));

    BothPlayed out;
    const auto size = static_cast<std::size_t>(frames);
    std::vector<float> right(size);
    out.theirs.resize(size);
    Fluid fluid(file);
    EXPECT_GE(fluid.id, 0);
    fluid_synth_program_select(fluid.synth, 0, fluid.id, 0, 0);
    fluid_synth_noteon(fluid.synth, 0, 60, 127);
    fluid_synth_write_float(fluid.synth, releaseAt, out.theirs.data(), 0, 1, right.data(), 0, 1);
    fluid_synth_noteoff(fluid.synth, 0, 60);
    fluid_synth_write_float(fluid.synth, frames - releaseAt, out.theirs.data() + releaseAt, 0, 1,
                            right.data() + releaseAt, 0, 1);

    auto library = std::make_shared<Library>();
    EXPECT_TRUE(loadSoundFontFile(file, library->sounds, library->sampleData));
    out.ours.resize(size);
    std::fill(right.begin(), right.end(), 0.0f);
    Synth synth;
    synth.library = library;
    synth.channels[0].reverbSend = 0;
    synth.noteOn(0, 60, 1);
    synth.renderSlice(out.ours.data(), right.data(), releaseAt);
    synth.noteOff(0, 60);
    synth.renderSlice(out.ours.data() + releaseAt, right.data() + releaseAt, frames - releaseAt);
    return out;
}

BothPlayed playBoth(const Zone& zone, const Zone& presetZone, int frames, int releaseAt)
{
    OneSampleBank bank;
    bank.samples = noiseSamples(96000);
    bank.loopStart = 100;
    bank.loopEnd = 95000;
    bank.instrumentZones = {zone};
    bank.presetZone = presetZone;
    return playBoth(bank, frames, releaseAt);
}

std::uint16_t amount(int v)
{
    return static_cast<std::uint16_t>(v);
}

// A sine of 480 Hz (100 frames a period) looped over whole periods: the zero crossings of what plays it give the
// pitch at each moment, its mean square the level.
constexpr double sineHz = 480;

BothPlayed playSine(const Zone& zone, int frames, int releaseAt)
{
    OneSampleBank bank;
    bank.samples = sineSamples(96000);
    bank.loopStart = 100;
    bank.loopEnd = 95100;
    bank.instrumentZones = {zone};
    return playBoth(bank, frames, releaseAt);
}

// The pitch in cents above the sine's own from the upward zero crossings within 5 ms either side of `seconds`.
double centsAt(const std::vector<float>& v, double seconds)
{
    const auto from = static_cast<std::size_t>(std::max(1.0, (seconds - 0.005) * rate));
    const auto to = std::min(v.size(), static_cast<std::size_t>((seconds + 0.005) * rate));
    double first = -1, last = -1;
    int count = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (v[i - 1] < 0 && v[i] >= 0) {
            last = static_cast<double>(i - 1) + v[i - 1] / (v[i - 1] - v[i]);
            if (count++ == 0)
                first = last;
        }
    }
    if (count < 2)
        return std::nan("");
    return 1200 * std::log2((count - 1) * rate / (last - first) / sineHz);
}

// The level in dB over the 5 periods around `seconds`.
double decibelsAt(const std::vector<float>& v, double seconds)
{
    const auto middle = static_cast<std::size_t>(seconds * rate);
    double sum = 0;
    for (std::size_t i = middle - 250; i < middle + 250; ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return 10 * std::log10(sum / 500 + 1e-30);
}

TEST(SynthPeers, AZonesLowPassShapesNoiseAsInFluidSynth)
{
    // The bands are set against the band far below the cutoff, which leaves out each synth's own gain (FluidSynth
    // also lowers a resonant filter's whole level).
    const struct {
        const char* what;
        int cutoffCents, q;
        bool atPreset; // the cutoff given as the preset's move from the open 13500
    } cases[] = {
        {"about 1 kHz, flat", 8400, 0, false},
        {"about 1 kHz, 10 dB of resonance", 8400, 100, false},
        {"about 3 kHz at preset level", 10300, 0, true},
    };
    const int frames = fftLength + rate / 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Zone flat{{54, 1}};
        const Zone filtered{
            {8, static_cast<std::uint16_t>(c.cutoffCents)}, {9, static_cast<std::uint16_t>(c.q)}, {54, 1}};
        const Zone byPreset{{8, static_cast<std::uint16_t>(c.cutoffCents - 13500)}};
        const BothPlayed played =
            playBoth(c.atPreset ? flat : filtered, c.atPreset ? byPreset : Zone{}, frames, frames);
        const std::vector<float>& theirs = played.theirs;
        const std::vector<float>& ours = played.ours;

        const double cutoff = 8.176 * std::exp2((c.cutoffCents - 18.75) / 1200);
        const std::vector<double> theirPower = powerSpectrum(theirs, rate / 5);
        const std::vector<double> ourPower = powerSpectrum(ours, rate / 5);
        const auto band = [](const std::vector<double>& power, double lo, double hi) {
            const double binHz = static_cast<double>(rate) / fftLength;
            // The mean power of a bin, so that bands of other widths compare.
            double sum = 0;
            const auto first = static_cast<std::size_t>(lo / binHz), last = static_cast<std::size_t>(hi / binHz);
            for (std::size_t bin = first; bin <= last; ++bin)
                sum += power[bin];
            return sum / static_cast<double>(last - first + 1);
        };
        const double reference[2] = {band(theirPower, 0.1 * cutoff, 0.25 * cutoff),
                                     band(ourPower, 0.1 * cutoff, 0.25 * cutoff)};
        for (const auto& [lo, hi] : {std::pair{0.9, 1.1}, std::pair{1.8, 2.2}, std::pair{3.6, 4.4}}) {
            const double theirDb = 10 * std::log10(band(theirPower, lo * cutoff, hi * cutoff) / reference[0]);
            const double ourDb = 10 * std::log10(band(ourPower, lo * cutoff, hi * cutoff) / reference[1]);
            EXPECT_NEAR(ourDb, theirDb, 1.0) << lo << " to " << hi << " of the cutoff";
        }
        // The filter truly acts: two octaves up, more than 20 dB down.
        EXPECT_LT(10 * std::log10(band(ourPower, 3.6 * cutoff, 4.4 * cutoff) / reference[1]), -20);
    }
}

TEST(SynthPeers, TheModulationEnvelopeSweepsTheCutoffAsInFluidSynth)
{
    // About 260 Hz, four octaves up at the envelope's top, down again over a 1 s decay; released at 1.5 s with
    // a full sustain the other way round. Brightness is level-free, so each synth's own gains drop out.
    const struct {
        const char* what;
        Zone zone;
    } cases[] = {
        {"decay", {{8, 6000}, {11, 4800}, {28, 0}, {29, 1000}, {38, 1200}, {54, 1}}},
        {"release", {{8, 6000}, {11, 4800}, {29, 0}, {30, 0}, {38, 2400}, {54, 1}}},
    };
    const int releaseAt = rate * 3 / 2, frames = rate * 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BothPlayed played = playBoth(c.zone, {}, frames, releaseAt);
        const std::vector<float>& theirs = played.theirs;
        const std::vector<float>& ours = played.ours;

        for (const double seconds : {0.05, 0.3, 0.6, 1.55, 1.8, 2.2}) {
            const auto from = static_cast<std::ptrdiff_t>(seconds * rate);
            const auto window = [&](const std::vector<float>& v) {
                return brightness(std::vector<float>(v.begin() + from, v.begin() + from + rate / 50), 0);
            };
            EXPECT_NEAR(window(ours), window(theirs), 0.15 * window(theirs)) << seconds << " s";
        }
    }
}

TEST(SynthPeers, TheLfosAndTheModulationEnvelopeMoveThePitchAsInFluidSynth)
{
    const double held = 1.7; // the whole time
    const struct {
        const char* what;
        Zone zone;
        double releaseSeconds;
        // Where the pitch lies by the standard, in cents, at a few moments.
        std::vector<std::pair<double, double>> expected;
    } cases[] = {
        // A 5 Hz vibrato of 50 cents after 0.1 s: up at a quarter cycle, down at three.
        {"vibrato LFO",
         {{23, amount(-3986)}, {24, amount(-851)}, {6, 50}, {54, 1}},
         held,
         {{0.05, 0}, {0.15, 47.5}, {0.25, -47.5}, {0.45, -47.5}, {0.55, 47.5}}},
        // The modulation LFO at 3 Hz, 80 cents down at the top of its swing.
        {"modulation LFO",
         {{22, amount(-1736)}, {5, amount(-80)}, {54, 1}},
         held,
         {{1 / 12.0, -77.6}, {0.25, 77.6}, {0.5, 0}}},
        // 600 cents at the top of a 0.4 s attack (convex: three quarters up after a quarter of it), down over a
        // 1 s decay to a half sustain, released over 0.5 s from there at 1.2 s; the level rings on for 4 s.
        {"modulation envelope",
         {{7, 600}, {26, amount(-1586)}, {28, 0}, {29, 500}, {30, amount(-1200)}, {38, 2400}, {54, 1}},
         1.2,
         {{0.1, 449.5}, {0.2, 524.7}, {0.65, 450}, {1.0, 300}, {1.3, 180}, {1.6, 0}}},
    };
    const int frames = rate * 17 / 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BothPlayed played = playSine(c.zone, frames, static_cast<int>(c.releaseSeconds * rate));
        double highest = -1e9, lowest = 1e9;
        for (double t = 0.02; t < 1.65; t += 0.01) {
            const double theirs = centsAt(played.theirs, t), ours = centsAt(played.ours, t);
            ASSERT_FALSE(std::isnan(theirs) || std::isnan(ours)) << t << " s";
            EXPECT_NEAR(ours, theirs, 5) << t << " s";
            highest = std::max(highest, ours);
            lowest = std::min(lowest, ours);
        }
        for (const auto& [seconds, cents] : c.expected)
            EXPECT_NEAR(centsAt(played.ours, seconds), cents, 5) << seconds << " s";
        EXPECT_GT(highest - lowest, 80) << "the pitch never moved";
    }
}

TEST(SynthPeers, TheModulationLfoSwingsTheLevelAsInFluidSynth)
{
    // A 4 Hz tremolo of 6 dB at the top of the swing, over a sustain 12 dB down, so that its boost has room below
    // full level; with the sustain at full level the boost is held there and only the dips remain.
    const struct {
        const char* what;
        Zone zone;
        double depthDb; // from the loudest to the quietest moment, by the standard
    } cases[] = {
        {"below full level", {{22, amount(-1238)}, {13, 60}, {36, amount(-3986)}, {37, 120}, {54, 1}}, 12},
        {"negative depth", {{22, amount(-1238)}, {13, amount(-60)}, {36, amount(-3986)}, {37, 120}, {54, 1}}, 12},
        {"at full level", {{22, amount(-1238)}, {13, 60}, {54, 1}}, 6},
    };
    const int frames = rate * 3 / 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BothPlayed played = playSine(c.zone, frames, frames);
        std::vector<double> theirs, ours;
        for (double t = 0.25; t < 1.4; t += 0.005) {
            theirs.push_back(decibelsAt(played.theirs, t));
            ours.push_back(decibelsAt(played.ours, t));
        }
        const auto depth = [](const std::vector<double>& db) {
            return *std::max_element(db.begin(), db.end()) - *std::min_element(db.begin(), db.end());
        };
        EXPECT_NEAR(depth(ours), depth(theirs), 1);
        EXPECT_NEAR(depth(ours), c.depthDb, 1);
        // Moment by moment, after one gain for the whole note: the swings rise and fall together.
        double offset = 0;
        for (std::size_t i = 0; i < ours.size(); ++i)
            offset += (ours[i] - theirs[i]) / static_cast<double>(ours.size());
        for (std::size_t i = 0; i < ours.size(); ++i)
            EXPECT_NEAR(ours[i] - offset, theirs[i], 1) << 0.25 + 0.005 * static_cast<double>(i) << " s";
    }
}

// A steep high-pass (the third difference, which leaves the 480 Hz sine some 72 dB down) of `v`: its peak over
// [from, to) against the note's own peak, in dB.
double spikeOver(const std::vector<float>& v, std::size_t from, std::size_t to)
{
    double peak = 0, top = 0;
    for (std::size_t j = 3; j < v.size(); ++j) {
        top = std::max(top, static_cast<double>(std::abs(v[j])));
        if (j >= from && j < to)
            peak = std::max(peak, std::abs(static_cast<double>(v[j]) - 3.0 * v[j - 1] + 3.0 * v[j - 2] - v[j - 3]));
    }
    return 20 * std::log10(peak / top + 1e-30);
}

TEST(SynthPeers, FastEnvelopeStepsMakeNoSharperClickThanInFluidSynth)
{
    // The format's shortest decay (1 ms) to a sustain below full, and its shortest release, and times past those
    // limits: the level falls over more than one or two frames, so no high-passed spike stands more than 6 dB above
    // FluidSynth's, the note ends after its release, and nothing passes full scale.
    const std::uint16_t shortest = amount(-12000), belowShortest = amount(-32768);
    const struct {
        const char* what;
        Zone zone;
        int at; // the step's frame: 0 for the note-on, else the note-off
    } cases[] = {
        {"1 ms decay to 20 dB down", {{36, shortest}, {37, 200}, {54, 1}}, 0},
        {"1 ms decay to 6 dB down", {{36, shortest}, {37, 60}, {54, 1}}, 0},
        {"1 ms release", {{38, shortest}, {54, 1}}, 24000},
        {"1 ms release from 10 dB down", {{36, shortest}, {37, 100}, {38, shortest}, {54, 1}}, 24000},
        {"times below the shortest",
         {{34, belowShortest}, {36, belowShortest}, {37, 100}, {38, belowShortest}, {54, 1}},
         24000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BothPlayed played = playSine(c.zone, 36000, 24000);
        const auto at = static_cast<std::size_t>(c.at);
        const double ours = spikeOver(played.ours, at, at + 2400), theirs = spikeOver(played.theirs, at, at + 2400);
        EXPECT_LT(ours, theirs + 6) << ours << " dB against " << theirs;
        double rest = 0, top = 0;
        for (std::size_t j = 0; j < played.ours.size(); ++j) {
            top = std::max(top, static_cast<double>(std::abs(played.ours[j])));
            if (j >= 26400)
                rest = std::max(rest, static_cast<double>(std::abs(played.ours[j])));
        }
        EXPECT_EQ(rest, 0.0);
        EXPECT_LE(top, 1.0);
    }
}

TEST(SynthPeers, AttenuationSoundsAsInFluidSynth)
{
    // The attenuation generator over its range, at instrument and preset level: each note's level against the
    // unattenuated one's within 1.5 dB of FluidSynth's, which counts the generator at 0.4 of its centibels.
    const struct {
        const char* what;
        Zone zone, presetZone;
    } cases[] = {
        {"10 dB", {{48, 100}, {54, 1}}, {}},     {"25 dB", {{48, 250}, {54, 1}}, {}},
        {"48 dB", {{48, 480}, {54, 1}}, {}},     {"96 dB", {{48, 960}, {54, 1}}, {}},
        {"the most", {{48, 1440}, {54, 1}}, {}}, {"20 dB of it at preset level", {{48, 100}, {54, 1}}, {{48, 100}}},
    };
    const auto level = [](const std::vector<float>& v) {
        double sum = 0;
        for (std::size_t j = 4800; j < 24000; ++j)
            sum += static_cast<double>(v[j]) * v[j];
        return 10 * std::log10(sum / 19200 + 1e-30);
    };
    OneSampleBank plain;
    plain.samples = sineSamples(96000);
    plain.loopStart = 100;
    plain.loopEnd = 95100;
    plain.instrumentZones = {{{54, 1}}};
    const BothPlayed reference = playBoth(plain, 24000, 24000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OneSampleBank bank = plain;
        bank.instrumentZones = {c.zone};
        bank.presetZone = c.presetZone;
        const BothPlayed played = playBoth(bank, 24000, 24000);
        EXPECT_NEAR(level(played.ours) - level(reference.ours), level(played.theirs) - level(reference.theirs), 1.5);
    }
}

} // namespace
} // namespace brovane::plugins::synth
