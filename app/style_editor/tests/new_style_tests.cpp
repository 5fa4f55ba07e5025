// New styles from the page: the free place in SET A (a new SET A when none is open) or KST A's next file number, an
// empty copy of the template, and a style made from a song with its message.
#include "app/formats/kst_style.h"
#include "app/formats/set_style.h"
#include "app/shell/safe_write.h"
#include "app/style_editor/new_style.h"
#include "app/style_editor/page/new_style_actions.h"
#include "app/style_editor/page/style_opening.h"
#include "app/style_editor/tests/style_editor_fixture.h"
#include "testing/song_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::style_editor::test {
namespace {

namespace fs = std::filesystem;

// Checks where a new style goes, what it is called and what it contains. The helpers for numbers,
// names and emptied bytes are tested alone first; the page tests then run the actions on an editor
// state and read back its source, bank, slot and message. File dialogs are answered in advance, so
// an answer has to be queued before the action that asks for it. Where nothing can be made, the
// action leaves a message and the tests check that the styles stay as they were.
TEST(NewStyle, NextFileNumberOfTheTemplatesFolder)
{
    formats::KstDocument kst;
    for (const char* file : {"STYLE/User 01/000 A.stg", "STYLE/User 01/001 B.stg", "STYLE/User 01/005 C.stg",
                             "STYLE/User 01/Loose.stg", "STYLE/User 02/002 D.stg"}) {
        formats::KstStyle style;
        style.fileName = file;
        kst.styles.push_back(style);
    }
    // The lowest free number in the template's own folder is wanted. 0 and 1 are taken and 2 is
    // free, since 002 D.stg lies in another folder; the 5 does not push the answer to 6, and
    // Loose.stg has no number to count.
    const auto [folder, number] = nextKstStyleNumber(kst, kst.styles.front());
    EXPECT_EQ(folder, "STYLE/User 01");
    EXPECT_EQ(number, 2);
    // The number is padded to three digits in the file name.
    EXPECT_EQ(kstStyleFileName(folder, number, "NEW STYLE 3"), "STYLE/User 01/002 NEW STYLE 3.stg");
    // A folder whose only file has no number starts at 0.
    kst.styles.erase(kst.styles.begin(), kst.styles.begin() + 3);
    EXPECT_EQ(nextKstStyleNumber(kst, kst.styles.front()).second, 0);
}

TEST(NewStyle, SongNamesForStylesAndFiles)
{
    struct Case {
        std::string stem;
        bool forFile;
        std::string name;
    };
    // Names are trimmed and cut to 16 characters, and a blank one falls back to MIDI STYLE.
    // Letters outside ASCII become one underscore per character, not per byte. The colon and the
    // slash are replaced only when the name is for a file, so the same song can have two
    // spellings.
    const Case cases[] = {
        {"", false, "MIDI STYLE"},
        {"   ", true, "MIDI STYLE"},
        {"ëçë", false, "___"},
        {"Twenty characters!!", false, "Twenty character"},
        {"  Rock: A/B  ", false, "Rock: A/B"},
        {"Rock: A/B", true, "Rock_ A_B"},
        {"Long name with a   tail", true, "Long name with a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(songStyleName(c.stem, c.forFile), c.name) << c.stem;
}

TEST(NewStyle, AnEmptyPa5xStyleKeepsItsClipsWithoutNotes)
{
    const formats::SharedBytes bytes(testing::kstStyleArchive(kstStyle("Alpha")));
    // The emptied bytes go through the normal reader again, so they must still form a complete
    // style archive.
    const formats::KstStyle empty =
        formats::readKstStyle("x.stg", formats::SharedBytes(emptyKstStyleBytes(bytes, "NEW STYLE 1")));
    EXPECT_EQ(empty.name, "NEW STYLE 1");
    ASSERT_EQ(empty.elements.size(), 3U);
    // Emptying removes notes, not clips: the first element keeps both of its tracks ready to be
    // recorded.
    EXPECT_EQ(empty.elements[0].clips.size(), 2U);
    for (const formats::KstElement& element : empty.elements)
        for (const formats::KstClip& clip : element.clips)
            EXPECT_TRUE(clip.notePattern().notes.empty()) << element.name << " " << clip.name();
}

class NewStyleRoad : public ::testing::Test, protected EditorFixture {
  protected:
    // Needs an open SET A, because the document is used without a test; a bank number out of range
    // throws from at().
    int styleCount(int bank) const
    {
        return static_cast<int>(workspace.setA().document->banks.at(static_cast<std::size_t>(bank)).file.items.size());
    }
};

TEST_F(NewStyleRoad, WithoutAnySetANewSetTakesTheStyle)
{
    state->newStyles().newStyle();
    ASSERT_TRUE(workspace.setA().document);
    EXPECT_EQ(workspace.setA().document->banks.front().key, "USER01.STY");
    // Slots count from 0 while the message counts from 1, so slot 0 appears there as USER01/1.
    EXPECT_EQ(state->slot, 0);
    EXPECT_EQ(state->pa4xView().name, "NEW STYLE 1");
    EXPECT_EQ(state->message, "U krijua stil bosh te USER01/1. Zgjidh gjurmën dhe pjesën (Var 1...) dhe regjistro "
                              "ose vizato notat te piano roll. S'kishte set të hapur: stili u vu te një SET i ri. "
                              "Ruaje me Save.");
}

TEST_F(NewStyleRoad, TheFirstFreeSlotOfTheBankOnScreenOrOfTheFirstBank)
{
    openSet(writeStyleSet(page.folder.path()));
    // USER01 holds slots 0, 1 and 2; the new style is empty of notes.
    state->newStyles().newStyle();
    EXPECT_EQ(state->slot, 3);
    EXPECT_EQ(styleCount(0), 4);
    // The template's music is gone: no pattern of the new style holds a note-on.
    const formats::SetStyle made = formats::decodeSetStyle(*state->currentStyle());
    for (const formats::StylePattern& pattern : made.patterns)
        for (const formats::PatternEvent& e : static_cast<const formats::PatternData&>(pattern.data).events)
            EXPECT_NE(e.kind, formats::kStyleKindNoteOn);
    // One undo takes back the whole creation. It also frees slot 3 again, which the last check of
    // this test relies on.
    state->undo();
    EXPECT_EQ(styleCount(0), 3);

    // The second bank on screen (slot 5 taken) gets slot 0; SET B on screen sends it to the first bank.
    state->bankIndex = 1;
    // The search starts at the beginning of the bank and not at the chosen slot, so the style goes
    // to 0 rather than 6.
    state->slot = 5;
    state->newStyles().newStyle();
    EXPECT_EQ(state->bankIndex, 1);
    EXPECT_EQ(state->slot, 0);
    workspace.openSetB(formats::readSetDocument(writeStyleSet(page.folder.path(), "Other.SET")));
    state->source = kSourceSetB;
    state->newStyles().newStyle();
    // A new style is not put into SET B: the page itself switches to SET A and shows the place
    // where the style went.
    EXPECT_EQ(state->source, kSourceSetA);
    EXPECT_EQ(state->bankIndex, 0);
    EXPECT_EQ(state->slot, 3);
}

TEST_F(NewStyleRoad, AFullBankTakesNothing)
{
    std::vector<std::pair<formats::KorfItem, int>> styles;
    // Slots 0 to 47 are all filled, which leaves the bank without a free place.
    for (int s = 0; s < 48; ++s)
        styles.emplace_back(drumsOnlyStyle().item(s), s);
    testing::FileTree files;
    files["STYLE/USER01.STY"] = testing::checkStyleBank(styles);
    testing::writeTree(page.folder.path() / "Full.SET", files);
    openSet(page.folder.path() / "Full.SET");
    // Read after the set is opened, so that an equal number afterwards means the refused action
    // made no edit at all.
    const int revision = workspace.revision();
    state->newStyles().newStyle();
    EXPECT_EQ(state->message, "Kjo bankë s'ka vend të lirë.");
    EXPECT_EQ(workspace.revision(), revision);
}

TEST_F(NewStyleRoad, OnlyKstAOpenTakesThePa5xRoad)
{
    page.fileDialogs.answerNext(writeKst(page.folder.path()).string());
    state->opening().openSetForEditing();
    ASSERT_TRUE(state->newStyles().onlyKstAOpen());
    // The source is deliberately set to SET A, which is not open; the action must go by what is
    // open and move the page to KST A.
    state->source = kSourceSetA;
    state->newStyles().newStyle();
    EXPECT_EQ(state->source, kSourceKstA);
    ASSERT_TRUE(state->kstStyleFile);
    // The file number counts from 0 and the name from 1, so 002 belongs to NEW STYLE 3.
    EXPECT_TRUE(state->kstStyleFile->ends_with("/002 NEW STYLE 3.stg")) << *state->kstStyleFile;
    EXPECT_EQ(state->currentKstStyle()->name, "NEW STYLE 3");
    EXPECT_EQ(workspace.kstEdits().size(), 1U);
}

TEST_F(NewStyleRoad, ASongBecomesAStyleOrSaysWhyNot)
{
    openSet(writeStyleSet(page.folder.path()));
    const fs::path junk = page.folder.path() / "junk.mid";
    shell::writeFileSafely(junk, "no MIDI here");
    page.fileDialogs.answerNext(junk.string());
    state->newStyles().midiToStyle();
    // The message is dereferenced on the next line, so an unset one must stop the test here.
    ASSERT_TRUE(state->message);
    EXPECT_TRUE(state->message->starts_with("Kënga nuk u kthye në stil: ")) << *state->message;
    // The failed conversion must leave the bank with its three styles.
    EXPECT_EQ(styleCount(0), 3);

    const fs::path song = page.folder.path() / "My Song Of Twenty Chars.mid";
    const auto bytes = formats::writeMidiFile(testing::twelveChannelSong(32));
    shell::writeFileSafely(song, std::string(bytes.begin(), bytes.end()));
    page.fileDialogs.answerNext(song.string());
    state->newStyles().midiToStyle();
    EXPECT_EQ(styleCount(0), 4);
    EXPECT_EQ(state->slot, 3);
    // The file name without its extension is cut to 16 characters, which ends it inside the word
    // Twenty.
    EXPECT_EQ(state->pa4xView().name, "My Song Of Twent");
    ASSERT_TRUE(state->message);
    // Only the start is compared because details of the song follow the bracket. Slot 3 is written
    // as USER01/4.
    EXPECT_TRUE(state->message->starts_with("Stili \"My Song Of Twent\" u krijua te USER01/4 nga kënga ("))
        << *state->message;
    EXPECT_NE(state->message->find("Pjesët: "), std::string::npos);
}

TEST(NewStyleKst, MidiToStyleWithoutAKstSaysWhatToOpen)
{
    EditorFixture fx;
    // KST A is the source although no KST is open, so the action can only say what has to be
    // opened first.
    fx.state->source = kSourceKstA;
    fx.state->newStyles().midiToStyle();
    EXPECT_EQ(fx.state->message, "Hap fillimisht setin KST (Merge Pa5X ose Open Set), pastaj MIDI → Stil.");
}

} // namespace
} // namespace brovane::style_editor::test
