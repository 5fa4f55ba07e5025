// The pending edits of the Merge Pa5X page written into a new KST folder, each step finding its file where the steps
// before it put it.
#include "app/merge_screens/kst_pending_apply.h"

#include "app/formats/kst_document.h"
#include "app/shell/user_error.h"

#include "testing/pa5x_kst_fixture.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

struct Folder {
    bt::ScratchFolder scratch;
    fs::path t = scratch.path() / "T.KST";
    Folder()
    {
        bt::KstFolderSpec spec;
        for (const char* name : {"Alpha", "Beta", "Gamma", "Delta"})
            spec.styles.push_back(bt::typicalKstStyle(name));
        spec.keyboardSets = {"Stage"};
        bt::writeKstFolder(t, spec);
        fs::create_directories(t / "STYLE/User 02");
        fs::create_directories(t / "STYLE/Taken");
    }
    bool has(const std::string& path) const { return fs::exists(t / path); }
};

std::vector<std::string> styleNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const formats::KstStyle& style : formats::readKstDocument(folder).styles)
        names.push_back(style.fileName + "=" + style.name);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(KstPendingApply, EachStepFindsItsFileWhereTheStepsBeforeItPutIt)
{
    Folder f;
    Pa5xPending pending;
    // Alpha: a new name, then a move: it moves under its new name with the move's slot.
    pending.elementRenames["STYLE/User 01/000 Alpha.stg"] = "Alpine";
    pending.pendingMoves.push_back({"STYLE/User 01/000 Alpha.stg", "User 02", 12});
    // Beta: a name whose file exists in another letter case: it keeps its name and content, and moves so.
    fs::copy_file(f.t / "STYLE/User 01/002 Gamma.stg", f.t / "STYLE/User 01/001 Taken.stg");
    pending.elementRenames["STYLE/User 01/001 Beta.stg"] = "TAKEN";
    pending.pendingMoves.push_back({"STYLE/User 01/001 Beta.stg", "User 02", 3});
    // Gamma: only its letter case changes.
    pending.elementRenames["STYLE/User 01/002 Gamma.stg"] = "GAMMA";
    // Delta: deleted on the page; its staged bytes and move do not bring it back.
    pending.removedNames.insert("STYLE/User 01/003 Delta.stg");
    fs::remove(f.t / "STYLE/User 01/003 Delta.stg");
    pending.stagedFiles["STYLE/User 01/003 Delta.stg"] = formats::SharedBytes(bt::bytesOf("back"));
    pending.pendingMoves.push_back({"STYLE/User 01/003 Delta.stg", "User 02", 4});
    // A keyboard set keeps its file name when it moves.
    pending.pendingMoves.push_back({"KEYBOARDSET/User 01/1 Stage.ksc", "Live", 9});
    pending.stagedFiles["SOUND/USER02.PCG"] = formats::SharedBytes(bt::bytesOf("pcg"));
    // Folders: one rename to a taken name, one that works, and a new folder renamed before the save.
    pending.folderRenames["style|User 02"] = "taken";
    pending.folderRenames["keyboardSet|User 01"] = "Main";
    pending.createdFolders.insert("style|Fresh");
    pending.folderRenames["style|Fresh"] = "Fresher";
    const std::map<std::string, formats::SharedBytes> kstEdits = {
        {"PCM/RAM01.PCM", formats::SharedBytes(bt::bytesOf("pcm"))},
        {"STYLE/User 01/003 Delta.stg", formats::SharedBytes(bt::bytesOf("edit"))}};

    const std::vector<std::string> notes = applyPendingKstEdits(f.t, pending, kstEdits, true);

    EXPECT_EQ(notes, (std::vector<std::string>{"STYLE/User 01/001 TAKEN.stg ekziston dhe s'u riemërtua.",
                                               "STYLE/taken ekziston dhe s'u riemërtua."}));
    EXPECT_EQ(styleNames(f.t),
              (std::vector<std::string>{"STYLE/User 01/001 Taken.stg=Gamma", "STYLE/User 01/002 GAMMA.stg=GAMMA",
                                        "STYLE/User 02/003 Beta.stg=Beta", "STYLE/User 02/012 Alpine.stg=Alpine"}));
    EXPECT_FALSE(f.has("STYLE/User 01/003 Delta.stg"));
    EXPECT_FALSE(f.has("STYLE/User 02/004 Delta.stg"));
    EXPECT_TRUE(f.has("KEYBOARDSET/Live/1 Stage.ksc"));
    EXPECT_TRUE(fs::is_directory(f.t / "KEYBOARDSET/Main")); // its old folder, now empty, under its new name
    EXPECT_EQ(bt::readTree(f.t).at("SOUND/USER02.PCG"), bt::bytesOf("pcg"));
    EXPECT_EQ(bt::readTree(f.t).at("PCM/RAM01.PCM"), bt::bytesOf("pcm"));
    EXPECT_TRUE(fs::is_directory(f.t / "STYLE/Fresher"));
    EXPECT_FALSE(fs::exists(f.t / "STYLE/Fresh"));
}

TEST(KstPendingApply, WithoutKstAOnlyFoldersChange)
{
    Folder f;
    Pa5xPending pending;
    pending.elementRenames["STYLE/User 01/000 Alpha.stg"] = "Other";
    pending.stagedFiles["SOUND/USER02.PCG"] = formats::SharedBytes(bt::bytesOf("pcg"));
    pending.folderRenames["style|User 01"] = "user 01 new";
    pending.createdFolders.insert("pad|Fresh");
    EXPECT_TRUE(applyPendingKstEdits(f.t, pending, {}, false).empty());
    EXPECT_TRUE(f.has("STYLE/user 01 new/000 Alpha.stg"));
    EXPECT_FALSE(f.has("SOUND/USER02.PCG"));
    EXPECT_TRUE(fs::is_directory(f.t / "PAD/Fresh"));
}

TEST(KstPendingApply, PathsThatLeaveTheFolderAreRefused)
{
    Folder f;
    const fs::path outside = f.scratch.path() / "outside.bin";
    for (const auto& records : std::vector<Pa5xPending>{
             Pa5xPending{.stagedFiles = {{"../outside.bin", formats::SharedBytes(bt::bytesOf("x"))}}},
             Pa5xPending{.pendingMoves = {{"STYLE/User 01/000 Alpha.stg", "../../..", 1}}},
             Pa5xPending{.createdFolders = {"style|../../out"}}}) {
        EXPECT_THROW(applyPendingKstEdits(f.t, records, {}, true), shell::UserError);
    }
    EXPECT_THROW(applyPendingKstEdits(f.t, {}, {{"/etc/x", formats::SharedBytes(bt::bytesOf("x"))}}, true),
                 shell::UserError);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(f.scratch.path() / "out"));
}

} // namespace
} // namespace brovane::merge_screens
