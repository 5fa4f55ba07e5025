// The Merge Pa5X page's two heavy steps of "Save Set As...", each reported as a ratio against a baseline timed in the
// same iterations: the accounting of 500 queued styles that share their Sounds against reading those 500 style files,
// and the save of 48 queued styles with their resources into a new KST against a plain recursive copy of KST A and
// the source folder. The accounting runs on the UI thread after a frame, so its milliseconds are shown as well.
#include "app/formats/bytes.h"
#include "app/merge_screens/merge_screen_state.h"

#include "testing/merge_resource_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/screens/page_context_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace bt = brovane::testing;
namespace bm = brovane::merge;
namespace ms = brovane::merge_screens;
using K = bm::SetElementKind;

void flushFile(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A source KST of `styles` styles calling one of two USER Sounds each, and a KST A of two styles.
class SaveFixture {
  public:
    explicit SaveFixture(int styles) : workspace(context.folder / "sesioni.json", false)
    {
        source = context.folder / "B.KST";
        bt::KstFolderSpec spec;
        for (int i = 0; i < styles; ++i) {
            bt::KstStyleSpec style = bt::typicalKstStyle("Style " + std::to_string(i), i);
            style.elements.push_back(
                {"Var9", 4, 2, {{"Bass.pdc", bt::kstClipMidi({{{0, 40}}}, 384, {121, 64, i % 2}), ""}}});
            spec.styles.push_back(style);
        }
        spec.soundBanks = false;
        bt::writeKstFolder(source, spec);
        const bt::FixtureResources r = bt::sampleFixtureResources(bt::ResourceLayout::Pa5X);
        bt::writeTree(source,
                      bt::resourceSetFiles(
                          {r, {{"Piano", 9, 0, {r.multisamples[0].id}}, {"Pad", 9, 1, {r.multisamples[1].id}}}}));
        kstA = context.folder / "A.KST";
        bt::writeKstFolder(kstA, {{bt::typicalKstStyle("Home"), bt::typicalKstStyle("Away", 1)}, {}, {}, true});
        page = std::make_shared<ms::MergeScreenState>(ms::MergePageKind::pa5x, workspace, context.context);
        open(true, source);
        open(false, kstA);
        page->panes().selectKind(K::style);
        // A copy: each queueing lists the sides again.
        const std::vector<bm::SoundListItem> groups = page->elementsOfKind(true);
        for (const bm::SoundListItem& group : groups)
            page->queue().queueElementsForCopy(source, K::style, group.items, group.label, std::nullopt);
        queued = page->pendingEdits().snapshot();
    }
    void open(bool leftSide, const fs::path& folder)
    {
        context.fileDialogs.answerNext(folder.string());
        page->openSide(leftSide);
    }

    bt::PageContextFixture context;
    bm::MergeWorkspace workspace;
    fs::path source;
    fs::path kstA;
    std::shared_ptr<ms::MergeScreenState> page;
    ms::MergePageSnapshot queued;
};

void BM_AccountingOf500QueuedStyles(benchmark::State& state)
{
    static SaveFixture fixture(500);
    double accountingTime = 0;
    double readTime = 0;
    bool playedOnly = false;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::size_t bytes = 0;
        for (const ms::PendingElementCopy& copy : fixture.page->pendingEdits().pending().pendingCopies)
            bytes += brovane::formats::readFileBytes(fixture.source / *copy.row.file).size();
        readTime += since(start);
        benchmark::DoNotOptimize(bytes);

        // Another option changes the key, so every iteration plans again.
        playedOnly = !playedOnly;
        fixture.context.settings.set("mergePlayedOnly", playedOnly);
        start = std::chrono::steady_clock::now();
        fixture.page->accounting().update();
        accountingTime += since(start);
        benchmark::DoNotOptimize(fixture.page->accounting().figures().extraSoundCount);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["queued"] = static_cast<double>(fixture.page->pendingEdits().pending().pendingCopies.size());
    state.counters["extra_rows"] = static_cast<double>(fixture.page->accounting().figures().extraResources.size());
    state.counters["accounting_ms"] = 1000.0 * accountingTime / n;
    state.counters["read_ms"] = 1000.0 * readTime / n;
    state.counters["ratio_vs_reading"] = readTime > 0 ? accountingTime / readTime : 0.0;
}
BENCHMARK(BM_AccountingOf500QueuedStyles)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaveOf48QueuedStyles(benchmark::State& state)
{
    static SaveFixture fixture(48);
    const fs::path out = fixture.context.folder / "out";
    double saveTime = 0;
    double copyTime = 0;
    double syncedCopyTime = 0;
    for (auto _ : state) {
        fs::remove_all(out);
        fs::create_directories(out);
        auto start = std::chrono::steady_clock::now();
        fs::copy(fixture.kstA, out / "copyA", fs::copy_options::recursive);
        fs::copy(fixture.source, out / "copyB", fs::copy_options::recursive);
        copyTime += since(start);
        // The save flushes what it writes; the same copy with every file flushed shows what that costs here.
        start = std::chrono::steady_clock::now();
        fs::copy(fixture.kstA, out / "syncedA", fs::copy_options::recursive);
        fs::copy(fixture.source, out / "syncedB", fs::copy_options::recursive);
        for (const char* copy : {"syncedA", "syncedB"})
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out / copy))
                if (entry.is_regular_file())
                    flushFile(entry.path());
        syncedCopyTime += since(start);

        fixture.context.fileDialogs.answerNext(out.string());
        start = std::chrono::steady_clock::now();
        fixture.page->saving().saveSetAs();
        saveTime += since(start);
        if (!fs::exists(out / "A_Brovane.KST"))
            state.SkipWithError(fixture.page->status().value_or("no status").c_str());
        // Back to KST A with the same queue for the next round.
        fixture.open(false, fixture.kstA);
        fixture.page->pendingEdits().restore(fixture.queued);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["save_ms"] = 1000.0 * saveTime / n;
    state.counters["copy_ms"] = 1000.0 * copyTime / n;
    state.counters["synced_copy_ms"] = 1000.0 * syncedCopyTime / n;
    state.counters["ratio_vs_copy"] = copyTime > 0 ? saveTime / copyTime : 0.0;
    state.counters["ratio_vs_synced_copy"] = syncedCopyTime > 0 ? saveTime / syncedCopyTime : 0.0;
}
BENCHMARK(BM_SaveOf48QueuedStyles)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
