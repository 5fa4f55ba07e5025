// The Merge Pa4X page rebuilt for every kind with both sides full (13 banks of 48 styles, 768 Sounds, 14,000
// samples on each side), reported as a ratio against listing the same kinds straight from the lister; and a rebuild
// with nothing changed, as a ratio against the same listing. Both are timed in the same iterations so that the
// machine's load tilts neither side.
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/set_element_lists.h"

#include "testing/merge_resource_fixtures.h"
#include "testing/pa4x_set_fixture.h"
#include "testing/screens/page_context_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

namespace bt = brovane::testing;
namespace ms = brovane::merge_screens;
namespace fs = std::filesystem;

// Holds one workspace with the same full folder open on both sides, plus a page over it. Building
// this costs far more than a round of the benchmark, so it is made once and then only its pending
// edits change.
class FullSides {
  public:
    FullSides() : workspace(context.folder / "sesioni.json", false)
    {
        bt::Pa4xSetBuilder builder;
        for (int bank = 1; bank <= 13; ++bank) {
            std::vector<bt::FixtureStyle> styles;
            for (int slot = 0; slot < 48; ++slot)
                styles.push_back(
                    {"Style " + std::to_string(bank) + "-" + std::to_string(slot), static_cast<std::uint8_t>(slot)});
            // The zero is added below 10 only, so bank 9 becomes USER09.STY and bank 10 becomes
            // USER10.STY. Thirteen banks of 48 slots give 624 styles.
            builder.styleBank("USER" + std::string(bank < 10 ? "0" : "") + std::to_string(bank) + ".STY", styles);
        }
        const fs::path folder = context.folder / "Full.SET";
        builder.writeTo(folder);
        bt::writeTree(folder, bt::largeResourceSet({}));
        const auto ticketB = workspace.openSetB(brovane::formats::readSetDocument(folder));
        // The index is read from the document the workspace now holds and handed in with the
        // ticket of that opening, so opening has to come first on each side.
        workspace.finishIndexB(ticketB, workspace.loadResourceIndex(*workspace.setB().document));
        const auto ticketA = workspace.openSetA(brovane::formats::readSetDocument(folder));
        workspace.finishIndexA(ticketA, workspace.loadResourceIndex(*workspace.setA().document));
        page = std::make_shared<ms::MergeScreenState>(ms::MergePageKind::pa4x, workspace, context.context);
    }
    // The order of these members matters: workspace takes its path from context.folder, and page
    // is built on both, so it is declared last and released first.
    bt::PageContextFixture context;
    brovane::merge::MergeWorkspace workspace;
    std::shared_ptr<ms::MergeScreenState> page;
};

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Walks the kinds as a user would, selecting each and building both panes. The sum adds one side's
// count to the rows of the selected groups, so it is a value for DoNotOptimize to consume, not the
// row total reported as "rows".
std::size_t rebuildEveryKind(ms::MergeScreenState& page)
{
    std::size_t rows = 0;
    const auto& counts = page.elementCountsByKind();
    for (ms::SetElementKind kind : ms::elementKinds(ms::MergePageKind::pa4x)) {
        page.panes().selectKind(kind);
        for (bool leftSide : {true, false})
            if (const auto* group = page.buildPane(leftSide).selectedGroup())
                rows += group->items.size();
        rows += static_cast<std::size_t>(counts.at(kind).first);
    }
    return rows;
}

void BM_MergePageRebuildEveryKindBothSidesFull(benchmark::State& state)
{
    static FullSides sides;
    auto& a = sides.workspace.setA();
    auto& b = sides.workspace.setB();
    const auto extra = ms::userPcgFileNames(ms::MergePageKind::pa4x);
    double listerTime = 0;
    double pageTime = 0;
    double unchangedTime = 0;
    std::size_t rows = 0;
    bool toggle = false;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Starting from zero each round makes the counter the rows of one listing, not a sum over
        // all rounds.
        rows = 0;
        for (ms::SetElementKind kind : ms::elementKinds(ms::MergePageKind::pa4x)) {
            for (const auto& group : ms::listPa4xElements(kind, *b.document, b.index))
                rows += group.items.size();
            for (const auto& group : ms::listPa4xElements(kind, *a.document, a.index, extra))
                rows += group.items.size();
        }
        listerTime += since(start);

        // A change of the page's pending edits changes the listing key: everything is listed again.
        auto& removed = sides.page->pendingEdits().edit().removedNames;
        if (toggle)
            removed.erase("x");
        else
            removed.insert("x");
        toggle = !toggle;
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(rebuildEveryKind(*sides.page));
        pageTime += since(start);

        // This must directly follow the rebuild above with no edit between them; otherwise it
        // would time a changed page.
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(rebuildEveryKind(*sides.page));
        unchangedTime += since(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(rows);
    // The sums are in seconds over all rounds: 0.5 s over 20 rounds gives 25 ms.
    state.counters["lister_ms"] = 1000.0 * listerTime / n;
    state.counters["page_ms"] = 1000.0 * pageTime / n;
    state.counters["unchanged_ms"] = 1000.0 * unchangedTime / n;
    // The round count cancels out, so the raw sums are divided: 0.6 s against 0.5 s gives 1.2. A
    // zero listing time yields 0 instead of a division by zero.
    state.counters["ratio_page_vs_lister"] = listerTime > 0 ? pageTime / listerTime : 0.0;
    state.counters["ratio_unchanged_vs_lister"] = listerTime > 0 ? unchangedTime / listerTime : 0.0;
}
// The time the library prints covers the listing and both rebuilds together; the counters tell
// them apart.
BENCHMARK(BM_MergePageRebuildEveryKindBothSidesFull)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
