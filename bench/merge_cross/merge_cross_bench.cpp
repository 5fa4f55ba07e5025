// A copy of 48 Pa5X styles into SET A on the Merge Pa4X page (conversion into a temporary set, reading it back, pad
// links removed, planning, placing and journalling), reported as a ratio against the Pa5X to Pa4X set writer alone on
// the same styles; job_ms is the conversion job of the copy by itself (reading the KST and the template, then the
// writer). Both are timed in the same iterations so that the machine's load tilts neither side; what the copy
// adds to the conversion is the ratio less one.
#include "app/convert/kst_to_pa4x_set.h"
#include "app/convert/template_style.h"
#include "app/formats/kst_document.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge_screens/cross_copy.h"
#include "app/merge_screens/merge_screen_state.h"

#include "testing/pa4x_to_pa5x_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/screens/page_context_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
namespace bt = brovane::testing;
namespace bm = brovane::merge;
namespace ms = brovane::merge_screens;
namespace bf = brovane::formats;

constexpr int kStyles = 48;

class CrossFixture {
  public:
    CrossFixture() : workspace(context.folder / "sesioni.json", true)
    {
        setA = context.folder / "A.SET";
        bt::writePa4xConversionSet(setA);
        kstFolder = context.folder / "B.KST";
        bt::KstFolderSpec spec;
        for (int i = 0; i < kStyles; ++i)
            spec.styles.push_back(bt::typicalKstStyle("Style " + std::to_string(i), i));
        bt::writeKstFolder(kstFolder, spec);
        page = std::make_shared<ms::MergeScreenState>(ms::MergePageKind::pa4x, workspace, context.context);
        page->crossSource().setWorkPlace(context.folder.path());
        context.fileDialogs.answerNext(setA.string());
        page->openSide(false);
        context.fileDialogs.answerNext(kstFolder.string());
        page->openSide(true);
        page->panes().selectKind(bm::SetElementKind::style);
        rows = page->elementsOfKind(true).front().items;
        for (const bm::ElementListItem& row : rows)
            files.push_back(*row.file);
        if (rows.size() != kStyles)
            throw std::runtime_error("the KST lists " + std::to_string(rows.size()) + " styles");
        kst = bf::readKstDocument(kstFolder);
        templateSet = std::make_unique<bf::SetDocument>(bf::readSetDocument(setA));
        templateStyle = *brovane::convert::pickTemplateStyle(*templateSet);
    }

    bt::PageContextFixture context;
    bm::MergeWorkspace workspace;
    fs::path setA;
    fs::path kstFolder;
    std::shared_ptr<ms::MergeScreenState> page;
    std::vector<bm::ElementListItem> rows;
    std::vector<std::string> files;
    bf::KstDocument kst;
    std::unique_ptr<bf::SetDocument> templateSet;
    bf::KorfItem templateStyle;
};

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CrossCopyOf48StylesIntoSetA(benchmark::State& state)
{
    static CrossFixture fixture;
    double copyTime = 0;
    double writerTime = 0;
    double jobTime = 0;
    int run = 0;
    std::size_t placed = 0;
    for (auto _ : state) {
        const auto writeAlone = [&] {
            const fs::path target = fixture.context.folder / ("writer" + std::to_string(run) + ".SET");
            const auto start = std::chrono::steady_clock::now();
            const auto report = brovane::convert::convertKstToPa4xSet(fixture.kst, fixture.templateStyle, target, false,
                                                                      *fixture.templateSet);
            writerTime += since(start);
            benchmark::DoNotOptimize(report.convertedStyles.size());
            fs::remove_all(target);
        };
        const auto copy = [&] {
            const auto start = std::chrono::steady_clock::now();
            fixture.page->copies().copyEntries(bm::SetElementKind::style, fixture.rows, std::string("USER02.STY"), 0);
            copyTime += since(start);
            const auto* bank = bm::findBank(*fixture.workspace.setA().document, "USER02.STY");
            placed = bank != nullptr ? bank->file.items.size() : 0;
            fixture.workspace.undo();
            for (const fs::path& folder : fixture.page->crossSource().conversionFolders())
                fs::remove_all(folder);
            // SET A again as opened: the journal starts anew instead of growing by a copy each time round.
            const bm::ResourceIndexPtr index = fixture.workspace.setA().index;
            fixture.workspace.finishIndexA(fixture.workspace.openSetA(fixture.workspace.setA().document->workingCopy()),
                                           index);
        };
        const auto job = [&] {
            const fs::path work = fixture.context.folder / ("job" + std::to_string(run));
            fs::create_directory(work);
            const auto start = std::chrono::steady_clock::now();
            const auto result = ms::kstToPa4xConversionJob(fixture.kstFolder, fixture.files, fixture.setA, work);
            jobTime += since(start);
            benchmark::DoNotOptimize(result.convertedNames.size());
            fs::remove_all(work);
        };
        // Each goes first every other time: neither gains from the other's disk caches.
        if (run % 2 == 0) {
            writeAlone();
            job();
            copy();
        }
        else {
            copy();
            job();
            writeAlone();
        }
        ++run;
        if (placed != kStyles) {
            state.SkipWithError(
                ("placed " + std::to_string(placed) + ": " + fixture.page->status().value_or("")).c_str());
            break;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["styles"] = static_cast<double>(placed);
    state.counters["copy_ms"] = 1000.0 * copyTime / n;
    state.counters["writer_ms"] = 1000.0 * writerTime / n;
    state.counters["job_ms"] = 1000.0 * jobTime / n;
    state.counters["ratio_vs_writer"] = writerTime > 0 ? copyTime / writerTime : 0.0;
}
BENCHMARK(BM_CrossCopyOf48StylesIntoSetA)->Unit(benchmark::kMillisecond)->MinTime(8.0);

} // namespace
