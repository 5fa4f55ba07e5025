// Writes the seed files of the multisample-file and sample fuzz targets into the source tree. Run by hand after a
// change of the resource formats:
//   formats_tests --gtest_also_run_disabled_tests --gtest_filter='ResourceFuzzSeeds.*'
#include "app/formats/tests/fuzz_seed_support.h"
#include "testing/pa4x_resource_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::formats {
namespace {

using brovane::testing::Bytes;
using brovane::testing::ResourceLayout;

using test::write;

TEST(ResourceFuzzSeeds, DISABLED_Write)
{
    for (const ResourceLayout layout : {ResourceLayout::Pa4X, ResourceLayout::Pa5X}) {
        const std::string l = layout == ResourceLayout::Pa4X ? "pa4x" : "pa5x";
        const auto resources = brovane::testing::sampleFixtureResources(layout);
        const Bytes kmp = brovane::testing::kmpPayload(resources);
        write("kmp_seeds", l + "_fixture.bin", kmp);
        // The same rows with a zone past the sample table, and one byte short.
        Bytes zonePast = kmp;
        const std::size_t zoneTable = layout == ResourceLayout::Pa4X ? 10 + 4 * 111 + 2 * 48 : 18 + 4 * 122 + 2 * 126;
        zonePast[zoneTable] = 0;
        zonePast[zoneTable + 1] = 0x7F;
        write("kmp_seeds", l + "_zone_past_table.bin", zonePast);
        write("kmp_seeds", l + "_short.bin", Bytes(kmp.begin(), kmp.end() - 1));
        // Without multisamples: every zone row unused.
        auto noMultisamples = resources;
        noMultisamples.multisamples.clear();
        write("kmp_seeds", l + "_samples_only.bin", brovane::testing::kmpPayload(noMultisamples));

        for (std::size_t i = 0; i < resources.samples.size(); ++i) {
            const Bytes body = brovane::testing::pcmSampleBody(layout, resources.samples[i]);
            write("pcm_sample_seeds", l + "_sample_" + std::to_string(i) + ".bin", body);
            // Odd first byte: coefficients 29828, -13992 before the body.
            Bytes withPair{0x01, 0x74, 0x84, 0xC9, 0x58};
            withPair.insert(withPair.end(), body.begin(), body.end());
            write("pcm_sample_seeds", l + "_sample_" + std::to_string(i) + "_pair.bin", withPair);
        }
        const Bytes compressed = brovane::testing::pcmSampleBody(layout, resources.samples[0]);
        write("pcm_sample_seeds", l + "_compressed_cut.bin", Bytes(compressed.begin(), compressed.end() - 3));
        for (std::uint8_t bank = 0; bank < 2; ++bank) {
            write("pcm_bank_seeds", l + "_bank_" + std::to_string(bank) + ".bin",
                  brovane::testing::pcmBank(resources, bank).bytes);
        }
    }
}

} // namespace
} // namespace brovane::formats
