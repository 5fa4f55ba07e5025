// The style editor dialog's one journalled step: a track's settings in one or all elements, its undo label and
// "edit" record, no record for a change that changes nothing, the replay of the record to its digest, and a tampered
// record refused.
#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/session_replay.h"
#include "app/merge/session_store.h"
#include "app/shell/translator.h"
#include "app/style_editor/tests/style_editor_fixture.h"

#include <gtest/gtest.h>

namespace brovane::style_editor::test {
namespace {

namespace fs = std::filesystem;

struct Journalled {
    testing::ScratchFolder scratch;
    fs::path set = writeStyleSet(scratch.path());
    fs::path journal = scratch.path() / "data" / "sesioni.json";
    merge::MergeWorkspace workspace{journal, true};
    Journalled() { workspace.openSetA(formats::readSetDocument(set)); }
    std::vector<merge::EditOp> ops() const { return merge::readSessionFile(journal)->ops; }
    const formats::SetStyle& decoded()
    {
        return *workspace.styleMarks().fingerprint(*workspace.setA().document->banks.front().file.itemAtSlot(0))->style;
    }
};

TEST(TrackSettingsEdit, OneElementOrAllWithItsLabelAndRecord)
{
    Journalled j;
    style_ops::TrackSettings expression;
    expression.expression = 90;
    j.workspace.editTrackSettings("USER01.STY", 0, expression, std::nullopt, 3);
    EXPECT_EQ(j.workspace.undoJournal()->undoLabel(), "Redakto \"Dense\" track 4 (të gjitha elementet): {exp: 90}");
    const shell::Translator english("en");
    EXPECT_EQ(j.workspace.undoJournal()->undoStep()->in(english), "Edit \"Dense\" track 4 (all elements): {exp: 90}");
    int reached = 0;
    for (const formats::StyleElement& element : j.decoded().elements) {
        if (element.tracks.size() == 8) {
            EXPECT_EQ(element.tracks[3].expression, 90) << element.index;
            ++reached;
        }
    }
    EXPECT_EQ(reached, 15);
    merge::EditOp op = j.ops().back();
    EXPECT_EQ(op["op"], "edit");
    EXPECT_TRUE(op["element"].is_null());
    EXPECT_EQ(op["edit"], merge::Json::parse(R"({"exp": 90})"));

    style_ops::TrackSettings sound;
    sound.sound = formats::SoundAddress{121, 2, 30};
    j.workspace.editTrackSettings("USER01.STY", 0, sound, 1, 2);
    EXPECT_EQ(j.workspace.undoJournal()->undoLabel(), "Redakto \"Dense\" track 3 (Var2): {sound: [121, 2, 30]}");
    EXPECT_EQ(j.workspace.undoJournal()->undoStep()->in(english),
              "Edit \"Dense\" track 3 (Var2): {sound: [121, 2, 30]}");
    EXPECT_EQ(j.decoded().elements[1].tracks[2].sound, (formats::SoundAddress{121, 2, 30}));
    EXPECT_NE(j.decoded().elements[0].tracks[2].sound, (formats::SoundAddress{121, 2, 30}));
    EXPECT_EQ(j.ops().back()["element"], 1);
}

TEST(TrackSettingsEdit, NothingChangedJournalsNothingAndRefusalsChangeNothing)
{
    Journalled j;
    style_ops::TrackSettings expression;
    expression.expression = j.decoded().elements[0].tracks[3].expression;
    const std::size_t ops = j.ops().size();
    j.workspace.editTrackSettings("USER01.STY", 0, expression, 0, 3);
    EXPECT_EQ(j.ops().size(), ops);
    EXPECT_EQ(j.workspace.revision(), 0);
    EXPECT_FALSE(j.workspace.hasUnsavedChanges());

    style_ops::TrackSettings low;
    low.lowKey = 127;
    low.highKey = std::nullopt;
    style_ops::TrackSettings high;
    high.highKey = 40;
    j.workspace.editTrackSettings("USER01.STY", 0, high, std::nullopt, 3);
    EXPECT_THROW(j.workspace.editTrackSettings("USER01.STY", 0, low, std::nullopt, 3), shell::UserError);
    EXPECT_THROW(j.workspace.editTrackSettings("USER01.STY", 9, high, 0, 3), std::logic_error);
    style_ops::TrackSettings drumKeys;
    drumKeys.lowKey = 10;
    EXPECT_THROW(j.workspace.editTrackSettings("USER01.STY", 0, drumKeys, 0, 0), shell::UserError);
    EXPECT_EQ(j.workspace.revision(), 1);
}

TEST(TrackSettingsEdit, TheRecordReplaysToItsDigestAndATamperedOneIsRefused)
{
    Journalled j;
    style_ops::TrackSettings change;
    change.highKey = 90;
    j.workspace.editTrackSettings("USER01.STY", 0, change, 0, 4);
    change = {};
    change.sound = formats::SoundAddress{0, 0, 12};
    j.workspace.editTrackSettings("USER01.STY", 0, change, std::nullopt, 5);
    const std::vector<merge::EditOp> ops = j.ops();

    testing::ScratchFolder other;
    merge::MergeWorkspace fresh(other.path() / "sesioni.json", true);
    EXPECT_EQ(fresh.replaySession(ops, {}), "U rikthyen " + std::to_string(ops.size()) + " hapa të sesionit të fundit");
    EXPECT_EQ(fresh.digestOfA(), *merge::editOpDigest(ops.back()));
    EXPECT_EQ(fresh.undoJournal()->undoStack().size(), 2u);

    std::vector<merge::EditOp> tampered = ops;
    tampered.back()["edit"]["exp"] = 300;
    testing::ScratchFolder third;
    merge::MergeWorkspace refused(third.path() / "sesioni.json", true);
    EXPECT_THROW(merge::SessionReplay(refused, tampered, {}), shell::UserError);
}

} // namespace
} // namespace brovane::style_editor::test
