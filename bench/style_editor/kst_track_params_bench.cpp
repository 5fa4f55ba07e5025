// A Pa5X attribute edit on a style whose clip descriptions hold 1 MB of text, against reading the same archive and
// encoding it again, in one run (target: within 1.5x): the text search and the rebuild of the path to the clip must
// cost no more than a pass over the archive.
#include "app/formats/kst_archive.h"
#include "app/style_editor/kst_track_params.h"
#include "testing/pa5x_kst_fixture.h"

#include <benchmark/benchmark.h>

namespace {

using namespace brovane;

// Eight clips, each description about 128 KB of comments before its NTT tag.
const formats::SharedBytes& largeStyle()
{
    static const formats::SharedBytes bytes = [] {
        testing::KstElementSpec var1;
        const char* parts[] = {"Bass.pdc", "Drum.pdc", "Perc.pdc", "Acc1.pdc",
                               "Acc2.pdc", "Acc3.pdc", "Acc4.pdc", "Acc5.pdc"};
        for (const char* part : parts) {
            std::string description = "<?xml version=\"1.0\"?>\n<CLIP>\n";
            while (description.size() < 128 * 1024)
                description += "  <!-- kept as it was, byte for byte, by every edit of this clip -->\n";
            description += "  <NTT value=\"1\"/>\n</CLIP>\n";
            var1.clips.push_back({part, testing::kstClipMidi({{{0, 40, 100, 96}}}), description});
        }
        testing::KstStyleSpec spec;
        spec.elements = {var1};
        return formats::SharedBytes(testing::kstStyleArchive(spec));
    }();
    return bytes;
}

void ParseAndEncodeArchive(benchmark::State& state)
{
    const formats::SharedBytes& bytes = largeStyle();
    for (auto _ : state) {
        formats::ByteVector out = formats::parseKstArchive(bytes).encode();
        benchmark::DoNotOptimize(out);
    }
}

void SetKstClipAttribute(benchmark::State& state)
{
    const formats::SharedBytes& bytes = largeStyle();
    for (auto _ : state) {
        formats::ByteVector out = style_editor::setKstClipAttribute(bytes, "Var1", "Acc5.pdc", "NTT", "value", "4");
        benchmark::DoNotOptimize(out);
    }
}

} // namespace

BENCHMARK(ParseAndEncodeArchive)->Unit(benchmark::kMillisecond);
BENCHMARK(SetKstClipAttribute)->Unit(benchmark::kMillisecond);
