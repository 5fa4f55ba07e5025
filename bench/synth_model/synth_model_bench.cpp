// One melody key through the harmoniser as the synth window handles it on the UI thread: the voices and the drone
// (with its fifth) of a four-voice block harmony, then what the harmony panel shows for the new melody. The same
// thread renders the audio in 128-frame blocks at 48 kHz, 2.67 ms each; "blockShare" is the time of one key as a
// share of one block (the baseline), and should stay below 0.01 (printed with an SI prefix: 2.7m is 0.0027).
// BM_KeyDownUpThroughMidiInput: one key pressed and released through the MIDI intake with all thirteen parts
// sounding and the same harmony with its drone (about 50 messages into a counting sink), against the same block;
// "blockShare" should stay below 0.01 too.
#include "app/shell/translator.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/engine_access.h"
#include "app/synth_model/harmony_panel_state.h"
#include "app/synth_model/synth_play_state.h"
#include "testing/manual_ui_thread.h"

#include <benchmark/benchmark.h>

namespace {

using namespace brovane;

constexpr double kBlockSeconds = 128.0 / 48000.0;

void BM_MelodyKeyThroughHarmoniser(benchmark::State& state)
{
    shell::AppSettings settings{std::filesystem::path("unused.json")};
    testing::ManualUiThread ui;
    shell::Translator translator{"sq"};
    synth_model::SynthPlayState play{settings, ui, translator};
    auto preset = synth_model::findFactoryHarmonyPreset("Kuartet bllok")->build();
    preset.iso = true;
    preset.isoFifth = true;
    play.harmony = preset;
    synth_model::HarmonyPanelState panel{play, translator};

    int key = 0;
    for (auto _ : state) {
        const int melody = 48 + (key++ % 36);
        play.harmonyMelodyNote = melody;
        const int root = play.harmonyRootFor(melody);
        const auto voices = play.harmony.voiceNotes(play.harmonyScaleName(), root, melody, play.chordPitchClasses);
        const auto drone = play.harmony.isoNotes(root, melody);
        auto roles = panel.keyRoles();
        auto labels = panel.keyLabels();
        auto description = panel.description();
        benchmark::DoNotOptimize(voices);
        benchmark::DoNotOptimize(drone);
        benchmark::DoNotOptimize(roles);
        benchmark::DoNotOptimize(labels);
        benchmark::DoNotOptimize(description);
    }
    state.counters["blockShare"] =
        benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MelodyKeyThroughHarmoniser);

void BM_KeyDownUpThroughMidiInput(benchmark::State& state)
{
    shell::AppSettings settings{std::filesystem::path("unused.json")};
    testing::ManualUiThread ui;
    shell::Translator translator{"sq"};
    synth_engine::SynthEngine engine;
    synth_model::SynthPlayState play{settings, ui, translator};
    play.setWindowLink(
        {.shown = [] { return true; }, .engine = [&engine] { return synth_model::EngineAccess::unshared(&engine); }});
    std::int64_t messages = 0;
    play.setMidiSink([&messages](const std::vector<int>&) { ++messages; });
    play.uppersInUse = 12;
    play.lowerOn = true;
    for (auto& part : play.parts) {
        part.on = true;
        part.sound = synth_model::PartSound{"Piano"};
    }
    auto preset = synth_model::findFactoryHarmonyPreset("Kuartet bllok")->build();
    preset.iso = true;
    preset.isoFifth = true;
    play.harmony = preset;

    int key = 0;
    for (auto _ : state) {
        const int melody = 48 + (key++ % 36);
        play.handleMidiInput({0x90, melody, 100});
        play.handleMidiInput({0x80, melody, 0});
    }
    state.counters["messagesPerKey"] = static_cast<double>(messages) / static_cast<double>(state.iterations());
    state.counters["blockShare"] =
        benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KeyDownUpThroughMidiInput);

} // namespace
