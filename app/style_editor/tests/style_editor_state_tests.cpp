// The style editor page's state without a display: the two editing roads and their messages, the Pa5X undo
// stacks, the pending open request, commands and keys, opening sets and choosing styles, and what the two views
// derive from the selected style.
#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/merge_screens/unsaved_right_set.h"
#include "app/midi_editor/midi_editor_state.h"
#include "app/style_editor/measure_edit.h"
#include "app/style_editor/page/style_opening.h"
#include "app/style_editor/tests/style_editor_fixture.h"
#include "app/style_ops/style_settings.h"
#include "testing/pa4x_set_fixture.h"

#include "app/merge/set_sound_index.h"

#include <gtest/gtest.h>

#include <set>

namespace brovane::style_editor::test {
namespace {

namespace fs = std::filesystem;

// Drives the editor state against style sets written into the fixture's folder, with scripted
// answers in place of the file dialog, the questions and the style picker. A typical test opens a
// set, acts on the state, then reads back the message, the generation counter, the undo history
// and the derived views. A Pa4X edit ends in the workspace's undo journal, while a Pa5X edit
// becomes a staged file in the workspace plus a group in the state's own history. The link member
// is what the page shares with the embedded MIDI editor. Answers must be queued before the action
// that asks for them. The key and measure suites call free functions and need no fixture.
class StyleEditorStateTest : public ::testing::Test, protected EditorFixture {
  protected:
    // The initializer may use page because the EditorFixture base is constructed before the
    // members of this class. The set is on disk before any test body runs, but nothing is opened
    // yet.
    fs::path setFolder = writeStyleSet(page.folder.path());

    // Opens the prepared set and checks that its first style is selected for editing. It returns
    // void because the ASSERT macros leave the function with a plain return.
    void openDense()
    {
        openSet(setFolder);
        ASSERT_EQ(state->body(), StyleEditorBody::pa4x);
        ASSERT_EQ(state->slot, 0);
    }

    // Opens a KST folder as the editable side. The dialog's answer is queued first, since
    // openSetForEditing asks for the folder while it runs. A set opened earlier by openDense stays
    // in the workspace; only the source moves to KST A.
    void openKstA()
    {
        page.fileDialogs.answerNext(writeKst(page.folder.path()).string());
        state->opening().openSetForEditing();
        ASSERT_EQ(state->source, kSourceKstA);
        ASSERT_EQ(state->body(), StyleEditorBody::pa5x);
    }

