/*
 * Drives ChordPadsPanelState with no window: a fake host supplies bar and beat lengths and records
 * what the state sends back, namely previewed notes and the pad key handler. The store cases start
 * from an empty directory, build a state, call restoreStored() and then read the state's public
 * fields after each edit. Persistence is checked through a second state on the same file, or by
 * writing JSON into the file before loading.
 */
#include "app/chord_pads/pads_panel.h"
#include "app/chord_pads/tests/fresh_store.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::chord_pads {
namespace {

namespace fs = std::filesystem;
using Q = PadQuality;

// The callbacks made by host() capture this, so an editor has to be declared before the states
// that use it and outlive them.
struct FakeEditor {
    std::vector<std::vector<ClipNote>> previews;
    std::function<void(int)> padKeyHandler;
    // Counts removals as well as installs: opening and restoring a state gives 1, its first
    // close() gives 2.
    int handlerChanges = 0;

    // The defaults describe a 4/4 bar, 1536 / 384 = 4 beats. Passing 192 as the beat gives 8 beats
    // in the same bar, which decides whether stored accent groups fit.
    ChordPadsHost host(int barTicks = 1536, int beatTicks = 384)
    {
        ChordPadsHost out;
        out.barTicks = barTicks;
        out.beatTicks = beatTicks;
        out.previewNotes = [this](const std::vector<ClipNote>& notes) { previews.push_back(notes); };
        out.setPadHandler = [this](std::function<void(int)> handler) {
            padKeyHandler = std::move(handler);
            ++handlerChanges;
        };
        return out;
    }
    // The editor's MIDI input: pad keys reach the window, other keys stay with the editor.
    bool noteOn(int key)
    {
        // Sixteen keys, 36 to 51, stand for pads 0 to 15, so key 40 is pad 4. False means the
        // editor keeps the key, which also happens inside the range once close() has taken the
        // handler away.
        if (key < 36 || key > 51 || !padKeyHandler)
            return false;
        padKeyHandler(key - 36);
        return true;
    }
};

class PadsPanel : public FreshChordPadsStore {
  protected:
    // Replaces the whole file. The temporary stream closes at the end of the statement, so a load
    // on the next line sees the complete text.
    static void store(const std::string& text) { std::ofstream(chordPadsFile(), std::ios::binary) << text; }
};

TEST_F(PadsPanel, AFreshToolShowsTheDefaultPads)
{
    FakeEditor editor;
    ChordPadsPanelState state(editor.host());
    state.restoreStored();
    EXPECT_EQ(state.pads, defaultPadChords());
    EXPECT_EQ(state.selectedPad, 0);
    EXPECT_EQ(state.chordText, "Am");
    EXPECT_TRUE(state.progression.empty());
    EXPECT_EQ(state.feel.accent, 40);
    EXPECT_FALSE(state.currentSetName);
    EXPECT_EQ(editor.handlerChanges, 1);
}

TEST_F(PadsPanel, TypedChordsFillThePadOrSayWhyNot)
{
    FakeEditor editor;
    ChordPadsPanelState state(editor.host());
    state.restoreStored();
    // Emptied first so that the check after "H7" proves nothing was written: an old chord left in
    // the pad would look the same as a wrongly accepted one.
    state.emptySelectedPad();
    state.applyChordText("H7");
    EXPECT_EQ(state.pads[0], std::nullopt);
    ASSERT_TRUE(state.message);
    // A message keeps its source text and parameters apart. Naming the language here makes the
    // expected sentence independent of the current one.
    EXPECT_EQ(shell::translateTo("sq", state.message->source, state.message->params),
              "Akordi \"H7\" nuk u kuptua. Shembuj: Cm7, G7/b9, F/A, Ebmaj7, Bm7b5.");
    EXPECT_TRUE(editor.previews.empty());

    state.applyChordText("Bb7/D");
    // Pitch classes count from C = 0, so Bb is root 10 and the slash bass D is 2. The bass sounds
    // at 36 + 2 = 38.
    EXPECT_EQ(state.pads[0], Chord(10, Q::maj, {"7"}, 2));
    EXPECT_EQ(state.chordText, "Bb7/D");
    EXPECT_FALSE(state.message);
    ASSERT_EQ(editor.previews.size(), 1u);
    // Auditioned as the piano plays it: the bass D under the chord, a bar long.
    const auto& notes = editor.previews.front();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front().pitch, 38);
    EXPECT_EQ(notes.front().length, 1536);
}

