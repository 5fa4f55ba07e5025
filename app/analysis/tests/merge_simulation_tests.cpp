// The simulation of a planned copy: its text, its private folder, and a folder that cannot be removed.
#include "app/analysis/merge_simulation.h"

#include "app/formats/set_document.h"

#include "testing/merge_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace brovane::analysis {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> entriesOf(const fs::path& folder)
{
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder))
        entries.push_back(entry.path());
    return entries;
}

TEST(SimulateMergedSet, SavesChecksAndRemovesItsPrivateFolder)
{
    testing::ScratchFolder scratch;
    testing::writeMergeFixtureSet(scratch / "A.SET", 1, 3);
    const formats::SetDocument document = formats::readSetDocument(scratch / "A.SET");
    fs::create_directories(scratch / "tmp");
    fs::path seen;
    mode_t mode = 0;
    const std::string text = simulateMergedSet(document, {scratch / "tmp", [&](const fs::path& folder) {
                                                              seen = folder;
                                                              struct stat info {};
                                                              ::lstat(folder.c_str(), &info);
                                                              mode = info.st_mode & 0777;
                                                              EXPECT_TRUE(fs::is_directory(folder / "Simulim.SET"));
                                                              fs::remove_all(folder);
                                                          }});
    EXPECT_EQ(seen.parent_path(), scratch / "tmp");
    EXPECT_TRUE(seen.filename().string().starts_with("brovane_simulim_"));
    EXPECT_EQ(mode, 0700u);
    EXPECT_TRUE(entriesOf(scratch / "tmp").empty());
    // The fixture's styles are opaque: the check names them, so the summary counts errors.
    const std::string start = "Simulimi: SET-i rezultat u ndërtua në një dosje të përkohshme dhe u rihap.\n"
                              "Stile gjithsej: 3\n"
                              "Çdo stil u verifikua bajt për bajt pas rihapjes.\n";
    EXPECT_EQ(text.substr(0, start.size()), start);
    EXPECT_TRUE(text.ends_with("\nAsnjë skedar yti s'u ndryshua.")) << text;
}

TEST(SimulateMergedSet, AFolderThatCannotBeRemovedIsReported)
{
    testing::ScratchFolder scratch;
    testing::writeMergeFixtureSet(scratch / "A.SET", 1, 2);
    const formats::SetDocument document = formats::readSetDocument(scratch / "A.SET");
    fs::create_directories(scratch / "tmp");
    fs::path made;
    const std::string text = simulateMergedSet(
        document, {scratch / "tmp", [&](const fs::path& folder) {
                       made = folder;
                       throw fs::filesystem_error("remove", folder, std::make_error_code(std::errc::permission_denied));
                   }});
    EXPECT_EQ(text, "Simulimi përfundoi, por dosja e përkohshme s'u fshi: " + made.string());
}

TEST(SimulateMergedSet, AFailingSaveIsTheText)
{
    testing::ScratchFolder scratch;
    formats::SetDocument document = formats::newEmptySetDocument();
    document.fileBytes["../outside.bin"] = formats::SharedBytes(formats::ByteVector{1});
    const std::string text = simulateMergedSet(document, {scratch.path(), {}});
    EXPECT_TRUE(text.starts_with("Simulimi dështoi: ")) << text;
    EXPECT_FALSE(fs::exists(scratch.path().parent_path() / "outside.bin"));
    EXPECT_TRUE(entriesOf(scratch.path()).empty());
}

} // namespace
} // namespace brovane::analysis