    // Requires a selected KST style whose file is staged: at() throws when no edit has been staged
    // for it, for instance before the first edit or after undoing back to the original.
    formats::SharedBytes stagedStyle() const { return workspace.kstEdits().at(*state->kstStyleFile); }
};

TEST_F(StyleEditorStateTest, Pa4xEditIsOneUndoStepLabelledWithTheStyleName)
{
    openDense();
    // The generation is compared with its earlier value and not with a fixed number, as opening
    // the set may already have advanced it.
    const int generation = state->generation;
    state->setTempo(130);
    EXPECT_EQ(state->message, "U krye: Tempo 130. Zhbëj me butonin Undo.");
    ASSERT_NE(workspace.undoJournal(), nullptr);
    EXPECT_EQ(workspace.undoJournal()->undoLabel(), "Tempo 130: \"Dense\"");
    EXPECT_EQ(state->pa4xView().tempo, 130);
    EXPECT_GT(state->generation, generation);
    EXPECT_TRUE(state->toolbar().undo);

    // Undo must bring back the stored tempo of 100 and leave the step available to redo.
    state->undo();
    EXPECT_EQ(state->pa4xView().tempo, 100);
    EXPECT_TRUE(state->toolbar().redo);
}

// An edit that changes nothing and an edit that throws must both leave no trace in the journal or
// the revision. Only the message tells the outcomes apart.
TEST_F(StyleEditorStateTest, RoadOutcomesLeaveTheHistoryAsTheyShould)
{
    openDense();
    struct Case {
        const char* what;
        StyleEditorState::StyleTransform transform;
        std::string message;
    };
    // The three outcomes get different texts. A tempo of 20 lies under the lower limit of 30 and
    // its explanation is shown as it is, while the runtime error is shown behind the prefix
    // "Gabim: ". Returning the item untouched counts as no change, so no undo step is made for it.
    const std::vector<Case> cases = {
        {"unchanged", [](const formats::KorfItem& item) { return item; }, "Asgjë s'ndryshoi."},
        {"argument error", [](const formats::KorfItem& item) { return style_ops::withTempo(item, 20); },
         "Tempo duhet të jetë nga 30 deri në 250."},
        {"other error",
         [](const formats::KorfItem&) -> formats::KorfItem { throw std::runtime_error("disku u mbush"); },
         "Gabim: disku u mbush"},
    };
    // The cases share one state and run in sequence, so a step left behind by one of them would
    // also fail the cases after it.
    for (const Case& c : cases) {
        state->editCurrentStyle("Prova", c.transform);
        EXPECT_EQ(state->message, c.message) << c.what;
        EXPECT_FALSE(workspace.undoJournal()->canUndo()) << c.what;
        EXPECT_EQ(workspace.revision(), 0) << c.what;
    }
}

// Follows one link through both models: the editor writes through it, the page commits through it
// before moving to another track, and an outside change replaces the editor. The generation shows
// which of these keep the editor and which need a new one.
TEST_F(StyleEditorStateTest, TheEmbeddedEditorWritesThroughTheSharedContext)
{
    openDense();
    state->trackIndex = 2; // BASS
    std::optional<midi_editor::MidiEditorPage> params = state->embeddedEditorPage(state->pa4xView());
    ASSERT_TRUE(params);
    EXPECT_EQ(params->context, &state->link);
    EXPECT_FALSE(params->fixedStyle);
    // Held by pointer so that the test can destroy the editor while the link lives on, and then
    // check that no commit hook is left behind.
    auto editor = std::make_unique<midi_editor::MidiEditorState>(*params);
    ASSERT_TRUE(editor->document().clip());
    // For the Pa4X style the linked channel equals the track index, here 2 and later 3. In the
    // Pa5X part below, track index 1 gives channel 8 instead, because there the channel comes from
    // the part.
    EXPECT_EQ(state->link.trackChannelLink(), 2);

    // The editor's own apply keeps it: the page's change counter stays.
    const int generation = state->generation;
    // The cell edit alone stays inside the editor's document. The style and the journal change
    // only at applyToStyle.
    ASSERT_TRUE(editor->editEventCell(editor->eventRows()[0]->id, midi_editor::EventColumn::velocity, "7"));
    editor->document().applyToStyle();
    EXPECT_EQ(workspace.undoJournal()->undoLabel(), "MIDI Editor: \"Dense\" Var1 BASS");
    EXPECT_EQ(state->generation, generation);
    EXPECT_FALSE(state->link.busy);

    // The page commits what the editor holds before it changes the track; the workspace's undo is a change from
    // outside and makes a new editor.
    ASSERT_TRUE(editor->editEventCell(editor->eventRows()[0]->id, midi_editor::EventColumn::velocity, "9"));
    // Exactly one more revision is expected: selecting the track commits the pending velocity 9 as
    // a single write, and the selection itself writes nothing.
    const int revision = workspace.revision();
    state->selectTrack(3);
    EXPECT_FALSE(editor->document().hasUnappliedChanges());
    EXPECT_EQ(workspace.revision(), revision + 1);
    EXPECT_EQ(state->link.trackChannelLink(), 3);
    const int afterTrack = state->generation;
    state->link.undoLink();
    EXPECT_GT(state->generation, afterTrack);
    // Destroying the editor has to clear the hook, otherwise a later track change would call into
    // an object that no longer exists.
    editor.reset();
    EXPECT_FALSE(state->link.commitHook);

    // The full-screen switch of the editor is the page's, and a start or stop of its playback rebuilds the page.
    state->link.fullScreenLink();
    EXPECT_TRUE(state->link.fullScreen);
    // The second call switches full screen off again, so the transport check that follows starts
    // from the normal layout.
    state->link.fullScreenLink();
    int rebuilds = 0;
    const shell::Subscription heard = state->subscribe([&rebuilds] { ++rebuilds; });
    state->link.onTransportChange();
    EXPECT_EQ(rebuilds, 1);

    // Pa5X: the editor's write is a staged file and a group of the page's own undo, and keeps the editor.
    openKstA();
    state->trackIndex = 1; // Bass
    params = state->embeddedEditorPage(state->pa5xView());
    ASSERT_TRUE(params && params->kstSource);
    EXPECT_FALSE(params->kstSource->readOnly());
    EXPECT_EQ(state->link.trackChannelLink(), 8);
    // The editor gets its clip through the KST source in the page parameters, and applying it
    // stages a file in the workspace rather than adding a step to the journal.
    midi_editor::MidiEditorState kstEditor(*params);
    ASSERT_TRUE(kstEditor.document().clip());
    const int kstGeneration = state->generation;
    ASSERT_TRUE(kstEditor.editEventCell(kstEditor.eventRows()[0]->id, midi_editor::EventColumn::velocity, "5"));
    kstEditor.document().applyToStyle();
    EXPECT_EQ(state->kstHistory().undoCount(), 1u);
    EXPECT_TRUE(workspace.kstEdits().contains(*state->kstStyleFile));
    EXPECT_EQ(state->generation, kstGeneration);
}

// The stored mix has to reach the player as controller events ahead of the music, since a track's
// first notes would otherwise sound with whatever mix the channel had before.
TEST_F(StyleEditorStateTest, TheElementPlaysWithEachTracksStoredMixFirst)
{
    openDense();
    state->editCurrentStyle(
        "Mikser", [](const formats::KorfItem& item) { return style_ops::setTrackVolumePan(item, 2, 90, 20); });
    const std::optional<formats::MidiFile> file = state->elementPlaybackMidi();
    ASSERT_TRUE(file);
    const formats::KorfItem* style = state->currentStyle();
    ASSERT_NE(style, nullptr);
    // The same element is decoded without the mix as the reference, taken after the edit so that
    // both files come from the same style item.
    const formats::MidiFile plain =
        formats::decodeSetStyle(*style).elementMidiFile(state->elementIndex, state->chordVariation).file;
    ASSERT_EQ(file->tracks.size(), plain.tracks.size());
    // Style track 2 is found at index 3 of the file's tracks, one place further on. Status 0xB2 is
    // a control change on zero-based channel 2, the same number as the style track.
    const auto& bass = file->tracks[3].events;
    ASSERT_GE(bass.size(), 3u);
    EXPECT_EQ(bass[0].status, 0xB2);
    // Controllers 7, 10 and 11 are volume, pan and expression in MIDI. With the edit above, the
    // first two must carry exactly 90 and 20; for expression only the controller number is
    // checked.
    EXPECT_EQ(bass[0].data, (std::vector<int>{7, 90}));
    EXPECT_EQ(bass[1].data, (std::vector<int>{10, 20}));
    EXPECT_EQ(bass[2].status, 0xB2);
    EXPECT_EQ(bass[2].data.at(0), 11);
    // The element's own events follow unchanged.
    EXPECT_TRUE(std::equal(plain.tracks[3].events.begin(), plain.tracks[3].events.end(), bass.begin() + 3,
                           [](const formats::MidiEvent& a, const formats::MidiEvent& b) {
                               return a.tick == b.tick && a.status == b.status && a.data == b.data;
                           }));
    // Three mix events are placed in front and nothing is dropped, which also covers the length
    // that the comparison above does not look at.
    EXPECT_EQ(bass.size(), plain.tracks[3].events.size() + 3);
}

// The synth's sound source is state shared beyond the workspace, so it has to be published on
// opening and again before the editor plays, in case another screen has replaced it in between.
TEST_F(StyleEditorStateTest, OpenSetAndTheEditorsHookPublishTheSetsSoundSource)
{
    // Replaces the output updater with an empty one for the test and keeps the former for the end.
    // Both published indexes are cleared first so that a match later can only come from opening
    // the set.
    const auto before = merge::setSynthOutputUpdater({});
    merge::publishSetSoundIndex(nullptr);
    merge::publishKstSoundIndex(nullptr);
    openDense();
    ASSERT_TRUE(workspace.setA().index);
    EXPECT_EQ(merge::currentSetSoundIndex(), workspace.setA().index);
    // Another screen took the synth's source; the editor's play gives it back.
    merge::publishSetSoundIndex(nullptr);
    ASSERT_TRUE(state->link.soundSourceLink);
    state->link.soundSourceLink();
    EXPECT_EQ(merge::currentSetSoundIndex(), workspace.setA().index);

    openKstA();
    // The expected index is the one that includes staged edits, so that sounds are looked up
    // against the KST as it is being edited.
    const merge::ResourceIndexPtr kst = workspace.kstIndexWithEdits();
    ASSERT_TRUE(kst);
    EXPECT_EQ(merge::currentKstSoundIndex(), kst);
    merge::publishKstSoundIndex(nullptr);
    state->link.soundSourceLink();
    EXPECT_EQ(merge::currentKstSoundIndex(), kst);

    merge::publishSetSoundIndex(nullptr);
    merge::publishKstSoundIndex(nullptr);
    merge::setSynthOutputUpdater(before);
}

// The editor shows a single clip but playback needs the whole element. The file from the link is
// compared with the element's own MIDI file track by track, in the tick resolution the editor
// uses.
TEST_F(StyleEditorStateTest, APa5xElementPlaysEveryTrackOfTheElement)
{
    openKstA();
    const std::optional<formats::KstStyle> style = state->currentKstStyle();
    ASSERT_TRUE(style);
    const formats::KstElement& element = style->elements.at(static_cast<std::size_t>(state->elementIndex));
    state->trackIndex = 1; // the editor shows one clip; the player gets them all
    const std::optional<formats::MidiFile> file = state->link.elementPlaybackLink();
    ASSERT_TRUE(file);
    const formats::MidiFile expected = element.toMidiFile();
    ASSERT_EQ(file->tracks.size(), expected.tracks.size());
    // In the editor's ticks, whatever division the clips were stored in.
    EXPECT_EQ(file->division, 384);
    ASSERT_GT(expected.division, 0);
    // Ticks are rescaled to 384 per quarter note, and adding half the division rounds to the
    // nearest tick. With a stored division of 480, tick 241 gives (92544 + 240) / 480 = 193, where
    // plain division would give 192. The extra bounds on the loop keep it from reading past a
    // shorter track; the counts are compared at the end.
    for (std::size_t t = 0; t < file->tracks.size(); ++t)
        for (std::size_t e = 0; e < file->tracks[t].events.size() && e < expected.tracks[t].events.size(); ++e)
            EXPECT_EQ(file->tracks[t].events[e].tick,
                      (expected.tracks[t].events[e].tick * 384 + expected.division / 2) / expected.division);
    // Each part with MIDI is a track with its notes on the part's channel.
    std::set<int> channels;
    // The high four bits of the status select note-on events and the low four give the zero-based
    // channel. A set is used because only the distinct channels matter, not the number of notes.
    for (const formats::MidiTrack& track : file->tracks)
        for (const formats::MidiEvent& event : track.events)
            if ((event.status & 0xF0) == 0x90)
                channels.insert(event.status & 0x0F);
    EXPECT_GE(channels.size(), 2u);
    std::set<int> parts;
    for (const auto& [name, channel] : element.trackChannels())
        parts.insert(channel);
    for (const int channel : channels)
        EXPECT_TRUE(parts.contains(channel)) << channel;
    for (std::size_t t = 0; t < file->tracks.size(); ++t)
        EXPECT_EQ(file->tracks[t].events.size(), expected.tracks[t].events.size()) << t;
}

// The last argument lets the edit keep a running editor: the player is restarted with the new
// data, and the generation stays. When nothing is playing, the same call takes the ordinary way
// with a new generation and no restart.
TEST_F(StyleEditorStateTest, AnEditWhileThePlayerRunsKeepsTheEditor)
{
    openDense();
    FakeEditor editor;
    editor.attach(state->link);
    editor.playing = true;
    const int generation = state->generation;
    state->editCurrentStyle(
        "Tempo 140", [](const formats::KorfItem& item) { return style_ops::withTempo(item, 140); }, true);
    EXPECT_EQ(state->generation, generation);
    EXPECT_EQ(editor.restarts, 1);
    // The restarting flag must be down again once the edit returns, or later transport changes
    // could be taken for part of the restart.
    EXPECT_FALSE(state->restartingPlayer());

    editor.playing = false;
    state->editCurrentStyle(
        "Tempo 150", [](const formats::KorfItem& item) { return style_ops::withTempo(item, 150); }, true);
    EXPECT_GT(state->generation, generation);
    EXPECT_EQ(editor.restarts, 1);
}

TEST_F(StyleEditorStateTest, ReadOnlySidesShowTheirNoticeAndChangeNothing)
{
    openDense();
    workspace.openSetB(formats::readSetDocument(writeStyleSet(page.folder.path(), "Other.SET")));
    // Switches the source directly and keeps slot 0, so the edit meets a real style on the
    // read-only side and is refused because of the side, not for want of a style.
    state->source = kSourceSetB;
    state->setTempo(130);
    EXPECT_EQ(state->message, "B është SET-i burim dhe nuk ndryshohet. Për ta redaktuar këtë stil, kopjoje te A dhe "
                              "hape aty me Redakto.");
    EXPECT_FALSE(workspace.undoJournal()->canUndo());

    // Only the third argument is given, which is the document of side B. KST A stays empty, so the
    // toolbar has no editable KST to offer undo, redo or a new style for.
    auto kst = std::make_shared<const formats::KstDocument>(formats::readKstDocument(writeKst(page.folder.path())));
    workspace.setKstPair(nullptr, nullptr, kst, nullptr);
    state->source = kSourceKstB;
    state->kstStyleFile = kst->styles.front().fileName;
    state->setTempo(130);
    EXPECT_EQ(state->message, "Stilin e KST B kopjoje te faqja Merge Pa5X me Copy.");
    EXPECT_TRUE(workspace.kstEdits().empty());
    const ToolbarState toolbar = state->toolbar();
    EXPECT_FALSE(toolbar.undo);
    EXPECT_FALSE(toolbar.redo);
    EXPECT_FALSE(toolbar.newStyle);
}

TEST_F(StyleEditorStateTest, AStyleEmptiedMeanwhileSaysWhatHappened)
{
    openDense();
    const std::string bank = state->currentBank()->key;
    // The slot is emptied while the edit is being made (another window of the program took the style away).
    state->editCurrentStyle("Tempo 130", [&](const formats::KorfItem& item) {
        workspace.removeStyle(bank, 0);
        return style_ops::withTempo(item, 130);
    });
    ASSERT_TRUE(state->message.has_value());
    EXPECT_TRUE(state->message->starts_with("Gabim: ")) << *state->message;
    EXPECT_NE(state->message->find(" është bosh"), std::string::npos) << *state->message;
    // Removing the style may have left a step of its own in the journal. The check therefore
    // compares with the label of the failed edit and does not demand an empty journal.
    EXPECT_NE(workspace.undoJournal()->undoLabel(), std::optional<std::string>("Tempo 130: \"Dense\""));
    EXPECT_EQ(state->body(), StyleEditorBody::empty);
    EXPECT_EQ(state->slot, 0); // the selection stays
}

TEST_F(StyleEditorStateTest, Pa5xEditsStageTheFileAndUndoOnThePagesOwnStack)
{
    openKstA();
    // Keeps the bytes from before the first edit, so that the end of the test can tell that the
    // redone style is a different slice from the original.
    const formats::SharedBytes original = workspace.readKstBytes(*workspace.kstA().document, *state->kstStyleFile);
    state->setTempo(130);
    EXPECT_EQ(state->message, "U krye: Tempo 130. Zhbëj me butonin Undo.");
    EXPECT_EQ(state->pa5xView().tempo, 130);
    EXPECT_EQ(state->kstHistory().undoCount(), 1u);

    state->undo();
    // The first edit started from an unstaged file, so its undo must take the staged entry away
    // altogether. Staging a copy of the original would leave the file looking edited. The tempo
    // read afterwards, 110, comes from the KST itself.
    EXPECT_FALSE(workspace.kstEdits().contains(*state->kstStyleFile));
    EXPECT_EQ(state->pa5xView().tempo, 110);
    ASSERT_EQ(state->kstHistory().redoCount(), 1u);
    state->redo();
    EXPECT_EQ(state->pa5xView().tempo, 130);
    EXPECT_EQ(workspace.readKstBytes(*workspace.kstA().document, *state->kstStyleFile).size() > 0, true);
    EXPECT_FALSE(original.isSameSliceAs(stagedStyle()));
}

// Each action's line replaces the last one: after an undo the line of the undone edit is gone, on both roads.
TEST_F(StyleEditorStateTest, UndoRedoAndEditorWritesReplaceTheLineOfTheLastAction)
{
    // Runs the same steps for both models, with Pa5X last. The editor write after the loop depends
    // on this order, as it needs KST A open and a KST style selected.
    for (const bool pa5x : {false, true}) {
        SCOPED_TRACE(pa5x ? "Pa5X" : "Pa4X");
        if (pa5x)
            openKstA();
        else
            openDense();
        const auto tempo = [&] { return pa5x ? state->pa5xView().tempo : state->pa4xView().tempo; };
        const int before = tempo();
        state->setTempo(130);
        ASSERT_EQ(state->message, "U krye: Tempo 130. Zhbëj me butonin Undo.");
        state->undo();
        EXPECT_EQ(state->message, "U zhbë.");
        state->redo();
        EXPECT_EQ(state->message, "U ribë.");
        state->undo();
        ASSERT_EQ(tempo(), before);
        // With nothing left to undo, an undo claims nothing.
        state->selectTab(state->tab, false);
        ASSERT_FALSE(state->message.has_value());
        state->undo();
        EXPECT_FALSE(state->message.has_value()) << *state->message;
        EXPECT_EQ(tempo(), before);
    }
    // A write of the embedded editor is an action of its own.
    state->setTempo(132);
    ASSERT_TRUE(state->message.has_value());
    // Even a write of the bytes just read from the workspace counts as a new action, so the line
    // of the tempo edit has to go.
    state->storeKstEditorWrite(workspace.readKstBytes(*workspace.kstA().document, *state->kstStyleFile));
    EXPECT_FALSE(state->message.has_value()) << *state->message;
}

TEST_F(StyleEditorStateTest, TheFiftyFirstPa5xEditDropsTheOldestAndANewEditEmptiesRedo)
{
    openKstA();
    // The loop makes 51 edits, tempo 60 to 110, one more than the history keeps. The dropped group
    // is the first, which held the style at its original tempo of 110.
    for (int bpm = 60; bpm < 111; ++bpm)
        state->setTempo(bpm);
    ASSERT_EQ(state->kstHistory().undoCount(), kMaxKstUndoGroups);
    // The oldest group left gives back the file as the second edit found it: tempo 60.
    const formats::KstStyle restored =
        formats::readKstStyle("x.stg", *state->kstHistory().undoSteps().front().front().second);
    EXPECT_EQ(restored.tempo, 60);

    // Two undos go back from 110 to 108 and fill redo. The edit to 200 starts a new line of
    // history from there, and the undone steps can no longer be reached.
    state->undo();
    state->undo();
    EXPECT_EQ(state->kstHistory().redoCount(), 2u);
    state->setTempo(200);
    EXPECT_FALSE(state->kstHistory().canRedo());
}

TEST_F(StyleEditorStateTest, ReplacingKstAEmptiesBothStacksAndDeselectsAMissingStyle)
{
    openKstA();
    state->setTempo(120);
    state->setTempo(121);
    // Two edits and one undo leave one group on each stack, so the test shows that both are
    // emptied and not just the one in use.
    state->undo();
    ASSERT_TRUE(state->kstHistory().canUndo());
    ASSERT_TRUE(state->kstHistory().canRedo());
    testing::KstFolderSpec spec;
    spec.styles = {kstStyle("Other")};
    spec.soundBanks = false;
    testing::writeKstFolder(page.folder / "Third.KST", spec);
    auto other = std::make_shared<const formats::KstDocument>(formats::readKstDocument(page.folder / "Third.KST"));
    // Points the selection at a file the new KST does not contain. Undo groups hold files of the
    // replaced KST, so they must go along with the selection.
    state->kstStyleFile = "STYLE/Nowhere.stg";
    workspace.setKstPair(other, nullptr, nullptr, nullptr);
    EXPECT_FALSE(state->kstHistory().canUndo());
    EXPECT_FALSE(state->kstHistory().canRedo());
    EXPECT_FALSE(state->kstStyleFile.has_value());
}

TEST_F(StyleEditorStateTest, APendingOpenIsTakenOnce)
{
    openDense();
    const std::string bank = workspace.setA().document->banks[1].key;
    // The request names its bank by key and not by index, so the page has to look it up. It
    // carries the slot to select and the message to show.
    workspace.pendingStyleOpen = merge::PendingStyleOpen{bank, "Stili i ri është gati.", 5};
    workspace.announceLeaving(); // any notification: only "changed" takes it
    EXPECT_TRUE(workspace.pendingStyleOpen.has_value());
    state->onWorkspaceChanged();
    EXPECT_FALSE(workspace.pendingStyleOpen.has_value());
    EXPECT_EQ(state->bankIndex, 1);
    EXPECT_EQ(state->slot, 5);
    EXPECT_EQ(state->message, "Stili i ri është gati.");

    state->message.reset();
    // The message was cleared by hand, so a request that was still kept would show up here as the
    // message returning.
    state->onWorkspaceChanged();
    EXPECT_FALSE(state->message.has_value());

    // A request for an unknown bank is used up as well, or it would be tried again at each change.
    // Its slot 1 is not applied and the selection stays at 5.
    workspace.pendingStyleOpen = merge::PendingStyleOpen{"NOBANK.STY", "x", 1};
    state->onWorkspaceChanged();
    EXPECT_FALSE(workspace.pendingStyleOpen.has_value());
    EXPECT_EQ(state->slot, 5);
}

TEST_F(StyleEditorStateTest, CommandsAndKeys)
{
    std::vector<bool> published;
    state->publishFullScreen = [&](bool on) { published.push_back(on); };
    EXPECT_TRUE(state->runCommand("mixer"));
    EXPECT_EQ(state->tab, 1);
    // The mixer command is a toggle: the same command on tab 1 goes back to tab 0.
    EXPECT_TRUE(state->runCommand("mixer"));
    EXPECT_EQ(state->tab, 0);

    // From full screen the mixer command leaves that mode and shows tab 1. Each change of mode is
    // published once, first true and then false.
    state->toggleFullScreen();
    EXPECT_TRUE(state->link.fullScreen);
    EXPECT_TRUE(state->runCommand("mixer"));
    EXPECT_FALSE(state->link.fullScreen);
    EXPECT_EQ(state->tab, 1);
    EXPECT_EQ(published, (std::vector<bool>{true, false}));

    EXPECT_FALSE(state->runCommand("nothing"));
    std::vector<std::string> snacks;
    int audio = 0;
    state->dialogs.snack = [&](const std::string& text, int) { snacks.push_back(text); };
    state->dialogs.showAudioMidi = [&] { ++audio; };
    // With no VST slot name available, the command explains itself in a snack and opens the audio
    // settings, and still counts as handled.
    EXPECT_TRUE(state->runCommand("vst"));
    EXPECT_EQ(snacks, (std::vector<std::string>{"Asnjë VST i hapur: zgjidhe te Audio / MIDI."}));
    EXPECT_EQ(audio, 1);

    const auto space = [](bool down, bool typing) {
        KeyPress key{"Space"};
        key.down = down;
        key.textFieldFocused = typing;
        return key;
    };
    // Space is taken only when an editor is attached, the key goes down and no text field has the
    // focus. In the other cases handleKey returns false so that the key stays free, for instance
    // for typing a space.
    FakeEditor editor;
    EXPECT_FALSE(state->handleKey(space(true, false))); // no editor: the key is left
    editor.attach(state->link);
    EXPECT_FALSE(state->handleKey(space(true, true)));
    EXPECT_FALSE(state->handleKey(space(false, false)));
    EXPECT_EQ(editor.toggles, 0);
    EXPECT_TRUE(state->handleKey(space(true, false)));
    EXPECT_EQ(editor.toggles, 1);
}

TEST_F(StyleEditorStateTest, KeysFindTheirActionsInTheUsersShortcutTable)
{
    struct Case {
        KeyPress key;
        std::optional<std::string> action;
    };
    const auto ctrl = [](std::string key) {
        KeyPress press{std::move(key)};
        press.ctrl = true;
        return press;
    };
    // Several keys may lead to one action, as Space, Enter and Num Enter do. Modifiers have to
    // match as well: Space alone plays, but Ctrl+Space finds nothing, and neither does an empty
    // key name.
    const std::vector<Case> defaults = {
        {{"Space"}, "play"},
        {{"Enter"}, "play"},
        {{"Num Enter"}, "play"},
        {{"F1"}, "help"},
        {{"F3"}, "mixer"},
        {{"F4"}, "audio"},
        {{"F5"}, "vst"},
        {{"F11"}, "full"},
        {{"F12"}, "shortcuts"},
        {{"Home"}, "toStart"},
        {{"End"}, "toEnd"},
        {ctrl("D"), "duplicate"},
        {ctrl("Space"), std::nullopt},
        {{"F9"}, std::nullopt},
        {{""}, std::nullopt},
    };
    for (const Case& c : defaults)
        EXPECT_EQ(shortcutActionForKey(c.key, &page.settings), c.action) << c.key.key;

    // A chord the user gives the mixer replaces its default key.
    shell::storeShortcutChords(page.settings, "mixer", std::vector<shell::ShortcutChord>{{false, false, true, "M"}});
    KeyPress altM{"M"};
    altM.alt = true;
    EXPECT_EQ(shortcutActionForKey(altM, &page.settings), "mixer");
    EXPECT_EQ(shortcutActionForKey({"F3"}, &page.settings), std::nullopt);
    EXPECT_TRUE(state->handleKey(altM));
    EXPECT_EQ(state->tab, 1);
}

TEST_F(StyleEditorStateTest, PageKeysOpenTheManualTheShortcutsAndTheAudioSettings)
{
    std::vector<std::string> opened;
    std::function<void()> closeShortcuts;
    int rebuilds = 0;
    const auto subscription = state->subscribe([&] { ++rebuilds; });
    // Without the screens the page cannot open, the keys are left to the window.
    EXPECT_FALSE(state->handleKey({"F1"}));
    EXPECT_FALSE(state->handleKey({"F12"}));
    EXPECT_FALSE(state->runCommand("help"));

    state->dialogs.showManual = [&](const std::string& chapter) { opened.push_back("manual:" + chapter); };
    // Keeps the closing callback instead of calling it, so the test decides when the shortcut
    // editor closes and can count rebuilds on either side of that moment.
    state->dialogs.showShortcuts = [&](std::function<void()> closed) {
        opened.emplace_back("shortcuts");
        closeShortcuts = std::move(closed);
    };
    state->dialogs.showAudioMidi = [&] { opened.emplace_back("audio"); };
    // A slot name makes the page treat a VST as loaded, so F5 now opens the editor of slot 0 and
    // not the audio settings.
    state->dialogs.vstSlotName = [](int) -> std::optional<std::string> { return "Reverb"; };
    state->dialogs.showVstEditor = [&](int slot) { opened.push_back("vst:" + std::to_string(slot)); };
    for (const char* key : {"F1", "F4", "F5", "F12"})
        EXPECT_TRUE(state->handleKey({key})) << key;
    EXPECT_EQ(opened, (std::vector<std::string>{"manual:editor", "audio", "vst:0", "shortcuts"}));

    // The page rebuilds once the shortcut editor closes, not before.
    const int before = rebuilds;
    ASSERT_TRUE(closeShortcuts);
    closeShortcuts();
    EXPECT_GT(rebuilds, before);

    // An action the page has no use for is left, so the window's own keys still work.
    EXPECT_FALSE(state->handleKey({"R"}));
    EXPECT_EQ(opened.size(), 4U);
}

TEST_F(StyleEditorStateTest, MuteAndSoloSilenceChannelsOfTheTrackList)
{
    openKstA(); // Drum (channel 9) and Bass (channel 8)
    // The sets hold positions in the track list, not channels. Muting position 1 silences channel
    // 8 of the Bass, and a solo of the same position silences the other track, the Drum on channel
    // 9.
    state->mutedTracks = {1};
    EXPECT_EQ(state->mutedChannels(), (std::set<int>{8}));
    state->mutedTracks.clear();
    state->soloTracks = {1};
    EXPECT_EQ(state->mutedChannels(), (std::set<int>{9}));
}

// --- Opening a set and choosing a style ------------------------------------------------------------------------

TEST_F(StyleEditorStateTest, SetBWithNothingOpenRunsOpenSetAndAKstFolderGivesTheKstPicker)
{
    // Nothing is open, so choosing a style first runs the open dialog and takes this answer. The
    // folder turns out to be a KST, and the picker has to follow with KST styles.
    page.fileDialogs.answerNext(writeKst(page.folder.path()).string());
    state->opening().chooseStyle(false);
    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_EQ(pickers[0].title, "KST B");
    ASSERT_FALSE(pickers[0].folders.empty());
    EXPECT_EQ(pickers[0].folders[0].entries.size(), 2u);
    EXPECT_EQ(pickers[0].folders[0].entries[0].detail, "110 BPM");
    EXPECT_EQ(page.fileDialogs.requests().at(0).title, "Hap setin ku do të punosh");
}

TEST_F(StyleEditorStateTest, AFolderThatIsNoSetLeavesThePageAsItIs)
{
    openDense();
    // The folder exists but holds no set, so the failure comes from reading its content and not
    // from a missing path.
    fs::create_directories(page.folder / "Empty");
    page.fileDialogs.answerNext((page.folder / "Empty").string());
    state->opening().openSetForEditing();
    EXPECT_EQ(state->source, kSourceSetA);
    EXPECT_EQ(state->slot, 0);
    EXPECT_EQ(state->body(), StyleEditorBody::pa4x);
}

TEST_F(StyleEditorStateTest, OpenSetAsksBeforeItDropsUnsavedWork)
{
    openDense();
    state->setTempo(130);
    const fs::path other = writeStyleSet(page.folder.path(), "Other.SET");
    // An empty answer stands for a question closed without a choice, and must count as keeping the
    // work. Only the discard choice lets the other set replace SET A.
    page.interaction.answerNext(std::nullopt); // kept
    openSet(other);
    EXPECT_EQ(workspace.setA().document->path, formats::findSetFolder(setFolder));
    EXPECT_EQ(state->pa4xView().tempo, 130);
    page.interaction.answerNext(std::string(merge_screens::kDiscardChoice));
    openSet(other);
    EXPECT_EQ(workspace.setA().document->path, formats::findSetFolder(other));
    // A KST folder replaces nothing of SET A: no question.
    state->setTempo(131);
    page.fileDialogs.answerNext(writeKst(page.folder.path()).string());
    state->opening().openSetForEditing();
    EXPECT_EQ(state->source, kSourceKstA);
}

TEST_F(StyleEditorStateTest, SetBOnTheFoldersOfSetAListsAAndEditsAtOnce)
{
    openDense();
    // Side B is read from the same folder as SET A. Picking a style there then means the style in
    // A, which can be edited directly without a second copy of the set.
    workspace.openSetB(formats::readSetDocument(setFolder));
    // The scripted pick is folder 0, entry 1. The entry's label starts at "02" because labels
    // count from one, while the slot selected below is 1.
    picks = {std::pair{0, 1}};
    state->opening().chooseStyle(false);
    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_EQ(pickers[0].title, "SET B");
    ASSERT_EQ(pickers[0].folders.size(), 2u);
    EXPECT_EQ(pickers[0].folders[0].name, "USER01");
    EXPECT_EQ(pickers[0].folders[0].entries[1].label, "02  Drums");
    EXPECT_EQ(state->source, kSourceSetA);
    EXPECT_EQ(state->slot, 1);
}

TEST_F(StyleEditorStateTest, UnsavedWorkKeepsABStyleReadOnlyUntilItIsOpenedForEditing)
{
    openDense();
    state->setTempo(130);
    const fs::path other = writeStyleSet(page.folder.path(), "Other.SET");
    workspace.openSetB(formats::readSetDocument(other));
    // SET A has an unsaved tempo, so picking from the other set must not replace it. The style is
    // shown read-only from B, and the page does this without asking a question.
    picks = {std::pair{0, 1}};
    state->opening().chooseStyle(false);
    EXPECT_EQ(state->source, kSourceSetB);
    EXPECT_EQ(state->message, "Seti në të djathtë te Merge ka punë të paruajtur. Ruaje ose shtyp \"Hape për "
                              "redaktim\" për ta zëvendësuar.");
    EXPECT_TRUE(state->pa4xView().readOnly);

    // "Hape për redaktim" would drop SET A's unsaved edit: it asks, and Anulo (or closing the question) keeps both
    // sides as they were.
    const auto setA = workspace.setA().document;
    const int revision = workspace.revision();
    ASSERT_GE(revision, 1);
    for (const std::optional<std::string>& answer :
         {std::optional<std::string>(std::string(merge_screens::kKeepChoice)), std::optional<std::string>()}) {
        page.interaction.answerNext(answer);
        state->opening().openSourceForEditing();
        EXPECT_EQ(state->source, kSourceSetB);
        EXPECT_EQ(workspace.setA().document, setA);
        EXPECT_EQ(workspace.revision(), revision);
    }
    page.interaction.answerNext(std::string(merge_screens::kDiscardChoice));
    state->opening().openSourceForEditing();
    // Three questions in all: two refused in the loop and one answered with discard. Choosing the
    // style earlier added none.
    EXPECT_EQ(page.interaction.askedKeys(),
              (std::vector<std::string>{"unsavedRightSet", "unsavedRightSet", "unsavedRightSet"}));
    EXPECT_EQ(page.interaction.asked().front().title, "Ke punë të paruajtur");
    EXPECT_EQ(state->source, kSourceSetA);
    EXPECT_EQ(state->slot, 1);
    EXPECT_EQ(workspace.setA().document->path, formats::findSetFolder(other));
    EXPECT_EQ(state->message, "Stili u hap për redaktim. Origjinali nuk preket: ruhet si set i ri.");
}

TEST_F(StyleEditorStateTest, PickerSearchMatchesInAnyCase)
{
    openDense();
    const StylePickerModel model = state->opening().pickerModel(false, false);
    EXPECT_EQ(initialPickerFolder(model), 0);
    // The search text is compared without regard to case and finds the one style in folder 0. An
    // empty text lists just the given folder, while any text looks through all folders, so
    // "second" is found from folder 0 although it is not listed there.
    const auto rows = pickerRows(model, 0, "dRUM");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->label, "02  Drums");
    EXPECT_EQ(pickerRows(model, 1, "").size(), 1u);
    EXPECT_EQ(pickerRows(model, 0, "second").size(), 1u); // every folder is searched
    EXPECT_TRUE(pickerRows(model, 0, "zzz").empty());
    EXPECT_EQ(model.folders[0].entries[0].detail, "100 BPM");
}

TEST(StyleEditorKeys, KeyLabelsValuesAndTheOriginalKey)
{
    EXPECT_EQ(keyLabel(9, 9), "La minor (Am)");
    // The list value is twice the root plus one for minor: root 9 in minor gives 9 * 2 + 1 = 19,
    // and root 3 in major gives 6. The second number is the stored scale, of which 0 and 12 both
    // show as major.
    EXPECT_EQ(keyValue(9, 9), 19);
    EXPECT_EQ(keyLabel(0, 0), "Do maxhor (C)");
    EXPECT_EQ(keyLabel(3, 12), "Mi♭ maxhor (Eb)");
    EXPECT_EQ(keyValue(3, 12), 6);
    const auto dense = formats::decodeSetStyle(denseStyle().item());
    EXPECT_EQ(readStyleOriginalKey(dense), (std::pair{9, 9}));
    EXPECT_FALSE(readStyleOriginalKey(formats::decodeSetStyle(drumsOnlyStyle().item())).has_value());
}

TEST(StyleEditorKeys, PickingTheShownKeyAsksForNothing)
{
    // Value 19 is what the stored pair (9, 9) already shows, so picking it changes nothing and the
    // exact scale 9 survives. Without a stored key the same value gives the plain minor scale 7.
    // Twelve roots in two modes fill 0 to 23, so 24 is no key.
    EXPECT_FALSE(keyChoice(19, std::pair{9, 9}).has_value());
    EXPECT_EQ(keyChoice(18, std::pair{9, 9}), (std::pair{9, 0}));
    EXPECT_EQ(keyChoice(19, std::nullopt), (std::pair{9, 7}));
    EXPECT_FALSE(keyChoice(24, std::nullopt).has_value());
    EXPECT_EQ(saveTargetFor("merge"), SaveTarget::merge);
    EXPECT_EQ(saveTargetFor("anything"), SaveTarget::pc);
}

TEST(StyleEditorKeys, MeterListsPerModel)
{
    // The current meter comes first and must not appear a second time further down the list.
    const auto pa4x = meterChoices({4, 4}, true);
    EXPECT_EQ(pa4x.front(), (std::pair{4, 4}));
    EXPECT_EQ(std::count(pa4x.begin(), pa4x.end(), std::pair{4, 4}), 1);
    EXPECT_EQ(pa4x.size(), 13u);
    // A current meter outside the usual choices is still offered first. The Pa5X list has no 3/8.
    const auto pa5x = meterChoices({11, 8}, false);
    EXPECT_EQ(pa5x.front(), (std::pair{11, 8}));
    EXPECT_EQ(std::count(pa5x.begin(), pa5x.end(), std::pair{3, 8}), 0);
    EXPECT_EQ(pa5x.size(), 12u);
}

// --- What the views derive ----------------------------------------------------------------------------------------

TEST_F(StyleEditorStateTest, Pa4xViewFixesTheSelectionAndShowsTheStyle)
{
    openDense();
    // An element index past the end is corrected in the state itself by building the view, so the
    // selection has to be read after the call and not before.
    state->elementIndex = 15;
    Pa4xView view = state->pa4xView();
    EXPECT_EQ(state->elementIndex, 0);
    EXPECT_EQ(view.tempo, 100);
    EXPECT_EQ(view.measures, 4);
    EXPECT_EQ(view.chordVariations, (std::vector<int>{0, 1}));
    EXPECT_EQ(view.tracks[0].events, 4);
    EXPECT_EQ(view.tracks[2].events, 4);
    EXPECT_EQ(view.tracks[3].events, 1);
    EXPECT_EQ(view.key, (std::pair{9, 9}));
    EXPECT_TRUE(view.elementHasMusic[1]);
    EXPECT_FALSE(view.elementHasMusic[6]);

    // The chord variation moves only when the element has another one to show. Element 1 holds
    // just the first, so index 1 becomes 0; element 6 holds none, so there the index stays and the
    // view reports that the variation is missing.
    state->elementIndex = 1; // Var2 holds CV1 only: the selection moves to it
    state->chordVariation = 1;
    view = state->pa4xView();
    EXPECT_EQ(state->chordVariation, 0);
    EXPECT_TRUE(view.hasCurrentChordVariation);

    state->elementIndex = 6;
    state->chordVariation = 1;
    view = state->pa4xView();
    EXPECT_EQ(state->chordVariation, 1);
    EXPECT_FALSE(view.hasCurrentChordVariation);

    // This style stores no tempo. The view gives 120 as a value to show, and hasTempo tells it
    // apart from a stored 120.
    state->slot = 2;
    view = state->pa4xView();
    EXPECT_FALSE(view.hasTempo);
    EXPECT_EQ(view.tempo, 120);
    EXPECT_FALSE(view.key.has_value());

    state->slot = 7;
    EXPECT_EQ(state->body(), StyleEditorBody::empty);
    // Slot 7 is empty in the first bank. With the bank index corrected to the last bank, slot 5
    // holds a style again, which proves that the lookup really moved.
    state->bankIndex = 9; // past the last bank: the last one
    state->slot = 5;
    EXPECT_EQ(state->body(), StyleEditorBody::pa4x);
}

TEST_F(StyleEditorStateTest, AStyleThatDoesNotDecodeShowsTheEmptyState)
{
    // The set lists the style by name, so slot 0 is selected, but its data cannot be decoded. The
    // page must treat it as empty, and the measure tool must return before it asks.
    testing::Pa4xSetBuilder builder;
    builder.styleBank("USER01.STY", {{"Opaque", 0}});
    builder.writeTo(page.folder / "Opaque.SET");
    openSet(page.folder / "Opaque.SET");
    EXPECT_EQ(state->slot, 0);
    EXPECT_EQ(state->body(), StyleEditorBody::empty);
    std::vector<MeasureRequest> asked;
    state->dialogs.askMeasures = [&](const MeasureRequest& request) {
        asked.push_back(request);
        return std::optional<MeasureChoice>();
    };
    state->openMeasureTool();
    EXPECT_TRUE(asked.empty());
}

TEST_F(StyleEditorStateTest, Pa5xViewShowsElementsClipsAndLength)
{
    openKstA();
    Pa5xView view = state->pa5xView();
    ASSERT_NE(view.element, nullptr);
    EXPECT_EQ(view.tempo, 110);
    EXPECT_EQ(view.measures, 4);
    ASSERT_EQ(view.tracks.size(), 2u);
    EXPECT_EQ(view.tracks[0].name, "Drum");
    EXPECT_EQ(view.tracks[0].events, 4);
    // Two parts have a track in this element and six are offered as missing, so the two lists
    // together cover eight parts.
    EXPECT_EQ(view.missingParts.size(), 6u);

    // Unlike the Pa4X view, this one limits the index only for display. Index 9 shows the last
    // element while the state keeps 9 for a style that has more elements.
    state->elementIndex = 9; // past the end: the last element, the stored index untouched
    view = state->pa5xView();
    EXPECT_EQ(view.element->name, "Fill1");
    EXPECT_EQ(state->elementIndex, 9);
    EXPECT_TRUE(view.tracks.empty());
    EXPECT_EQ(view.measures, 1); // no clip: 0 bars shown as 1

    // 34 bars are shown as 32.
    workspace.stageKstFile(*state->kstStyleFile, formats::SharedBytes(testing::kstStyleArchive(kstStyle("Long", 34))));
    state->elementIndex = 0;
    EXPECT_EQ(state->pa5xView().measures, 32);

    state->elementIndex = 1;
    state->setMeter(6, 8);
    EXPECT_EQ(state->message, "U krye: Metri. Zhbëj me butonin Undo.");
    EXPECT_EQ(state->pa5xView().meter, (std::pair{6, 8}));
}

TEST_F(StyleEditorStateTest, APa5xStyleThatDoesNotReadSaysSo)
{
    openKstA();
    // Three bytes cannot be read as a style. The view reports this through its error text, and an
    // edit on the same file has to end as an error message and not as an exception.
    workspace.stageKstFile(*state->kstStyleFile, formats::SharedBytes(formats::ByteVector{1, 2, 3}));
    EXPECT_EQ(state->pa5xView().error, "Ky stil nuk lexohet dot.");
    state->setTempo(130);
    EXPECT_TRUE(state->message->starts_with("Gabim: "));
}

TEST_F(StyleEditorStateTest, Pa4xMeterGoesThroughTheJournalAsOneStep)
{
    openDense();
    // The meter of a Pa4X style is stored through the workspace's journal, so its undo is checked
    // there and not in the KST history.
    state->setMeter(3, 4);
    EXPECT_EQ(state->message, "U krye: Metri. Zhbëj me butonin Undo.");
    EXPECT_EQ(state->pa4xView().meter, (std::pair{3, 4}));
    EXPECT_TRUE(workspace.undoJournal()->canUndo());
}

// --- The measure tool --------------------------------------------------------------------------------------------

TEST_F(StyleEditorStateTest, MeasureToolAsksWithTheLengthAndTheRulerAndCommitsOneEdit)
{
    openDense();
    std::vector<MeasureRequest> asked;
    state->dialogs.askMeasures = [&](const MeasureRequest& request) {
        asked.push_back(request);
        // The first field says whether bars are removed; here one bar is inserted at the ruler.
        // The element grows from 4 bars to 5.
        return std::optional<MeasureChoice>(MeasureChoice{false, 1, "here"});
    };
    state->openMeasureTool();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].length, 4);
    EXPECT_EQ(asked[0].rulerMeasure, 1); // no editor: measure 1
    EXPECT_EQ(state->message, "U krye: Measure. Zhbëj me butonin Undo.");
    EXPECT_EQ(state->pa4xView().measures, 5);

    FakeEditor editor;
    // A 4/4 bar has 4 * 384 = 1536 ticks. The cursor at 3082 is past two whole bars, so the ruler
    // measure, counted from one, is 3.
    editor.cursor = 2 * 1536 + 10;
    editor.attach(state->link);
    state->openMeasureTool();
    EXPECT_EQ(asked.back().rulerMeasure, 3);

    state->elementIndex = 6; // an empty element: no dialog
    state->openMeasureTool();
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(StyleEditorStateTest, MeasureToolFromTheEditorsCursorRemovesAtTheEndAndRefusesTheLastBar)
{
    openDense();
    FakeEditor editor;
    // 3000 / 1536 leaves one whole bar before the cursor, so the dialog is offered measure 2. The
    // choice "end" then ignores the ruler.
    editor.cursor = 3000; // in 4/4: the second bar
    editor.attach(state->link);
    std::vector<MeasureRequest> asked;
    MeasureChoice answer{true, 2, "end"};
    state->dialogs.askMeasures = [&](const MeasureRequest& request) {
        asked.push_back(request);
        return std::optional<MeasureChoice>(answer);
    };
    state->openMeasureTool();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rulerMeasure, 2);
    EXPECT_EQ(state->pa4xView().measures, 2); // bars 3 and 4 went
    const int before = state->pa4xView().measures;
    // Only 2 bars are left. Removing 6 from the end would start before bar 1, so the start is held
    // at 1 and no bar would remain; the edit is refused and the length stays.
    answer = MeasureChoice{true, 6, "end"}; // at 1, and nothing would stay
    state->openMeasureTool();
    EXPECT_EQ(state->message, "Chord Variation duhet të mbetet të paktën 1 masë.");
    EXPECT_EQ(state->pa4xView().measures, before);
}

TEST(StyleEditorMeasures, MeasureOfAChoice)
{
    struct Case {
        MeasureChoice choice;
        int expected;
    };
    // The request has 4 bars with the ruler at 2. Inserting at the end goes after the last bar, at
    // 5. Removing one at the end starts at 4 - 1 + 1 = 4, and removing nine would start at -4,
    // which is raised to 1. "start" always gives 1 and "here" gives the ruler's 2, whatever the
    // count.
    const MeasureRequest request{4, 2};
    for (const Case& c : std::vector<Case>{{{false, 1, "end"}, 5},
                                           {{true, 1, "end"}, 4},
                                           {{true, 9, "end"}, 1},
                                           {{true, 2, "start"}, 1},
                                           {{false, 3, "here"}, 2}})
        EXPECT_EQ(measureForChoice(c.choice, request), c.expected) << c.choice.position << c.choice.count;
}

} // namespace
} // namespace brovane::style_editor::test
