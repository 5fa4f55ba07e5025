// Run by hand: 1,000 performances, each playing its own designed tone and a sound of one 8 MB library, copied into
// an empty set with copyFrom (the closing over what they need, the plan, the writes and the undo snapshot), against
// one JSON encode and decode of the same items (the baseline). "copy_vs_json" should be at most 3.
#include "app/synth_model/sound_refs.h"
#include "app/synth_panels/synth_set_document.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace brovane;
using synth_panels::Json;
using Clock = std::chrono::steady_clock;

synth_panels::SynthSetDocument thousandPerformances()
{
    Json performances = Json::object();
    Json patches = Json::object();
    for (int i = 0; i < 1000; ++i) {
        const std::string tone = "Ton " + std::to_string(i);
        Json sample = Json::object();
        sample["type"] = "sample";
        sample["sample"] = "Big.sf2|0|1";
        Json patch = Json::object();
        patch["name"] = tone;
        patch["cat"] = "Fryme";
        patch["osc"] = Json::array({sample});
        patches[tone] = std::move(patch);
        Json tonePart = Json::object();
        tonePart["id"] = synth_model::patchSoundKey(tone);
        tonePart["name"] = tone;
        tonePart["vol"] = 0.8;
        Json libraryPart = Json::object();
        libraryPart["id"] = "Big.sf2|0|" + std::to_string(i % 128);
        libraryPart["vol"] = 0.5;
        Json performance = Json::object();
        performance["vol"] = 90;
        performance["parts"] = Json::array({tonePart, libraryPart});
        performances["Performanca " + std::to_string(i)] = std::move(performance);
    }
    const Json set{{"performances", std::move(performances)}, {"patches", std::move(patches)}};
    auto big = std::make_shared<synth_panels::SynthSetLibraryFile>();
    big->bytes = std::make_shared<const std::vector<std::uint8_t>>(8u << 20, std::uint8_t{7});
    big->size = big->bytes->size();
    return synth_panels::SynthSetDocument::fromSetJson(set, {{"Big.sf2", big}}, "Bench");
}

void BM_CopyThousandPerformances(benchmark::State& state)
{
    const synth_panels::SynthSetDocument source = thousandPerformances();
    const auto names = source.names(synth_panels::SynthSetSection::performances);
    const synth_panels::SynthSetSelection selection{{synth_panels::SynthSetSection::performances, names}};
    const Json items{{"performances", source.items(synth_panels::SynthSetSection::performances)},
                     {"patches", source.items(synth_panels::SynthSetSection::patches)}};
    Clock::duration copy{}, json{};
    int copied = 0;
    for (auto _ : state) {
        synth_panels::SynthSetDocument dest = synth_panels::SynthSetDocument::empty("Dest");
        const auto a = Clock::now();
        const auto report = dest.copyFrom(source, selection, synth_panels::SynthSetClashPolicy::rename);
        const auto b = Clock::now();
        const Json again = Json::parse(items.dump());
        benchmark::DoNotOptimize(again);
        const auto c = Clock::now();
        copied = report.total();
        copy += b - a;
        json += c - b;
    }
    state.counters["copied"] = copied;
    state.counters["copy_vs_json"] =
        std::chrono::duration<double>(copy).count() / std::chrono::duration<double>(json).count();
}
BENCHMARK(BM_CopyThousandPerformances)->Unit(benchmark::kMillisecond);

} // namespace
