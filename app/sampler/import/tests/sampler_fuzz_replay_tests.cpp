// The fuzz cases over the committed seeds and every prefix of each: the seeds themselves are read, and no cut of
// them breaks a reader's promises or escapes its error.
#include "app/sampler/import/fuzz/sampler_fuzz.h"
#include "app/sampler/import/tests/format_message.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace brovane::sampler {
namespace {

namespace fs = std::filesystem;

// Runs `whole` on each seed of the folder and `cut` on every prefix of it; the number of seeds.
int replaySeeds(const char* folder, const std::function<void(const formats::SharedBytes&)>& whole,
                const std::function<bool(const std::uint8_t*, std::size_t)>& cut)
{
    int files = 0;
    // The iteration order is unspecified, so the trace with the file's name is what ties a failure
    // to its seed.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(BROVANE_SOURCE_DIR) /
                                                                 "app/sampler/import/fuzz" / folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        const formats::SharedBytes bytes = formats::readFileBytes(entry.path());
        whole(bytes);
        // The bound is inclusive: a seed of 1000 bytes gives 1001 calls, from the empty input up
        // to the whole seed. The number of calls grows with the seed's length, which is a reason
        // to keep seeds small.
        for (std::size_t size = 0; size <= bytes.size(); ++size) {
            EXPECT_TRUE(cut(bytes.data(), size)) << size;
        }
        ++files;
    }
    // An empty folder would run no check and still pass, so the callers hold this count against a
    // minimum. The minimum lets new seeds in without a change here but notices lost ones.
    return files;
}

TEST(SamplerFuzzReplay, AudioSeedsDecodeAndEveryPrefixKeepsTheCases)
{
    const int files = replaySeeds(
        "seeds", [](const formats::SharedBytes& bytes) { EXPECT_FALSE(decodeSampleBytes(bytes).samples.empty()); },
        [](const std::uint8_t* data, std::size_t size) {
            // Each prefix goes through the three readers whatever format its seed has, so each
            // reader also meets the bytes of the other two. The && stops at the first case that
            // fails.
            return wavFuzzCase(data, size) && aiffFuzzCase(data, size) && ncwFuzzCase(data, size);
        });
    EXPECT_GE(files, 7);
}

TEST(SamplerFuzzReplay, SfzSeedsScanToRegionsAndEveryPrefixKeepsTheCase)
{
    const int files = replaySeeds(
        "sfz_seeds",
        [](const formats::SharedBytes& bytes) {
            EXPECT_FALSE(
                scanSfz(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())).regions.empty());
        },
        sfzFuzzCase);
    EXPECT_GE(files, 2);
}

TEST(SamplerFuzzReplay, XmlDlsAndZipSeedsReadAndEveryPrefixKeepsTheCases)
{
    const int xml = replaySeeds(
        "xml_seeds",
        [](const formats::SharedBytes& bytes) {
            EXPECT_FALSE(
                parseXml(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())).children.empty());
        },
        xmlFuzzCase);
    EXPECT_GE(xml, 2);
    // Each file in this folder must hold exactly two presets, so a new seed with another number
    // needs a check of its own.
    const int dls = replaySeeds(
        "dls_seeds", [](const formats::SharedBytes& bytes) { EXPECT_EQ(readDls(bytes, "seed").presets.size(), 2u); },
        dlsFuzzCase);
    EXPECT_GE(dls, 1);
    // The fuzz case takes raw bytes and returns a bool, so the same function serves for the whole
    // seed and for its prefixes.
    const int zip = replaySeeds(
        "zip_seeds", [](const formats::SharedBytes& bytes) { EXPECT_TRUE(zipFuzzCase(bytes.data(), bytes.size())); },
        zipFuzzCase);
    EXPECT_GE(zip, 1);
}

TEST(SamplerFuzzReplay, KontaktAndFastLzSeedsReadAndEveryPrefixKeepsTheCases)
{
    const int instruments = replaySeeds(
        "kontakt_seeds",
        [](const formats::SharedBytes& bytes) {
            // The file owns its stream, and the string is built from a pair of iterators, so zero
            // bytes in the seed do not cut it short. The length is passed beside the stream.
            const auto file = std::make_shared<KontaktFile>(
                std::make_unique<std::istringstream>(std::string(bytes.view().begin(), bytes.view().end())),
                static_cast<std::int64_t>(bytes.size()));
            EXPECT_FALSE(readKontaktInstrument(file).programs.empty());
        },
        kontaktFuzzCase);
    EXPECT_GE(instruments, 4);
    const int streams = replaySeeds(
        "fastlz_seeds", [](const formats::SharedBytes& bytes) { EXPECT_FALSE(decodeFastLz(bytes, 1 << 20).empty()); },
        fastLzFuzzCase);
    EXPECT_GE(streams, 2);
}

TEST(SamplerFuzzReplay, InstrumentSeedsBuildZonesAndEveryPrefixKeepsTheCases)
{
    // Adds up the zones over the presets, so the expected counts below do not depend on how a
    // reader divides zones among presets.
    const auto zonesOf = [](const ImportedInstrument& instrument) {
        std::size_t zones = 0;
        for (const SoundFontPresetSpec& preset : instrument.presets) {
            zones += preset.zones.size();
        }
        return zones;
    };
    const auto text = [](const formats::SharedBytes& bytes) { return formats::ByteView(bytes.data(), bytes.size()); };
    // The seeds' sample names are looked up in this folder, so the zone counts below depend on the
    // files it holds as well as on the seeds.
    const fs::path& folder = instrumentFuzzFolder();
    const int sfz = replaySeeds(
        "sfz_zones_seeds",
        [&](const formats::SharedBytes& bytes) {
            // A seed has two accepted outcomes: four zones, or the refusal that names missing.wav.
            // Another message fails the comparison, and an exception of another type leaves the
            // lambda and fails the test.
            try {
                EXPECT_EQ(zonesOf(readSfzInstrument(text(bytes), folder / "seed.sfz")), 4u);
            }
            catch (const formats::KorgFormatException& error) {
                EXPECT_EQ(error.message(), test::notInFolderMessage("missing.wav", folder.filename().string()));
            }
        },
        sfzZonesFuzzCase);
    EXPECT_GE(sfz, 2);
    const int presets = replaySeeds(
        "decent_sampler_seeds",
        [&](const formats::SharedBytes& bytes) {
            // A fresh pool for each seed, so the window count below is that seed's alone.
            SamplePool pool;
            EXPECT_EQ(readDecentSamplerZones(text(bytes), folder, pool, folder).size(), 3u);
            EXPECT_EQ(pool.windowCount(), 3u);
        },
        decentSamplerZonesFuzzCase);
    EXPECT_GE(presets, 1);
    const int descriptions = replaySeeds(
        "multisample_seeds",
        [&](const formats::SharedBytes& bytes) {
            EXPECT_EQ(zonesOf(readMultisampleDescription(text(bytes), folder, "seed")), 2u);
        },
        multisampleFuzzCase);
    EXPECT_GE(descriptions, 1);
}

} // namespace
} // namespace brovane::sampler
