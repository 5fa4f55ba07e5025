#include "app/convert/conversion_banks.h"

#include "app/convert/pcm_body_conversion.h"
#include "app/formats/hashing.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/oc31.h"
#include "app/formats/pcm_bank.h"
#include "app/merge/resource_index.h"
#include "testing/korf_builder.h"
#include "testing/pa4x_resource_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brovane::convert {
namespace {

using formats::ByteVector;
using formats::SharedBytes;
using testing::KorfBankBuilder;
using testing::KorfRecordFields;
using testing::ResourceLayout;

formats::KorfListing listingOf(const testing::Bytes& bank)
{
    return formats::readKorfListing(SharedBytes(ByteVector(bank)));
}

formats::KorfListingEntry templateEntry(std::uint16_t chunkId, bool compressed, bool compact = false)
{
    KorfBankBuilder builder(compact ? KorfBankBuilder::Form::Compact : KorfBankBuilder::Form::Long);
    builder.add({"TEMPLATE", 6, 77, 99, 0x12, 0}, chunkId, testing::patternedPayload(200, 3), compressed);
    return listingOf(builder.build()).entries.at(0);
}

TEST(BuildPa5xPcmBankFile, SamplesKeepTheirPlaceAndUpTo28CharactersAndTakeThePa5xBody)
{
    auto resources = testing::sampleFixtureResources(ResourceLayout::Pa4X);
    resources.samples[0].name = std::string(28, 'N');
    resources.samples[1].name = "Exactly17Letters!";
    const auto bank0 = listingOf(testing::pcmBank(resources, 0).bytes);
    // A sample of a compact-directory bank keeps the bank and slot bytes of its 24-byte record.
    const auto compact = listingOf(KorfBankBuilder(KorfBankBuilder::Form::Compact)
                                       .add({"Compact one", 6, 4, 9, 0x12, 0}, 0x1200,
                                            testing::pcmSampleBody(ResourceLayout::Pa4X, resources.samples[2]))
                                       .build());
    std::vector<formats::KorfListingEntry> entries = bank0.entries;
    entries.push_back(compact.entries.at(0));
    // A 29-character name: cut to 28.
    entries.push_back(entries[0].withName(std::string(28, 'N') + "X"));

    const SharedBytes built(buildPa5xPcmBankFile(entries, templateEntry(0x1201, false)));
    const auto listing = formats::readKorfListing(built);
    ASSERT_EQ(listing.entries.size(), 4u);
    const std::vector<std::string> names{std::string(28, 'N'), "Exactly17Letters!", "Compact one",
                                         std::string(28, 'N')};
    const std::vector<std::pair<int, int>> places{{0, 0}, {0, 1}, {4, 9}, {0, 0}};
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& entry = listing.entries[i];
        EXPECT_EQ(formats::korfEntryName(entry), names[i]);
        EXPECT_EQ(formats::korfRecordBank(entry.record.view()), places[i].first);
        EXPECT_EQ(formats::korfRecordSlot(entry.record.view()), places[i].second);
        EXPECT_TRUE(formats::korfRecordCheckWordMatches(entry.record.view()));
        EXPECT_EQ(entry.chunkId(), 0x1201);
        EXPECT_EQ(formats::storedChunkBody(entry).toVector(),
                  pa4xPcmSampleToPa5x(formats::storedChunkBody(entries[i]).view()));
    }
    const auto samples = formats::listPcmSamples(built, "PCM/RAM01.PCM");
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(samples[0].idHex(), formats::hexOfBytes(resources.samples[0].id));
    EXPECT_EQ(samples[2].idHex(), formats::hexOfBytes(resources.samples[2].id));
}

TEST(BuildKmpBankFile, TheFileTakesTheFullTemplateRecordAndItsCompression)
{
    const auto kmp = testing::kmpPayload(testing::sampleFixtureResources(ResourceLayout::Pa5X));
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed);
        const auto pattern = templateEntry(0x1106, compressed);
        const SharedBytes built(buildKmpBankFile(pattern, kmp));
        const auto listing = formats::readKorfListing(built);
        ASSERT_EQ(listing.entries.size(), 1u);
        const auto& entry = listing.entries[0];
        EXPECT_EQ(entry.record.toVector(), pattern.record.toVector());
        EXPECT_EQ(formats::isCompressedKorfEntry(entry), compressed);
        EXPECT_EQ(formats::chunkPayload(entry), ByteVector(kmp));
        EXPECT_EQ(formats::parseKmpFileChecked(formats::chunkPayload(entry)).sampleRows.size(), 4u);
    }
    try {
        buildKmpBankFile(templateEntry(0x1106, false, true), kmp);
        FAIL() << "compact template taken";
    }
    catch (const formats::KorgFormatException& e) {
        EXPECT_EQ(e.message(), "Shablloni i KMP-së duhet në formatin e plotë");
    }
}

