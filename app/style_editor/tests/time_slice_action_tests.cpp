// "Time Slice" from the page: the maker's request becomes a kit of set A and a pattern that plays it on the chosen
// track; every refusal leaves both sets as they were.
#include "app/formats/kst_style.h"
#include "app/formats/set_style.h"
#include "app/style_editor/measure_edit.h"
#include "app/style_editor/page/style_opening.h"
#include "app/style_editor/page/time_slice_actions.h"
#include "app/style_editor/tests/style_editor_fixture.h"
#include "app/style_editor/time_slice_pattern.h"
#include "app/style_ops/chord_variations.h"
#include "app/style_ops/time_slice/loop_audio.h"
#include "app/time_slice/kit_import.h"
#include "app/time_slice/workspace_time_slice.h"
#include "testing/screens/held_task_runner.h"
#include "testing/time_slice_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::style_editor::test {
namespace {

namespace fs = std::filesystem;

class TimeSliceActionTest : public ::testing::Test, protected EditorFixture {
  protected:
    std::vector<TimeSliceMaker> makers;
    std::optional<style_ops::TimeSliceRequest> answer;
    std::optional<formats::SoundAddress> chosenTemplate; // none: the first the maker lists

    void SetUp() override
    {
        style_ops::LoopAudio loop{{std::vector<std::int16_t>(2000)}, 44100};
        for (std::size_t i = 0; i < 2000; ++i)
            loop.channels[0][i] = static_cast<std::int16_t>(i * 13 % 8000);
        const fs::path wav = page.folder.path() / "loop.wav";
        const std::vector<std::uint8_t> bytes = style_ops::writeLoopWav(loop);
        std::ofstream(wav, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        style_ops::TimeSliceRequest request;
        request.wavPath = wav.string();
        request.sliced = style_ops::SlicedAudio{loop, {0, 700, 1400}};
        request.name = "Break";
        request.kind = 0;
        request.bars = 1;
        request.setStyleTempo = false;
        request.loopTempo = 132;
        answer = request;
        state->dialogs.makeTimeSlice = [this](const TimeSliceMaker& maker) {
            makers.push_back(maker);
            if (answer && chosenTemplate)
                answer->templateAddress = *chosenTemplate;
            else if (answer && !maker.templates.empty())
                answer->templateAddress = *formats::userSoundAddress(maker.templates.front().sound);
            return answer;
        };
    }

    static void addTemplate(const fs::path& folder, testing::ResourceLayout layout)
    {
        testing::ResourceSetSpec spec;
        testing::addTimeSliceTemplate(spec, {layout, false, 49, 3, 9, 0, "Template", 0x70});
        testing::writeTree(folder, testing::resourceSetFiles(spec));
    }

    void openSetWithTemplate()
    {
        const fs::path folder = writeStyleSet(page.folder.path());
        addTemplate(folder, testing::ResourceLayout::Pa4X);
        openSet(folder);
        ASSERT_EQ(state->body(), StyleEditorBody::pa4x);
        ASSERT_TRUE(workspace.setA().index);
    }

    formats::SetStyle shownStyle() const { return formats::decodeSetStyle(*state->currentStyle()); }

    // A KST of one style with a Time Slice template, opened as KST A; its style's file name, empty when it did not
    // open as KST A.
    std::string openKstWithTemplate()
    {
        const fs::path folder = page.folder.path() / "Work.KST";
        testing::KstFolderSpec spec;
        spec.styles = {kstStyle("Alpha", 2, true)};
        spec.soundBanks = false;
        testing::writeKstFolder(folder, spec);
        addTemplate(folder, testing::ResourceLayout::Pa5X);
        page.fileDialogs.answerNext(folder.string());
        state->opening().openSetForEditing();
        if (state->source != kSourceKstA || state->kstDocument() == nullptr)
            return {};
        return state->kstDocument()->styles.front().fileName;
    }
};

TEST_F(TimeSliceActionTest, Pa4xKitAndPatternAreTwoStepsAndTheLoopFillsTheLongerTrack)
{
    openSetWithTemplate();
    const std::int64_t before = chordVariationTrackLength(*state->currentStyle(), 0, 0);
    ASSERT_EQ(before, 4 * 1536) << "Var1's Drum track lasts four bars";
    const int tempo = *shownStyle().tempo();

    state->timeSlice().runTimeSlice();
    ASSERT_EQ(makers.size(), 1u);
    EXPECT_EQ(makers[0].elementName, "Var1");
    EXPECT_EQ(makers[0].beatsPerBar, 4.0);
    ASSERT_EQ(makers[0].templates.size(), 1u);
    EXPECT_EQ(state->message, "U krye: Time Slice \"Break\". Zhbëj me butonin Undo.");
    EXPECT_EQ(workspace.revision(), 2) << "the kit, then the style";

    const formats::NoteClip track = style_ops::chordVariationEditorTrack(*state->currentStyle(), 0, 0, 0);
    EXPECT_EQ(track.length, before) << "a longer track keeps its length";
    ASSERT_EQ(track.notes.size(), 12u) << "three slices, the one-bar loop four times";
    for (std::size_t i = 0; i < track.notes.size(); ++i) {
        const formats::ClipNote& note = track.notes[i];
        EXPECT_EQ(note.pitch, 49 + static_cast<int>(i % 3)) << i;
        EXPECT_EQ(note.start - track.notes[i % 3].start, static_cast<std::int64_t>(i / 3) * 1536) << i;
        EXPECT_LE(note.start + note.length, track.length) << i;
        EXPECT_EQ(note.velocity, 100) << i;
    }
    const formats::SetStyle style = shownStyle();
    const formats::SoundAddress kit = style.elements[0].tracks[0].sound;
    EXPECT_EQ(kit.msb, 121);
    EXPECT_EQ(workspace.userSoundLabel(kit.msb, kit.lsb, kit.program), "Break (Sound USER)");
    EXPECT_NE(style.elements[1].tracks[0].sound, kit) << "only the selected element plays the kit";
    EXPECT_EQ(style.tempo(), tempo) << "the tempo option was not ticked";
    EXPECT_TRUE(workspace.hasUntestedTimeSlice());

    // Undo takes the pattern first, then the kit.
    state->undo();
    EXPECT_EQ(chordVariationTrackLength(*state->currentStyle(), 0, 0), before);
    EXPECT_NE(shownStyle().elements[0].tracks[0].sound, kit);
    EXPECT_TRUE(workspace.userSoundLabel(kit.msb, kit.lsb, kit.program));
    state->undo();
    EXPECT_FALSE(workspace.userSoundLabel(kit.msb, kit.lsb, kit.program));
    EXPECT_FALSE(workspace.hasUntestedTimeSlice());
}

TEST_F(TimeSliceActionTest, Pa4xEmptyTrackGetsOneLoopAndTheTempoOptionWritesTheTempo)
{
    openSetWithTemplate();
    // Fill1 has no chord variation yet: its Perc track gets two bars of 4/4.
    state->selectElement(6);
    answer->kind = 1;
    answer->bars = 2;
    answer->setStyleTempo = true;
    ASSERT_EQ(chordVariationTrackLength(*state->currentStyle(), 6, 1), 0);
    state->timeSlice().runTimeSlice();
    EXPECT_EQ(makers.back().elementName, "Fill1");
    EXPECT_EQ(state->message, "U krye: Time Slice \"Break\". Zhbëj me butonin Undo.");
    const formats::NoteClip track = style_ops::chordVariationEditorTrack(*state->currentStyle(), 6, 0, 1);
    EXPECT_EQ(track.length, 2 * 1536);
    EXPECT_EQ(track.notes.size(), 3u);
    EXPECT_EQ(shownStyle().tempo(), 132);
}

TEST_F(TimeSliceActionTest, Pa4xRefusalsLeaveSetAAsItWas)
{
    // Nothing open: no maker.
    state->timeSlice().runTimeSlice();
    EXPECT_EQ(state->message, "Zgjidh një stil nga lista.");
    EXPECT_TRUE(makers.empty());

    openSetWithTemplate();
    const std::size_t sounds = workspace.setA().index->sounds.size();

    // Cancelled: nothing changes and nothing is said.
    const auto request = answer;
    answer.reset();
    state->message.reset();
    state->timeSlice().runTimeSlice();
    EXPECT_FALSE(state->message);
    EXPECT_EQ(workspace.revision(), 0);

    // The style edit fails after the kit was made (a tempo the keyboard refuses): the kit goes again.
    answer = request;
    answer->setStyleTempo = true;
    answer->loopTempo = 300;
    state->timeSlice().runTimeSlice();
    EXPECT_EQ(state->message, "Tempo duhet të jetë nga 30 deri në 250.");
    EXPECT_EQ(workspace.setA().index->sounds.size(), sounds);
    EXPECT_FALSE(workspace.hasUntestedTimeSlice());
    EXPECT_EQ(chordVariationTrackLength(*state->currentStyle(), 0, 0), 4 * 1536);

    // A template that is not a Time Slice template of the set.
    answer = request;
    chosenTemplate = formats::SoundAddress{121, 90, 127};
    state->timeSlice().runTimeSlice();
    EXPECT_EQ(state->message, "Tingulli shabllon Time Slice nuk u gjet te SET-i.");
    EXPECT_EQ(workspace.setA().index->sounds.size(), sounds);
    chosenTemplate.reset();

    // An unreadable loop.
    answer = request;
    answer->wavPath = (page.folder.path() / "gone.wav").string();
    const int revision = workspace.revision();
    state->timeSlice().runTimeSlice();
    ASSERT_TRUE(state->message);
    EXPECT_TRUE(state->message->starts_with("Loop-i WAV nuk lexohet: ")) << *state->message;
    EXPECT_EQ(workspace.revision(), revision);
}

TEST_F(TimeSliceActionTest, Pa5xKitAndPatternAreOneGroupPlacedAfterTheSetupBar)
{
    const std::string styleFile = openKstWithTemplate();
    ASSERT_FALSE(styleFile.empty());
    state->kstStyleFile = styleFile;

    workspace.setPendingKstCopies(1);
    state->timeSlice().runTimeSlice();
    EXPECT_EQ(state->message, style_ops::kTimeSliceCopiesPending);
    EXPECT_TRUE(workspace.kstEdits().empty());
    workspace.setPendingKstCopies(0);

    const int tasks = page.tasks.started();
    state->timeSlice().runTimeSlice();
    ASSERT_EQ(makers.size(), 2u);
    EXPECT_EQ(page.tasks.started(), tasks + 1) << "the kit is built on the worker";
    EXPECT_EQ(makers.back().elementName, "Var1");
    EXPECT_EQ(state->message, "U krye: Time Slice \"Break\". Zhbëj me butonin Undo.");
    ASSERT_EQ(workspace.kstEdits().count(styleFile), 1u);
    EXPECT_GT(workspace.kstEdits().size(), 1u) << "the kit's files are staged with the style";
    EXPECT_TRUE(workspace.hasUntestedTimeSlice());

    const formats::KstElement element = kstStyleElement(workspace.kstEdits().at(styleFile), "Var1");
    const int lead = formats::leadInTicks(element);
    ASSERT_EQ(lead, 1536) << "Var1 begins with a set-up bar";
    const formats::KstClip* drum = nullptr;
    for (const formats::KstClip& clip : element.clips)
        if (clip.name() == "Drum.pdc")
            drum = &clip;
    ASSERT_NE(drum, nullptr);
    const formats::NoteClip notes = drum->notePattern();
    // The one-bar loop repeats from the end of the set-up bar while the part lasts.
    ASSERT_GE(notes.notes.size(), 4u);
    for (std::size_t i = 0; i < notes.notes.size(); ++i) {
        EXPECT_EQ(notes.notes[i].pitch, 49 + static_cast<int>(i % 3)) << i;
        EXPECT_EQ(notes.notes[i].start - notes.notes[i % 3].start, static_cast<std::int64_t>(i / 3) * 1536) << i;
    }
    EXPECT_EQ(notes.notes.front().start, lead);

    // One Undo takes the pattern and the kit back together.
    state->undo();
    EXPECT_TRUE(workspace.kstEdits().empty());
    EXPECT_FALSE(workspace.hasUntestedTimeSlice());
}

TEST_F(TimeSliceActionTest, CancelDropsTheKstKitBeingBuiltAndTheNextOneIsStaged)
{
    const std::string styleFile = openKstWithTemplate();
    ASSERT_FALSE(styleFile.empty());

    // The same page over a runner that holds its work, so that Cancel comes while the kit is being built.
    testing::HeldTaskRunner tasks;
    shell::PageContext held{page.context.fileDialogs, page.context.interaction, tasks,
                            page.context.uiThread,    page.context.settings,    page.context.translator,
                            page.context.modes,       page.context.log};
    StyleEditorState editor(workspace, held);
    editor.dialogs.makeTimeSlice = state->dialogs.makeTimeSlice;
    editor.source = kSourceKstA;
    editor.kstStyleFile = styleFile;

    editor.timeSlice().runTimeSlice();
    ASSERT_EQ(tasks.held(), 1u);
    EXPECT_TRUE(editor.timeSlice().timeSliceBuilding());
    EXPECT_EQ(editor.message, "Po krijohet Time Slice...");
    editor.timeSlice().runTimeSlice();
    EXPECT_EQ(tasks.held(), 1u) << "one kit at a time";
    editor.timeSlice().cancelTimeSlice();
    EXPECT_EQ(editor.message, "Po anulohet Time Slice...");
    tasks.runAll();
    EXPECT_FALSE(editor.timeSlice().timeSliceBuilding());
    EXPECT_EQ(editor.message, "Time Slice u anulua; asgjë nuk ndryshoi.");
    EXPECT_TRUE(workspace.kstEdits().empty());
    EXPECT_FALSE(workspace.hasUntestedTimeSlice());
    EXPECT_FALSE(editor.kstHistory().canUndo());

    editor.timeSlice().runTimeSlice();
    ASSERT_EQ(tasks.held(), 1u);
    tasks.runAll();
    EXPECT_EQ(editor.message, "U krye: Time Slice \"Break\". Zhbëj me butonin Undo.");
    EXPECT_EQ(workspace.kstEdits().count(styleFile), 1u);
    EXPECT_TRUE(workspace.hasUntestedTimeSlice());
}

} // namespace
} // namespace brovane::style_editor::test
