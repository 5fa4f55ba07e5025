#include "app/formats/safe_folder_save.h"

#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/formats/set_folder.h"
#include "app/formats/tests/scratch_test_support.h"
#include "platform/file_io.h"
#include "platform/temporary_folders.h"
#include "testing/scoped_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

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
    ASSERT_EQ(steps.size(), 3u + 1u + 5u + 2u + 2u);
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
    // After the swap: the old folder, at the temporary name, goes on to its backup; then the note leaves the set.
    EXPECT_EQ(steps[11], std::make_pair(SaveStep::finish, temporary));
    EXPECT_EQ(steps[12], std::make_pair(SaveStep::finish, f.target));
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

// Runs the save in a child process that is killed just before its hook's `killAt`-th call (never when 0); returns
// how many hook calls a whole run makes.
int saveInChildKilledAt(const SaveFixture& f, int killAt, OldTarget old)
{
    const pid_t child = ::fork();
    if (child == 0) {
        int calls = 0;
        const SaveFaultHook hook = [&](SaveStep, const fs::path&) {
            if (++calls == killAt)
                ::kill(::getpid(), SIGKILL);
        };
        try {
            saveFolderSafely(f.target, f.source, fillNewSet(f.source), hook, old);
        }
        catch (...) {
            ::_exit(2);
        }
        ::_exit(calls > 100 ? 100 : calls);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (killAt > 0) {
        EXPECT_TRUE(WIFSIGNALED(status)) << "the run ended before the step it was to be killed at";
        return 0;
    }
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status);
}

// Without the note and the lock file a killed save leaves in its folder until the next start.
FileTree withoutNote(FileTree tree)
{
    tree.erase(std::string(platform::kFinishedSaveMarkName));
    tree.erase(std::string(platform::kTemporaryFolderLockName));
    return tree;
}

std::vector<std::string> registeredSaves()
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(platform::pendingSaveRegistry(), error), end; !error && it != end;
         it.increment(error))
        names.push_back(it->path().filename().string());
    return names;
}

// A kill at every step of the save, with a one-step swap, without one, and where the file system refuses the swap,
// keeping or discarding the old folder: at once the set's name holds the old or the new folder whole, or the finished
// new folder waits under its temporary name. A start right after (the saved set lies in no folder the start sweeps,
// as one saved with Save As; only the save's word in the data folder leads to it) puts one of them whole under the
// set's name at once, with no word left; after the later sweep the set's name holds one of them exactly, the old one
// is the backup when the new one is in place and kept, and nothing else is left.
TEST(SafeFolderSaveTest, AKillAtAnyStepLeavesAWholeSetThatTheNextStartFinishes)
{
    struct Road {
        bool exchange;
        OldTarget old;
        bool targetExists;
        bool refused = false; // the call is made and the file system answers that it cannot
    } roads[] = {
        {true, OldTarget::keepAsBackup, true},  {false, OldTarget::keepAsBackup, true},
        {true, OldTarget::discard, true},       {false, OldTarget::discard, true},
        {true, OldTarget::keepAsBackup, false}, {true, OldTarget::keepAsBackup, true, true},
        {true, OldTarget::discard, true, true},
    };
    // A data folder of its own: the registry it reads holds only this test's saves.
    const ScratchFolder data;
    const testing::ScopedEnvironment ownData("BROVANE_DATA", data.path().string());
    ASSERT_TRUE(registeredSaves().empty());
    for (const Road& road : roads) {
        platform::setFolderExchangeAvailable(road.exchange);
        platform::setFolderExchangeRefused(road.refused);
        int steps = 0;
        {
            SaveFixture whole;
            if (road.targetExists)
                writeTree(whole.target, kOldSet);
            steps = saveInChildKilledAt(whole, 0, road.old);
        }
        ASSERT_GT(steps, 5);
        bool sawTheEmptyName = false;
        for (int killAt = 1; killAt <= steps + 1; ++killAt) {
            SCOPED_TRACE(::testing::Message() << (road.refused    ? "swap refused"
                                                  : road.exchange ? "swap"
                                                                  : "two renames")
                                              << ", " << (road.old == OldTarget::discard ? "discard" : "keep") << ", "
                                              << (road.targetExists ? "over a set" : "new") << ", killed before step "
                                              << killAt << " of " << steps);
            SaveFixture f;
            if (road.targetExists)
                writeTree(f.target, kOldSet);
            saveInChildKilledAt(f, killAt > steps ? 0 : killAt, road.old);
            if (fs::exists(f.target)) {
                const FileTree now = withoutNote(readTree(f.target));
                EXPECT_TRUE(now == kNewSet || (road.targetExists && now == kOldSet));
            }
            else {
                // Only between the old folder leaving the name and the new one taking it: the new one is whole.
                sawTheEmptyName = sawTheEmptyName || road.targetExists;
                bool finishedWaits = false;
                for (const std::string& name : entryNames(f.scratch.path()))
                    if (const auto save = platform::readFinishedSaveMark(f.scratch / name))
                        finishedWaits = finishedWaits ||
                                        (save->temporary == name && withoutNote(readTree(f.scratch / name)) == kNewSet);
                EXPECT_TRUE(finishedWaits || !road.targetExists);
            }

            // The start: the lock the save held through its renames is no one's now, so nothing waits for an age.
            platform::finishRegisteredSaves(platform::pendingSaveRegistry(), platform::kStaleTemporaryFolderAge);
            EXPECT_TRUE(registeredSaves().empty());
            if (road.targetExists) {
                ASSERT_TRUE(fs::exists(f.target));
                const FileTree now = readTree(f.target);
                EXPECT_TRUE(now == kNewSet || now == kOldSet);
            }
            else if (fs::exists(f.target)) {
                EXPECT_EQ(readTree(f.target), kNewSet);
            }

            platform::finishInterruptedSaves({f.scratch.path()}, std::chrono::seconds(0));
            platform::removeStaleTemporaryFolders({f.scratch.path()}, std::chrono::seconds(0));
            std::vector<std::string> left = entryNames(f.scratch.path());
            if (!road.targetExists) {
                // A new set: in place whole, or nothing at all.
                if (fs::exists(f.target)) {
                    EXPECT_EQ(readTree(f.target), kNewSet);
                }
                EXPECT_TRUE(left.size() == 1 || left == (std::vector<std::string>{"SOURCE.SET", "TARGET.SET"}));
                continue;
            }
            ASSERT_TRUE(fs::exists(f.target));
            const FileTree now = readTree(f.target);
            ASSERT_TRUE(now == kNewSet || now == kOldSet);
            if (now == kOldSet || road.old == OldTarget::discard) {
                EXPECT_EQ(left, (std::vector<std::string>{"SOURCE.SET", "TARGET.SET"}));
                continue;
            }
            ASSERT_EQ(left.size(), 3u);
            EXPECT_TRUE(left[2].starts_with("TARGET.SET.backup-")) << left[2];
            EXPECT_EQ(readTree(f.scratch / left[2]), kOldSet);
        }
        // Two renames leave the name empty for a moment; the swap never does.
        EXPECT_EQ(sawTheEmptyName, road.targetExists && (!road.exchange || road.refused));
    }
    platform::setFolderExchangeAvailable(true);
    platform::setFolderExchangeRefused(false);
}

