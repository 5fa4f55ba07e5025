// Listing every element kind of a KST folder of 3,000 files, as the Merge page does after every change, reported as
// a ratio against walking the same folder. Both are timed in the same iterations so that the machine's load tilts
// neither side. The KST document and its resource index are read once beforehand, as the page holds them.
#include "app/formats/kst_document.h"
#include "app/merge/element_listing.h"
#include "app/merge/resource_index.h"
#include "app/merge_screens/set_element_lists.h"
#include "testing/large_kst_fixture.h"
#include "testing/scratch_folder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace bt = brovane::testing;
namespace bm = brovane::merge;

// Owns a generated KST folder in a temporary directory of its own, with the document and the
// resource index read from it. The accessors return references into the fixture, so they are valid
// only while it lives.
class KstFixture {
  public:
    KstFixture()
    {
        std::string pattern = (fs::temp_directory_path() / "brovane_listing_bench_XXXXXX").string();
        // mkdtemp overwrites the six X's in place, which is why the pattern is a writable string.
        // The unique name keeps two runs at once from sharing a folder.
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("no temporary folder");
        m_dir = pattern;
        m_folder = m_dir / "Bench.KST";
        bt::writeLargeKstFolder(m_folder);
        // Both reads need the folder written by the line above.
        m_kst = std::make_shared<brovane::formats::KstDocument>(brovane::formats::readKstDocument(m_folder));
        m_index = bm::readResourceIndexOfFolder(m_folder);
    }
    ~KstFixture()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the program.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    const fs::path& folder() const { return m_folder; }
    const std::shared_ptr<const brovane::formats::KstDocument>& kst() const { return m_kst; }
    const bm::ResourceIndexPtr& index() const { return m_index; }

  private:
    fs::path m_dir;
    fs::path m_folder;
    std::shared_ptr<const brovane::formats::KstDocument> m_kst;
    bm::ResourceIndexPtr m_index;
};

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ListEveryKindOfKst3000Files(benchmark::State& state)
{
    // Static, so the folder is generated once even when the library calls this function several
    // times to settle the iteration count.
    static const KstFixture fixture;
    const bm::FolderElementLister lister = brovane::merge_screens::kstFolderLister();
    double listTime = 0;
    double walkTime = 0;
    std::size_t rows = 0;
    std::size_t files = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::vector<std::string> paths;
        for (const auto& entry : fs::recursive_directory_iterator(fixture.folder()))
            if (entry.is_regular_file())
                paths.push_back(entry.path().lexically_relative(fixture.folder()).generic_string());
        // The clock is read before anything else touches the paths. They are freed at the end of
        // the iteration, after the listing's clock has stopped too, so neither sum pays for that.
        walkTime += since(start);
        files = paths.size();
        benchmark::DoNotOptimize(paths);

        start = std::chrono::steady_clock::now();
        // Reset each round, so the counter shows the rows of one listing and not a running total.
        rows = 0;
        for (bm::SetElementKind kind : bm::allSetElementKinds())
            for (const auto& group : bm::listSetElements(kind, fixture.kst(), fixture.index(), lister))
                rows += group.items.size();
        listTime += since(start);
    }
    state.counters["files"] = static_cast<double>(files);
    state.counters["rows"] = static_cast<double>(rows);
    // Seconds summed over the iterations become milliseconds per iteration: 0.5 s over 100
    // iterations gives 5 ms.
    state.counters["listing_ms"] = 1000.0 * listTime / static_cast<double>(state.iterations());
    state.counters["walk_ms"] = 1000.0 * walkTime / static_cast<double>(state.iterations());
    state.counters["ratio_vs_walk"] = walkTime > 0 ? listTime / walkTime : 0.0;
}
// The time the library prints for this row covers the walk and the listing together; the counters
// tell them apart.
BENCHMARK(BM_ListEveryKindOfKst3000Files)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
