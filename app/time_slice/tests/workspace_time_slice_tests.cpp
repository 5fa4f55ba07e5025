// The Time Slice kit through the workspace: SET A's undo step and journal entry, its replay after a restart, KST A's
// staged files, and the refusals that leave both sets as they were.
#include "app/time_slice/workspace_time_slice.h"

#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/session_replay.h"
#include "app/shell/translator.h"
#include "app/style_ops/time_slice/loop_audio.h"
#include "app/style_ops/time_slice/slice_points.h"
#include "app/time_slice/kit_import.h"
#include "testing/scratch_folder.h"
#include "testing/time_slice_fixtures.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::style_ops {
namespace {

namespace fs = std::filesystem;

struct TimeSliceWorkspace : ::testing::Test {
    testing::ScratchFolder scratch;
    fs::path setFolder;
    fs::path wavPath;
    formats::SoundAddress templateAddress;
    // Unsorted and past the loop's end: the journal must hold them as the build used them.
    std::vector<std::int64_t> starts{1400, 700, 0, 99999};

    void SetUp() override
    {
        setFolder = scratch.path() / "A.SET";
        testing::ResourceSetSpec spec;
        testing::addTimeSliceTemplate(spec, {testing::ResourceLayout::Pa4X, false, 49, 3, 9, 0, "Template", 0x70});
        testing::writeTree(setFolder, testing::resourceSetFiles(spec));
        LoopAudio loop{{std::vector<std::int16_t>(2000)}, 44100};
        for (std::size_t i = 0; i < 2000; ++i)
            loop.channels[0][i] = static_cast<std::int16_t>(i * 13 % 8000);
        wavPath = scratch.path() / "loop.wav";
        const std::vector<std::uint8_t> wav = writeLoopWav(loop);
        std::ofstream(wavPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
        const auto index = merge::readResourceIndexOfFolder(setFolder);
        templateAddress = *formats::userSoundAddress(index->sounds.front());
    }

    void openSetA(merge::MergeWorkspace& workspace) const
    {
        const auto ticket = workspace.openSetA(formats::readSetDocument(setFolder));
        workspace.finishIndexA(ticket, workspace.loadResourceIndex(*workspace.setA().document));
    }
};

TEST_F(TimeSliceWorkspace, SetAGetsTheKitAsOneJournalledStepThatReplaysToTheSameDigest)
{
    merge::MergeWorkspace workspace(scratch.path() / "data" / "sesioni.json", true);
    openSetA(workspace);
    const TimeSliceResult result = createTimeSlice(workspace, wavPath.string(), starts, "Break", templateAddress);
    ASSERT_FALSE(result.error) << *result.error;
    ASSERT_TRUE(result.address);
    EXPECT_EQ(*result.address, (formats::SoundAddress{121, 64, 1})) << "bank 9, the slot after the template";
    EXPECT_EQ(workspace.revision(), 1);
    EXPECT_EQ(workspace.undoJournal()->undoLabel(), "Time Slice \"Break\"");
    EXPECT_TRUE(workspace.hasUntestedTimeSlice());
    EXPECT_EQ(workspace.setA().index->sounds.size(), 2u);

    const merge::EditOp& op = workspace.session().ops().back();
    EXPECT_EQ(op.at("op"), "timeSlice");
    EXPECT_EQ(op.at("wav"), wavPath.string());
    EXPECT_EQ(op.at("starts").get<std::vector<std::int64_t>>(), (std::vector<std::int64_t>{0, 700, 1400}));
    EXPECT_EQ(op.at("name"), "Break");
    EXPECT_EQ(op.at("template").get<std::vector<int>>(),
              (std::vector<int>{templateAddress.msb, templateAddress.lsb, templateAddress.program}));
    const std::int64_t digest = *merge::editOpDigest(op);

    // A restart: the same loop, points, name and template write the same bytes, so the digest holds.
    testing::ScratchFolder other;
    merge::MergeWorkspace fresh(other.path() / "sesioni.json", true);
    merge::ReplayOptions options;
    options.runners[merge::EditOpKind::timeSlice] = timeSliceReplayRunner();
    // The opening of SET A and the kit.
    EXPECT_EQ(fresh.replaySession(workspace.session().ops(), options), "U rikthyen 2 hapa të sesionit të fundit");
    EXPECT_EQ(fresh.digestOfA(), digest);
    EXPECT_TRUE(fresh.hasUntestedTimeSlice());

    // Undo takes the whole kit away.
    ASSERT_TRUE(workspace.undo());
    EXPECT_EQ(workspace.setA().index->sounds.size(), 1u);
    EXPECT_FALSE(workspace.hasUntestedTimeSlice());
}

TEST_F(TimeSliceWorkspace, RefusalsChangeNeitherSetAnorItsJournal)
{
    const fs::path notWav = scratch.path() / "notes.txt";
    std::ofstream(notWav) << "not a loop";
    formats::SoundAddress unknown = templateAddress;
    unknown.program += 5;
    struct Case {
        const char* name;
        bool open;
        fs::path wav;
        formats::SoundAddress address;
        std::string message; // the start of the message
        std::string english; // the whole message as an English screen reads it, its start when it ends in "..."
    };
    const fs::path gone = scratch.path() / "gone.wav";
    const std::vector<Case> cases{
        {"no SET A", false, wavPath, templateAddress, kTimeSliceOpenSetA, "Open the SET in Merge."},
        {"no template at the address", true, wavPath, unknown, kTimeSliceTemplateMissing,
         "The Time Slice template sound was not found in the SET."},
        {"not a WAV", true, notWav, templateAddress, "Loop-i WAV nuk lexohet: ", "The WAV loop cannot be read: ..."},
        {"a missing WAV", true, gone, templateAddress,
         "Loop-i WAV nuk lexohet: ", "The WAV loop cannot be read: Does not exist: " + gone.string()},
    };
    const shell::Translator english("en");
    for (const Case& c : cases) {
        merge::MergeWorkspace workspace(scratch.path() / "data" / (std::string(c.name) + ".json"), true);
        if (c.open)
            openSetA(workspace);
        const std::size_t ops = workspace.session().ops().size();
        const TimeSliceResult result = createTimeSlice(workspace, c.wav.string(), starts, "Break", c.address);
        ASSERT_TRUE(result.error) << c.name;
        EXPECT_EQ(result.error->substr(0, c.message.size()), c.message) << c.name << ": " << *result.error;
        ASSERT_TRUE(result.errorText) << c.name;
        const std::string line = english(result.errorText->source, result.errorText->params);
        if (c.english.ends_with("..."))
            EXPECT_TRUE(line.starts_with(c.english.substr(0, c.english.size() - 3))) << c.name << ": " << line;
        else
            EXPECT_EQ(line, c.english) << c.name;
        EXPECT_FALSE(result.address) << c.name;
        EXPECT_EQ(workspace.revision(), 0) << c.name;
        EXPECT_EQ(workspace.session().ops().size(), ops) << c.name;
        EXPECT_FALSE(workspace.hasUntestedTimeSlice()) << c.name;
    }
}

TEST_F(TimeSliceWorkspace, AKitBuiltOffTheWorkspaceGoesOnlyIntoTheSetItWasBuiltFor)
{
    merge::MergeWorkspace workspace(scratch.path() / "data" / "sesioni.json", true);
    openSetA(workspace);
    const merge::ResourceIndexPtr before = workspace.setA().index;
    // Built as a worker builds it: from the index alone, with the workspace untouched.
    TimeSliceKit kit = buildTimeSliceKit(before, wavPath.string(), starts, "Break", templateAddress);
    ASSERT_FALSE(kit.build.error) << *kit.build.error;
    EXPECT_EQ(workspace.revision(), 0);
    EXPECT_FALSE(workspace.hasUntestedTimeSlice());
    EXPECT_EQ(kit.normalizedStarts, (std::vector<std::int64_t>{0, 700, 1400}));

    // Set A changes meanwhile (another kit goes in first): the kit built for the old set is refused.
    ASSERT_FALSE(createTimeSlice(workspace, wavPath.string(), starts, "Other", templateAddress).error);
    const std::size_t ops = workspace.session().ops().size();
    const TimeSliceResult late =
        commitTimeSliceKit(workspace, before, std::move(kit), wavPath.string(), "Break", templateAddress);
    EXPECT_EQ(late.error, std::optional<std::string>(kTimeSliceSetAChanged));
    EXPECT_FALSE(late.address);
    EXPECT_EQ(workspace.revision(), 1);
    EXPECT_EQ(workspace.session().ops().size(), ops);
    EXPECT_EQ(workspace.undoJournal()->undoLabel(), "Time Slice \"Other\"");

    // Built for the set as it is now, it goes in.
    const merge::ResourceIndexPtr now = workspace.setA().index;
    const TimeSliceResult made =
        commitTimeSliceKit(workspace, now, buildTimeSliceKit(now, wavPath.string(), starts, "Break", templateAddress),
                           wavPath.string(), "Break", templateAddress);
    ASSERT_FALSE(made.error) << *made.error;
    EXPECT_EQ(workspace.revision(), 2);
}

TEST_F(TimeSliceWorkspace, AKstKitBuiltOffTheWorkspaceIsStagedOnlyOntoTheKstAItWasBuiltFor)
{
    merge::MergeWorkspace workspace(scratch.path() / "data" / "sesioni.json", true);
    auto kst = std::make_shared<formats::KstDocument>();
    kst->path = setFolder;
    workspace.setKstPair(kst, merge::readResourceIndexOfFolder(setFolder), nullptr, nullptr);
    EXPECT_FALSE(kstTimeSliceRefusal(workspace));
    const merge::ResourceIndexPtr before = workspace.kstIndexWithEdits();
    ASSERT_TRUE(before);
    TimeSliceKit kit = buildTimeSliceKit(before, wavPath.string(), starts, "Break", templateAddress);
    ASSERT_FALSE(kit.build.error) << *kit.build.error;
    EXPECT_TRUE(workspace.kstEdits().empty());
    EXPECT_FALSE(workspace.hasUntestedTimeSlice());

    // Copies wait for their save when the kit comes back: refused, nothing staged.
    workspace.setPendingKstCopies(1);
    EXPECT_EQ(kstTimeSliceRefusal(workspace), std::optional<std::string>(kTimeSliceCopiesPending));
    EXPECT_EQ(commitKstTimeSliceKit(workspace, before, kit).error, std::optional<std::string>(kTimeSliceCopiesPending));
    workspace.setPendingKstCopies(0);

    // Another kit is staged first: KST A's index is another one, and the kit built for the old one is refused.
    ASSERT_FALSE(createKstTimeSlice(workspace, wavPath.string(), starts, "Other", templateAddress).error);
    const auto staged = workspace.kstEdits();
    ASSERT_NE(workspace.kstIndexWithEdits(), before);
    const KstTimeSliceResult late = commitKstTimeSliceKit(workspace, before, std::move(kit));
    EXPECT_EQ(late.error, std::optional<std::string>(kTimeSliceKstAChanged));
    EXPECT_FALSE(late.address);
    EXPECT_TRUE(late.previous.empty());
    EXPECT_EQ(workspace.kstEdits(), staged);

    // Built against KST A as it is now, it is staged over the other kit's files.
    const merge::ResourceIndexPtr now = workspace.kstIndexWithEdits();
    const KstTimeSliceResult made = commitKstTimeSliceKit(
        workspace, now, buildTimeSliceKit(now, wavPath.string(), starts, "Break", templateAddress));
    ASSERT_FALSE(made.error) << *made.error;
    ASSERT_TRUE(made.address);
    EXPECT_NE(workspace.kstEdits(), staged);

    // Without KST A nothing is built nor staged.
    workspace.setKstPair(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(kstTimeSliceRefusal(workspace), std::optional<std::string>(kTimeSliceOpenKstA));
}

TEST_F(TimeSliceWorkspace, ABuildReportsItsStepsAndStopsAtTheOneWhereCancelIsSeen)
{
    const auto index = merge::readResourceIndexOfFolder(setFolder);
    std::vector<std::pair<int, int>> steps;
    TimeSliceBuildControl control;
    control.progress = [&](int done, int total) { steps.emplace_back(done, total); };
    const TimeSliceKit whole = buildTimeSliceKit(index, wavPath.string(), starts, "Break", templateAddress, control);
    ASSERT_FALSE(whole.build.error) << *whole.build.error;
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}}));

    // Cancel seen before the loop is read, before the kit is built, or once it is built: no files either way.
    for (const int stopAt : {1, 2, 3}) {
        SCOPED_TRACE(stopAt);
        int asked = 0;
        control.stopRequested = [&] { return ++asked == stopAt; };
        const TimeSliceKit kit = buildTimeSliceKit(index, wavPath.string(), starts, "Break", templateAddress, control);
        EXPECT_EQ(asked, stopAt);
        EXPECT_EQ(kit.build.error, std::optional<std::string>(kTimeSliceCancelled));
        EXPECT_FALSE(kit.build.address);
        EXPECT_TRUE(kit.build.files.empty());
        EXPECT_TRUE(kit.multisampleIds.empty());
    }
}

