// The page's editing frame against the work it frames, in one run: a tempo change of a dense style in a ten-bank
// SET A through StyleEditorState::editCurrentStyle, against the same change made with withTempo and
// MergeWorkspace::commitStyleEdit called directly (target: within 1.2x).
#include "app/formats/korf_record.h"
#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/style_editor/style_editor_state.h"
#include "app/style_ops/style_settings.h"
#include "testing/pa4x_set_check_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/style_fixtures.h"

#include <benchmark/benchmark.h>

namespace {

using namespace brovane;

// Ten banks of eight dense styles, read as a set.
formats::SetDocument tenBankSet(const std::filesystem::path& folder)
{
    testing::FileTree files;
    for (int bank = 0; bank < 10; ++bank) {
        std::vector<std::pair<formats::KorfItem, int>> styles;
        for (int slot = 0; slot < 8; ++slot) {
            testing::StyleFixture style = testing::denseStyleFixture();
            style.name = "Dense " + std::to_string(bank) + "-" + std::to_string(slot);
            styles.emplace_back(style.item(), slot);
        }
        files["STYLE/USER" + std::string(bank < 9 ? "0" : "") + std::to_string(bank + 1) + ".STY"] =
            testing::checkStyleBank(styles);
    }
    testing::writeTree(folder, files);
    return formats::readSetDocument(folder);
}

struct Setup {
    testing::PageContextFixture page;
    merge::MergeWorkspace workspace{page.folder / "journal.json", false};
    Setup() { workspace.openSetA(tenBankSet(page.folder / "Ten.SET")); }
};

void DirectTempoCommit(benchmark::State& state)
{
    Setup setup;
    const std::string bank = setup.workspace.setA().document->banks[4].key;
    int bpm = 100;
    for (auto _ : state) {
        const formats::KorfItem& style = *setup.workspace.setA().document->banks[4].file.itemAtSlot(3);
        bpm = bpm == 100 ? 101 : 100;
        const std::string name = formats::korfRecordName(style.entries.front().record.view());
        setup.workspace.commitStyleEdit(bank, 3, style_ops::withTempo(style, bpm),
                                        "Tempo " + std::to_string(bpm) + ": \"" + name + "\"");
    }
}

void EditCurrentStyleTempo(benchmark::State& state)
{
    Setup setup;
    style_editor::StyleEditorState editor(setup.workspace, setup.page.context);
    editor.bankIndex = 4;
    editor.slot = 3;
    int bpm = 100;
    for (auto _ : state) {
        bpm = bpm == 100 ? 101 : 100;
        editor.editCurrentStyle("Tempo " + std::to_string(bpm),
                                [bpm](const formats::KorfItem& item) { return style_ops::withTempo(item, bpm); });
    }
    if (!editor.message || editor.message->rfind("U krye", 0) != 0)
        state.SkipWithError("the edit did not go through");
}

BENCHMARK(DirectTempoCommit)->Unit(benchmark::kMicrosecond);
BENCHMARK(EditCurrentStyleTempo)->Unit(benchmark::kMicrosecond);

} // namespace