// What earlier runs left, as the sweep at start finds it: it never removes a finished folder whose set's name is
// empty, and puts back the old folder where the new one never became whole.
TEST(SafeFolderSaveTest, TheStartSweepPutsTheRightFolderUnderAnEmptySetName)
{
    struct Case {
        const char* name;
        bool finishedTemporary; // the new folder is whole and says so
        bool unfinishedTemporary;
        bool backup;
        FileTree expected; // under the set's name afterwards; empty: none
        std::vector<std::string> left;
    } cases[] = {
        {"finished, no backup", true, false, false, kNewSet, {"TARGET.SET"}},
        {"finished and the backup", true, false, true, kNewSet, {"TARGET.SET", "TARGET.SET.backup-20260101120000"}},
        {"unfinished and the backup", false, true, true, kOldSet, {"TARGET.SET"}},
        {"only the backup", false, false, true, {}, {"TARGET.SET.backup-20260101120000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        if (c.backup) {
            writeTree(scratch / "TARGET.SET.backup-20260101120000", kOldSet);
            // An older backup is not the one to put back.
            writeTree(scratch / "TARGET.SET.backup-20250101120000", {{"older", bytesOf("x")}});
        }
        if (c.finishedTemporary) {
            writeTree(scratch / "TARGET.SET.saving-0a1b2c3d", kNewSet);
            platform::writeFinishedSaveMark(
                scratch / "TARGET.SET.saving-0a1b2c3d",
                {"TARGET.SET", "TARGET.SET.saving-0a1b2c3d", c.backup ? "TARGET.SET.backup-20260101120000" : "", true});
        }
        if (c.unfinishedTemporary)
            writeTree(scratch / "TARGET.SET.saving-0a1b2c3e", {{"STYLE/USER01.STY", bytesOf("half")}});

        // Too young: a save of a running instance may be on its way; nothing is touched.
        const std::vector<std::string> before = entryNames(scratch.path());
        EXPECT_TRUE(platform::finishInterruptedSaves({scratch.path()}, std::chrono::hours(1)).empty());
        platform::removeStaleTemporaryFolders({scratch.path()}, std::chrono::hours(1));
        EXPECT_EQ(entryNames(scratch.path()), before);

        platform::removeStaleTemporaryFolders({scratch.path()}, std::chrono::seconds(0));
        std::vector<std::string> left = entryNames(scratch.path());
        std::erase(left, "TARGET.SET.backup-20250101120000");
        EXPECT_EQ(left, c.left);
        if (!c.expected.empty()) {
            EXPECT_EQ(readTree(scratch / "TARGET.SET"), c.expected);
        }
    }
}

// A save holds its folder's lock through its renames, so the start after a kill needs no age to know that the save
// is dead: its finished folder goes in at once, lock file and note removed; a save whose instance still runs is left.
TEST(SafeFolderSaveTest, AStartFinishesADeadSaveAtOnceAndNeverOneStillRunning)
{
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "its instance still runs" : "its instance is gone");
        ScratchFolder scratch;
        const fs::path temp = scratch / "TARGET.SET.saving-0a1b2c3d";
        writeTree(temp, kNewSet);
        std::optional<platform::TemporaryFolderLock> lock;
        if (running)
            lock.emplace(temp);
        else
            writeTree(temp, {{std::string(platform::kTemporaryFolderLockName), {}}});
        platform::writeFinishedSaveMark(temp, {"TARGET.SET", "TARGET.SET.saving-0a1b2c3d", "", true});
        const auto finished = platform::finishInterruptedSaves({scratch.path()}, platform::kStaleTemporaryFolderAge);
        if (running) {
            EXPECT_TRUE(finished.empty());
            EXPECT_EQ(entryNames(scratch.path()), (std::vector<std::string>{"TARGET.SET.saving-0a1b2c3d"}));
            continue;
        }
        EXPECT_EQ(finished, (std::vector<fs::path>{scratch / "TARGET.SET"}));
        EXPECT_EQ(entryNames(scratch.path()), (std::vector<std::string>{"TARGET.SET"}));
        EXPECT_EQ(readTree(scratch / "TARGET.SET"), kNewSet);
    }
}