TEST_F(TimeSliceWorkspace, KstAStagesTheKitAndNotesWhatWasStagedBefore)
{
    merge::MergeWorkspace workspace(false);
    EXPECT_EQ(createKstTimeSlice(workspace, wavPath.string(), starts, "Break", templateAddress).error,
              kTimeSliceOpenKstA);

    auto kst = std::make_shared<formats::KstDocument>();
    kst->path = setFolder;
    workspace.setKstPair(kst, merge::readResourceIndexOfFolder(setFolder), nullptr, nullptr);
    workspace.setPendingKstCopies(2);
    const KstTimeSliceResult refused =
        createKstTimeSlice(workspace, wavPath.string(), starts, "Break", templateAddress);
    EXPECT_EQ(refused.error, kTimeSliceCopiesPending);
    EXPECT_TRUE(workspace.kstEdits().empty());

    workspace.setPendingKstCopies(0);
    const KstTimeSliceResult made = createKstTimeSlice(workspace, wavPath.string(), starts, "Break", templateAddress);
    ASSERT_FALSE(made.error) << *made.error;
    ASSERT_TRUE(made.address);
    ASSERT_FALSE(made.previous.empty());
    EXPECT_EQ(made.previous.size(), workspace.kstEdits().size());
    for (const auto& [path, before] : made.previous) {
        EXPECT_EQ(workspace.kstEdits().count(path), 1u) << path;
        EXPECT_FALSE(before) << path << ": nothing was staged before";
    }
    EXPECT_TRUE(workspace.hasUntestedTimeSlice());
    EXPECT_EQ(workspace.session().ops().size(), 0u);

    // Putting the noted files back leaves KST A as it was.
    workspace.applyPendingKstFiles(made.previous);
    EXPECT_TRUE(workspace.kstEdits().empty());
    EXPECT_FALSE(workspace.hasUntestedTimeSlice());
}

} // namespace
} // namespace brovane::style_ops
