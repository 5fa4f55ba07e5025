// Writing one track's notes back into a dense style (a verified edit: parse, change, encode, read back) against
// decoding that style once (the baseline of the same run). The edit should stay within about five decodes.
#include "app/formats/set_style.h"
#include "app/style_ops/chord_variations.h"
#include "app/style_ops/note_edits.h"
#include "testing/style_fixtures.h"

#include <benchmark/benchmark.h>

namespace {

using namespace brovane;

const formats::KorfItem& denseStyle()
{
    static const formats::KorfItem style = testing::denseStyleFixture().item();
    return style;
}

void DecodeDenseStyle(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(formats::decodeSetStyle(denseStyle()));
}

void WriteOneTrackOfDenseStyle(benchmark::State& state)
{
    formats::NoteClip clip = style_ops::chordVariationEditorTrack(denseStyle(), 0, 2, 3);
    for (auto& note : clip.notes)
        note.velocity = 127 - note.velocity / 2;
    for (auto _ : state)
        benchmark::DoNotOptimize(style_ops::writeTrackNotes(denseStyle(), 0, 2, 3, clip));
}

BENCHMARK(DecodeDenseStyle)->Unit(benchmark::kMicrosecond);
BENCHMARK(WriteOneTrackOfDenseStyle)->Unit(benchmark::kMicrosecond);

} // namespace
