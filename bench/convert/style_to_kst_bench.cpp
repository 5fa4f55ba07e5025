// Converting 48 Pa4X styles onto the full Pa5X template against the reading and writing the conversion cannot avoid:
// decoding each style and parsing and encoding the template once per style (the baseline of the same run). The
// conversion should stay within about five times the baseline; items per second give the styles per second.
#include "app/convert/style_to_kst.h"
#include "app/formats/kst_archive.h"
#include "app/formats/set_style.h"
#include "testing/style_conversion_fixtures.h"

#include <benchmark/benchmark.h>

namespace {

using namespace brovane;

constexpr int kStyles = 48;

const std::vector<formats::KorfItem>& styles()
{
    static const std::vector<formats::KorfItem> items = [] {
        std::vector<formats::KorfItem> out;
        for (int i = 0; i < kStyles; ++i) {
            testing::StyleFixture fixture = i % 2 ? testing::conversionStyleFixture() : testing::denseStyleFixture();
            fixture.name = "Style " + std::to_string(i);
            fixture.tempo = 60 + i;
            out.push_back(fixture.item(i));
        }
        return out;
    }();
    return items;
}

const formats::SharedBytes& templateStyle()
{
    static const formats::SharedBytes bytes(testing::pa5xTemplateArchive());
    return bytes;
}

void DecodeStylesAndRewriteTemplate(benchmark::State& state)
{
    for (auto _ : state)
        for (const formats::KorfItem& style : styles()) {
            benchmark::DoNotOptimize(formats::decodeSetStyle(style));
            benchmark::DoNotOptimize(formats::parseKstArchive(templateStyle()).encode());
        }
    state.SetItemsProcessed(state.iterations() * kStyles);
}

void ConvertStylesOntoTemplate(benchmark::State& state)
{
    for (auto _ : state)
        for (const formats::KorfItem& style : styles())
            benchmark::DoNotOptimize(convert::convertStyleToKst(style, templateStyle()));
    state.SetItemsProcessed(state.iterations() * kStyles);
}

BENCHMARK(DecodeStylesAndRewriteTemplate)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertStylesOntoTemplate)->Unit(benchmark::kMillisecond);

} // namespace