TEST_F(PadsPanel, ChipsEditTheSelectedPad)
{
    FakeEditor editor;
    ChordPadsPanelState state(editor.host());
    state.restoreStored();
    state.selectPad(3);
    state.emptySelectedPad();
    state.setQuality(Q::min); // an empty pad starts from the key root, A
    EXPECT_EQ(state.pads[3], Chord(9, Q::min));
    // The two sevenths exclude each other and the later one wins: after "j7" and then "7", only
    // "7" is left.
    state.setTension("j7", true);
    state.setTension("7", true);
    EXPECT_EQ(state.pads[3]->extensions(), (std::vector<std::string>{"7"}));
    state.setTension("7", false);
    EXPECT_TRUE(state.pads[3]->extensions().empty());
    // A bass equal to the root, 9 on an A chord, is stored as no bass at all; 4 is a real slash
    // bass and gives Am/E.
    state.setBass(9);
    EXPECT_EQ(state.pads[3]->bass(), std::nullopt);
    state.setBass(4);
    EXPECT_EQ(state.chordText, "Am/E");
    state.setBass(std::nullopt);
    state.setRoot(2);
    EXPECT_EQ(state.chordText, "Dm");
    // One preview for setQuality, three for setTension, three for setBass and one for setRoot.
    // Selecting and emptying the pad add none, while the bass that ended up as none still counts.
    EXPECT_EQ(editor.previews.size(), 8u); // every edit is heard
}

TEST_F(PadsPanel, PadKeysTriggerPadsWhileTheWindowIsOpen)
{
    FakeEditor editor;
    {
        ChordPadsPanelState state(editor.host());
        state.restoreStored();
        EXPECT_TRUE(editor.noteOn(40));
        EXPECT_EQ(state.selectedPad, 4);
        EXPECT_EQ(state.chordText, "C");
        EXPECT_EQ(editor.previews.size(), 1u);
        EXPECT_FALSE(editor.noteOn(52));
        EXPECT_TRUE(editor.noteOn(51));
        EXPECT_EQ(state.selectedPad, 15);
        // Calling a copy directly skips the range check in noteOn(), so the state itself has to
        // ignore 16 and -1. The same copy outlives close(), after which even the valid index 2
        // must not move the selection.
        auto handler = editor.padKeyHandler;
        handler(16);
        handler(-1);
        EXPECT_EQ(state.selectedPad, 15);
        state.close();
        EXPECT_FALSE(editor.padKeyHandler);
        handler(2);
        EXPECT_EQ(state.selectedPad, 15);
        // A second close changes nothing.
        state.close();
        EXPECT_EQ(editor.handlerChanges, 2);
    }
    // The two previews come from keys 40 and 51; the ignored handler calls played nothing.
    EXPECT_EQ(editor.previews.size(), 2u);
}

TEST_F(PadsPanel, ProgressionLabelsNameInversionAndNotes)
{
    FakeEditor editor;
    ChordPadsPanelState state(editor.host());
    state.restoreStored();
    state.addToProgression(0);
    state.addToProgression(4);
    state.addToProgression(0);
    // The map is keyed by pad index, not by place in the progression, so 0, 4, 0 gives two labels
    // and the second one is found under 4.
    const auto labels = state.buildProgressionLabels();
    ASSERT_EQ(labels.size(), 2u);
    // The first occurrence of a pad labels it, with the notes its voicing shows.
    const auto voicings = progressionVoicings({*state.pads[0], *state.pads[4]}, PadPlayer::piano, 0);
    std::string names;
    for (int note : voicings[0].shown)
        names += (names.empty() ? "" : "-") + std::string(chordRootNames[note % 12]);
    const std::string first = labels.at(0);
    EXPECT_TRUE(first.starts_with(voicings[0].inversion == 0 ? "themelore" : "p\u00EBrmb. ")) << first;
    EXPECT_TRUE(first.ends_with(" \u00B7 " + names)) << first;
    EXPECT_TRUE(labels.contains(4));

    // One empty pad in the progression clears all labels, including those of pads that still hold
    // a chord.
    state.addToProgression(6);
    state.emptySelectedPad();
    EXPECT_TRUE(state.buildProgressionLabels().empty());
}

