/*
 * Checks how a folder on disk is recognised as a set, found from a nearby path and listed, and how
 * names inside it are looked up and kept within it. Tests that need files build a small tree in a
 * ScratchFolder and compare results with paths under it, while the name and path tests work on
 * strings alone. Expected values are written by hand, so a changed sort order or letter-case rule
 * shows here.
 */
#include "app/formats/set_folder.h"

#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::formats {
namespace {

namespace fs = std::filesystem;
using testing::bytesOf;
using testing::ScratchFolder;
using testing::writeTree;

TEST(SetFolderKindTest, ClassifiesByNameThenByEntries)
{
    ScratchFolder scratch;
    // The folder "both" holds a style folder and a .kst entry, and the .kst entry decides.
    // MultiSmp shows that entry names match in mixed letter case.
    writeTree(scratch.path(), {{"plain/STYLE/USER01.STY", bytesOf("x")},
                               {"both/style/USER01.STY", bytesOf("x")},
                               {"both/other.kst/x", bytesOf("x")},
                               {"multismp/MultiSmp/RAM.KMP", bytesOf("x")},
                               {"notdir/STYLE", bytesOf("a file, not a folder")},
                               {"empty/readme.txt", bytesOf("x")}});
    struct Case {
        fs::path path;
        SetFolderKind kind;
    } cases[] = {
        {scratch / "missing.kSt", SetFolderKind::pa5xKst}, // the name decides even for a missing path
        {scratch / "Missing.set", SetFolderKind::pa4xSet},
        {scratch / ".SET", SetFolderKind::unknown}, // a name no longer than the suffix
        {scratch / "plain", SetFolderKind::pa4xSet},
        {scratch / "both", SetFolderKind::pa5xKst},
        {scratch / "multismp", SetFolderKind::pa4xSet},
        {scratch / "notdir", SetFolderKind::unknown},
        {scratch / "empty", SetFolderKind::unknown},
        {scratch / "missing", SetFolderKind::unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detectSetFolderKind(c.path), c.kind) << c.path;
    }
}

TEST(FindSetFolderTest, ResolvesStyleFoldersBanksAndCandidates)
{
    ScratchFolder scratch;
    // A folder that holds a bank file directly, as "loose" does, is its own set folder, even with
    // the extension in lower case.
    writeTree(scratch.path(), {{"A.SET/STYLE/USER01.STY", bytesOf("x")},
                               {"loose/user02.sty", bytesOf("x")},
                               {"one/Only.SET/x", bytesOf("x")},
                               {"many/b.SET/x", bytesOf("x")},
                               {"many/A.kst/x", bytesOf("x")},
                               {"many/notes.SET", bytesOf("a file is no candidate")},
                               {"none/readme.txt", bytesOf("x")}});
    EXPECT_EQ(findSetFolder(scratch / "A.SET/STYLE"), scratch / "A.SET");
    EXPECT_EQ(findSetFolder(scratch / "A.SET"), scratch / "A.SET");
    EXPECT_EQ(findSetFolder(scratch / "loose"), scratch / "loose");
    EXPECT_EQ(findSetFolder(scratch / "one"), scratch / "one/Only.SET");
    // With nothing to resolve, the path asked for comes back unchanged, whether it exists or not.
    EXPECT_EQ(findSetFolder(scratch / "none"), scratch / "none");
    EXPECT_EQ(findSetFolder(scratch / "missing"), scratch / "missing");

    // Several candidates: sorted by lower-case path; without a chooser the first.
    EXPECT_EQ(findSetFolder(scratch / "many"), scratch / "many/A.kst");
    std::vector<fs::path> offered;
    const fs::path chosen = findSetFolder(scratch / "many", [&](const std::vector<fs::path>& candidates) {
        offered = candidates;
        return std::optional<fs::path>(candidates.back());
    });
    EXPECT_EQ(chosen, scratch / "many/b.SET");
    EXPECT_EQ(offered, (std::vector<fs::path>{scratch / "many/A.kst", scratch / "many/b.SET"}));
    // An empty answer from the chooser gives back the folder asked about, not the first candidate.
    EXPECT_EQ(findSetFolder(scratch / "many", [](const auto&) { return std::optional<fs::path>(); }), scratch / "many");
}

TEST(SetFileNamesTest, FindsAnyLetterCaseAndPrefersTheFirstSortedSpelling)
{
    // Byte order sorts upper case before lower, so the three pad spellings rank PAD/USER01.PAD,
    // Pad/User01.Pad, pad/user01.pad, whatever order they came in.
    const SetFileNames names({"pad/user01.pad", "PAD/USER01.PAD", "STYLE/USER01.STY", "Pad/User01.Pad"});
    EXPECT_EQ(names.find("Style\\user01.sty"), "STYLE/USER01.STY");
    EXPECT_EQ(names.find("pad/USER01.pad"), "PAD/USER01.PAD"); // 'P' sorts before 'p'
    EXPECT_EQ(names.find("PAD/USER02.PAD"), std::nullopt);
    // Three spellings of one name make two clashes, because the first sorted spelling is kept and
    // the other two are paired with it.
    ASSERT_EQ(names.caseClashes().size(), 2u);
    EXPECT_EQ(names.caseClashes()[0], (std::pair<std::string, std::string>{"PAD/USER01.PAD", "Pad/User01.Pad"}));
    EXPECT_EQ(names.caseClashes()[1], (std::pair<std::string, std::string>{"PAD/USER01.PAD", "pad/user01.pad"}));
}

TEST(ConfinedRelativePathTest, KeepsPathsInsideTheirFolder)
{
    // Backslashes come out as slashes. Two dots are refused as a whole path part but allowed
    // inside a name, and empty parts, a lone dot, a drive letter or a leading slash give no path
    // at all.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"STYLE/USER01.STY", "STYLE/USER01.STY"},
        {"PAD\\USER01.PAD", "PAD/USER01.PAD"},
        {"a..b/c", "a..b/c"},
        {"", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"\\\\server\\share", std::nullopt},
        {"C:evil", std::nullopt},
        {"../x", std::nullopt},
        {"a/../../x", std::nullopt},
        {"a/./b", std::nullopt},
        {"a//b", std::nullopt},
        {"a/", std::nullopt},
        {"..", std::nullopt},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(confinedRelativePath(input), expected) << input;
    }
    // The explicit length 3 carries the zero byte into the call; taken from a plain C string, the
    // view would stop after the first letter.
    EXPECT_EQ(confinedRelativePath(std::string_view("a\0b", 3)), std::nullopt);
}

