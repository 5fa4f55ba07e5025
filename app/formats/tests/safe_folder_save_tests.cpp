#include "app/formats/safe_folder_save.h"

#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/formats/set_folder.h"
#include "app/formats/tests/scratch_test_support.h"
#include "platform/temporary_folders.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::formats {
namespace {

namespace fs = std::filesystem;

const FileTree kOldSet{{"STYLE/USER01.STY", bytesOf("old bank")}, {"old.txt", bytesOf("old")}};
const FileTree kNewSet{{"STYLE/USER01.STY", bytesOf("new bank")},
                       {"PCM/RAM01.PCM", std::vector<std::uint8_t>(70000, 0x5A)},
                       {"PAD/deep/x.pad", {}}};

// Writes kNewSet: two files from memory, one copied from the source folder.
std::function<void(FolderWriter&)> fillNewSet(const fs::path& source)
{
    return [source](FolderWriter& writer) {
        writer.writeFile("STYLE/USER01.STY", kNewSet.at("STYLE/USER01.STY"));
        writer.copyFile("PCM/RAM01.PCM", source / "PCM/RAM01.PCM");
        writer.writeFile("PAD/deep/x.pad", {});
    };
}

fs::path temporaryKstFolder(const ScratchFolder& scratch)
{
    const fs::path folder = scratch / "MY.KST.saving-0123abcd";
    writeTree(folder, {{"STYLE/a.stg", bytesOf("x")}});
    return folder;
}

struct SaveFixture {
    ScratchFolder scratch;
    fs::path source = scratch / "SOURCE.SET";
    fs::path target = scratch / "TARGET.SET";
    FileTree sourceTree{{"PCM/RAM01.PCM", kNewSet.at("PCM/RAM01.PCM")}, {"STYLE/USER01.STY", bytesOf("src")}};
    SaveFixture() { writeTree(source, sourceTree); }
};

TEST(SafeFolderSaveTest, WritesANewTargetWithoutBackup)
{
    SaveFixture f;
    const auto backup = saveFolderSafely(f.target, f.source, fillNewSet(f.source));
    EXPECT_EQ(backup, std::nullopt);
    EXPECT_EQ(readTree(f.target), kNewSet);
    EXPECT_EQ(entryNames(f.scratch.path()), (std::vector<std::string>{"SOURCE.SET", "TARGET.SET"}));
    EXPECT_EQ(readTree(f.source), f.sourceTree);
}

TEST(SafeFolderSaveTest, TheTemporaryFolderIsHeldWhileTheSaveRunsAndNeverOpensAsASet)
{
    SaveFixture f;
    fs::path temporary;
    saveFolderSafely(f.target, f.source, [&](FolderWriter& writer) {
        temporary = writer.root();
        fillNewSet(f.source)(writer);
        EXPECT_TRUE(platform::temporaryFolderIsHeld(temporary));
    });
    EXPECT_TRUE(platform::isTemporarySaveFolderName(temporary.filename().string())) << temporary;
    EXPECT_EQ(readTree(f.target), kNewSet); // the lock file does not become part of the set

    // What an interrupted save leaves is said to be that, not read as a set.
    writeTree(temporary, kNewSet);
    for (const fs::path& picked : {temporary, temporary / ""}) {
        try {
            readSetDocument(picked);
            ADD_FAILURE() << "opened " << picked;
        }
        catch (const SetFileError& error) {
            EXPECT_EQ(error.what(), kTemporarySaveFolderText);
        }
    }
    EXPECT_THROW(readKstDocument(temporaryKstFolder(f.scratch)), SetFileError);
}

TEST(SafeFolderSaveTest, KeepsAnExistingTargetAsATimeStampedBackup)
{
    SaveFixture f;
    writeTree(f.target, kOldSet);
    const auto backup = saveFolderSafely(f.target, f.source, fillNewSet(f.source));
    ASSERT_TRUE(backup.has_value());
    const std::string name = backup->filename().string();
    const std::string prefix = "TARGET.SET.backup-";
    EXPECT_TRUE(name.size() == prefix.size() + 14 && name.starts_with(prefix) &&
                std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                            [](char c) { return c >= '0' && c <= '9'; }))
        << *backup;
    EXPECT_EQ(readTree(*backup), kOldSet);
    EXPECT_EQ(readTree(f.target), kNewSet);

