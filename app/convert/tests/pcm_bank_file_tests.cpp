#include "app/convert/pcm_bank_file.h"

#include "app/formats/korf_record.h"
#include "testing/korf_builder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::convert {
namespace {

using formats::ByteVector;
using formats::SharedBytes;

constexpr std::uint16_t kSampleChunkId = 0x0800;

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
    const std::vector<PcmBankItem> items{{longSources.entries.at(0), std::uint8_t{3}},
                                         {compactSources.entries.at(0), std::nullopt},
                                         {sameTagSources.entries.at(0), std::uint8_t{4}}};

    struct Case {
        const char* name;
        SampleBodyConverter convert;
    };
    const Case cases[] = {
        {"bodies unchanged", {}},
        {"bodies reversed", [](formats::ByteView body) { return ByteVector(body.rbegin(), body.rend()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteVector bank = buildPcmBankFile(items, 5, model, c.convert);
        const auto built = formats::readKorfListing(SharedBytes(bank));
        EXPECT_EQ(built.directoryKind, formats::kLongDirectory);
        ASSERT_EQ(built.entries.size(), 3u);
        const char* names[] = {"A very long samp", "Kick", "Snare"};
        const int slots[] = {3, 77, 4};
        for (std::size_t i = 0; i < 3; ++i) {
            const formats::KorfEntry& entry = built.entries[i];
            const auto record = entry.record.view();
            EXPECT_EQ(formats::korfEntryName(entry), names[i]);
            EXPECT_EQ(formats::korfRecordBank(record), 5);
            EXPECT_EQ(formats::korfRecordSlot(record), slots[i]);
            EXPECT_EQ(formats::korfRecordKind(record), 3) << "the template's kind";
            EXPECT_TRUE(formats::korfRecordCheckWordMatches(record));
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
    const auto built = formats::readKorfListing(SharedBytes(buildPcmBankFile({}, 0, templates.entries.at(0))));
    EXPECT_TRUE(built.entries.empty());
    EXPECT_TRUE(built.indexMatches);
}

} // namespace
} // namespace brovane::convert
