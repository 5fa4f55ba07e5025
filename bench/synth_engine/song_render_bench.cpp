// A dense 16-channel General MIDI song with drums rendered offline by our engine and by FluidSynth's library over
// the same bank in one run, each as it renders a song for a listener: ours with its reverb, chorus and delay at
// their defaults, fed by the bank's sends, FluidSynth with its reverb and chorus on at its defaults, fed by the same
// sends, linear interpolation and our 96 voices. Both render the same frames: FluidSynth's tail is drawn out to
// the length of ours, which rings on while its releases still sound. ours_vs_fluidsynth is our time over theirs,
// ours_x_realtime the song's length over ours. Run it as OMP_NUM_THREADS=1 taskset -c <core>, so that both stay on
// one core and FluidSynth starts no OpenMP workers.
// BM_LoadBigBankOursAgainstFluidSynth: a 148 MB bank built here (one long sample, presets over it), loaded into
// memory from its file by the library's load and by FluidSynth's (fluid_synth_sfload, its samples read in too), the
// file in the page cache for both; ours_vs_fluidsynth is our time over theirs (at most 1 is the aim).
#include "app/synth_engine/song_render.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/tests/sound_font_test_files.h"
#include "testing/fluid_song_render.h"
#include "testing/scratch_folder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

namespace {

using namespace brovane;

const std::filesystem::path gmBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int kRate = 48000;
constexpr double kTempo = 120;

// 20 seconds: 15 melodic channels playing eighth-note chords and lines on their own programs, and a drum channel
// in sixteenths.
formats::MidiFile denseSong()
{
    formats::MidiFile song;
    song.division = 480;
    for (int channel = 0; channel < 16; ++channel) {
        formats::MidiTrack track;
        if (channel != 9)
            track.events.push_back({0, 0xC0 | channel, {(channel * 8 + 1) % 128}});
        const int step = channel == 9 ? 120 : 240;
        for (std::int64_t tick = 0; tick < 480 * 40; tick += step) {
            const int n = static_cast<int>(tick / step);
            const int key = channel == 9 ? (n % 4 == 0   ? 36
                                            : n % 4 == 2 ? 38
                                                         : 42)
                                         : 40 + (channel * 5 + (n * 7) % 12) % 36;
            track.events.push_back({tick, 0x90 | channel, {key, 70 + (n * 13) % 50}});
            track.events.push_back({tick + step - 20, 0x80 | channel, {key, 0}});
        }
        song.tracks.push_back(std::move(track));
    }
    return song;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void BM_DenseSongOursAgainstFluidSynth(benchmark::State& state)
{
    std::ifstream in(gmBank, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto bank = synth_model::parseSoundFont("TimGM6mb", bytes);
    const formats::MidiFile song = denseSong();
    // FluidSynth held to our voice limit, so both render the same number of voices at most.
    testing::FluidSongRenderer fluid(gmBank, kRate, synth_engine::SynthEngine::maxVoices, true);
    synth_engine::SongRenderOptions options;
    options.sampleRate = kRate;
    std::chrono::steady_clock::duration oursTime{}, theirTime{};
    std::size_t frames = 0, theirFrames = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto wav = synth_engine::renderSongToWav(song, {bank}, kTempo, options);
        const auto t1 = std::chrono::steady_clock::now();
        // As long as ours, which rings on while its reverb and releases still sound.
        const auto theirs = fluid.render(song, kTempo, (wav.size() - 44) / 4);
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(wav.data());
        benchmark::DoNotOptimize(theirs.data());
        oursTime += t1 - t0;
        theirTime += t2 - t1;
        frames = (wav.size() - 44) / 4;
        theirFrames = theirs.size() / 2;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_vs_fluidsynth"] = seconds(oursTime) / seconds(theirTime);
    state.counters["ours_x_realtime"] = (static_cast<double>(frames) / kRate) / (seconds(oursTime) / n);
    state.counters["frames_ours"] = static_cast<double>(frames);
    state.counters["frames_fluidsynth"] = static_cast<double>(theirFrames);
    state.counters["fluidsynth_x_realtime"] = (static_cast<double>(frames) / kRate) / (seconds(theirTime) / n);
}
BENCHMARK(BM_DenseSongOursAgainstFluidSynth)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadBigBankOursAgainstFluidSynth(benchmark::State& state)
{
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    const testing::ScratchFolder scratch;
    const auto file = scratch.path() / "big.sf2";
    {
        synth_model::test::RawFont font = synth_model::test::oneZoneFont({{54, 1}});
        constexpr std::uint32_t frames = 74'000'000; // 148 MB of 16-bit frames
        font.samples.resize(frames);
        for (std::uint32_t i = 0; i < frames; ++i)
            font.samples[i] = static_cast<std::int16_t>((i * 2654435761U) >> 16);
        font.headers = {synth_model::test::RawSample{0, frames - 100, 1000, frames - 1000, 44100, 60, 0}};
        const auto bytes = synth_model::test::wholeBank(font);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    std::chrono::steady_clock::duration oursTime{}, theirTime{};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto bank = synth_model::parseLibraryFile(file.string());
        benchmark::DoNotOptimize(bank);
        const auto t1 = std::chrono::steady_clock::now();
        bank.reset();
        fluid_synth_t* synth = new_fluid_synth(settings);
        const auto t2 = std::chrono::steady_clock::now();
        const int font = fluid_synth_sfload(synth, file.c_str(), 0);
        benchmark::DoNotOptimize(font);
        const auto t3 = std::chrono::steady_clock::now();
        delete_fluid_synth(synth);
        oursTime += t1 - t0;
        theirTime += t3 - t2;
    }
    delete_fluid_settings(settings);
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_vs_fluidsynth"] = seconds(oursTime) / seconds(theirTime);
    state.counters["ours_s"] = seconds(oursTime) / n;
    state.counters["fluidsynth_s"] = seconds(theirTime) / n;
}
BENCHMARK(BM_LoadBigBankOursAgainstFluidSynth)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
