// The guitar shape search against the full search over every combination (the baseline, in the same run): both
// voice 48 chords, each led from the one before.
#include "app/chord_pads/tests/guitar_reference.h"
#include "app/chord_pads/voicing.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

namespace {

using namespace brovane::chord_pads;

template <typename Search> void voiceAll(benchmark::State& state, Search search)
{
    const auto chords = reference::fortyEightChords();
    for (auto _ : state) {
        std::optional<Voicing> previous;
        for (const auto& chord : chords) {
            previous = search(chord, 0, previous);
            benchmark::DoNotOptimize(previous);
        }
    }
}

void BM_GuitarVoicing(benchmark::State& state)
{
    voiceAll(state, guitarVoicing);
}
void BM_GuitarVoicingFullSearch(benchmark::State& state)
{
    voiceAll(state, reference::guitarVoicingExhaustive);
}

BENCHMARK(BM_GuitarVoicingFullSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuitarVoicing)->Unit(benchmark::kMillisecond);

// The two searches must agree before their times mean anything.
const bool kSame = [] {
    std::optional<Voicing> previous;
    for (const auto& chord : reference::fortyEightChords()) {
        const auto fast = guitarVoicing(chord, 0, previous);
        if (fast != reference::guitarVoicingExhaustive(chord, 0, previous)) {
            std::cerr << "different voicing for " << chord.symbol() << "\n";
            std::exit(1);
        }
        previous = fast;
    }
    return true;
}();

} // namespace