TEST(ProgressionVoicings, InversionComesFromTheLowestNoteShown)
{
    const auto piano = progressionVoicings({Chord(0)}, PadPlayer::piano, 0);
    // 36 55 60 64: the bass C goes, G lies lowest.
    EXPECT_EQ(piano[0].shown, (std::vector<int>{55, 60, 64}));
    // The inversion is the place of the lowest shown note within the chord: in C E G, G is 2. With
    // E in the bass, as for the guitar below, it is 1.
    EXPECT_EQ(piano[0].inversion, 2);
    const auto guitar = progressionVoicings({Chord(0, Q::maj, {}, 4)}, PadPlayer::guitar, 0);
    EXPECT_EQ(guitar[0].inversion, 1);
    // Three notes are shown whole. Of the five below, the two leading bass notes 40 and 28 drop
    // out and 52 59 64 remain.
    EXPECT_EQ(labelVoicingNotes({40, 52, 55}, PadPlayer::synth), (std::vector<int>{40, 52, 55}));
    EXPECT_EQ(labelVoicingNotes({40, 28, 52, 59, 64}, PadPlayer::synth), (std::vector<int>{52, 59, 64}));
}

TEST_F(PadsPanel, SetsAreSavedChosenDeletedAndReset)
{
    FakeEditor editor;
    ChordPadsPanelState state(editor.host());
    state.restoreStored();
    // A name of blanks saves nothing and says nothing, while blanks around a real name are trimmed
    // before it is stored.
    state.saveSet("   ");
    EXPECT_TRUE(loadPadSets().empty());
    EXPECT_FALSE(state.message);
    state.saveSet("  Mine  ");
    ASSERT_EQ(state.padSets.size(), 1u);
    EXPECT_EQ(state.padSets[0].first, "Mine");
    EXPECT_EQ(state.currentSetName, "Mine");
    EXPECT_EQ(state.message, (PadMessage{"Seti \"{n}\" u ruajt.", {{"n", "Mine"}}}));

    // This overwrites the file and with it the set "Mine", which is why deleting "Ten" later
    // leaves no sets. The state keeps its own list, so padSets is reloaded by hand.
    store(R"({"sets": {"Ten": [{"r": 0}, {"r": 1}, {"r": 2}, {"r": 3}, {"r": 4}, {"r": 5}, {"r": 6}, {"r": 7},
                                {"r": 8}, {"r": 9}]}})");
    state.padSets = loadPadSets();
    state.addToProgression(1);
    // Given a value so that chooseSet() has something to clear: a voicing from the old set must
    // not lead into the chords of the new one.
    state.lastVoicing = Voicing{60};
    state.selectPad(2);
    state.chooseSet("Ten");
    // Ten stored chords fill pads 0 to 9. Pads 10 to 15 become empty instead of keeping chords
    // from the previous set.
    EXPECT_EQ(state.pads[9], Chord(9));
    for (std::size_t i = 10; i < 16; ++i)
        EXPECT_EQ(state.pads[i], std::nullopt);
    EXPECT_TRUE(state.progression.empty());
    EXPECT_FALSE(state.lastVoicing);
    // The text follows the selected pad, which is still pad 2 and now holds root 2, D.
    EXPECT_EQ(state.chordText, "D");
    state.chooseSet("Nothing");
    EXPECT_EQ(state.currentSetName, "Ten");

    state.deleteCurrentSet();
    EXPECT_FALSE(state.currentSetName);
    EXPECT_TRUE(state.padSets.empty());
    EXPECT_EQ(state.message, (PadMessage{"Seti \"{n}\" u fshi.", {{"n", "Ten"}}}));
    state.resetToDefaultSet();
    EXPECT_EQ(state.pads, defaultPadChords());
}

TEST_F(PadsPanel, AFailedSaveNeverSaysSaved)
{
    FakeEditor editor;
    ChordPadsPanelState state(editor.host());
    state.restoreStored();
    // A directory in the file's place cannot be opened for writing, so the save fails whatever the
    // permissions. The name and the set list must then stay as they were.
    fs::create_directory(chordPadsFile());
    state.saveSet("Mine");
    ASSERT_TRUE(state.message);
    EXPECT_EQ(state.message->source, "Gabim: {e}");
    EXPECT_FALSE(state.currentSetName);
    EXPECT_TRUE(state.padSets.empty());
}

