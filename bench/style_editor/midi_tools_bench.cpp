// The Edit tab's Quantize on all eight tracks of a dense chord variation through StyleEditorState::runMidiTool (the
// edit committed, then undone outside the timing), against writeTrackNotes of the same eight tracks with their notes
// unchanged, in one run (target: within 1.5x).
#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/style_editor/page/midi_tool_actions.h"
#include "app/style_editor/style_editor_state.h"
#include "app/style_ops/chord_variations.h"
#include "app/style_ops/note_edits.h"
#include "testing/pa4x_set_check_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/style_fixtures.h"

#include <benchmark/benchmark.h>

namespace {

using namespace brovane;

struct DenseSet {
    testing::PageContextFixture page;
    merge::MergeWorkspace workspace{page.folder / "journal.json", false};
    DenseSet()
    {
        testing::FileTree files;
        files["STYLE/USER01.STY"] = testing::checkStyleBank({{testing::denseStyleFixture().item(), 0}});
        testing::writeTree(page.folder / "Dense.SET", files);
        workspace.openSetA(formats::readSetDocument(page.folder / "Dense.SET"));
    }
    const formats::KorfItem& style() const { return *workspace.setA().document->banks.front().file.itemAtSlot(0); }
};

void WriteTrackNotesUnchanged(benchmark::State& state)
{
    DenseSet set;
    const formats::KorfItem style = set.style();
    std::vector<formats::NoteClip> clips;
    for (int track = 0; track < 8; ++track)
        clips.push_back(style_ops::chordVariationEditorTrack(style, 0, 0, track));
    for (auto _ : state) {
        formats::KorfItem item = style;
        for (int track = 0; track < 8; ++track)
            item = style_ops::writeTrackNotes(item, 0, 0, track, clips[static_cast<std::size_t>(track)]);
        benchmark::DoNotOptimize(item);
    }
}

void RunMidiToolQuantizeAllTracks(benchmark::State& state)
{
    DenseSet set;
    style_editor::StyleEditorState editor(set.workspace, set.page.context);
    editor.bankIndex = 0;
    editor.slot = 0;
    editor.settings.midiTool = style_editor::MidiToolKind::quantize;
    editor.settings.quantizeGrid = 64; // 1/24: every other sixteenth moves
    for (auto _ : state) {
        editor.midiTools().runMidiTool();
        state.PauseTiming();
        if (!editor.message || editor.message->rfind("U krye", 0) != 0) {
            state.SkipWithError("the quantize did not go through");
            break;
        }
        set.workspace.undo();
        state.ResumeTiming();
    }
}

BENCHMARK(WriteTrackNotesUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(RunMidiToolQuantizeAllTracks)->Unit(benchmark::kMicrosecond);

} // namespace
