/*
 * Builds PCM and KMP resources in memory and checks what the sample readers make of them. A bank's
 * encoded bytes are listed into sample references, each reference is matched by id with the
 * coefficients parsed from the KMP payload, and the decoded result is compared with audio the test
 * computes from the fixture. A reference and the file bytes are passed separately to the decoder,
 * so a test can hand it a later state of the same file. The last test covers the key tables and
 * zone rates of multisamples.
 */
#include "app/formats/sample_readers.h"

#include "app/formats/hashing.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korg_format_exception.h"
#include "testing/pa4x_resource_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::formats {
namespace {

using testing::ResourceLayout;

// Keeps the file's bytes beside the references listed from them, because decoding takes both.
struct Bank {
    SharedBytes bytes;
    std::vector<PcmSampleRef> samples;
};

// The bank number counts from 0 while the file name counts from 1: bank 1 becomes PCM/RAM02.PCM,
// the name the error text below expects.
Bank bankOf(const testing::FixtureResources& r, std::uint8_t bank)
{
    SharedBytes bytes(testing::pcmBank(r, bank).bytes);
    auto samples = listPcmSamples(bytes, "PCM/RAM0" + std::to_string(bank + 1) + ".PCM");
    return {bytes, std::move(samples)};
}

TEST(SampleReaders, MonoSamplesAreTheDecodedAudioWithChannelsMixedByTruncatedMean)
{
    for (const auto layout : {ResourceLayout::Pa4X, ResourceLayout::Pa5X}) {
        SCOPED_TRACE(layout == ResourceLayout::Pa5X ? "Pa5X" : "Pa4X");
        const auto r = testing::sampleFixtureResources(layout);
        const auto kmp = parseKmpFileChecked(testing::kmpPayload(r));
        const auto pairs = kmp.sampleCoefficientsById();
        // Runs on across both banks, so the fixture samples must stand in bank order. The check
        // after the loop catches samples that were never listed.
        std::size_t t1 = 0;
        for (std::uint8_t b = 0; b < 2; ++b) {
            const Bank bank = bankOf(r, b);
            for (const PcmSampleRef& sample : bank.samples) {
                const testing::FixtureSample& f = r.samples[t1++];
                ASSERT_EQ(sample.name, f.name);
                EXPECT_EQ(pcmSampleRate(sample), f.rate);
                // A sample without coefficients is passed on as nullopt, so the decoder itself has
                // to fall back to the default predictor used for the expected audio.
                const auto pair =
                    pairs.contains(sample.idHex()) ? std::optional(pairs.at(sample.idHex())) : std::nullopt;
                std::vector<std::int16_t> expected;
                if (f.compressed) {
                    expected = decodePredictive8(f.codes, f.frames(), pair.value_or(kDefaultPredictor));
                }
                else {
                    for (std::size_t j = 0; j < f.frames(); ++j) {
                        int sum = 0;
                        for (int c = 0; c < f.channels; ++c)
                            sum += f.audio[j * static_cast<std::size_t>(f.channels) + static_cast<std::size_t>(c)];
                        // Integer division rounds toward zero: channels of -3 and 0 give -1, not
                        // -2. Summing in int keeps two 16-bit values from overflowing.
                        expected.push_back(static_cast<std::int16_t>(sum / f.channels));
                    }
                }
                const auto mono = pcmMonoSamples(sample, bank.bytes, pair);
                ASSERT_TRUE(mono) << f.name;
                EXPECT_EQ(*mono, expected) << f.name;
            }
        }
        EXPECT_EQ(t1, r.samples.size());
    }
}

TEST(SampleReaders, ASampleIsFoundAgainByIdAndAChangedOneIsAFormatError)
{
    const auto r = testing::sampleFixtureResources(ResourceLayout::Pa4X);
    const Bank bank = bankOf(r, 1);
    const PcmSampleRef& kick = bank.samples.at(0);

    // The same sample at another place of a rewritten file: found by its id.
    auto moved = r;
    // Swapping the slots first and then the whole elements leaves each position with its old slot
    // number, so just the samples change places.
    std::swap(moved.samples[2].slot, moved.samples[3].slot);
    std::swap(moved.samples[2], moved.samples[3]);
    const SharedBytes movedFile(testing::pcmBank(moved, 1).bytes);
    const auto again = pcmMonoSamples(kick, movedFile);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, r.samples[2].audio);

