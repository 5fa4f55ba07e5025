// Run by hand: PushPreview / DebounceWait at most 0.05. A preview push (a copy of the tone through its JSON form and
// one zone builder, handed to recording hooks) of the twelve-oscillator "Lead Arabesk 12 OSC" with unison 7, against
// the 120 ms the preview waits after the last edit before it pushes.
#include "app/synth_model/tone_categories.h"
#include "app/tone_generator/tone_generator_state.h"
#include "testing/screens/page_context_fixture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

namespace {

using namespace brovane;

void PushPreview(benchmark::State& state)
{
    testing::PageContextFixture fx;
    std::shared_ptr<const synth_engine::SoundSource> last;
    tone_generator::ToneGeneratorDialogInputs inputs;
    inputs.hooks.isRunning = [] { return true; };
    inputs.hooks.loadTone = [&](std::shared_ptr<const synth_engine::SoundSource> source,
                                std::optional<synth_engine::VoiceGlideSettings>) { last = std::move(source); };
    tone_generator::ToneGeneratorState s(fx.context, std::move(inputs));
    s.chooseStart("p|Lead Arabesk 12 OSC");
    s.update([](synth_model::SynthPatch& tone) { tone.unison = 7; });
    if (s.tone().count != 12 || s.tone().unison != 7)
        state.SkipWithError("the tone is not the twelve-oscillator lead");
    for (auto _ : state) {
        s.pushPreview();
        benchmark::DoNotOptimize(last.get());
    }
}
BENCHMARK(PushPreview)->Unit(benchmark::kMicrosecond);

// The baseline: the debounce's own wait.
void DebounceWait(benchmark::State& state)
{
    for (auto _ : state)
        std::this_thread::sleep_for(tone_generator::ToneGeneratorState::previewDelay);
}
BENCHMARK(DebounceWait)->Unit(benchmark::kMicrosecond)->Iterations(5);

} // namespace
