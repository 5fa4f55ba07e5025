// The editor's quantize with every option that costs (tuplet 3, catch, safe, rough and controllers) over 10,000
// notes and 10,000 controller events, against the plain quantize of the same notes in the same run (target: within
// 3x; the controllers following their notes must not go quadratic).
#include "app/midi_editor/quantize.h"
#include "app/style_ops/quantize.h"
#include "testing/style_fixtures.h"

#include <benchmark/benchmark.h>

namespace {

using namespace brovane;

constexpr int kCount = 10000;

formats::NoteClip denseClip()
{
    formats::NoteClip clip;
    clip.length = 48 * kCount;
    for (int i = 0; i < kCount; ++i) {
        clip.notes.push_back({48 * i + (i * 7) % 23, 40 + i % 11, 36 + i % 48, 100, 64});
        clip.events.push_back(testing::styleControl(48 * i + (i * 5) % 40, 7, i % 128));
    }
    return clip;
}

void plainQuantize(benchmark::State& state)
{
    const formats::NoteClip clip = denseClip();
    for (auto _ : state) {
        formats::NoteClip work = clip;
        benchmark::DoNotOptimize(style_ops::quantizeClip(work, 96, 0.0));
    }
}
BENCHMARK(plainQuantize)->Unit(benchmark::kMillisecond);

void editorQuantize(benchmark::State& state)
{
    const midi_editor::EditClip clip = midi_editor::EditClip::from(denseClip());
    std::vector<midi_editor::NoteId> ids;
    for (const auto& n : clip.notes)
        ids.push_back(n.id);
    midi_editor::QuantizeSettings settings;
    settings.tuplet = 3;
    settings.catchRange = 30;
    settings.safeRange = 2;
    settings.rough = 3;
    settings.controllers = true;
    std::mt19937_64 rough(1);
    for (auto _ : state) {
        midi_editor::EditClip work = clip;
        benchmark::DoNotOptimize(midi_editor::quantizeWith(work, ids, settings, rough));
    }
}
BENCHMARK(editorQuantize)->Unit(benchmark::kMillisecond);

} // namespace
