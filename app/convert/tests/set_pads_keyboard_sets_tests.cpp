#include "app/convert/set_pads_keyboard_sets.h"

#include "app/convert/kst_archive_writer.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_archive.h"
#include "app/formats/midi_file.h"
#include "testing/pa4x_keyboard_set_fixtures.h"
#include "testing/pa4x_pad_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/style_conversion_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

using formats::ByteVector;
using formats::KstNode;
using formats::SharedBytes;
using formats::SoundAddress;
namespace bt = brovane::testing;

ByteVector kscTemplate()
{
    return KstNode::root(bt::pa5xKeyboardSetNode("Template").children).encode();
}

// (bank MSB, bank LSB, program) the real-time track's MIDI selects; none when it selects nothing.
std::optional<SoundAddress> selectedSound(const KstNode& ksc, const std::string& track)
{
    const KstNode* midi = bt::kstNodeAt(ksc, {"Main.ssn", "RTTracks.scn", track, "Main.mid"});
    if (!midi)
        return std::nullopt;
    std::optional<SoundAddress> sound;
    for (const formats::MidiTrack& t : formats::readMidiFile(midi->data.view()).tracks)
        for (const formats::MidiEvent& e : t.events) {
            if ((e.status & 0xF0) == 0xB0 && e.data[0] == 0)
                sound = SoundAddress{e.data[1], sound ? sound->lsb : 0, sound ? sound->program : 0};
            if (sound && (e.status & 0xF0) == 0xB0 && e.data[0] == 32)
                sound->lsb = e.data[1];
            if (sound && (e.status & 0xF0) == 0xC0)
                sound->program = e.data[0];
        }
    return sound;
}

TEST(SetPadsKeyboardSets, KeyboardSetsOfEveryFormGiveTheirLastFourSoundsToTheTemplate)
{
    const std::vector<SoundAddress> parts{{8, 0, 1},     {9, 0, 2},     {121, 64, 10},
                                          {121, 65, 11}, {120, 64, 12}, {121, 66, 13}};
    const ByteVector templateKsc = kscTemplate();
    const KstNode templateTree = formats::parseKstArchive(formats::ByteView(templateKsc));
    for (const bt::KeyboardSetForm form :
         {bt::KeyboardSetForm::chunks, bt::KeyboardSetForm::oldChunks, bt::KeyboardSetForm::markers}) {
        SCOPED_TRACE(static_cast<int>(form));
        const bt::Bytes payload = bt::pa4xKeyboardSetPayload({"Set", 0, parts, form});
        const KstNode ksc = formats::parseKstArchive(formats::ByteView(keyboardSetToKsc(payload, templateKsc)));
        EXPECT_EQ(selectedSound(ksc, "Upper1.plc"), (SoundAddress{121, 64, 10}));
        EXPECT_EQ(selectedSound(ksc, "Upper2.plc"), (SoundAddress{121, 65, 11}));
        // The template's Upper 3 selects nothing: it gets the part's Sound all the same.
        EXPECT_EQ(selectedSound(ksc, "Upper3.plc"), (SoundAddress{120, 64, 12}));
        EXPECT_EQ(selectedSound(ksc, "Lower.plc"), (SoundAddress{121, 66, 13}));
        EXPECT_EQ(selectedSound(ksc, "Other.plc"), selectedSound(templateTree, "Other.plc"));
        EXPECT_EQ(*ksc.child("Description.xml"), *templateTree.child("Description.xml"));
    }
}