TEST(ListSetFolderTest, SkipsLinksWarnsOnCaseClashesAndNamesMissingFolders)
{
    ScratchFolder scratch;
    const fs::path set = scratch / "A.SET";
    // Two names that differ in letter case need a case-sensitive file system; elsewhere the second
    // would overwrite the first and the expected listing would not hold.
    writeTree(set, {{"STYLE/USER01.STY", bytesOf("1")}, {"STYLE/user01.sty", bytesOf("2")}, {"top.txt", {}}});
    writeTree(scratch / "outside", {{"secret.txt", bytesOf("s")}});
    fs::create_directory_symlink(scratch / "outside", set / "LINKED");
    fs::create_symlink(scratch / "outside/secret.txt", set / "link.txt");

    const SetFolderListing listing = listSetFolder(set);
    EXPECT_EQ(listing.files.paths(), (std::vector<std::string>{"STYLE/USER01.STY", "STYLE/user01.sty", "top.txt"}));
    // Both clashing files stay in the listing. The warning opens with the later sorted spelling
    // and ends with the one that is kept.
    EXPECT_EQ(listing.warnings, (std::vector<std::string>{
                                    "LINKED: " + std::string(kSkippedLinkWarning),
                                    "link.txt: " + std::string(kSkippedLinkWarning),
                                    "STYLE/user01.sty: " + std::string(kCaseClashWarning) + "STYLE/USER01.STY",
                                }));

    try {
        listSetFolder(scratch / "missing.SET");
        FAIL() << "a missing folder must fail";
    }
    catch (const SetFileError& error) {
        EXPECT_STREQ(error.what(), "Nuk ekziston");
    }
    EXPECT_THROW(listSetFolder(set / "top.txt"), SetFileError);
}

} // namespace
} // namespace brovane::formats
