// Queueing every element of a KST folder of 3,000 files for the right-hand KST of the Merge Pa5X page ("Copy Set i
// plotë"), reported as a ratio against listing the same elements. Both are timed in the same iterations so that the
// machine's load tilts neither side. Thousands of rows go into a few folders: a free-slot search that walked the
// taken slots, or a duplicate check that walked the queue, would show here as a ratio growing with the set.
#include "app/formats/kst_document.h"
#include "app/merge/element_listing.h"
#include "app/merge/resource_index.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/set_element_lists.h"

#include "testing/large_kst_fixture.h"
#include "testing/screens/page_context_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

namespace fs = std::filesystem;
namespace bt = brovane::testing;
namespace bm = brovane::merge;
namespace ms = brovane::merge_screens;

class QueueFixture {
  public:
    QueueFixture() : workspace(context.folder / "sesioni.json", false)
    {
        folder = context.folder / "Bench.KST";
        bt::writeLargeKstFolder(folder);
        kst = std::make_shared<brovane::formats::KstDocument>(brovane::formats::readKstDocument(folder));
        index = bm::readResourceIndexOfFolder(folder);
        page = std::make_shared<ms::MergeScreenState>(ms::MergePageKind::pa5x, workspace, context.context);
        context.fileDialogs.answerNext(folder.string());
        page->openSide(true);
        page->newRightSet(false);
    }

    bt::PageContextFixture context;
    bm::MergeWorkspace workspace;
    fs::path folder;
    std::shared_ptr<const brovane::formats::KstDocument> kst;
    bm::ResourceIndexPtr index;
    std::shared_ptr<ms::MergeScreenState> page;
};

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_QueueWholeKstOf3000Files(benchmark::State& state)
{
    static QueueFixture fixture;
    const bm::FolderElementLister lister = ms::kstFolderLister();
    double queueTime = 0;
    double listTime = 0;
    std::size_t rows = 0;
    std::size_t queued = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        rows = 0;
        for (bm::SetElementKind kind : ms::elementKinds(ms::MergePageKind::pa5x))
            if (!ms::isSampleKind(kind))
                for (const auto& group : bm::listSetElements(kind, fixture.kst, fixture.index, lister))
                    rows += group.items.size();
        listTime += since(start);

        fixture.page->pendingEdits().clear();
        start = std::chrono::steady_clock::now();
        fixture.page->copies().copyWholeSet();
        queueTime += since(start);
        queued = fixture.page->pendingEdits().pending().pendingCopies.size();
        benchmark::DoNotOptimize(queued);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["queued"] = static_cast<double>(queued);
    state.counters["queue_ms"] = 1000.0 * queueTime / static_cast<double>(state.iterations());
    state.counters["listing_ms"] = 1000.0 * listTime / static_cast<double>(state.iterations());
    state.counters["ratio_vs_listing"] = listTime > 0 ? queueTime / listTime : 0.0;
}
BENCHMARK(BM_QueueWholeKstOf3000Files)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
