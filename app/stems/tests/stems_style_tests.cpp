// Styles made from transcribed stems: the safe style name, and the placement in SET A (a new SET when none is open,
// the first free slot, full banks, unreadable MIDI, one undo step with its journal entry).
#include "app/shell/translator.h"
#include "app/stems/stems_style.h"

#include "app/formats/korf_record.h"
#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/style_bank_ops.h"
#include "app/stems/stems_midi.h"
#include "testing/merge_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::stems {
namespace {

TEST(StemsStyle, SafeStyleNames)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Kënga ime", "K_nga ime"},
        // Only letters outside ASCII and spaces: underscores with the spaces between them.
        {"ëë çç", "__ __"},
        // A character outside the basic plane is two UTF-16 code units.
        {"A\xF0\x9F\x8E\xB5"
         "B",
         "A__B"},
        {"   ", "MIDI STYLE"},
        {"", "MIDI STYLE"},
        {"\t\n", "__"},
        // 20 characters with three ë: the first 16 kept, each ë an underscore.
        {"Këngë e gëzuar sot!!", "K_ng_ e g_zuar s"},
        // A cut that ends in spaces is trimmed again.
        {"Dashuria ime    e madhe", "Dashuria ime"},
        {"  Valle  ", "Valle"},
        {"0123456789ABCDEFG", "0123456789ABCDEF"},
    };
    for (const auto& [song, name] : cases)
        EXPECT_EQ(safeStyleName(song), name) << song;
}

// A Standard MIDI File of a few bars of bass and drums at 120 BPM.
formats::ByteVector stemsMidiBytes()
{
    std::vector<TranscribedNote> bass;
    std::vector<TranscribedNote> drums;
    for (int beat = 0; beat < 16; ++beat) {
        bass.push_back({beat * 0.5, beat * 0.5 + 0.4, beat % 4 == 0 ? 36 : 43, 100, {}});
        drums.push_back({beat * 0.5, beat * 0.5 + 0.1, beat % 2 == 0 ? 36 : 38, 110, {}});
    }
    return formats::writeMidiFile(buildStemsMidiFile({{"Bass", StemKind::bass, TranscribeMode::mono, bass},
                                                      {"Drums", StemKind::drums, TranscribeMode::drums, drums}},
                                                     120.0));
}

TEST(StemsStyle, AnEmptyWorkspaceGetsANewSetWithTheStyleInItsFirstSlot)
{
    testing::ScratchFolder folder;
    merge::MergeWorkspace workspace(folder / "sesioni.json");
    const formats::ByteVector midi = stemsMidiBytes();
    const StemsStylePlacement placed = placeStemsStyle(workspace, midi, "Kënga ime");
    EXPECT_TRUE(placed.newSet);
    EXPECT_EQ(placed.bank, "USER01.STY");
    EXPECT_EQ(placed.slot, 0);
    EXPECT_EQ(placed.song.tempo, 120);
    EXPECT_FALSE(placed.song.takes.empty());
    ASSERT_TRUE(workspace.setA().document);
    EXPECT_EQ(workspace.setA().document->name, "SET i ri");
    const formats::KorfItem* style = workspace.setA().document->banks.at(0).file.itemAtSlot(0);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(formats::korfEntryName(style->entries.at(0)), "K_nga ime");
    // One undo step and one journal entry.
    EXPECT_EQ(workspace.undoJournal()->undoLabel(), "MIDI → Stil \"K_nga ime\"");
    // The step keeps its words apart from the style's name, so that the undo line reads whole in English.
    EXPECT_EQ(workspace.undoJournal()->undoStep()->in(shell::Translator("en")), "MIDI → Style \"K_nga ime\"");
    const merge::EditOp& last = workspace.session().ops().back();
    EXPECT_EQ(last["op"], "add");
    EXPECT_EQ(last["label"], "MIDI → Stil \"K_nga ime\"");

    // The next one takes the next free slot of the set that is open now.
    const StemsStylePlacement second = placeStemsStyle(workspace, midi, "");
    EXPECT_FALSE(second.newSet);
    EXPECT_EQ(second.slot, 1);
    EXPECT_EQ(formats::korfEntryName(workspace.setA().document->banks.at(0).file.itemAtSlot(1)->entries.at(0)),
              "MIDI STYLE");

    ASSERT_TRUE(workspace.undo());
    ASSERT_TRUE(workspace.undo());
    EXPECT_EQ(workspace.setA().document->banks.at(0).file.itemAtSlot(0), nullptr) << "undo takes the style out";
}

TEST(StemsStyle, FullBanksAndUnreadableMidiAddNoStyle)
{
    testing::ScratchFolder folder;
    testing::writeMergeFixtureSet(folder / "SET", 2, merge::kStyleSlotsPerBank, 64);
    merge::MergeWorkspace workspace(folder / "sesioni.json");
    workspace.finishIndexA(workspace.openSetA(formats::readSetDocument(folder / "SET")), nullptr);
    const auto document = workspace.setA().document;
    const int revision = workspace.revision();
    try {
        placeStemsStyle(workspace, stemsMidiBytes(), "Kënga");
        ADD_FAILURE() << "full banks took a style";
    }
    catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "S'ka vend të lirë te bankat e stileve të SET A.");
    }
    EXPECT_EQ(workspace.setA().document, document) << "SET A was open: no new SET";
    EXPECT_EQ(workspace.revision(), revision);

    // Bytes that are no MIDI file: the new SET made for them stays open, empty.
    merge::MergeWorkspace empty(folder / "other.json");
    const formats::ByteVector junk{'R', 'I', 'F', 'F', 0, 0};
    EXPECT_THROW(placeStemsStyle(empty, junk, "Kënga"), formats::MidiFormatException);
    ASSERT_TRUE(empty.setA().document);
    EXPECT_TRUE(merge::allStyles(*empty.setA().document).empty());
    EXPECT_EQ(empty.revision(), 0);
}

} // namespace
} // namespace brovane::stems
