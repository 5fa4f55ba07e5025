// Every copy of the Merge page changes SET A through the workspace's one entry: a style, Pad, Sound or file copy is
// exactly one undo step, one journalled op carrying the digest of SET A, and one revision; a refused copy is none.
#include "app/merge_screens/pad_copy_action.h"

#include "app/formats/korg_format_exception.h"
#include "app/formats/set_folder.h"
#include "app/merge/element_copy.h"
#include "app/merge/pad_banks.h"
#include "app/merge/session_store.h"
#include "app/merge/sound_copy.h"

#include "testing/merge_fixtures.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/pa4x_pad_fixtures.h"
#include "testing/scratch_folder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;

struct CopySets {
    CopySets() : workspace(scratch / "data" / "sesioni.json")
    {
        bt::ResourceSetSpec spec;
        spec.resources = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
        spec.sounds = {{"Piano", 9, 0, {spec.resources.multisamples[0].id}}};
        bt::FileTree filesB = bt::resourceSetFiles(spec);
        filesB["PAD/USER01.PAD"] = bt::pa4xPadBank({{"Keys", 2, formats::SoundAddress{2, 0, 1}}});
        bt::writeMergeFixtureSet(scratch / "A.SET", 1, 1);
        // A readable Sound bank in SET A, so that the copies plan against its resources.
        bt::writeTree(scratch / "A.SET", {{"SOUND/USER01.PCG", bt::pcgBank({{"Mine", 9, 0, {}}})}});
        bt::writeMergeFixtureSet(scratch / "B.SET", 1, 2);
        bt::writeTree(scratch / "B.SET", filesB);
        const auto ticketA = workspace.openSetA(formats::readSetDocument(scratch / "A.SET"));
        workspace.finishIndexA(ticketA, workspace.loadResourceIndex(*workspace.setA().document));
        const auto ticketB = workspace.openSetB(formats::readSetDocument(scratch / "B.SET"));
        workspace.finishIndexB(ticketB, workspace.loadResourceIndex(*workspace.setB().document));
    }
    std::vector<merge::EditOp> journal() const
    {
        const auto file = merge::readSessionFile(scratch / "data" / "sesioni.json");
        return file ? file->ops : std::vector<merge::EditOp>{};
    }
    bt::ScratchFolder scratch;
    merge::MergeWorkspace workspace;
};

void copyStyle(merge::MergeWorkspace& workspace)
{
    // The second style of SET B is in no bank of SET A, so it is copied, not skipped.
    const merge::StyleCopyRequest request{"USER01.STY", {1}, "USER02.STY", std::nullopt, std::nullopt, true};
    const merge::StyleCopyPlan plan =
        request.plan(*workspace.setA().document, *workspace.setB().document, workspace.styleMarks(),
                     workspace.setA().index, workspace.setB().index);
    ASSERT_EQ(plan.copiedCount(), 1) << plan.problemsText();
    workspace.executeStyleCopy(plan, request);
}

TEST(WorkspaceChange, EachCopyIsOneStepOneJournalOpAndOneRevision)
{
    struct Case {
        const char* name;
        std::function<void(merge::MergeWorkspace&)> copy;
        const char* op;
        const char* undoLabel;
    };
    const Case cases[] = {
        {"style", copyStyle, "plan", "Kopjim 1 stilesh"},
        {"Pad",
         [](merge::MergeWorkspace& w) {
             merge::copyPads(w, {{"PAD/USER01.PAD", 2}});
         },
         "pads", "Kopjim 1 pads"},
        {"Sound",
         [](merge::MergeWorkspace& w) {
             ASSERT_EQ(merge::copySoundsFromB(w, {{9, 0}}), std::nullopt);
         },
         "sounds", "Kopjo 1 Sounds / Drum Kits"},
        {"file", [](merge::MergeWorkspace& w) { ASSERT_EQ(merge::copyFileFromB(w, "PAD/USER01.PAD"), std::nullopt); },
         "file", "Kopjo USER01.PAD"},
    };
    for (const Case& c : cases) {
        CopySets sets;
        merge::MergeWorkspace& w = sets.workspace;
        const std::size_t steps = w.undoJournal()->undoStack().size();
        const std::size_t ops = sets.journal().size();
        const int revision = w.revision();
        int changed = 0;
        const shell::Subscription watch = w.subscribe(
            [&](merge::WorkspaceEvent event) { changed += event == merge::WorkspaceEvent::changed ? 1 : 0; });

        c.copy(w);

        EXPECT_EQ(w.undoJournal()->undoStack().size(), steps + 1) << c.name;
        EXPECT_EQ(w.undoJournal()->undoLabel(), c.undoLabel) << c.name;
        EXPECT_EQ(w.revision(), revision + 1) << c.name;
        EXPECT_GE(changed, 1) << c.name;
        const auto journal = sets.journal();
        ASSERT_EQ(journal.size(), ops + 1) << c.name;
        EXPECT_EQ(journal.back()["op"], c.op) << c.name;
        EXPECT_EQ(merge::editOpDigest(journal.back()), w.digestOfA()) << c.name;
    }
}

TEST(WorkspaceChange, ARefusedCopyMakesNoStepNoOpAndNoRevision)
{
    struct Case {
        const char* name;
        std::function<void(merge::MergeWorkspace&)> copy;
    };
    const Case cases[] = {
        {"a Pad slot SET B does not hold",
         [](merge::MergeWorkspace& w) {
             merge::copyPads(w, {{"PAD/USER01.PAD", 7}});
         }},
        {"a file SET B does not hold", [](merge::MergeWorkspace& w) { merge::copyFileFromB(w, "PAD/USER09.PAD"); }},
        {"a path leaving the set", [](merge::MergeWorkspace& w) { merge::copyFileFromB(w, "../A.SET/x.PCG"); }},
        {"a step that throws",
         [](merge::MergeWorkspace& w) {
             w.change(
                 [](merge::UndoJournal& journal) {
                     journal.perform("Dështon", [](formats::SetDocument&) { throw formats::KorgFormatException("x"); });
                 },
                 merge::ops::file("PAD/USER01.PAD"));
         }},
    };
    for (const Case& c : cases) {
        CopySets sets;
        merge::MergeWorkspace& w = sets.workspace;
        const std::size_t ops = sets.journal().size();
        EXPECT_ANY_THROW(c.copy(w)) << c.name;
        EXPECT_TRUE(w.undoJournal()->undoStack().empty()) << c.name;
        EXPECT_EQ(w.revision(), 0) << c.name;
        EXPECT_EQ(sets.journal().size(), ops) << c.name;
        EXPECT_TRUE(w.setA().document->fileBytes.empty()) << c.name;
    }
}

} // namespace
} // namespace brovane::merge_screens
