// The USER Sounds of a Pa5X set planned into Pa4X banks from the files of its SOUND folder: own bank and program
// where they answer, moved otherwise, Pa5X-only Sounds rewritten, damaged banks and unused Sounds left out.
#include "app/convert/kst_user_sounds.h"

#include "app/convert/pa5x_sound_conversion.h"
#include "app/formats/korf_record.h"
#include "app/formats/oc31.h"

#include "testing/pa5x_kst_fixture.h"
#include "testing/pa5x_sound_fixtures.h"
#include "testing/pa5x_user_sound_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

namespace fs = std::filesystem;
namespace bt = brovane::testing;
using formats::SoundAddress;

// Bank number and program of every placed Sound by its name.
std::map<std::string, std::pair<int, int>> placesByName(const SoundConversionPlan& plan)
{
    // Names are the keys, so a caller's Sounds need distinct names: of two with the same name only
    // the later place would be kept.
    std::map<std::string, std::pair<int, int>> places;
    for (const auto& [bank, sounds] : plan.banks)
        for (const PlacedSound& sound : sounds) {
            // The record carries its own bank and slot. Checking them here makes each test that
            // uses this helper also prove that a moved Sound's record was renumbered, not just
            // filed under another bank.
            EXPECT_EQ(formats::korfRecordBank(sound.record), bank);
            EXPECT_EQ(formats::korfRecordSlot(sound.record), sound.slot);
            places[formats::korfEntryName(sound.record)] = {bank, sound.slot};
        }
    return places;
}

TEST(KstUserSounds, AKstWithoutSoundFolderGivesAnEmptyPlan)
{
    bt::ScratchFolder scratch;
    bt::writeTree(scratch / "A.KST", {{"STYLE/x.txt", bt::bytesOf("x")}});
    // The folder exists but holds only STYLE, so a set without Sounds must give an empty plan and
    // no exception.
    const SoundConversionPlan plan = planKstUserSounds(scratch / "A.KST");
    EXPECT_TRUE(plan.addressMap.empty());
    EXPECT_TRUE(plan.banks.empty());
    EXPECT_TRUE(plan.notConverted.empty());
}

TEST(KstUserSounds, SoundsKeepTheirPlaceOrMoveAndTheMapFollowsThem)
{
    bt::ScratchFolder scratch;
    const fs::path kst = scratch / "A.KST";
    // The paths differ in case and depth on purpose: "sub/user02.pcg" still counts as USER02,
    // while NOTES.PCG is a readable bank whose name gives it no address, so its Sound appears
    // nowhere below.
    bt::writeTree(kst, {
                           {"SOUND/USER01.PCG", bt::pa5xUserSoundBank({{"Piano", 0}, {"Eighteen chars ok!", 5}})},
                           {"SOUND/sub/user02.pcg", bt::pa5xUserSoundBank({{"Organ", 3, 0x0700}})},
                           {"SOUND/USER07.PCG", bt::pa5xUserSoundBank({{"Lead", 0, 0x1006}})},
                           {"SOUND/USERDK01.PCG", bt::pa5xUserSoundBank({{"Kit", 2}})},
                           {"SOUND/a/USER03.PCG", bt::pa5xUserSoundBank({{"First", 4}})},
                           {"SOUND/b/USER03.PCG", bt::pa5xUserSoundBank({{"Second", 4}})},
                           {"SOUND/USER04.PCG", bt::bytesOf("not a bank")},
                           {"SOUND/NOTES.PCG", bt::pa5xUserSoundBank({{"Ignored", 9}})},
                       });
    const SoundConversionPlan plan = planKstUserSounds(kst);

    // Paths in byte order: USER01, USER07, USERDK01, a/USER03, b/USER03, sub/user02. Lead (LSB 70) has no home
    // bank and the second USER03 Sound finds its program taken: both take bank 9's lowest free programs, in order.
    const std::map<std::string, std::pair<int, int>> expected{
        {"Piano", {9, 0}}, {"Eighteen chars o", {9, 5}}, {"Organ", {10, 3}}, {"Lead", {9, 1}},
        {"Kit", {11, 2}},  {"First", {12, 4}},           {"Second", {9, 2}},
    };
    EXPECT_EQ(placesByName(plan), expected);
    // Moved Sounds are listed in the order they were placed. Bank 9 already has programs 0 and 5
    // from USER01, so Lead takes 1 and Second takes 2.
    EXPECT_EQ(plan.moved, (std::vector<std::string>{"Lead", "Second"}));
    // The unreadable USER04.PCG adds no line here: the list names Sounds, and none could be read
    // from that file.
    EXPECT_TRUE(plan.notConverted.empty());
    EXPECT_TRUE(plan.convertedFromPa5x.empty());

    // Keys are the addresses the Pa5X styles call, values the new ones, and Sounds that stay put
    // are listed too. Seven Sounds give six entries because First and Second share {121, 66, 4};
    // First still sits in bank 12, but calls to that address now reach Second at {121, 64, 2}.
    const std::map<SoundAddress, SoundAddress> map{
        {{121, 64, 0}, {121, 64, 0}},
        {{121, 64, 5}, {121, 64, 5}},
        {{121, 65, 3}, {121, 65, 3}},
        {{121, 70, 0}, {121, 64, 1}},
        {{120, 64, 2}, {120, 64, 2}},
        {{121, 66, 4}, {121, 64, 2}}, // the later placement of the shared old address wins
    };
    EXPECT_EQ(plan.addressMap, map);
}

