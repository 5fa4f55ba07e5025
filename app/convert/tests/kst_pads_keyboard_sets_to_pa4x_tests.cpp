// Pa5X pads and keyboard sets poured into the template set's first pad or keyboard set and written into the new set's
// ".PAD" and ".PRF" banks: by folder and in the converter's order, at most 48 per bank on either route, as the
// placement says when there is one, and read only from inside the Pa5X set or the writer's own work folder.
#include "app/convert/kst_pads_keyboard_sets_to_pa4x.h"

#include "app/convert/keyboard_set_sounds.h"
#include "app/convert/kst_keyboard_sets.h"
#include "app/convert/kst_pad_to_pa4x.h"
#include "app/convert/kst_to_pa4x_set.h"
#include "app/convert/pad_conversion.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "testing/kst_placement_fixtures.h"
#include "testing/pa4x_template_fixtures.h"
#include "testing/pa4x_template_sets.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace brovane::convert {
namespace {

namespace fs = std::filesystem;
namespace bt = brovane::testing;
using formats::ByteVector;
using formats::SoundAddress;
using Lines = std::vector<std::string>;

const SoundAddress kCalled{121, 64, 9};
const SoundAddress kMoved{121, 66, 1};
const formats::SoundAddressMap kSoundMap{{kCalled, kMoved}};

ByteVector padArchive(const SoundAddress& sound = kCalled)
{
    return bt::kstPadArchive(bt::soundSelectMidi(sound));
}

ByteVector keyboardSetArchive()
{
    return bt::kstKeyboardSetWithParts(
        {bt::soundSelectMidi(kCalled), bt::soundSelectMidi({121, 64, 20}), std::nullopt, bt::soundSelectMidi(kCalled)});
}

// Pads in two folders, one at the top of the set and one that does not read; two keyboard sets.
bt::FileTree mixedKst()
{
    return {{"Top.pdc", padArchive()},
            {"PAD/User 01/10 Alpha.pdc", padArchive()},
            {"PAD/User 01/2 Beta.pdc", padArchive()},
            {"PAD/User 01/Broken.pdc", bt::bytesOf("not an archive")},
            {"PAD/User 03/Hit.pdc", padArchive()},
            {"KEYBOARDSET/User 01/12 Piano Strings.ksc", keyboardSetArchive()},
            {"KEYBOARDSET/User 01/3 Organ.ksc", keyboardSetArchive()}};
}

struct Converted {
    formats::SetDocument output = formats::newEmptySetDocument();
    SetConversionReport report;

