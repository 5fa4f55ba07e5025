// Two costs of the synth's sounds, each against its baseline in the same run.
// BM_ParseGmBank: parseSoundFont of the system GM bank (TimGM6mb) held in memory, against FluidSynth loading the
// same file with its samples (fluid_synth_sfload); "ours_vs_fluidsynth" should be at most 1.
// BM_FirstNoteOfBigPatchColdCaches: the zones of the first note of a 12-oscillator, unison-7 patch with the wave
// caches emptied before each note, against one 512-frame block at 48 kHz (10.7 ms); "blockShare" should be at
// most 0.1 (printed with an SI prefix: 25m is 0.025).
// BM_OneFrameLoopAtAGigahertz: one 512-frame block of key 127 on a bank whose sample loops over one frame at a
// header rate of 10^9 Hz, against the same block of a plain looped bank at 44.1 kHz played at its root;
// "crafted_vs_plain" should stay within a few times and "crafted_block_us" under 1000.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/patch_zone_builder.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/synth_waves.h"
#include "app/synth_model/tests/sound_font_test_files.h"

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace brovane;
using Clock = std::chrono::steady_clock;

const std::filesystem::path gmBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void BM_ParseGmBank(benchmark::State& state)
{
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    std::ifstream in(gmBank, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty()) {
        state.SkipWithError("TimGM6mb.sf2 is not installed");
        return;
    }
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    Clock::duration ours{}, theirs{};
    for (auto _ : state) {
        const auto a = Clock::now();
        auto bank = synth_model::parseSoundFont("TimGM6mb.sf2", bytes);
        benchmark::DoNotOptimize(bank);
        const auto b = Clock::now();
        fluid_synth_t* synth = new_fluid_synth(settings);
        const auto c = Clock::now();
        const int font = fluid_synth_sfload(synth, gmBank.c_str(), 0);
        benchmark::DoNotOptimize(font);
        const auto d = Clock::now();
        delete_fluid_synth(synth);
        ours += b - a;
        theirs += d - c;
    }
    delete_fluid_settings(settings);
    state.counters["ours_vs_fluidsynth"] = seconds(ours) / seconds(theirs);
}
BENCHMARK(BM_ParseGmBank)->Unit(benchmark::kMillisecond);

synth_model::SynthPatch bigPatch()
{
    std::vector<synth_model::SynthOscillator> oscillators;
    const char* waves[] = {"Saw", "Square", "Pulse", "Organ", "Reed", "Bell", "Clarinet", "Ney"};
    for (int i = 0; i < 12; ++i) {
        synth_model::SynthOscillator o;
        o.detune = i;
        if (i < 8) {
            o.wave = waves[i];
        }
        else if (i < 10) {
            o.type = "analog";
            o.shape = 0.3 * i - 2;
            o.pulse = 0.25;
        }
        else {
            o.type = "phase";
            o.pd = i == 10 ? "Reso 2" : "Double Sine";
        }
        oscillators.push_back(o);
    }
    synth_model::SynthPatchOptions options;
    options.second = oscillators[1];
    options.third = oscillators[2];
    options.more.assign(oscillators.begin() + 3, oscillators.end());
    options.unison = 7;
    return synth_model::SynthPatch("Big", oscillators[0], 0.3, options);
}

void BM_FirstNoteOfBigPatchColdCaches(benchmark::State& state)
{
    const synth_model::PatchZoneBuilder builder(bigPatch());
    Clock::duration spent{};
    std::size_t zones = 0;
    for (auto _ : state) {
        synth_model::clearWaveCaches();
        const auto a = Clock::now();
        const auto list = builder.zonesFor(60, 100);
        spent += Clock::now() - a;
        zones = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["zones"] = static_cast<double>(zones);
    state.counters["blockShare"] = seconds(spent) / static_cast<double>(state.iterations()) / (512.0 / 48000.0);
}
BENCHMARK(BM_FirstNoteOfBigPatchColdCaches)->Unit(benchmark::kMicrosecond);

// One held note of a one-zone bank whose sample header is `header`, looping.
struct HeldNote {
    std::shared_ptr<const synth_model::SoundFontBank> bank;
    synth_engine::SynthEngine engine;
    HeldNote(const synth_model::test::RawSample& header, int key)
        : bank(oneLoopBank(header)), engine(synth_engine::SoundSourceList{bank}, 48000)
    {
        engine.handleMidi({0x90, static_cast<std::uint8_t>(key), 100});
    }
    static std::shared_ptr<const synth_model::SoundFontBank> oneLoopBank(const synth_model::test::RawSample& header)
    {
        auto font = synth_model::test::oneZoneFont({{54, 1}});
        font.headers = {header};
        return synth_model::parseSoundFont("loop", synth_model::test::assemble(font.chunks()));
    }
};

void BM_OneFrameLoopAtAGigahertz(benchmark::State& state)
{
    HeldNote crafted({0, 100, 50, 51, 1'000'000'000, 60, 0}, 127);
    HeldNote plain({0, 100, 10, 90, 44100, 60, 0}, 60);
    std::vector<std::int16_t> block(1024);
    Clock::duration craftedTime{}, plainTime{};
    for (auto _ : state) {
        const auto a = Clock::now();
        crafted.engine.render(block.data(), block.size());
        const auto b = Clock::now();
        plain.engine.render(block.data(), block.size());
        const auto c = Clock::now();
        craftedTime += b - a;
        plainTime += c - b;
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["voices"] = static_cast<double>(crafted.engine.voices.size() + plain.engine.voices.size());
    state.counters["crafted_vs_plain"] = seconds(craftedTime) / seconds(plainTime);
    state.counters["crafted_block_us"] = 1e6 * seconds(craftedTime) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OneFrameLoopAtAGigahertz)->Unit(benchmark::kMicrosecond);

} // namespace
