// The synth plug-in's voices with 128 notes sounding and all three effects on, against FluidSynth playing the
// same 128 notes of the same SoundFont, in the same run: one second of sound per iteration, 256 frames at a time.
#include "app/synth_engine/synth_zone.h"
#include "plugins/synth/readers.h"
#include "plugins/synth/voice_engine.h"

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace {

using namespace brovane::plugins::synth;
using Clock = std::chrono::steady_clock;

constexpr const char* soundFontFile = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int rate = 48000;
constexpr int piece = 256;
// Sustained programs (organs, strings, pads, leads), whose zones loop, one per channel.
constexpr int programs[16] = {16, 17, 19, 20, 48, 49, 50, 52, 0, 80, 81, 88, 89, 90, 91, 94};

struct Note {
    int channel;
    int note;
};

std::vector<Note> notes()
{
    std::vector<Note> all;
    for (int channel = 0; channel < 16; ++channel) {
        for (int k = 0; k < 8; ++k)
            all.push_back({channel, 48 + k * 3 + channel % 3});
    }
    return all;
}

std::shared_ptr<Library> soundFontLibrary()
{
    static const std::shared_ptr<Library> library = [] {
        auto built = std::make_shared<Library>();
        if (!loadSoundFontFile(soundFontFile, built->sounds, built->sampleData))
            throw std::runtime_error("timgm6mb-soundfont is not installed");
        return built;
    }();
    return library;
}

double renderOurs(int seconds)
{
    Synth synth;
    synth.library = soundFontLibrary();
    for (int channel = 0; channel < 16; ++channel) {
        synth.channels[static_cast<std::size_t>(channel)].program = programs[channel];
        synth.channels[static_cast<std::size_t>(channel)].delaySend = 0.3f;
        synth.channels[static_cast<std::size_t>(channel)].chorusSend = 0.3f;
    }
    // Channel 10 is a drum channel: it plays its melodic program through the sound's key.
    for (const LibrarySound& sound : synth.library->sounds) {
        if (sound.bank == 0 && sound.program == programs[9])
            synth.channels[9].soundKey = makeSoundKey(sound);
    }
    synth.effectValues[reverbOn] = 1;
    synth.effectValues[delayOn] = 1;
    synth.effectValues[chorusOn] = 1;
    for (const Note& n : notes())
        synth.noteOn(n.channel, n.note, 0.8f);
    std::vector<float> left(piece), right(piece);
    const auto start = Clock::now();
    for (int done = 0; done < seconds * rate; done += piece) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        synth.renderSlice(left.data(), right.data(), piece);
        benchmark::DoNotOptimize(left.data());
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    int active = 0;
    for (const Voice& v : synth.voices)
        active += v.active ? 1 : 0;
    if (active != 128)
        throw std::runtime_error("not every note kept sounding");
    return took;
}

double renderFluidSynth(int seconds)
{
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", rate);
    fluid_settings_setint(settings, "synth.polyphony", 1024);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_synth_t* synth = new_fluid_synth(settings);
    const int id = fluid_synth_sfload(synth, soundFontFile, 0);
    for (int channel = 0; channel < 16; ++channel)
        fluid_synth_program_select(synth, channel, id, 0, programs[channel]);
    for (const Note& n : notes())
        fluid_synth_noteon(synth, n.channel, n.note, 101);
    std::vector<float> left(piece), right(piece);
    const auto start = Clock::now();
    for (int done = 0; done < seconds * rate; done += piece) {
        fluid_synth_write_float(synth, piece, left.data(), 0, 1, right.data(), 0, 1);
        benchmark::DoNotOptimize(left.data());
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return took;
}

void BM_RenderSlice128Voices(benchmark::State& state)
{
    double ours = 0;
    for (auto _ : state) {
        const double took = renderOurs(1);
        ours += took;
        state.SetIterationTime(took);
    }
    // FluidSynth runs after ours: its worker threads keep spinning for a while after each block, which would take
    // the processor from the measured code.
    double theirs = 0;
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i)
        theirs += renderFluidSynth(1);
    const double iterations = static_cast<double>(state.iterations());
    state.counters["times_faster_than_real_time"] = iterations / ours;
    state.counters["fluidsynth_times_faster_than_real_time"] = iterations / theirs;
    state.counters["ratio_to_fluidsynth"] = ours / theirs;
}
BENCHMARK(BM_RenderSlice128Voices)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