TEST_F(PadsPanel, ReopeningRestoresPadsProgressionAndFeel)
{
    FakeEditor editor;
    {
        ChordPadsPanelState state(editor.host());
        state.restoreStored();
        state.applyChordText("Cm7");
        state.addToProgression(0);
        state.addToProgression(4);
        // The feel is assigned directly, with no call of its own, so it reaches the file only as
        // the state closes.
        state.feel.swing = 66;
        state.feel.groups = std::vector<int>{3, 3, 2};
        state.close();
    }
    ChordPadsPanelState common(editor.host());
    common.restoreStored();
    EXPECT_EQ(common.pads[0], Chord(0, Q::min, {"7"}));
    EXPECT_EQ(common.chordText, "Cm7");
    EXPECT_EQ(common.progression, (std::vector<int>{0, 4}));
    EXPECT_EQ(common.feel.swing, 66);
    // 3+3+2 does not fill a 4/4 bar.
    EXPECT_FALSE(common.feel.groups);
    EXPECT_TRUE(common.groupsField.empty());
    // The groups 3+3+2 add up to 8. The first state had 1536 / 384 = 4 beats and dropped them;
    // this one has 1536 / 192 = 8 and keeps them. They are still in the file because the first
    // state has not been closed.
    ChordPadsPanelState eighths(editor.host(1536, 192));
    eighths.restoreStored();
    EXPECT_EQ(eighths.feel.groups, (std::vector<int>{3, 3, 2}));
    EXPECT_EQ(eighths.groupsField, "3+3+2");
    // Closed before the file is replaced, so that its own write cannot land on top of the text
    // stored next.
    eighths.close();

    store(R"({"last": [{"r": 0}, {"r": 1}, {"r": 2}, {"r": 3}, {"r": 4}, null], "lastProgression": [3, 20, "x", 5]})");
    ChordPadsPanelState stored(editor.host());
    stored.restoreStored();
    // Of the stored entries, 20 is no pad, "x" is no number and pad 5 is null, so 3 alone
    // survives.
    EXPECT_EQ(stored.progression, (std::vector<int>{3}));
}

TEST_F(PadsPanel, PatternChoiceAndStepTicks)
{
    FakeEditor editor;
    ChordPadsPanelState state(editor.host());
    state.restoreStored();
    // An id that no pattern has falls back to strumPop instead of failing.
    state.patternId = "u:gone";
    EXPECT_EQ(state.currentPattern().id, "strumPop");
    // strumPop has no step of its own: the editor's grid.
    EXPECT_EQ(state.patternStepTicks(), 96);
    state.patternId = "strumFunk";
    EXPECT_EQ(state.patternStepTicks(), 96);
    state.patternId = "pianoStride";
    EXPECT_EQ(state.patternStepTicks(), 384);
    // A grid chosen by the user goes before the pattern's own step: 128 replaces the 384 of
    // pianoStride.
    state.patternGrid = 128;
    EXPECT_EQ(state.patternStepTicks(), 128);
    state.chordLength = 5;
    // Length choice 5 is half a bar, 1536 / 2 = 768 ticks.
    EXPECT_EQ(state.chordLengthTicks(), 768);
    state.writeCount = 4;
    // The variation is one more than the number of writes so far, 4 + 1 = 5.
    EXPECT_EQ(state.renderSettings().feel.variation, 5);
}

TEST_F(PadsPanel, OnlyAUserPatternIsDeleted)
{
    store(R"({"patterns": {"u:Mine": {"id": "u:Mine", "name": "Mine", "steps": "D-DU", "group": "guitar"}}})");
    FakeEditor editor;
    ChordPadsPanelState state(editor.host());
    state.restoreStored();
    ASSERT_EQ(state.userPatterns.size(), 1u);
    // A built-in pattern is left alone without a message, and the choice stays on it.
    state.patternId = "strumFunk";
    state.deleteCurrentUserPattern();
    EXPECT_EQ(state.patternId, "strumFunk");
    EXPECT_FALSE(state.message);
    state.patternId = "u:Mine";
    EXPECT_TRUE(state.currentPattern().isUser);
    state.deleteCurrentUserPattern();
    EXPECT_TRUE(state.userPatterns.empty());
    EXPECT_TRUE(loadUserChordPatterns().empty());
    // The replacement does not follow the group of the deleted pattern: "Mine" belongs to the
    // guitar, yet stabOff takes over.
    EXPECT_EQ(state.patternId, "stabOff");
    EXPECT_EQ(state.message, (PadMessage{"Pattern-i \"{n}\" u fshi.", {{"n", "Mine"}}}));
}

} // namespace
} // namespace brovane::chord_pads