// The registry of pending saves as a start reads it: word cut short or naming what no save makes is dropped and
// touches nothing; word of a place not there now (a drive not plugged in) waits for a start that sees it.
TEST(SafeFolderSaveTest, TheStartDropsWordThatLeadsNowhereAndKeepsWordOfAPlaceNotThere)
{
    const ScratchFolder data;
    const testing::ScopedEnvironment ownData("BROVANE_DATA", data.path().string());
    const ScratchFolder scratch;
    writeTree(scratch / "TARGET.SET", kOldSet);
    const auto word = [](const std::vector<std::string>& fields, bool whole) {
        std::string text;
        for (const std::string& field : fields)
            text += field + '\0';
        if (!whole)
            text.pop_back();
        return text;
    };
    const std::string place = scratch.path().string();
    struct Case {
        const char* name;
        std::string text;
        bool kept;
    } cases[] = {
        {"cut short", word({"brovane-pending-save 1", place, "TARGET.SET", "TARGET.SET.saving-0a1b2c3d"}, false),
         false},
        {"another head", word({"brovane-pending-save 9", place, "TARGET.SET", "TARGET.SET.saving-0a1b2c3d"}, true),
         false},
        {"a temporary name no save makes", word({"brovane-pending-save 1", place, "TARGET.SET", ".."}, true), false},
        {"a target that leaves its place",
         word({"brovane-pending-save 1", place, "../TARGET.SET", "TARGET.SET.saving-0a1b2c3d"}, true), false},
        {"a relative place", word({"brovane-pending-save 1", "here", "TARGET.SET", "TARGET.SET.saving-0a1b2c3d"}, true),
         false},
        {"a place not there now",
         word({"brovane-pending-save 1", place + "/unplugged", "TARGET.SET", "TARGET.SET.saving-0a1b2c3d"}, true),
         true},
        {"a save that is over",
         word({"brovane-pending-save 1", place, "TARGET.SET", "TARGET.SET.saving-0a1b2c3d"}, true), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(platform::pendingSaveRegistry());
        const fs::path entry = platform::pendingSaveRegistry() / "save-test01";
        std::ofstream(entry, std::ios::binary) << c.text;
        EXPECT_TRUE(platform::finishRegisteredSaves(platform::pendingSaveRegistry(), std::chrono::seconds(0)).empty());
        EXPECT_EQ(fs::exists(entry), c.kept);
        EXPECT_EQ(readTree(scratch / "TARGET.SET"), kOldSet);
        EXPECT_EQ(entryNames(scratch.path()), (std::vector<std::string>{"TARGET.SET"}));
        fs::remove(entry);
    }
}

} // namespace
} // namespace brovane::formats