TEST(SetPadsKeyboardSets, KeyboardSetsAndTemplatesThatCannotBeConvertedSayWhy)
{
    const bt::Bytes good = bt::pa4xKeyboardSetPayload({"Set", 0, {{8, 0, 1}, {8, 0, 2}, {8, 0, 3}, {8, 0, 4}}});
    const bt::Bytes threeMarkers =
        bt::pa4xKeyboardSetPayload({"Set", 0, {{8, 0, 1}, {8, 0, 2}, {8, 0, 3}}, bt::KeyboardSetForm::markers});
    const ByteVector noTracks = KstNode::root(bt::pa5xKeyboardSetNode("T", false).children).encode();
    // A chunk form with three part chunks and no other.
    const bt::Bytes threeChunks =
        bt::chunk(0x0000, 0, 0,
                  bt::concat({bt::chunk(0x0901, 1, 8, bt::Bytes(24, 0)), bt::chunk(0x0901, 1, 8, bt::Bytes(24, 0)),
                              bt::chunk(0x0901, 1, 8, bt::Bytes(24, 0))}));
    const std::vector<std::tuple<bt::Bytes, ByteVector, std::string>> cases{
        {threeMarkers, kscTemplate(), "Keyboard Set-i s'ka 4 pjesë tastiere"},
        {threeChunks, kscTemplate(), "Keyboard Set-i s'ka 4 pjesë tastiere"},
        {good, noTracks, "Shablloni .ksc s'ka RTTracks"},
    };
    for (const auto& [payload, ksc, message] : cases) {
        try {
            keyboardSetToKsc(payload, ksc);
            ADD_FAILURE() << "no error for " << message;
        }
        catch (const formats::KorgFormatException& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
    EXPECT_THROW(keyboardSetToKsc(good, ByteVector{1, 2, 3}), formats::KorgFormatException);
}

formats::SetDocument setWithPadBanks(const bt::ScratchFolder& scratch)
{
    bt::writeTree(scratch / "A.SET", {
                                         {"PAD/USER01.PAD", bt::pa4xPadBank({{"Disk", 0}})},
                                         {"pad/user02.pad", bt::pa4xPadBank({{"Lower", 1}}, 21)},
                                         {"PAD/BROKEN.PAD", bt::bytesOf("not a bank")},
                                         {"PAD/NOTES.TXT", bt::bytesOf("text")},
                                         {"PAD/EXTRA/USER05.PAD", bt::pa4xPadBank({{"Deep", 0}})},
                                         {"KEYBOARDSET/USER01.PRF", bt::pa4xKeyboardSetBank({})},
                                         {"USER09.PAD", bt::pa4xPadBank({{"Top", 0}})},
                                     });
    return formats::readSetDocument(scratch / "A.SET");
}

std::vector<std::string> entryNames(const formats::KorfListing& listing)
{
    std::vector<std::string> names;
    for (const formats::KorfEntry& entry : listing.entries)
        names.push_back(formats::korfEntryName(entry));
    return names;
}

TEST(SetPadsKeyboardSets, BanksOfAFolderComeFromStagedBytesFirstThenTheSetFolder)
{
    bt::ScratchFolder scratch;
    formats::SetDocument set = setWithPadBanks(scratch);
    set.fileBytes["pad/User01.pad"] = SharedBytes(bt::pa4xPadBank({{"Staged", 3}}));
    set.fileBytes["PAD/USER03.PAD"] = SharedBytes(bt::pa4xPadBank({{"New", 0}, {"Newer", 1}}, 22));
    bt::writeTree(scratch / "elsewhere", {{"USER04.PAD", bt::pa4xPadBank({{"Waiting", 2}}, 23)}});
    set.fileSources["PAD/USER04.PAD"] = scratch / "elsewhere" / "USER04.PAD";

    const auto listings = korfListingsIn(set, "PAD", ".PAD");
    std::vector<std::pair<std::string, std::vector<std::string>>> seen;
    for (const auto& [name, listing] : listings)
        seen.emplace_back(name, entryNames(listing));
    // The set's file list first (unreadable and other files left out, a sub-folder counts as its first folder),
    // then the files that are only staged.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected{
        {"USER05.PAD", {"Deep"}},         {"USER01.PAD", {"Staged"}},  {"user02.pad", {"Lower"}},
        {"USER03.PAD", {"New", "Newer"}}, {"USER04.PAD", {"Waiting"}},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(listingHasEntries(listings.front()));
    const auto keyboardSets = korfListingsIn(set, "KEYBOARDSET", ".PRF");
    ASSERT_EQ(keyboardSets.size(), 1u);
    EXPECT_FALSE(listingHasEntries(keyboardSets.front()));

    EXPECT_EQ(fileBytesOf(set, "PAD/NOTES.TXT")->toVector(), bt::bytesOf("text"));
    EXPECT_FALSE(fileBytesOf(set, "PAD/MISSING.PAD"));
    EXPECT_FALSE(fileBytesOf(set, "../A.SET/PAD/NOTES.TXT")) << "a path that leaves the set";
    set.fileSources["PAD/GONE.PAD"] = scratch / "nowhere.PAD";
    EXPECT_FALSE(fileBytesOf(set, "pad/gone.pad"));
}

TEST(SetPadsKeyboardSets, EntryFileNamesAndUserPadPlaces)
{
    const formats::KorfListing listing = formats::readKorfListing(
        SharedBytes(bt::pa4xKeyboardSetBank({{"Piano", 4, {}}, {"A:B/C", 0, {}}, {"  ", 47, {}}})));
    EXPECT_EQ(keyboardSetEntryFileName(listing.entries[0]), "5 Piano");
    EXPECT_EQ(keyboardSetEntryFileName(listing.entries[1]), "1 A_B_C");
    EXPECT_EQ(padEntryFileName(listing.entries[1]), "A_B_C");
    EXPECT_EQ(keyboardSetEntryFileName(listing.entries[2]), kstKeyboardSetFileBase(47, "  "));

    // A name stored one byte per character gets the set writer's UTF-8 file name, the same in every place.
    const std::string stored = "\xCBnd\xEBrr";
    const formats::KorfEntry dream =
        formats::readKorfListing(SharedBytes(bt::pa4xPadBank({{stored, 3}}, 22))).entries.front();
    const formats::KorfEntry dreamSet =
        formats::readKorfListing(SharedBytes(bt::pa4xKeyboardSetBank({{stored, 3, {}}}))).entries.front();
    EXPECT_EQ(padEntryFileName(dream), "\xC3\x8Bnd\xC3\xABrr");
    EXPECT_EQ(padEntryFileName(dream), kstPadFileBase(3, stored));
    EXPECT_EQ(keyboardSetEntryFileName(dreamSet), "4 \xC3\x8Bnd\xC3\xABrr");
    EXPECT_EQ(keyboardSetEntryFileName(dreamSet), kstKeyboardSetFileBase(3, stored));

    const formats::KorfEntry pad =
        formats::readKorfListing(SharedBytes(bt::pa4xPadBank({{"Hit", 5}}, 22))).entries.front();
    const std::vector<std::pair<std::string, std::optional<UserPadPlace>>> cases{
        {"USER03.PAD", UserPadPlace{2, 5}}, {"user10.pad", UserPadPlace{9, 5}}, {"USER01.PAD", UserPadPlace{0, 5}},
        {"USER00.PAD", std::nullopt},       {"USER11.PAD", std::nullopt},       {"USER1.PAD", std::nullopt},
        {"BANK01.PAD", std::nullopt},       {"USER01.PADX", std::nullopt},
    };
    for (const auto& [name, place] : cases)
        EXPECT_EQ(userPadFileSlot(name, pad), place) << name;
}

ByteVector pdcTemplate()
{
    formats::MidiFile main;
    main.division = 480;
    main.tracks = {formats::MidiTrack{{{0, 0xB0, {7, 90}, -1}, {0, 0xFF, {}, 0x2F}}}};
    return KstNode::root({KstNode::leaf("Main.mid", SharedBytes(formats::writeMidiFile(main)))}).encode();
}

TEST(SetPadsKeyboardSets, UserPadsConvertOncePerRunAndMissingOnesGiveNone)
{
    bt::FixturePad twoTracks{"Kick", 3};
    twoTracks.patterns = {{{192, 36, 100, 96}}, {{0, 40, 90, 96}}};
    twoTracks.compressed = true;
    const std::vector<NamedKorfListing> banks{
        {"user03.pad", formats::readKorfListing(SharedBytes(bt::pa4xPadBank({twoTracks}, 22)))},
        {"USER04.PAD", formats::readKorfListing(SharedBytes(
                           bt::KorfBankBuilder().add({"Bad", 9, 23, 4}, 0x0C00, {0x0A, 0, 0, 0, 0, 0, 0, 0}).build()))},
    };
    ConvertedUserPads pads(banks, SharedBytes(pdcTemplate()));
    const PadSource source = pads.source();

    const std::optional<PadArchive> first = source(StylePadRef{22, 3, 100, 64});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "Kick");
    const KstNode pdc = formats::parseKstArchive(first->archive);
    const formats::MidiFile midi = formats::readMidiFile(pdc.child("Main.mid")->data.view());
    ASSERT_EQ(midi.tracks.size(), 2u);
    // The first track's note at 192 of 384 ticks lands at 240 of 480, its end at 360; the second track is left out.
    EXPECT_EQ(midi.tracks[1].events,
              (std::vector<formats::MidiEvent>{
                  {240, 0x90, {36, 100}, -1}, {360, 0x80, {36, 64}, -1}, {480, 0xFF, {}, 0x2F}}));
    // Another style calling the same pad (other volume and pan) gets the same converted bytes.
    const std::optional<PadArchive> again = pads.convertedUserPad(StylePadRef{22, 3, 50, 10});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->archive.view().data(), first->archive.view().data());

    for (const StylePadRef& missing :
         {StylePadRef{22, 9}, StylePadRef{24, 3}, StylePadRef{23, 4}, StylePadRef{5, 3}, StylePadRef{}})
        EXPECT_FALSE(pads.convertedUserPad(missing)) << missing.bank << "/" << missing.slot;

    ConvertedUserPads withoutTemplate(banks, std::nullopt);
    EXPECT_FALSE(withoutTemplate.convertedUserPad(StylePadRef{22, 3}));
    ConvertedUserPads badTemplate(banks, SharedBytes(ByteVector{1, 2, 3}));
    EXPECT_FALSE(badTemplate.convertedUserPad(StylePadRef{22, 3}));
}

TEST(SetPadsKeyboardSets, PadsOfTheSetFolderAndItsStagedBanks)
{
    bt::ScratchFolder scratch;
    formats::SetDocument set = setWithPadBanks(scratch);
    set.fileBytes["PAD/USER01.PAD"] = SharedBytes(bt::pa4xPadBank({{"Staged", 0}}));
    ConvertedUserPads pads = ConvertedUserPads::ofSet(set, SharedBytes(pdcTemplate()));
    EXPECT_EQ(pads.convertedUserPad(StylePadRef{20, 0})->name, "Staged");
    EXPECT_EQ(pads.convertedUserPad(StylePadRef{21, 1})->name, "Lower");
    EXPECT_FALSE(pads.convertedUserPad(StylePadRef{28, 0})) << "USER09.PAD lies outside the PAD folder";
}

} // namespace
} // namespace brovane::convert
