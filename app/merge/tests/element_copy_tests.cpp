// Copying a whole file of SET B into SET A: the path SET A already spells, one undo step, the journal's "file" op,
// and the refusals that leave SET A untouched.
#include "app/merge/element_copy.h"

#include "app/formats/set_folder.h"
#include "app/merge/session_store.h"
#include "app/merge/tests/workspace_test_support.h"
#include "app/shell/user_error.h"

#include "testing/merge_fixtures.h"
#include "testing/scratch_folder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace brovane::merge {
namespace {

namespace bt = brovane::testing;

// Two sets on disk, opened in one workspace whose journal lies beside them. The same pad file is
// spelled in upper case in SET A and in lower case in SET B.
struct TwoSets {
    TwoSets() : workspace(scratch / "data" / "sesioni.json")
    {
        bt::writeMergeFixtureSet(scratch / "A.SET", 1, 2);
        bt::writeTree(scratch / "A.SET", {{"PAD/USER01.PAD", bt::bytesOf("pads of A")}});
        bt::writeMergeFixtureSet(scratch / "B.SET", 1, 2);
        bt::writeTree(scratch / "B.SET",
                      {{"pad/user01.pad", bt::bytesOf("pads of B")}, {"GLOBAL/new.glb", bt::bytesOf("global of B")}});
        // This file really exists next to the set folders, so "../secret.txt" would be found if
        // the path were followed. Its refusal cannot come from a missing file.
        bt::writeTree(scratch.path(), {{"secret.txt", bt::bytesOf("outside")}});
        workspace.openSetA(formats::readSetDocument(scratch / "A.SET"));
        workspace.openSetB(formats::readSetDocument(scratch / "B.SET"));
    }
    // Reads the journal from disk, so the size and the last op are those a restart would see.
    std::vector<Json> ops() const
    {
        const auto file = readSessionFile(scratch / "data" / "sesioni.json");
        return file ? file->ops : std::vector<Json>{};
    }
    // The order matters: the constructor needs the folder's path to build the workspace.
    bt::ScratchFolder scratch;
    MergeWorkspace workspace;
};

TEST(CopyFileFromB, ReplacesTheFileUnderSetAsOwnSpellingAsOneStep)
{
    TwoSets sets;
    const auto before = test::stateBytes(*sets.workspace.setA().document);
    // An empty result means the copy was made. A returned text is the reason why it was not.
    EXPECT_EQ(copyFileFromB(sets.workspace, "pad/user01.pad"), std::nullopt);
    const formats::SetDocument& a = *sets.workspace.setA().document;
    ASSERT_EQ(a.fileBytes.size(), 1u);
    EXPECT_EQ(a.fileBytes.begin()->first, "PAD/USER01.PAD");
    EXPECT_EQ(a.fileBytes.begin()->second.toVector(), bt::bytesOf("pads of B"));
    EXPECT_EQ(sets.workspace.undoJournal()->undoLabel(), "Kopjo user01.pad");
    EXPECT_EQ(sets.workspace.revision(), 1);
    const Json op = sets.ops().back();
    EXPECT_EQ(op["op"], "file");
    // The op records the path as asked for, in SET B's spelling, although the bytes went under SET
    // A's.
    EXPECT_EQ(op["rel"], "pad/user01.pad");
    EXPECT_TRUE(op.contains("digest"));

    const auto after = test::stateBytes(a);
    ASSERT_TRUE(sets.workspace.undo());
    // State is compared as bytes on both sides of undo and redo, so the staged file must vanish
    // and return whole.
    EXPECT_EQ(test::stateBytes(a), before);
    ASSERT_TRUE(sets.workspace.redo());
    EXPECT_EQ(test::stateBytes(a), after);

    // A file SET A lacks keeps SET B's path.
    EXPECT_EQ(copyFileFromB(sets.workspace, "GLOBAL/new.glb"), std::nullopt);
    EXPECT_TRUE(sets.workspace.setA().document->fileBytes.contains("GLOBAL/new.glb"));
}

TEST(CopyFileFromB, RefusalsChangeNothing)
{
    TwoSets sets;
    const auto before = test::stateBytes(*sets.workspace.setA().document);
    const std::size_t opsBefore = sets.ops().size();
    // Paths that leave SET B's folder, as a tampered journal could hand in.
    for (const std::string rel : {"../secret.txt", "/etc/passwd", "pad/../../secret.txt", ""})
        EXPECT_THROW(copyFileFromB(sets.workspace, rel), shell::UserError) << rel;
    // A proper path that SET B does not have gets another error type than one leading out of its
    // folder.
    EXPECT_THROW(copyFileFromB(sets.workspace, "PAD/USER09.PAD"), formats::SetFileError);
    EXPECT_EQ(test::stateBytes(*sets.workspace.setA().document), before);
    EXPECT_EQ(sets.ops().size(), opsBefore);
    EXPECT_EQ(sets.workspace.revision(), 0);

    // Without an open source set the function returns its message and does not throw. Opening SET
    // A alone is not enough, as the second call shows.
    MergeWorkspace lonely(sets.scratch / "data2" / "sesioni.json");
    EXPECT_EQ(copyFileFromB(lonely, "pad/user01.pad"), std::string(kOpenSourceSetText));
    lonely.openSetA(formats::readSetDocument(sets.scratch / "A.SET"));
    EXPECT_EQ(copyFileFromB(lonely, "pad/user01.pad"), "Hap setin nga do të marrësh.");
}

} // namespace
} // namespace brovane::merge