TEST(KstUserSounds, PaFiveOnlySoundsAreRewrittenOrListedAsNotConverted)
{
    const bt::Bytes pa5x = bt::pa5xSoundPayload({24, 27, 200, 2, 0});
    // The expected payload comes from the converter itself, so this test shows that the plan
    // applies it and stores its result, not that the conversion is musically right.
    const std::optional<formats::ByteVector> pa4x = pa5xSoundToPa4x(formats::ByteVector(pa5x));
    ASSERT_TRUE(pa4x);
    bt::ScratchFolder scratch;
    // One Sound for each outcome: Shared has an id that passes through untouched, Plain and Packed
    // hold the same convertible payload raw and compressed, and Unknown has the same id as those
    // two but 90 bytes the converter cannot rewrite.
    bt::writeTree(scratch / "A.KST", {{"SOUND/USER01.PCG", bt::pa5xUserSoundBank({
                                                               {"Shared", 0, 0x1003, bt::Bytes(50, 3)},
                                                               {"Plain", 1, 0x2000, pa5x},
                                                               {"Packed", 2, 0x2000, pa5x, true},
                                                               {"Unknown", 3, 0x2000, bt::Bytes(90, 1)},
                                                           })}});
    const SoundConversionPlan plan = planKstUserSounds(scratch / "A.KST");
    EXPECT_EQ(plan.convertedFromPa5x, (std::vector<std::string>{"Plain", "Packed"}));
    EXPECT_EQ(plan.notConverted, (std::vector<std::string>{"Unknown"}));
    // Unknown leaves no record behind, so bank 9 holds three Sounds; the loop below indexes them
    // by position and relies on this count.
    ASSERT_EQ(plan.banks.at(9).size(), 3u);

    struct Expect {
        std::uint16_t id;
        bool compressed;
        formats::ByteVector payload;
    };
    const std::vector<Expect> expected{
        {0x1003, false, formats::ByteVector(50, 3)}, {0x1005, false, *pa4x}, {0x1005, true, *pa4x}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const formats::SharedBytes& chunk = plan.banks.at(9)[i].chunk;
        ASSERT_GE(chunk.size(), 8u);
        // The id is stored high byte first: 0x10 and 0x05 give 0x1005, the id a rewritten Sound
        // gets in place of 0x2000.
        EXPECT_EQ((chunk[0] << 8) | chunk[1], expected[i].id);
        // The payload starts after the 8 header bytes, which is why the size is asserted first.
        const formats::ByteVector body(chunk.begin() + 8, chunk.end());
        const bool compressed = formats::isOc31Block(body);
        // A rewritten Sound keeps its source's form, so Packed must be compressed again; it is
        // decoded before comparing because only the unpacked bytes have to match.
        EXPECT_EQ(compressed, expected[i].compressed);
        EXPECT_EQ(compressed ? formats::decodeOc31(body) : body, expected[i].payload);
    }
}

