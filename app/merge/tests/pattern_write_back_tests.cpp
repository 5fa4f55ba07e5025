// One pattern of a style of SET A written back as one step with its "pattern" journal entry, replayed after a
// crash to the journalled digest, and refused on replay when the entry's data was tampered with.
#include "app/merge/base64.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/session_replay.h"
#include "app/merge/session_store.h"
#include "app/merge/style_bank_ops.h"
#include "app/shell/user_error.h"

#include "testing/pa4x_set_check_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/style_fixtures.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace brovane::merge {
namespace {

namespace fs = std::filesystem;

struct PatternSession {
    testing::ScratchFolder scratch;
    fs::path journal = scratch / "data" / "sesioni.json";

    PatternSession()
    {
        testing::FileTree files;
        files["STYLE/USER01.STY"] = testing::checkStyleBank({{testing::denseStyleFixture().item(), 0}});
        testing::writeTree(scratch / "A.SET", files);
    }
    static void open(MergeWorkspace& workspace, const fs::path& set)
    {
        const auto a = workspace.openSetA(formats::readSetDocument(set));
        workspace.finishIndexA(a, workspace.loadResourceIndex(*workspace.setA().document));
    }
    static const formats::KorfItem& style(const MergeWorkspace& workspace)
    {
        return *findBank(*workspace.setA().document, "USER01.STY")->file.itemAtSlot(0);
    }
    static formats::PatternData changedPattern(const MergeWorkspace& workspace)
    {
        formats::PatternData data = formats::decodeSetStyle(style(workspace)).patterns[0].data.parsed();
        data.events.insert(data.events.end() - 1, testing::styleNoteOn(data.length - 10, 70, 90));
        data.events.insert(data.events.end() - 1, testing::styleNoteOff(data.length - 2, 70));
        return data;
    }
};

TEST(PatternWriteBack, OneStepOneJournalEntryAndAReplayToTheSameDigest)
{
    PatternSession session;
    std::vector<EditOp> ops;
    formats::PatternData data;
    {
        MergeWorkspace workspace(session.journal, true);
        PatternSession::open(workspace, session.scratch / "A.SET");
        data = PatternSession::changedPattern(workspace);
        workspace.commitPatternEdit("USER01.STY", 0, 1, data);
        EXPECT_EQ(workspace.undoJournal()->undoLabel(),
                  "MIDI Editor: \"" + styleName(PatternSession::style(workspace)) + "\" pattern 1");
        EXPECT_EQ(formats::decodeSetStyle(PatternSession::style(workspace)).patterns[0].data.parsed(), data);
        EXPECT_EQ(workspace.revision(), 1);
        ops = readSessionFile(session.journal)->ops;
    }
    ASSERT_EQ(ops.size(), 2u);
    const EditOp& entry = ops.back();
    EXPECT_EQ(entry["op"], "pattern");
    EXPECT_EQ(entry["bank"], "USER01.STY");
    EXPECT_EQ(entry["slot"], 0);
    EXPECT_EQ(entry["number"], 1);
    EXPECT_EQ(entry["length"], data.length);
    EXPECT_EQ(decodeBase64(entry["data"].get<std::string>()), formats::encodePatternEvents(data));

    testing::ScratchFolder other;
    MergeWorkspace fresh(other / "sesioni.json", true);
    EXPECT_EQ(fresh.replaySession(ops, {}), "U rikthyen 2 hapa të sesionit të fundit");
    EXPECT_EQ(fresh.digestOfA(), *editOpDigest(entry));
    EXPECT_EQ(formats::decodeSetStyle(PatternSession::style(fresh)).patterns[0].data.parsed(), data);
}

TEST(PatternWriteBack, RefusedPatternsChangeNothingAndTamperedEntriesDoNotReplay)
{
    PatternSession session;
    std::vector<EditOp> ops;
    {
        MergeWorkspace workspace(session.journal, true);
        PatternSession::open(workspace, session.scratch / "A.SET");
        formats::PatternData longer = PatternSession::changedPattern(workspace);
        longer.length += 1;
        longer.events.back().tick = longer.length;
        EXPECT_THROW(workspace.commitPatternEdit("USER01.STY", 0, 1, longer), shell::UserError);
        EXPECT_THROW(workspace.commitPatternEdit("USER01.STY", 5, 1, longer), std::logic_error); // empty slot
        EXPECT_EQ(workspace.revision(), 0);
        EXPECT_EQ(workspace.undoJournal()->undoLabel(), std::nullopt);
        workspace.commitPatternEdit("USER01.STY", 0, 2, PatternSession::changedPattern(workspace));
        ops = readSessionFile(session.journal)->ops;
    }
    ASSERT_EQ(ops.size(), 2u);
    const std::string data = ops.back()["data"].get<std::string>();
    formats::ByteVector events = *decodeBase64(data);
    struct Case {
        const char* name;
        std::function<void(EditOp&)> tamper;
        std::string error; // what the restore reports after "Rikthimi dështoi: "
    };
    const std::vector<Case> cases = {
        {"URL-safe Base64", [&](EditOp& op) { op["data"] = data.substr(0, data.size() - 4) + "-_-_"; },
         "Rikthimi u ndal te veprimi 2 i ditarit"},
        {"another length", [&](EditOp& op) { op["length"] = op["length"].get<int>() + 96; },
         "KorgFormatException: Pattern ends at 1536, declared 1632"},
        {"no end of track",
         [&](EditOp& op) { op["data"] = encodeBase64(formats::ByteView(events).first(events.size() - 4)); },
         "KorgFormatException: Pattern without end marker"},
        {"a pattern the style lacks", [&](EditOp& op) { op["number"] = 40; }, "Pattern i panjohur"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<EditOp> tampered = ops;
        c.tamper(tampered.back());
        testing::ScratchFolder other;
        MergeWorkspace fresh(other / "sesioni.json", true);
        try {
            const std::string result = fresh.replaySession(tampered, {});
            ADD_FAILURE() << "replayed: " << result;
        }
        catch (const std::exception& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.error)) << e.what();
        }
        // Nothing of the refused step is in SET A.
        if (fresh.setA().document) {
            EXPECT_EQ(fresh.revision(), 0);
            EXPECT_EQ(formats::decodeSetStyle(PatternSession::style(fresh)).patterns[1].data.parsed(),
                      formats::decodeSetStyle(testing::denseStyleFixture().item()).patterns[1].data.parsed());
        }
    }
}

} // namespace
} // namespace brovane::merge
