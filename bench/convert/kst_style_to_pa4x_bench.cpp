// Pouring one Pa5X style of fifteen elements and eight tracks (six chord variations in the Variations, two in the
// others) into a keyboard-made Pa4X template, against the reading the conversion cannot avoid: reading the style
// archive and decoding the template (the baseline of the same run, counter `convert_vs_read` = conversion time /
// baseline time). The `ms_per_style` counter is the conversion's own time per style; it should stay near 200 ms
// or below.
#include "app/convert/kst_style_to_pa4x.h"
#include "app/convert/style_to_kst.h"
#include "app/formats/kst_style.h"
#include "app/formats/set_style.h"
#include "testing/pa4x_template_styles.h"
#include "testing/style_conversion_fixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace brovane;
using Clock = std::chrono::steady_clock;

const formats::SharedBytes& pa5xStyle()
{
    static const formats::SharedBytes bytes = [] {
        testing::StyleFixture dense = testing::denseStyleFixture();
        dense.name = "Dense";
        // Chord types spread over every chord variation, so the Pa5X clips name them all.
        for (auto& [index, element] : dense.elements)
            for (std::size_t j = 0; j < element.chordTable.size(); ++j)
                element.chordTable[j] = static_cast<int>(j % element.chordVariations.size());
        return formats::SharedBytes(
            convert::convertStyleToKst(dense.item(), formats::SharedBytes(testing::pa5xTemplateArchive())).archive);
    }();
    return bytes;
}

const formats::KorfItem& pa4xTemplate()
{
    static const formats::KorfItem style = testing::templateStyleOf(testing::conversionStyleFixture());
    return style;
}

void ConvertKstStyleToPa4x(benchmark::State& state)
{
    double readSeconds = 0;
    double convertSeconds = 0;
    for (auto _ : state) {
        // A fresh read each time: the clips cache their parsed MIDI.
        const auto start = Clock::now();
        const formats::KstStyle read = formats::readKstStyle("000 Dense.stg", pa5xStyle());
        benchmark::DoNotOptimize(formats::decodeSetStyle(pa4xTemplate()).elements.size());
        const auto baselineEnd = Clock::now();
        const formats::KstStyle style = formats::readKstStyle("000 Dense.stg", pa5xStyle());
        benchmark::DoNotOptimize(convert::convertKstStyleToPa4x(style, pa4xTemplate(), "Dense").style.entries.size());
        const auto end = Clock::now();
        readSeconds += std::chrono::duration<double>(baselineEnd - start).count();
        convertSeconds += std::chrono::duration<double>(end - baselineEnd).count();
        benchmark::DoNotOptimize(read.elements.size());
    }
    state.counters["convert_vs_read"] = convertSeconds / readSeconds;
    state.counters["ms_per_style"] = 1000 * convertSeconds / static_cast<double>(state.iterations());
}

BENCHMARK(ConvertKstStyleToPa4x)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
