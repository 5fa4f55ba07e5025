// Styles made from other music, each against a baseline of the same run:
// - song to style of a five-minute, twelve-channel song against reading that song's file (target: within 3x);
// - converting a bank of dense styles onto a blank template (the music copied track by track) against decoding
//   them (target: within 2x of the ratio the whole-variation copy had).
#include "app/formats/set_style.h"
#include "app/merge/style_copy_plan.h"
#include "app/style_ops/song_style.h"
#include "app/style_ops/style_templates.h"
#include "testing/song_fixtures.h"
#include "testing/style_fixtures.h"

#include <benchmark/benchmark.h>

namespace {

using namespace brovane;

const std::vector<std::uint8_t>& songBytes()
{
    static const std::vector<std::uint8_t> bytes = formats::writeMidiFile(testing::twelveChannelSong(150));
    return bytes;
}

void ReadFiveMinuteSong(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(formats::readMidiFile(songBytes()));
}

void StyleFromFiveMinuteSong(benchmark::State& state)
{
    const formats::MidiFile song = formats::readMidiFile(songBytes());
    for (auto _ : state)
        benchmark::DoNotOptimize(style_ops::styleFromSong(song));
}

const std::vector<formats::KorfItem>& denseBank()
{
    static const std::vector<formats::KorfItem> bank = [] {
        std::vector<formats::KorfItem> out;
        for (int i = 0; i < 8; ++i) {
            testing::StyleFixture f = testing::denseStyleFixture();
            f.name = "Dense " + std::to_string(i);
            out.push_back(f.item(i));
        }
        return out;
    }();
    return bank;
}

void DecodeDenseBank(benchmark::State& state)
{
    for (auto _ : state)
        for (const formats::KorfItem& style : denseBank())
            benchmark::DoNotOptimize(formats::decodeSetStyle(style));
}

void ConvertDenseBank(benchmark::State& state)
{
    const formats::KorfItem target = style_ops::newStyleTemplateV5();
    for (auto _ : state)
        for (const formats::KorfItem& style : denseBank())
            benchmark::DoNotOptimize(merge::convertStyleFormat(style, target));
}

BENCHMARK(ReadFiveMinuteSong)->Unit(benchmark::kMillisecond);
BENCHMARK(StyleFromFiveMinuteSong)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeDenseBank)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertDenseBank)->Unit(benchmark::kMillisecond);

} // namespace
