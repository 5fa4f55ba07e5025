// Run by hand: ExportUnison7 / ExportUnison1 at most 1.5. The SF2 bytes of the twelve-oscillator
// "Lead Arabesk 12 OSC" with seven unison voices against the same tone with one: unison adds zones, never samples,
// so the cycles written stay at most 12 x 11.
#include "app/synth_model/tone_categories.h"
#include "app/synth_model/tone_sound_font.h"

#include <benchmark/benchmark.h>

namespace {

using namespace brovane;

void exportWithUnison(benchmark::State& state, int unison)
{
    std::optional<synth_model::SynthPatch> tone = synth_model::factoryTone("Lead Arabesk 12 OSC");
    if (!tone || tone->count != 12) {
        state.SkipWithError("the tone is not the twelve-oscillator lead");
        return;
    }
    tone->unison = unison;
    for (auto _ : state) {
        benchmark::DoNotOptimize(synth_model::buildToneSoundFont(*tone).data());
    }
}

void ExportUnison1(benchmark::State& state)
{
    exportWithUnison(state, 1);
}
void ExportUnison7(benchmark::State& state)
{
    exportWithUnison(state, 7);
}
BENCHMARK(ExportUnison1)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportUnison7)->Unit(benchmark::kMillisecond);

} // namespace