TEST(SetKmpSampleLocations, ListedSamplesMoveAndNothingListedKeepsTheVeryBytes)
{
    for (const auto layout : {ResourceLayout::Pa4X, ResourceLayout::Pa5X}) {
        const auto resources = testing::sampleFixtureResources(layout);
        const SharedBytes kmp(ByteVector(testing::kmpPayload(resources)));
        EXPECT_TRUE(setKmpSampleLocations(kmp, {}).isSameSliceAs(kmp));

        const std::string shared = formats::hexOfBytes(resources.samples[1].id);
        const auto moved = formats::parseKmpFileChecked(setKmpSampleLocations(kmp, {{shared, {42, 17}}}).view());
        const auto before = formats::parseKmpFileChecked(kmp.view());
        const auto& l = *moved.layout;
        EXPECT_EQ(moved.sampleRows[1][l.samplePcmBankOffset], 42);
        EXPECT_EQ(moved.sampleRows[1][l.samplePcmSlotOffset], 17);
        EXPECT_EQ(moved.sampleRows[0], before.sampleRows[0]);
        EXPECT_EQ(moved.sampleRows[2], before.sampleRows[2]);
        // The zones that play the sample see the new place.
        EXPECT_EQ(moved.multisamples[1].zones[0].sample[l.samplePcmBankOffset], 42);
    }
    EXPECT_THROW(setKmpSampleLocations(SharedBytes(ByteVector{0, 3}), {{"00", {1, 1}}}), formats::KorgFormatException);
}

merge::ResourceIndexPtr indexOf(const testing::FixtureResources& kmpSide, const testing::FixtureResources& pcmSide)
{
    std::vector<formats::PcmSampleRef> samples;
    for (const std::uint8_t bank : {0, 1}) {
        const SharedBytes file(ByteVector(testing::pcmBank(pcmSide, bank).bytes));
        for (auto& sample : formats::listPcmSamples(file, "PCM/RAM0" + std::to_string(bank + 1) + ".PCM"))
            samples.push_back(sample);
    }
    return merge::ResourceIndex::create({}, SharedBytes(ByteVector(testing::kmpPayload(kmpSide))), samples);
}

TEST(ZonesWithMissingSample, AZoneCountsAsMissingUnlessItsSampleLiesAtTheRowsBankAndSlot)
{
    const auto resources = testing::sampleFixtureResources(ResourceLayout::Pa4X);
    EXPECT_TRUE(zonesWithMissingSample(*indexOf(resources, resources)).empty());
    EXPECT_TRUE(zonesWithMissingSample(*merge::ResourceIndex::empty()).empty());

    // The piano sample exists, but in the other bank file; the shared one under another slot.
    auto elsewhere = resources;
    elsewhere.samples[0].pcmBank = 1;
    elsewhere.samples[0].slot = 7;
    const auto missing = zonesWithMissingSample(*indexOf(resources, elsewhere));
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].sampleIndex, 0u);

    elsewhere.samples[1].slot = 5;
    // Piano's zone 0 (piano), piano's zone 1 and Pad's zone 0 (shared); Pad's zone 1 plays no set sample.
    EXPECT_EQ(zonesWithMissingSample(*indexOf(resources, elsewhere)).size(), 3u);
}

TEST(FindTemplateEntry, TheFirstFullEntryOfTheFirstReadableBankInSortedOrder)
{
    testing::ScratchFolder folder;
    const auto compactOnly = KorfBankBuilder(KorfBankBuilder::Form::Compact)
                                 .add({"COMPACT", 6, 0, 0, 0x12, 0}, 0x1200, testing::Bytes(90, 1))
                                 .build();
    const auto mixed = KorfBankBuilder(KorfBankBuilder::Form::Long)
                           .add({"FIRST", 6, 0, 0, 0x12, 0}, 0x1200, testing::Bytes(90, 2))
                           .add({"SECOND", 6, 0, 1, 0x12, 0}, 0x1200, testing::Bytes(90, 3))
                           .build();
    const auto other = KorfBankBuilder(KorfBankBuilder::Form::Long)
                           .add({"LATER", 6, 0, 0, 0x12, 0}, 0x1200, testing::Bytes(90, 4))
                           .build();
    testing::writeTree(folder.path(), {{"A/broken.pcm", testing::bytesOf("not a bank")},
                                       {"A/compact.PCM", compactOnly},
                                       {"B/deeper/x.pcm", mixed},
                                       {"C/z.PCM", other},
                                       {"B/notes.txt", mixed}});
    const auto found = findTemplateEntry(folder.path(), ".PCM");
    ASSERT_TRUE(found);
    EXPECT_EQ(formats::korfEntryName(*found), "FIRST");

    EXPECT_FALSE(findTemplateEntry(folder / "missing", ".PCM"));
    EXPECT_FALSE(findTemplateEntry(folder.path(), ".KMP"));

    // A link to a bank outside the folder is not taken.
    testing::ScratchFolder outside;
    testing::writeTree(outside.path(), {{"out.PCM", other}});
    testing::ScratchFolder linked;
    std::filesystem::create_symlink(outside / "out.PCM", linked / "a.PCM");
    std::filesystem::create_directory_symlink(outside.path(), linked / "dir");
    EXPECT_FALSE(findTemplateEntry(linked.path(), ".PCM"));
}

} // namespace
} // namespace brovane::convert