TEST(KstUserSounds, WithUsedSoundsOnlyThoseTakePart)
{
    const bt::Bytes bank =
        bt::pa5xUserSoundBank({{"Used", 0, 0x1003, {}, false, 64}, {"Unused", 1, 0x1003, {}, false, 64}});
    bt::ScratchFolder scratch;
    bt::writeTree(scratch / "A.KST", {{"SOUND/USER01.PCG", bank}});
    // The entries are listed from the same bytes and relative path as the file on disk, so that
    // the plan can match them to the Sounds it reads there.
    const std::vector<formats::SoundEntry> entries =
        formats::listSoundEntries(formats::SharedBytes(formats::ByteVector(bank)), "SOUND/USER01.PCG");
    ASSERT_EQ(entries.size(), 2u);

    const SoundConversionPlan plan = planKstUserSounds(scratch / "A.KST", std::vector{entries[0]});
    EXPECT_EQ(placesByName(plan), (std::map<std::string, std::pair<int, int>>{{"Used", {9, 0}}}));
    EXPECT_EQ(plan.addressMap, (std::map<SoundAddress, SoundAddress>{{{121, 64, 0}, {121, 64, 0}}}));

    // An empty list means that no Sound is used and plans nothing, unlike leaving the argument
    // out, which takes every Sound.
    EXPECT_TRUE(planKstUserSounds(scratch / "A.KST", std::vector<formats::SoundEntry>{}).banks.empty());
}

TEST(KstUserSounds, BothPlansLoadTogetherAndTheSoundPlanTakesWhatThePlacementKeeps)
{
    bt::ScratchFolder scratch;
    const fs::path kst = scratch / "A.KST";
    bt::KstFolderSpec spec;
    spec.styles = {bt::typicalKstStyle("Calls USER01")}; // its Bass clips call (121, 64, 0)
    spec.soundBanks = false;
    bt::writeKstFolder(kst, spec);
    // A Pa5X USER01 bank names its Sounds with bank byte 9, by which the placement finds them.
    bt::writeTree(kst, {{"SOUND/USER01.PCG", bt::pa5xUserSoundBank({{"Used", 0, 0x1003, {}, false, 9},
                                                                    {"Unused", 6, 0x1003, {}, false, 9}})}});
    const formats::KstDocument document = formats::readKstDocument(kst);

    struct Case {
        bool oneBankOnly;
        std::map<std::string, std::pair<int, int>> expected;
    };
    // Unused stays at program 6 in the full run, since a free place of its own is kept and gaps
    // are not closed; with one bank only it drops out.
    for (const Case& c : {Case{false, {{"Used", {9, 0}}, {"Unused", {9, 6}}}}, Case{true, {{"Used", {9, 0}}}}}) {
        SCOPED_TRACE(c.oneBankOnly);
        const auto [placement, sounds] = loadKstConversionPlans(document, false, c.oneBankOnly).get();
        // The placement lists used Sounds only in the one-bank run; without that list the Sound
        // plan takes the whole folder.
        EXPECT_EQ(placement.usedSounds.has_value(), c.oneBankOnly);
        EXPECT_EQ(placesByName(sounds), c.expected);
    }
    // The document is built by hand because its folder does not exist. The call and get() are both
    // inside the check, so the error may surface from either.
    EXPECT_THROW(
        loadKstConversionPlans(formats::KstDocument{scratch / "missing.KST", {}, {}, {}, {}}, false, false).get(),
        std::exception);
}

} // namespace
} // namespace brovane::convert
