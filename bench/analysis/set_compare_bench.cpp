// The A/B comparison runs on the UI thread on every build of its page: two sets of 1,000 styles with their
// fingerprints already cached, against sorting the same 2,000 lower-cased names.
#include "app/analysis/set_comparison.h"
#include "app/merge/style_bank_ops.h"
#include "app/shell/text_helpers.h"

#include "testing/style_fixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace brovane;

// 1,000 styles in 21 banks: half of them shared with the other set (content 0..499), the rest its own.
formats::SetDocument setOf(const std::string& name, int ownContent)
{
    std::vector<formats::StyleBank> banks;
    for (int i = 0; i < 1000; ++i) {
        if (i % 48 == 0)
            banks.push_back({"USER" + std::to_string(banks.size() + 1) + ".STY", {}, false});
        testing::StyleFixture fixture;
        const int content = i < 500 ? i : ownContent + i;
        fixture.trackVolumes[0] = content % 128;
        fixture.trackVolumes[1] = content / 128;
        formats::KorfItem item = fixture.item(i % 48);
        for (formats::KorfEntry& entry : item.entries)
            entry = entry.withName(name + " style " + std::to_string(content));
        banks.back().file.items.push_back(std::move(item));
    }
    return formats::SetDocument(std::nullopt, name, "STYLE", std::move(banks), {}, {});
}

struct Sets {
    formats::SetDocument a = setOf("A", 10000);
    formats::SetDocument b = setOf("B", 20000);
    merge::StyleMarks marks;
    Sets() { analysis::compareSetItems(a, b, marks); } // warm fingerprints
};

Sets& sets()
{
    static Sets shared;
    return shared;
}

void BM_CompareSetItemsWarm(benchmark::State& state)
{
    Sets& s = sets();
    for (auto _ : state)
        benchmark::DoNotOptimize(analysis::compareSetItems(s.a, s.b, s.marks));
}
BENCHMARK(BM_CompareSetItemsWarm)->Unit(benchmark::kMicrosecond);

void BM_SortTheLowerCasedNames(benchmark::State& state)
{
    Sets& s = sets();
    std::vector<std::string> names;
    for (const formats::SetDocument* document : {&s.a, &s.b})
        for (const formats::KorfItem* style : merge::allStyles(*document))
            names.push_back(merge::styleName(*style));
    for (auto _ : state) {
        std::vector<std::string> lowered;
        lowered.reserve(names.size());
        for (const std::string& name : names)
            lowered.push_back(shell::lowerAscii(name));
        std::sort(lowered.begin(), lowered.end());
        benchmark::DoNotOptimize(lowered);
    }
}
BENCHMARK(BM_SortTheLowerCasedNames)->Unit(benchmark::kMicrosecond);

} // namespace