    std::vector<std::string> stagedPaths() const
    {
        std::vector<std::string> paths;
        for (const auto& staged : output.fileBytes)
            paths.push_back(staged.first);
        return paths;
    }
    formats::KorfListing listing(const std::string& path) const
    {
        return formats::readKorfListing(output.fileBytes.at(path));
    }
};

Converted convert(const fs::path& kstFolder, const formats::SetDocument& templateSet,
                  const std::optional<Pa4xPlacement>& placement = std::nullopt)
{
    Converted result;
    convertKstPadsAndKeyboardSets(formats::readKstDocument(kstFolder), templateSet, result.output, result.report,
                                  placement, kSoundMap);
    return result;
}

ByteVector payloadOf(const formats::KorfEntry& entry)
{
    return formats::chunkPayload(entry);
}

TEST(KstPadsKeyboardSetsToPa4x, FilesGoToTheBanksOfTheirFoldersInTheConvertersOrder)
{
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed template" : "plain template");
        bt::ScratchFolder scratch;
        bt::writeTree(scratch / "A.KST", mixedKst());
        const formats::SetDocument templateSet =
            bt::writePa4xTemplateSet(scratch / "T.SET", {.compressed = compressed});
        const Converted result = convert(scratch / "A.KST", templateSet);

        EXPECT_EQ(result.report.convertedPads,
                  (Lines{"\"Top\" → USER01.PAD/1 \"Top\"", "\"2 Beta\" → USER01.PAD/2 \"2 Beta\"",
                         "\"10 Alpha\" → USER01.PAD/3 \"10 Alpha\"", "\"Hit\" → USER03.PAD/1 \"Hit\""}));
        EXPECT_EQ(
            result.report.convertedKeyboardSets,
            (Lines{"\"3 Organ\" → USER01.PRF/1 \"Organ\"", "\"12 Piano Strings\" → USER01.PRF/2 \"Piano Strings\""}));
        ASSERT_EQ(result.report.notConverted.size(), 1u);
        EXPECT_EQ(result.report.notConverted[0].rfind("\"Broken\": ", 0), 0u) << result.report.notConverted[0];
        EXPECT_TRUE(result.report.closingNotes.empty());
        EXPECT_EQ(result.stagedPaths(), (Lines{"KEYBOARDSET/USER01.PRF", "PAD/USER01.PAD", "PAD/USER03.PAD"}));

        // The template's own pads ("Other Pad" at slot 5) do not come along; the records keep the template's form.
        const ByteVector expectedPad = convertKstPadToPa4x(padArchive(), bt::pa4xTemplatePad(), kSoundMap);
        const formats::KorfContainer pads = formats::readKorfContainer(result.output.fileBytes.at("PAD/USER01.PAD"));
        EXPECT_FALSE(pads.fromCompactDirectory);
        ASSERT_EQ(pads.items.size(), 3u);
        const Lines names{"Top", "2 Beta", "10 Alpha"};
        for (int slot = 0; slot < 3; ++slot) {
            const formats::KorfEntry& entry = pads.items[slot].entries.at(0);
            EXPECT_EQ(pads.items[slot].slot(), slot);
            EXPECT_EQ(formats::korfEntryName(entry), names[slot]);
            EXPECT_EQ(formats::korfRecordBank(entry.record), 20);
            EXPECT_EQ(formats::korfRecordKind(entry.record), 9);
            EXPECT_TRUE(formats::korfRecordCheckWordMatches(entry.record));
            EXPECT_EQ(formats::isCompressedKorfEntry(entry), compressed);
            EXPECT_EQ(payloadOf(entry), expectedPad);
        }
        EXPECT_EQ(readPa4xPadTracks(payloadOf(pads.items[0].entries[0])).at(0).length, 384);

        const formats::KorfListing sets = result.listing("KEYBOARDSET/USER01.PRF");
        ASSERT_EQ(sets.entries.size(), 2u);
        EXPECT_EQ(formats::korfEntryName(sets.entries[1]), "Piano Strings");
        EXPECT_EQ(formats::korfRecordSlot(sets.entries[1].record), 1);
        EXPECT_EQ(keyboardSetSounds(payloadOf(sets.entries[1])),
                  (std::array<SoundAddress, 4>{kMoved, SoundAddress{121, 64, 20}, {121, 64, 3}, kMoved}));
    }
}

TEST(KstPadsKeyboardSetsToPa4x, APlacementChoosesBanksAndNumbersAndLeavesOutWhatItDoesNotHold)
{
    bt::ScratchFolder scratch;
    bt::writeTree(scratch / "A.KST", mixedKst());
    Pa4xPlacement placement;
    placement.padBanks = {{"PAD/User 01/2 Beta.pdc", "USER05.PAD"}, {"PAD/User 03/Hit.pdc", "USER05.PAD"}};
    placement.keyboardSetBanks = {{"KEYBOARDSET/User 01/3 Organ.ksc", "USER02.PRF"}};
    placement.bankNumbers = {{"USER05.PAD", 24}, {"USER02.PRF", 12}};
    const Converted result = convert(scratch / "A.KST", bt::writePa4xTemplateSet(scratch / "T.SET"), placement);

    EXPECT_EQ(result.report.convertedPads,
              (Lines{"\"2 Beta\" → USER05.PAD/1 \"2 Beta\"", "\"Hit\" → USER05.PAD/2 \"Hit\""}));
    EXPECT_EQ(result.report.convertedKeyboardSets, (Lines{"\"3 Organ\" → USER02.PRF/1 \"Organ\""}));
    // Top, 10 Alpha and 12 Piano Strings are left out without a line; the pad that did not read is still named.
    ASSERT_EQ(result.report.notConverted.size(), 1u);
    EXPECT_EQ(result.report.notConverted[0].rfind("\"Broken\": ", 0), 0u);
    EXPECT_EQ(result.stagedPaths(), (Lines{"KEYBOARDSET/USER02.PRF", "PAD/USER05.PAD"}));

    for (const auto& [path, number] :
         std::vector<std::pair<std::string, int>>{{"PAD/USER05.PAD", 24}, {"KEYBOARDSET/USER02.PRF", 12}}) {
        SCOPED_TRACE(path);
        for (const formats::KorfEntry& entry : result.listing(path).entries) {
            EXPECT_EQ(formats::korfRecordBank(entry.record), number);
            EXPECT_TRUE(formats::korfRecordCheckWordMatches(entry.record));
        }
    }
}

