#include "app/convert/converter_folders.h"

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

namespace brovane::convert {
namespace {

namespace fs = std::filesystem;

struct Tree {
    Tree() : root(fs::temp_directory_path() / ("brovane-convfolders-" + std::to_string(::getpid())))
    {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~Tree() { fs::remove_all(root); }
    fs::path file(const std::string& relative)
    {
        const fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path;
    }
    fs::path root;
};

TEST(ConverterFolders, APickedFolderResolvesToTheSetOfTheDirection)
{
    Tree t;
    t.file("Live.SET/STYLE/USER01.STY");
    t.file("Two/A.KST/Styles/x.stg");
    t.file("Two/B.kst/Styles/y.stg");
    t.file("One/Only.KST/Styles/x.stg");
    t.file("One/Other.SET/STYLE/USER01.STY");
    t.file("Plain/STYLE/USER01.STY");
    fs::create_directories(t.root / "Empty");

    struct Case {
        std::string picked;
        bool toPa5x;
        std::optional<std::string> folder;
        std::optional<std::string> hint;
        std::vector<std::string> candidates;
    };
    const std::vector<Case> cases{
        {"Live.SET", true, "Live.SET", {}, {}},
        {"Live.SET", false, {}, "Ky është set Korg PA4X. Zgjidh lart drejtimin \"Korg PA4X to Korg PA5X\".", {}},
        {"Two/A.KST", true, {}, "Ky është set Korg PA5X. Zgjidh lart drejtimin \"Korg PA5X to Korg PA4X\".", {}},
        {"Two", false, {}, {}, {"Two/A.KST", "Two/B.kst"}},
        {"One", false, "One/Only.KST", {}, {}},
        {"One", true, "One/Other.SET", {}, {}},
        {"Plain", true, "Plain", {}, {}}, // the set folder itself, as findSetFolder tells
        {"Empty", false, "Empty", {}, {}},
    };
    for (const Case& c : cases) {
        const SourceFolderChoice got = resolveSourceFolder(t.root / c.picked, c.toPa5x);
        SCOPED_TRACE(c.picked + (c.toPa5x ? " to Pa5X" : " to Pa4X"));
        EXPECT_EQ(got.folder, c.folder ? std::optional<fs::path>(t.root / *c.folder) : std::nullopt);
        EXPECT_EQ(got.hint, c.hint);
        std::vector<fs::path> candidates;
        for (const std::string& name : c.candidates)
            candidates.push_back(t.root / name);
        EXPECT_EQ(got.candidates, candidates);
    }
}

TEST(ConverterFolders, TemplateScoresCountStylesPadsAndKeyboardSetsBelowTheFolder)
{
    Tree t;
    t.file("StgOnly.KST/Styles/User 01/a.STG");
    t.file("Full.KST/Styles/a.stg");
    t.file("Full.KST/Pads/deep/p.PDC");
    t.file("Full.KST/KeyboardSets/k.ksc");
    t.file("Pa4.SET/STYLE/USER01.sty");
    t.file("NoStyles.KST/Pads/p.pdc");
    fs::create_directories(t.root / "Linked.KST");
    fs::create_directory_symlink(t.root / "Full.KST", t.root / "Linked.KST" / "inside");

    struct Case {
        std::string folder;
        bool toPa5x;
        int score;
    };
    for (const Case& c : std::vector<Case>{{"StgOnly.KST", true, 1},
                                           {"Full.KST", true, 3},
                                           {"Full.KST", false, 0},
                                           {"Pa4.SET", false, 1},
                                           {"Pa4.SET", true, 0},
                                           {"NoStyles.KST", true, 0},
                                           {"Linked.KST", true, 0},
                                           {"Missing.KST", true, 0}}) {
        EXPECT_EQ(templateFolderScore(t.root / c.folder, c.toPa5x), c.score) << c.folder << " " << c.toPa5x;
        EXPECT_EQ(isTemplateFolder(t.root / c.folder, c.toPa5x), c.score > 0) << c.folder;
    }
}

TEST(ConverterFolders, TheRememberedTemplateComesFromTheSettingsOrThisRunAndMustStillBeATemplate)
{
    Tree t;
    const fs::path kst = t.file("T.KST/Styles/a.stg").parent_path().parent_path();
    const fs::path set = t.file("T.SET/STYLE/USER01.STY").parent_path().parent_path();
    shell::AppSettings settings(t.root / "cilesimet.json");
    RememberedTemplates templates(settings);

    templates.rememberTemplate(true, kst);
    EXPECT_EQ(templates.templatePath(true), kst);
    EXPECT_EQ(settings.getText("convertTemplatePa5"), kst.string());
    EXPECT_TRUE(fs::exists(t.root / "cilesimet.json"));

    templates.rememberTemplate(false, set);
    settings.remove("convertTemplatePa4"); // the choice of this run still answers
    EXPECT_EQ(templates.templatePath(false), set);

    fs::remove_all(kst); // a remembered folder that was deleted is no template
    EXPECT_EQ(templates.templatePath(true), std::nullopt);
}

} // namespace
} // namespace brovane::convert
