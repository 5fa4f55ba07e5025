// "Zbato te stili" on a Pa4X track against decoding the style once, in one run: a style of 15 elements and 60
// patterns in SET A, one velocity typed into the event list and the clip applied as one workspace step (target:
// within 5x of one decode), with the verified edit and the workspace step measured apart.
#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/midi_editor/midi_editor_state.h"
#include "app/style_ops/pattern_write.h"
#include "testing/pa4x_set_check_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/style_fixtures.h"

#include <benchmark/benchmark.h>

namespace {

using namespace brovane;

// Every element one chord variation of one bar whose Drum, Perc, Bass and Acc1 play patterns of their own.
testing::StyleFixture wideStyle()
{
    testing::StyleFixture style;
    style.name = "Wide";
    for (int p = 0; p < 60; ++p) {
        testing::FixturePattern pattern;
        for (int n = 0; n < 16; ++n) {
            pattern.events.push_back(testing::styleNoteOn(n * 96, 36 + (p + n) % 40, 100));
            pattern.events.push_back(testing::styleNoteOff(n * 96 + 90, 36 + (p + n) % 40));
        }
        style.patterns.push_back(pattern);
    }
    for (int e = 0; e < 15; ++e) {
        testing::FixtureElement element;
        testing::FixtureChordVariation cv;
        for (int t = 0; t < 4; ++t)
            cv.refs.push_back({1, static_cast<std::uint8_t>(t), e * 4 + t + 1, 0});
        element.chordVariations = {cv};
        style.elements[e] = element;
    }
    return style;
}

struct Setup {
    testing::ScratchFolder scratch;
    merge::MergeWorkspace workspace{scratch / "journal.json", false};
    formats::KorfItem item = wideStyle().item();
    Setup()
    {
        testing::FileTree files;
        files["STYLE/USER01.STY"] = testing::checkStyleBank({{item, 0}});
        testing::writeTree(scratch / "Wide.SET", files);
        workspace.openSetA(formats::readSetDocument(scratch / "Wide.SET"));
    }
};

void DecodeStyleOnce(benchmark::State& state)
{
    Setup setup;
    for (auto _ : state) {
        formats::SetStyle style = formats::decodeSetStyle(setup.item);
        benchmark::DoNotOptimize(style);
    }
}

void ApplyTrackToStyle(benchmark::State& state)
{
    Setup setup;
    midi_editor::MidiEditorPage page;
    page.workspace = &setup.workspace;
    page.bank = "USER01.STY";
    page.element = 7;
    page.track = 2;
    midi_editor::MidiEditorState editor(page);
    if (!editor.document().clip() || editor.document().clip()->notes.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    int velocity = 100;
    for (auto _ : state) {
        velocity = velocity == 100 ? 101 : 100;
        editor.editEventCell(editor.document().clip()->notes.front().id, midi_editor::EventColumn::velocity,
                             std::to_string(velocity));
        editor.document().applyToStyle();
    }
    if (editor.document().hasUnappliedChanges())
        state.SkipWithError("the apply did not go through");
}

// Where an apply's time goes: the verified edit that writes the pattern, and the workspace step that commits it.
void WritePatternOnly(benchmark::State& state)
{
    Setup setup;
    const formats::PatternData data = formats::decodeSetStyle(setup.item).patterns[29].data.parsed();
    for (auto _ : state) {
        formats::KorfItem out = style_ops::writePattern(setup.item, 7, 0, 2, 31, 0, data);
        benchmark::DoNotOptimize(out);
    }
}

void CommitOnly(benchmark::State& state)
{
    Setup setup;
    const formats::PatternData data = formats::decodeSetStyle(setup.item).patterns[29].data.parsed();
    const formats::KorfItem out = style_ops::writePattern(setup.item, 7, 0, 2, 31, 0, data);
    for (auto _ : state)
        setup.workspace.commitStyleEdit("USER01.STY", 0, out, "x");
}

BENCHMARK(DecodeStyleOnce)->Unit(benchmark::kMicrosecond);
BENCHMARK(ApplyTrackToStyle)->Unit(benchmark::kMicrosecond);
BENCHMARK(WritePatternOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(CommitOnly)->Unit(benchmark::kMicrosecond);

} // namespace
