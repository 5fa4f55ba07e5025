/*
 * Builds PCM banks from sample entries and one template entry, then reads them back to check
 * records, chunk tags and bodies. A bank is either built in memory or written straight to a file,
 * and the two ways must agree byte for byte. Bodies pass unchanged, through a function that
 * returns new bytes, or through a converter that writes into the bank, and the last two must also
 * give the same result. Samples that do not convert must raise a format error and, when writing,
 * leave the folder empty.
 */
#include "app/convert/pcm_bank_file.h"

#include "app/convert/pcm_body_conversion.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "testing/korf_builder.h"
#include "testing/pa4x_resource_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace brovane::convert {
namespace {

using formats::ByteVector;
using formats::SharedBytes;

// Differs from the template's 0x0802, so a chunk with this id shows whether the tag is really
// replaced.
constexpr std::uint16_t kSampleChunkId = 0x0800;

// Copies the bank into shared bytes first, so callers can pass a builder's temporary and keep
// using the listing's entries.
formats::KorfListing listingOf(const testing::Bytes& bank)
{
    return formats::readKorfListing(SharedBytes(ByteVector(bank)));
}

TEST(BuildPcmBankFile, SamplesTakeTheTemplatesRecordWithTheirNameBankAndSlotAndTheConvertedBody)
{
    // Sources: a long name, a short one in a compact directory (as a Pa5X or older bank may hold them).
    const auto longSources =
        listingOf(testing::KorfBankBuilder()
                      .add({"A very long sample name", 2, 40, 7}, kSampleChunkId, testing::patternedPayload(300, 1))
                      .build());
    const auto compactSources = listingOf(testing::KorfBankBuilder(testing::KorfBankBuilder::Form::Compact)
                                              .add({"Kick", 2, 41, 9}, 0x0801, testing::patternedPayload(90, 2))
                                              .build());
    // A source already tagged like the template: its chunk may be taken as it is.
    const auto sameTagSources =
        listingOf(testing::KorfBankBuilder().add({"Snare", 3, 1, 2}, 0x0802, testing::patternedPayload(64, 3)).build());
    // The template: another tag, another place, a kind byte of its own.
    const auto templates = listingOf(testing::KorfBankBuilder().add({"Pattern", 3, 1, 77}, 0x0802, {1, 2, 3}).build());
    const formats::KorfEntry& model = templates.entries.at(0);
    // The optional number is the slot to write. Without one the sample takes the template's slot,
    // so Kick ends up in 77 and not in the 9 of its own source record.
    const std::vector<PcmBankItem> items{{longSources.entries.at(0), std::uint8_t{3}},
                                         {compactSources.entries.at(0), std::nullopt},
                                         {sameTagSources.entries.at(0), std::uint8_t{4}}};

    struct Case {
        const char* name;
        SampleBodyConverter convert;
    };
    // An empty converter means the stored body is taken over unchanged. Reversing keeps the length
    // but moves the bytes, so a skipped conversion shows.
    const Case cases[] = {
        {"bodies unchanged", {}},
        {"bodies reversed", [](formats::ByteView body) { return ByteVector(body.rbegin(), body.rend()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteVector bank = buildPcmBankFile(items, 5, model, c.convert);
        const auto built = formats::readKorfListing(SharedBytes(bank));
        // The directory form does not follow the sources: Kick comes from a compact directory and
        // is still listed in a long one.
        EXPECT_EQ(built.directoryKind, formats::kLongDirectory);
        ASSERT_EQ(built.entries.size(), 3u);
        // The record holds 16 characters of a name, so the 23 of the first source are cut after
        // "samp".
        const char* names[] = {"A very long samp", "Kick", "Snare"};
        const int slots[] = {3, 77, 4};
        for (std::size_t i = 0; i < 3; ++i) {
            const formats::KorfEntry& entry = built.entries[i];
            const auto record = entry.record.view();
            EXPECT_EQ(formats::korfEntryName(entry), names[i]);
            EXPECT_EQ(formats::korfRecordBank(record), 5);
            EXPECT_EQ(formats::korfRecordSlot(record), slots[i]);
            EXPECT_EQ(formats::korfRecordKind(record), 3) << "the template's kind";
            // Name, bank and slot differ from the template's record, so its check word cannot
            // simply be copied and has to be computed again.
            EXPECT_TRUE(formats::korfRecordCheckWordMatches(record));
            // Only the first four bytes are compared, because the length that follows them depends
            // on the body.
            EXPECT_TRUE(std::equal(entry.chunk.begin(), entry.chunk.begin() + 4, model.chunk.begin()))
                << "the template's tag";
            ByteVector expected = formats::storedChunkBody(items[i].first).toVector();
            if (c.convert) {
                std::reverse(expected.begin(), expected.end());
            }
            EXPECT_EQ(formats::storedChunkBody(entry).toVector(), expected);
        }
    }
}

TEST(BuildPcmBankFile, NoSamplesGiveAnEmptyBankThatReads)
{
    const auto templates = listingOf(testing::KorfBankBuilder().add({"Pattern", 3, 1, 0}, 0x0802, {1}).build());
    // Bank 0 and an empty item list are valid input: the template then lends nothing, and the
    // index must still match.
    const auto built = formats::readKorfListing(SharedBytes(buildPcmBankFile({}, 0, templates.entries.at(0))));
    EXPECT_TRUE(built.entries.empty());
    EXPECT_TRUE(built.indexMatches);
}

// Pa5X bodies of every form written straight into the bank give the bank the plain converter gives.
TEST(BuildPcmBankFile, BodiesConvertedInPlaceGiveTheSameBank)
{
    const testing::FixtureResources resources = testing::sampleFixtureResources(testing::ResourceLayout::Pa5X);
    testing::KorfBankBuilder builder;
    for (testing::FixtureSample sample : resources.samples)
        builder.add({sample.name, 6, 0, sample.slot}, 0x1200,
                    testing::pcmSampleBody(testing::ResourceLayout::Pa5X, sample));
    // Six codes in two channels are three frames. This form has to be decoded and mixed to mono,
    // giving a 66-byte header and three 16-bit values, 72 bytes, so the converted size differs
    // from the source's.
    testing::FixtureSample compressedStereo{"Codes", testing::fixtureId(1, 2, 3)};
    compressedStereo.channels = 2;
    compressedStereo.compressed = true;
    compressedStereo.codes = {10, 200, 20, 190, 30, 180};
    builder.add({"Codes", 6, 0, 9}, 0x1200, testing::pcmSampleBody(testing::ResourceLayout::Pa5X, compressedStereo));
    const auto sources = listingOf(builder.build());
    std::vector<PcmBankItem> items;
    for (const formats::KorfEntry& entry : sources.entries)
        items.emplace_back(entry, std::nullopt);
    const auto templates = listingOf(testing::KorfBankBuilder().add({"T", 6, 0, 0}, 0x1200, ByteVector(66, 0)).build());

    const ByteVector inPlace = buildPcmBankFile(items, 2, templates.entries.at(0), pa5xBodiesAsPa4x());
    EXPECT_EQ(inPlace, buildPcmBankFile(items, 2, templates.entries.at(0), pa5xPcmSampleToPa4x));
    const auto built = formats::readKorfListing(SharedBytes(inPlace));
    ASSERT_EQ(built.entries.size(), items.size());
    // Two equal banks could share the same mistake, so each payload is also compared with a direct
    // conversion of its source body.
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(formats::chunkPayload(built.entries[i]),
                  pa5xPcmSampleToPa4x(formats::storedChunkBody(sources.entries[i]).view()));

    // A body that does not convert stops the build.
    testing::FixtureSample cut = compressedStereo;
    ByteVector body = testing::pcmSampleBody(testing::ResourceLayout::Pa5X, cut);
    // The header still announces three frames, but the last code is now missing.
    body.pop_back();
    const auto broken = listingOf(testing::KorfBankBuilder().add({"Cut", 6, 0, 0}, 0x1200, body).build());
    EXPECT_THROW(
        buildPcmBankFile({{broken.entries.at(0), std::nullopt}}, 2, templates.entries.at(0), pa5xBodiesAsPa4x()),
        formats::KorgFormatException);
}

// Banks written as they are built, a chunk at a time, hold the bytes the built ones hold, across pieces of the
// output that end inside and after large samples; a sample that does not convert leaves no file behind.
TEST(WritePcmBankFile, WritesTheBytesTheBuiltBankHoldsAndNothingWhenASampleFails)
{
    // Four bodies of 614400 audio bytes each make the output span many pieces. The odd ones are
    // stereo and shrink to half when mixed, so chunk boundaries fall at uneven distances.
    testing::KorfBankBuilder builder;
    for (int i = 0; i < 4; ++i) {
        testing::FixtureSample sample{"Long " + std::to_string(i), testing::fixtureId(4, 5, 6 + i)};
        sample.channels = i % 2 == 0 ? 1 : 2;
        // A constant level per sample, 0, 100, 200 and 300, makes a chunk written in the wrong
        // place visible.
        sample.audio.resize(std::size_t{300} << 10, static_cast<std::int16_t>(100 * i));
        builder.add({sample.name, 6, 0, static_cast<std::uint8_t>(i)}, 0x1200,
                    testing::pcmSampleBody(testing::ResourceLayout::Pa5X, sample));
    }
    const auto sources = listingOf(builder.build());
    std::vector<PcmBankItem> items;
    for (const formats::KorfEntry& entry : sources.entries)
        items.emplace_back(entry, std::nullopt);
    const auto templates = listingOf(testing::KorfBankBuilder().add({"T", 6, 0, 0}, 0x1200, ByteVector(66, 0)).build());
    const formats::KorfListingEntry& templateEntry = templates.entries.at(0);

    const testing::ScratchFolder scratch;
    // The test does not create the bank folder, so the writer has to cope with a parent folder
    // that is not there yet.
    writePcmBankFile(scratch / "bank/RAM03.PCM", items, 2, templateEntry, pa5xBodiesAsPa4x());
    EXPECT_EQ(formats::readFileBytes(scratch / "bank/RAM03.PCM").toVector(),
              buildPcmBankFile(items, 2, templateEntry, pa5xBodiesAsPa4x()));
    // Without a converter the source bodies are copied as they are, which takes the writer through
    // its other path.
    writePcmBankFile(scratch / "RAM04.PCM", items, 3, templateEntry);
    EXPECT_EQ(formats::readFileBytes(scratch / "RAM04.PCM").toVector(), buildPcmBankFile(items, 3, templateEntry));

    testing::FixtureSample cut{"Cut", testing::fixtureId(1, 2, 3)};
    cut.channels = 2;
    cut.compressed = true;
    cut.codes = {10, 200, 20, 190};
    ByteVector body = testing::pcmSampleBody(testing::ResourceLayout::Pa5X, cut);
    body.pop_back();
    const auto broken = listingOf(testing::KorfBankBuilder().add({"Cut", 6, 0, 0}, 0x1200, body).build());
    // The broken sample goes last, behind four large good ones, so the failure comes with much of
    // the bank already prepared.
    items.emplace_back(broken.entries.at(0), std::nullopt);
    // A new folder is needed, as the first one already holds two banks and could not be checked
    // for being empty.
    const testing::ScratchFolder failed;
    EXPECT_THROW(writePcmBankFile(failed / "RAM05.PCM", items, 4, templateEntry, pa5xBodiesAsPa4x()),
                 formats::KorgFormatException);
    EXPECT_TRUE(std::filesystem::is_empty(failed.path()));
}

} // namespace
} // namespace brovane::convert
