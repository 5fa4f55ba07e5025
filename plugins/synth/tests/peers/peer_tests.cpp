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
    Fluid()
    {
        settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.sample-rate", rate);
        fluid_settings_setint(settings, "synth.reverb.active", 0);
        fluid_settings_setint(settings, "synth.chorus.active", 0);
        fluid_settings_setint(settings, "synth.polyphony", 256);
        synth = new_fluid_synth(settings);
        id = fluid_synth_sfload(synth, soundFontFile.c_str(), 0);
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

// The strongest frequency between lo and hi Hz, refined between bins.
double peakBetween(const std::vector<float>& signal, double lo, double hi)
{
    std::vector<float> in(fftLength);
    for (int i = 0; i < fftLength; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (fftLength - 1));
        in[static_cast<std::size_t>(i)] = static_cast<float>(signal[static_cast<std::size_t>(i)] * window);
    }
    std::vector<fftwf_complex> out(fftLength / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(fftLength, in.data(), out.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    auto magnitude = [&](int bin) {
        return std::hypot(out[static_cast<std::size_t>(bin)][0], out[static_cast<std::size_t>(bin)][1]);
    };
    const double binHz = static_cast<double>(rate) / fftLength;
    int best = static_cast<int>(lo / binHz);
    for (int bin = best; bin <= static_cast<int>(hi / binHz); ++bin) {
        if (magnitude(bin) > magnitude(best))
            best = bin;
    }
    const double a = std::log(magnitude(best - 1) + 1e-12), b = std::log(magnitude(best) + 1e-12),
                 c = std::log(magnitude(best + 1) + 1e-12);
    return (best + 0.5 * (a - c) / (a - 2 * b + c)) * binHz;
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

} // namespace
} // namespace brovane::plugins::synth
