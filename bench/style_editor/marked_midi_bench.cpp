// The marked Standard MIDI File of a dense Pa4X style (six chord variations in each Variation, two in the others,
// all eight tracks playing) against decoding the same style, in one run (target: within 2x): laying the patterns
// out one after another must cost no more than reading them.
#include "app/formats/set_style.h"
#include "app/style_editor/marked_midi_io.h"
#include "testing/style_fixtures.h"

#include <benchmark/benchmark.h>

namespace {

using namespace brovane;

const formats::KorfItem& denseStyle()
{
    static const formats::KorfItem item = testing::denseStyleFixture().item();
    return item;
}

// The decoder reads pattern events on first use: the baseline reads each pattern's events once.
void DecodeDenseStyle(benchmark::State& state)
{
    for (auto _ : state) {
        formats::SetStyle style = formats::decodeSetStyle(denseStyle());
        std::size_t events = 0;
        for (const formats::StylePattern& pattern : style.patterns)
            events += static_cast<const formats::PatternData&>(pattern.data).events.size();
        benchmark::DoNotOptimize(events);
    }
}

void MarkedMidiOfDenseStyle(benchmark::State& state)
{
    for (auto _ : state) {
        formats::MidiFile file = style_editor::markedMidiFromSetStyle(denseStyle());
        benchmark::DoNotOptimize(file);
    }
}

} // namespace

BENCHMARK(DecodeDenseStyle);
BENCHMARK(MarkedMidiOfDenseStyle);
