// One journalled edit of SET A against the baseline of computing the digest of SET A from scratch, on a set of 13
// banks of 48 styles with 500 MB of changed sample files. Both run in one process on one fixture made at start.
#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/set_digest.h"

#include "testing/merge_fixtures.h"
#include "testing/scratch_folder.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace brovane;

struct Fixture {
    testing::ScratchFolder scratch;
    merge::MergeWorkspace workspace{scratch / "data" / "sesioni.json"};

    Fixture()
    {
        testing::writeMergeFixtureSet(scratch / "BENCH.SET", 13, 48, 4000);
        formats::SetDocument document = formats::readSetDocument(scratch / "BENCH.SET");
        constexpr std::size_t kFileBytes = 10u << 20;
        for (int file = 0; file < 50; ++file) {
            formats::ByteVector bytes(kFileBytes);
            std::uint32_t x = 0x9E3779B9u + static_cast<std::uint32_t>(file);
            for (auto& b : bytes) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                b = static_cast<std::uint8_t>(x);
            }
            char name[32];
            std::snprintf(name, sizeof name, "PCM/RAM%02d.PCM", file + 1);
            // As earlier copies of samples leave them: changed files of SET A.
            document.fileBytes.emplace(name, formats::SharedBytes(std::move(bytes)));
        }
        workspace.openSetA(std::move(document));
        // The first edit after opening hashes everything once; the benchmark measures the edits after it.
        workspace.digestOfA();
    }
};

Fixture& fixture()
{
    static Fixture made;
    return made;
}

void BM_DigestFromScratch(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(merge::contentDigest(*f.workspace.setA().document));
}
BENCHMARK(BM_DigestFromScratch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_JournalledRename(benchmark::State& state)
{
    Fixture& f = fixture();
    int round = 0;
    for (auto _ : state) {
        f.workspace.renameStyle("USER07.STY", 20, round++ % 2 == 0 ? "Bench A" : "Bench B");
    }
}
BENCHMARK(BM_JournalledRename)->Unit(benchmark::kMillisecond);

} // namespace