    // A second save within the same second must not reuse the first backup's name.
    const auto second = saveFolderSafely(f.target, f.source, fillNewSet(f.source));
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, *backup);
    EXPECT_EQ(readTree(*backup), kOldSet);
    EXPECT_EQ(readTree(*second), kNewSet);
}

TEST(SafeFolderSaveTest, AFailureAtAnyStepLeavesTheOldTargetTheSourceAndNoTemporaryFolder)
{
    struct Case {
        SaveStep step;
        int occurrence; // 1-based
        bool targetExists;
    } cases[] = {
        {SaveStep::write, 1, true},   {SaveStep::write, 3, true},  {SaveStep::flush, 1, true},
        {SaveStep::flush, 4, true},   {SaveStep::flush, 6, true},  {SaveStep::rename, 1, true},
        {SaveStep::rename, 2, true},  {SaveStep::write, 2, false}, {SaveStep::flush, 6, false},
        {SaveStep::rename, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "step " << static_cast<int>(c.step) << " #" << c.occurrence
                                          << (c.targetExists ? " with target" : " without target"));
        SaveFixture f;
        if (c.targetExists) {
            writeTree(f.target, kOldSet);
        }
        int seen = 0;
        const SaveFaultHook hook = [&](SaveStep step, const fs::path& path) {
            if (step == c.step && ++seen == c.occurrence) {
                throw fs::filesystem_error("injected", path, std::make_error_code(std::errc::no_space_on_device));
            }
        };
        EXPECT_THROW(saveFolderSafely(f.target, f.source, fillNewSet(f.source), hook), fs::filesystem_error);
        EXPECT_EQ(seen, c.occurrence) << "the fault was never reached";
        if (c.targetExists) {
            EXPECT_EQ(readTree(f.target), kOldSet);
            EXPECT_EQ(entryNames(f.scratch.path()), (std::vector<std::string>{"SOURCE.SET", "TARGET.SET"}));
        }
        else {
            EXPECT_EQ(entryNames(f.scratch.path()), (std::vector<std::string>{"SOURCE.SET"}));
        }
        EXPECT_EQ(readTree(f.source), f.sourceTree);
    }
}

TEST(SafeFolderSaveTest, TheFilesAreFlushedTogetherAfterTheLastWriteThenTheFoldersThenTheRenames)
{
    SaveFixture f;
    writeTree(f.target, kOldSet);
    std::vector<std::pair<SaveStep, fs::path>> steps;
    saveFolderSafely(f.target, f.source, fillNewSet(f.source),
                     [&](SaveStep step, const fs::path& path) { steps.emplace_back(step, path); });
    ASSERT_EQ(steps.size(), 3u + 1u + 5u + 2u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(steps[i].first, SaveStep::write) << i;
    // One flush for every file, of the file system the temporary folder lies on.
    const fs::path temporary = steps[3].second;
    EXPECT_EQ(steps[3].first, SaveStep::flush);
    EXPECT_TRUE(platform::isTemporarySaveFolderName(temporary.filename().string())) << temporary;
    std::vector<std::string> folders;
    for (std::size_t i = 4; i < 9; ++i) {
        EXPECT_EQ(steps[i].first, SaveStep::flush) << i;
        folders.push_back(steps[i].second.lexically_relative(temporary).generic_string());
    }
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{".", "PAD", "PAD/deep", "PCM", "STYLE"}));
    EXPECT_EQ(steps[9], std::make_pair(SaveStep::rename, f.target));
    EXPECT_EQ(steps[10], std::make_pair(SaveStep::rename, temporary));
    EXPECT_EQ(readTree(f.target), kNewSet);
}

ContentDigest digestOf(const std::vector<std::uint8_t>& bytes)
{
    StreamingDigest digest;
    digest.add(ByteView(bytes.data(), bytes.size()));
    return digest.digest();
}

