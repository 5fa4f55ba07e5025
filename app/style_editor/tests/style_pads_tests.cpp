// The Pa4X style's pads: assignments and their volume and pan written into the style, and the set's pads listed and
// rewritten in their bank files as one undoable step.
#include "app/convert/style_pads.h"
#include "app/style_editor/page/set_pad_actions.h"
#include "app/style_editor/style_pads.h"
#include "app/style_editor/tests/style_editor_fixture.h"
#include "app/style_ops/chord_variations.h"
#include "testing/pa4x_to_pa5x_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::style_editor::test {
namespace {

// The fixture writes a conversion set to disk and opens it through the page state before each
// test, so a test never sees the edits of another. The helpers keep nothing between calls: each
// reads the pad or its notes from the state again, so a value taken before an edit can be compared
// with one taken after it.
class StylePadsRoad : public ::testing::Test, protected EditorFixture {
  protected:
    void SetUp() override
    {
        const std::filesystem::path folder = page.folder.path() / "Pads.SET";
        testing::writePa4xConversionSet(folder);
        openSet(folder);
        // A fatal failure here makes gtest skip the test body, which dereferences the current
        // style without a check.
        ASSERT_EQ(state->body(), StyleEditorBody::pa4x);
    }
    convert::StylePadRef firstPad() const { return convert::stylePadRefs(*state->currentStyle()).at(0); }
    std::vector<int> padKeys()
    {
        std::vector<int> keys;
        for (const formats::ClipNote& note :
             state->setPadEdits().setPadClip(*state->setPadEdits().selectedSetPad()).notes)
            keys.push_back(note.pitch);
        return keys;
    }
};

TEST_F(StylePadsRoad, TheSetsPadsByFileAndSlot)
{
    std::vector<std::string> labels;
    std::vector<std::string> keys;
    for (const SetPad& pad : state->setPadEdits().setPads()) {
        labels.push_back(padLabel(pad));
        keys.push_back(padChoiceKey(pad));
    }
    // USER03.PAD is no Korg bank and offers nothing.
    EXPECT_EQ(labels,
              (std::vector<std::string>{"USER01/1 Intro", "USER01/2 Intro", "USER06/1 Other", "USER06/4 Brass Hit"}));
    // Labels count slots from 1 and keys from 0, so the pad shown as USER06/4 has the key
    // USER06.PAD#3. The style's own bank and slot give the same string, which lets the two be
    // matched.
    EXPECT_EQ(keys.back(), "USER06.PAD#3");
    EXPECT_EQ(stylePadChoice(firstPad().bank, firstPad().slot), "USER06.PAD#3");
    // Bank 255 with slot 255 means no pad; it is also what assigning the empty key writes.
    EXPECT_EQ(stylePadChoice(255, 255), "");
    EXPECT_EQ(stylePadChoice(3, 7), "F3#7");
}

TEST_F(StylePadsRoad, AssignmentsAndLevelsAreStyleEdits)
{
    const convert::StylePadRef before = firstPad();
    state->setPadEdits().assignStylePad(0, "");
    EXPECT_EQ(firstPad().bank, 255);
    EXPECT_EQ(firstPad().slot, 255);
    EXPECT_EQ(firstPad().volume, before.volume);
    EXPECT_EQ(firstPad().pan, before.pan);
    // The bank name becomes a number, here 22, while the slot is stored as it stands in the key.
    // USER03.PAD can be assigned although the set lists no pads from it.
    state->setPadEdits().assignStylePad(0, "USER03.PAD#5");
    EXPECT_EQ(firstPad().bank, 22);
    EXPECT_EQ(firstPad().slot, 5);
    // Taken after the last accepted assignment, so an unchanged number shows that the refused one
    // left no edit behind.
    const int revision = workspace.revision();
    state->setPadEdits().assignStylePad(0, "F3#2");
    EXPECT_EQ(state->message, "Vetëm Pads USER01–USER10 caktohen te stili.");
    EXPECT_EQ(workspace.revision(), revision);
    state->setPadEdits().assignStylePad(9, "");
    EXPECT_EQ(state->message, "Ky stil s'ka këtë Pad.");

    // The flag chooses pan (true) or volume (false). Values out of range are clamped, not refused:
    // 200 becomes 127 and -4 becomes 0.
    state->setPadEdits().setStylePadLevel(0, false, 200);
    EXPECT_EQ(firstPad().volume, 127);
    state->setPadEdits().setStylePadLevel(0, true, -4);
    EXPECT_EQ(firstPad().pan, 0);
    EXPECT_EQ(firstPad().volume, 127);
}

TEST_F(StylePadsRoad, PadEditsRewriteTheBankAsOneUndoStep)
{
    const std::vector<int> keys = padKeys();
    ASSERT_FALSE(keys.empty());
    state->setPadEdits().editSelectedPad("Transpose +1", [](formats::NoteClip clip) {
        for (formats::ClipNote& note : clip.notes)
            note.pitch = std::min(127, note.pitch + 1);
        return clip;
    });
    EXPECT_EQ(state->message, "U krye: Transpose +1. Zhbëj me butonin Undo.");
    // The expected keys rise without the cap at 127, so this holds only while the set's pad has no
    // key above 126.
    std::vector<int> up = keys;
    for (int& key : up)
        ++key;
    EXPECT_EQ(padKeys(), up);
    // Written into SET A's changed files, and read from there by the next edit.
    EXPECT_EQ(workspace.setA().document->fileBytes.size(), 1U);
    state->setPadEdits().editSelectedPad("Transpose +1", [](formats::NoteClip clip) {
        for (formats::ClipNote& note : clip.notes)
            note.pitch = std::min(127, note.pitch + 1);
        return clip;
    });
    EXPECT_EQ(padKeys()[0], keys[0] + 2);
    // Two edits, two undos: the whole key list is back only if each edit was a single step.
    state->undo();
    state->undo();
    EXPECT_EQ(padKeys(), keys);

    // A longer pattern is refused and nothing changes.
    const int revision = workspace.revision();
    state->setPadEdits().editSelectedPad("Event Edit", [](formats::NoteClip clip) {
        // The notes stay as they are, so the added 1536 ticks alone cause the refusal.
        clip.length += 1536;
        return clip;
    });
    EXPECT_EQ(state->message, "Gabim: Gjatësia e pattern-it të Pad-it nuk ndryshohet");
    EXPECT_EQ(workspace.revision(), revision);
}

TEST_F(StylePadsRoad, CopyFromPadTakesThePadsNotesAndLength)
{
    const formats::NoteClip pad = state->setPadEdits().setPadClip(*state->setPadEdits().selectedSetPad());
    // Track 3 is the destination, and the copy is read back with the same index from the first
    // chord variation of element 0.
    state->trackIndex = 3;
    state->setPadEdits().copyFromPad();
    EXPECT_EQ(state->message, "U krye: Copy from Pad. Zhbëj me butonin Undo.");
    const formats::NoteClip copied = style_ops::chordVariationEditorTrack(*state->currentStyle(), 0, 0, 3);
    EXPECT_EQ(copied.length, pad.length);
    // Must stop the test on a mismatch, because the loop indexes the copied notes by the pad's
    // count.
    ASSERT_EQ(copied.notes.size(), pad.notes.size());
    for (std::size_t i = 0; i < pad.notes.size(); ++i)
        EXPECT_EQ(copied.notes[i].pitch, pad.notes[i].pitch);
}

} // namespace
} // namespace brovane::style_editor::test