TEST(KstPadsKeyboardSetsToPa4x, AFullBankFailsOnlyTheFilesThatFindNoSlot)
{
    struct Case {
        const char* name;
        bt::TemplatePadForm pads;
        bool keyboardSets;
        int files;
        const char* bankPath;
        std::uint16_t directoryKind;
    };
    const std::vector<Case> cases{
        {"pads on the compact route", bt::TemplatePadForm::compactOnly, false, 60, "PAD/USER02.PAD", 0x0500},
        {"pads on the bank route", bt::TemplatePadForm::longRecords, false, 49, "PAD/USER02.PAD", 0x0501},
        {"keyboard sets", bt::TemplatePadForm::none, true, 49, "KEYBOARDSET/USER02.PRF", 0x0501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bt::ScratchFolder scratch;
        bt::FileTree kst;
        Lines overflow;
        for (int n = 1; n <= c.files; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "%02d Item", n);
            if (c.keyboardSets)
                kst["KEYBOARDSET/User 02/" + std::string(name) + ".ksc"] = keyboardSetArchive();
            else
                kst["PAD/User 02/" + std::string(name) + ".pdc"] = padArchive();
            if (n > 48)
                overflow.push_back("\"" + std::string(name) + "\": S'ka slot të lirë te " + c.bankPath);
        }
        bt::writeTree(scratch / "A.KST", kst);
        const Converted result =
            convert(scratch / "A.KST", bt::writePa4xTemplateSet(scratch / "T.SET", {.pads = c.pads}));

        EXPECT_EQ(result.report.notConverted, overflow);
        EXPECT_EQ((c.keyboardSets ? result.report.convertedKeyboardSets : result.report.convertedPads).size(), 48u);
        const formats::KorfListing bank = result.listing(c.bankPath);
        EXPECT_EQ(bank.directoryKind, c.directoryKind);
        ASSERT_EQ(bank.entries.size(), 48u);
        const ByteVector expectedPad = convertKstPadToPa4x(padArchive(), bt::pa4xTemplatePad(), kSoundMap);
        for (int slot = 0; slot < 48; ++slot) {
            const formats::KorfEntry& entry = bank.entries[slot];
            EXPECT_EQ(formats::korfRecordSlot(entry.record), slot);
            if (!c.keyboardSets) {
                EXPECT_EQ(payloadOf(entry), expectedPad);
            }
        }
        if (c.directoryKind == 0x0500) {
            const ByteVector record = bank.entries[47].record.toVector();
            EXPECT_EQ(formats::korfEntryName(bank.entries[47]), "48 Item");
            EXPECT_EQ(formats::korfRecordKind(record), 9);  // the template's kind
            EXPECT_EQ(formats::korfRecordBank(record), 20); // and bank, without a placement
        }
    }
}