TEST(SafeFolderSaveTest, TheRecordHoldsWhatWasWrittenCopiedOrStreamedAndNoMovedFile)
{
    SaveFixture f;
    // Larger than the writer's buffer, so the copy and the stream go through it in several passes.
    std::vector<std::uint8_t> large(700001);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    writeTree(f.source, {{"SONG/LARGE.MID", large}});
    writeTree(f.scratch / "own", {{"RAM02.PCM", bytesOf("moved")}});
    WrittenFiles written;
    saveFolderSafely(f.target, f.source, [&](FolderWriter& writer) {
        writer.recordInto(&written);
        writer.writeFile("STYLE/USER01.STY", bytesOf("new bank"));
        writer.writeFile("empty.txt", {});
        writer.copyFile("SONG/LARGE.MID", f.source / "SONG/LARGE.MID");
        std::size_t at = 0;
        writer.writeStreamed("SONG/STREAMED.MID", [&](std::uint8_t* buffer, std::size_t capacity) {
            const std::size_t n = std::min(capacity, large.size() - at);
            std::copy_n(large.begin() + static_cast<std::ptrdiff_t>(at), n, buffer);
            at += n;
            return n;
        });
        writer.moveFile("PCM/RAM02.PCM", f.scratch / "own/RAM02.PCM");
    });
    const FileTree saved = readTree(f.target);
    ASSERT_EQ(saved.size(), 5u);
    EXPECT_EQ(saved.at("SONG/LARGE.MID"), large);
    EXPECT_EQ(saved.at("SONG/STREAMED.MID"), large);
    std::vector<std::string> recorded;
    for (const auto& [name, digest] : written) {
        recorded.push_back(name);
        EXPECT_EQ(digest, digestOf(saved.at(name))) << name;
        EXPECT_EQ(digest.size, saved.at(name).size()) << name;
    }
    EXPECT_EQ(recorded,
              (std::vector<std::string>{"SONG/LARGE.MID", "SONG/STREAMED.MID", "STYLE/USER01.STY", "empty.txt"}));
    EXPECT_NE(written.at("STYLE/USER01.STY"), digestOf(bytesOf("new banK")));
}

TEST(SafeFolderSaveTest, AFileVanishingDuringTheSaveIsAnErrorThatKeepsEverything)
{
    SaveFixture f;
    writeTree(f.target, kOldSet);
    fs::remove(f.source / "PCM/RAM01.PCM");
    EXPECT_THROW(saveFolderSafely(f.target, f.source, fillNewSet(f.source)), fs::filesystem_error);
    EXPECT_EQ(readTree(f.target), kOldSet);
    EXPECT_EQ(entryNames(f.scratch.path()), (std::vector<std::string>{"SOURCE.SET", "TARGET.SET"}));
}

TEST(SafeFolderSaveTest, RefusesTheSourceFoldersAroundItAndFileTargets)
{
    SaveFixture f;
    writeTree(f.scratch / "file", {{"TARGET.SET", bytesOf("a file")}});
    fs::create_directory_symlink(f.source, f.scratch / "alias.SET");
    const std::pair<fs::path, std::string_view> cases[] = {
        {f.source, kSaveOntoSourceText},
        {f.source / "STYLE", kSaveOntoSourceText},
        {f.source / "NEW.SET", kSaveOntoSourceText},
        {f.scratch / "alias.SET", kSaveOntoSourceText}, // the source reached through a link
        {f.scratch / "SOURCE.SET/../SOURCE.SET/", kSaveOntoSourceText},
        {f.scratch.path(), kSaveAroundSourceText},
        {f.scratch / "file/TARGET.SET", kTargetIsFileText},
    };
    for (const auto& [target, text] : cases) {
        bool filled = false;
        try {
            saveFolderSafely(target, f.source, [&](FolderWriter&) { filled = true; });
            ADD_FAILURE() << "saved to " << target;
        }
        catch (const SetFileError& error) {
            EXPECT_EQ(error.what(), text) << target;
        }
        EXPECT_FALSE(filled) << target;
    }
    EXPECT_EQ(readTree(f.source), f.sourceTree);
    EXPECT_EQ(readTree(f.scratch / "file"), (FileTree{{"TARGET.SET", bytesOf("a file")}}));
    EXPECT_EQ(entryNames(f.scratch.path()), (std::vector<std::string>{"SOURCE.SET", "alias.SET", "file"}));
}

} // namespace
} // namespace brovane::formats