    // Its audio changed on disk.
    auto changed = r;
    // One flipped bit leaves the name, id and length as they were, so the change shows in the
    // audio alone.
    changed.samples[2].audio[10] ^= 0x40;
    const SharedBytes changedFile(testing::pcmBank(changed, 1).bytes);
    try {
        pcmMonoSamples(kick, changedFile);
        FAIL() << "a changed sample decoded";
    }
    catch (const KorgFormatException& e) {
        EXPECT_EQ(e.message(), "PCM/RAM02.PCM: sample \"Kick\" ndryshoi në disk pas leximit");
    }
}

TEST(SampleReaders, ShortDataIsAFormatErrorAndAnUnknownFormatGivesNothing)
{
    for (const bool compressed : {false, true}) {
        auto r = testing::sampleFixtureResources(ResourceLayout::Pa5X);
        auto& kick = r.samples[2]; // stereo
        kick.compressed = compressed;
        if (compressed)
            kick.codes = ByteVector(kick.audio.size() - 1, 0x11); // odd: the right channel a code short
        // The header states one frame more than the data holds, which must be noticed for linear
        // and compressed data alike.
        kick.statedFrames = kick.frames() + 1;
        const Bank bank = bankOf(r, 1);
        EXPECT_THROW(pcmMonoSamples(bank.samples.at(0), bank.bytes), KorgFormatException) << compressed;
    }

    const auto r = testing::sampleFixtureResources(ResourceLayout::Pa4X);
    const auto built = testing::pcmBank(r, 1);
    ByteVector bytes = built.bytes;
    bytes.at(built.chunkOffsets.at(0) + 8 + 9) = 0x20; // format byte: neither linear nor compressed
    const SharedBytes file(bytes);
    const auto samples = listPcmSamples(file, "PCM/RAM02.PCM");
    EXPECT_FALSE(samples.at(0).header().canDecode());
    // An unknown format is reported as an empty result, whereas short data above throws.
    EXPECT_FALSE(pcmMonoSamples(samples.at(0), file));
}

TEST(SampleReaders, KeyTablesAndZoneRatesInBothLayouts)
{
    for (const auto layout : {ResourceLayout::Pa4X, ResourceLayout::Pa5X}) {
        SCOPED_TRACE(layout == ResourceLayout::Pa5X ? "Pa5X" : "Pa4X");
        auto r = testing::sampleFixtureResources(layout);
        // The value exceeds 32767: its low two bytes taken as a signed number would give -17536.
        r.samples[1].rate = 48000; // stored 00 00 BB 80
        // A multisample without zones, to see that its key table is still filled.
        r.multisamples.push_back({"Empty", testing::fixtureId(0x05, 0x31, 0x202), {}});
        const auto kmp = parseKmpFileChecked(testing::kmpPayload(r));
        ASSERT_EQ(kmp.multisamples.size(), 3u);

        const auto piano = multisampleKeyMap(kmp.multisamples[0]);
        EXPECT_EQ(piano[0], 0);
        // Keys 59 and 60 lie on either side of the split between the two zones, so a boundary off
        // by one shows here.
        EXPECT_EQ(piano[59], 0);
        EXPECT_EQ(piano[60], 1);
        EXPECT_EQ(piano[127], 1);
        const auto empty = multisampleKeyMap(kmp.multisamples[2]);
        // 255 marks a key that no zone covers.
        EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](std::uint8_t z) { return z == 255; }));

        const Multisample& pad = kmp.multisamples[1];
        ASSERT_EQ(pad.zones.size(), 2u);
        EXPECT_FALSE(zoneIsFactory(pad.zones[0]));
        EXPECT_EQ(kmpZoneSampleRate(pad.zones[0]), 48000);
        EXPECT_TRUE(zoneIsFactory(pad.zones[1]));
        // A factory zone has no rate of its own to report and yields 0.
        EXPECT_EQ(kmpZoneSampleRate(pad.zones[1]), 0);
        EXPECT_EQ(kmpZoneSampleRate(kmp.multisamples[0].zones[0]), 44100);
    }
}

} // namespace
} // namespace brovane::formats