TEST(KstPadsKeyboardSetsToPa4x, WithoutATemplateBankOneNoticePerKindAndNoBank)
{
    struct Case {
        const char* name;
        bt::FileTree templateFiles;
        Lines notices;
    };
    const std::string padNotice = "Pads s'u konvertuan: SET-i shabllon s'ka një bank PAD të lexueshëm (format 0501) "
                                  "për ta përdorur si strukturë.";
    const std::string setNotice = "Keyboard Sets s'u konvertuan: SET-i shabllon s'ka një bank KEYBOARDSET të "
                                  "lexueshëm (format 0501) për ta përdorur si strukturë.";
    const std::vector<Case> cases{
        {"no PAD and no KEYBOARDSET folder",
         bt::pa4xTemplateSetFiles({.pads = bt::TemplatePadForm::none, .keyboardSets = false}),
         {padNotice, setNotice}},
        {"banks that do not read, a bank without items and a compact keyboard-set bank",
         {{"STYLE/USER01.STY", bt::KorfBankBuilder().build()},
          {"PAD/USER01.PAD", bt::bytesOf("KORF? no")},
          {"PAD/USER02.PAD", bt::KorfBankBuilder().build()},
          {"KEYBOARDSET/USER01.PRF", bt::KorfBankBuilder(bt::KorfBankBuilder::Form::Compact)
                                         .add({"Compact", 1, 11, 0}, 0x0901, bt::pa4xTemplateKeyboardSet(8, 0))
                                         .build()}},
         {padNotice, setNotice}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bt::ScratchFolder scratch;
        bt::writeTree(scratch / "A.KST", mixedKst());
        bt::writeTree(scratch / "T.SET", c.templateFiles);
        const Converted result = convert(scratch / "A.KST", formats::readSetDocument(scratch / "T.SET"));
        EXPECT_EQ(result.report.closingNotes, c.notices);
        EXPECT_TRUE(result.report.convertedPads.empty());
        EXPECT_TRUE(result.report.convertedKeyboardSets.empty());
        EXPECT_TRUE(result.report.notConverted.empty()); // nothing of the kind is looked at
        EXPECT_TRUE(result.output.fileBytes.empty());
    }
}

TEST(KstPadsKeyboardSetsToPa4x, TheTemplateIsTheFirstReadableBankOfItsForm)
{
    bt::ScratchFolder scratch;
    bt::TemplatePadSpec second;
    second.sound = {121, 70, 2};
    bt::writeTree(
        scratch / "T.SET",
        {{"STYLE/USER01.STY", bt::KorfBankBuilder().build()},
         {"PAD/USER01.PAD", bt::bytesOf("damaged")},
         {"PAD/USER02.PAD", bt::templatePadBank(bt::TemplatePadForm::compactOnly)},
         {"PAD/USER03.PAD", bt::KorfBankBuilder().add({"Long", 9, 22, 4}, 0x0C00, bt::pa4xTemplatePad(second)).build()},
         {"PAD/NOTES.TXT", bt::templatePadBank(bt::TemplatePadForm::longRecords)}});
    const formats::SetDocument templateSet = formats::readSetDocument(scratch / "T.SET");

    const std::optional<TemplateBank> bank = findTemplateBank(templateSet, "pad", ".pad");
    ASSERT_TRUE(bank);
    EXPECT_EQ(formats::korfEntryName(bank->entry), "Long");
    EXPECT_EQ(formats::chunkPayload(bank->entry), bt::pa4xTemplatePad(second));
    const std::optional<formats::KorfListingEntry> compact = findCompactTemplatePad(templateSet);
    ASSERT_TRUE(compact);
    EXPECT_EQ(formats::korfEntryName(*compact), "Template Pad");
    EXPECT_FALSE(findTemplateBank(templateSet, "KEYBOARDSET", ".PRF"));
}

TEST(KstPadsKeyboardSetsToPa4x, OnlyTheWritersOwnPadsAreReadFromOutsideTheKstFolder)
{
    bt::ScratchFolder scratch;
    const fs::path work = scratch / "brpads1";
    bt::writeTree(scratch.path(), {{"A.KST/PAD/User 01/Inside.pdc", padArchive()},
                                   {"outside.pdc", padArchive()},
                                   {"brpads1/PAD/Style Pads/0000.pdc", padArchive()}});
    const std::string outside = (scratch / "outside.pdc").string();
    const std::string climbing = (work / ".." / "outside.pdc").string();

    formats::KstDocument kst;
    kst.path = scratch / "A.KST";
    kst.padFiles = {{"Inside", "PAD/User 01/Inside.pdc", std::nullopt, false},
                    {"Parent", "../outside.pdc", std::nullopt, false},
                    {"Absolute", outside, std::nullopt, false},
                    {"Climbing", climbing, std::nullopt, true},
                    {"Brass Hits", (work / "PAD" / "Style Pads" / "0000.pdc").string(), std::nullopt, true}};
    formats::SetDocument output = formats::newEmptySetDocument();
    SetConversionReport report;
    convertKstPadsAndKeyboardSets(kst, bt::writePa4xTemplateSet(scratch / "T.SET"), output, report, std::nullopt,
                                  kSoundMap);

    // In the converter's order: by folder (".." before the scratch folder's name), then by file name.
    EXPECT_EQ(report.convertedPads,
              (Lines{"\"Brass Hits\" → Style Pads.PAD/1 \"Brass Hits\"", "\"Inside\" → USER01.PAD/1 \"Inside\""}));
    const std::string refused = ": Skedari del jashtë dosjes së setit: ";
    EXPECT_EQ(report.notConverted, (Lines{"\"Parent\"" + refused + "../outside.pdc",
                                          "\"Climbing\"" + refused + climbing, "\"Absolute\"" + refused + outside}));
}

} // namespace
} // namespace brovane::convert
