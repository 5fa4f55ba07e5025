// Putting a finished separation in place over an earlier one: a kill at any step leaves a readable session, the
// earlier or the new one, whose files are the ones it describes; the next start's sweep finishes what is left.
#include "app/stems/separation_job.h"
#include "app/stems/stems_leftovers.h"
#include "app/stems/stems_session.h"
#include "platform/file_io.h"
#include "platform/temporary_folders.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

namespace brovane::stems {
namespace {

namespace fs = std::filesystem;

// `frames` stereo frames of one float value per file, so that a file shows which run wrote it.
void writeFrames(const fs::path& path, std::int64_t frames, float value)
{
    std::vector<float> floats(static_cast<std::size_t>(2 * frames), value);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(floats.data()), static_cast<std::streamsize>(floats.size() * 4));
}

StemsSession sessionOf(const fs::path& folder, std::int64_t frames)
{
    StemsSession session;
    session.source = "/songs/a.wav";
    session.folder = folder;
    session.frames = frames;
    session.seconds = static_cast<double>(frames) / 44100.0;
    for (const StemKind kind : stemDisplayOrder)
        session.stems.push_back(StemInfo{kind, "label", stemFileName(kind), 0.1, false});
    return session;
}

// The earlier session in place: 100 frames of 1.0 in every file.
void writeEarlierSession(const fs::path& folder)
{
    fs::create_directories(folder);
    writeFrames(folder / mixFileName, 100, 1.0f);
    for (const StemKind kind : allStemKinds)
        writeFrames(folder / stemFileName(kind), 100, 1.0f);
    writeStemsSession(sessionOf(folder, 100));
}

// The new run's files, as the job leaves them before it puts them in place: 200 frames of 2.0.
std::vector<fs::path> writeNewParts(const fs::path& folder)
{
    std::vector<fs::path> parts{folder / "mix.f32.part"};
    for (const StemKind kind : modelOutputOrder)
        parts.push_back(folder / (stemFileName(kind) + ".part"));
    for (const fs::path& part : parts)
        writeFrames(part, 200, 2.0f);
    return parts;
}

// The session read back is one run's whole: its length and every file's bytes agree. Returns its frames.
std::int64_t readWholeSession(const fs::path& folder)
{
    const auto session = readStemsSession(folder);
    if (!session) {
        ADD_FAILURE() << "no session can be read";
        return 0;
    }
    const float value = session->frames == 100 ? 1.0f : 2.0f;
    std::vector<fs::path> files{folder / session->mix};
    for (const StemInfo& stem : session->stems)
        files.push_back(folder / stem.file);
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<float> floats(static_cast<std::size_t>(2 * session->frames) + 1);
        in.read(reinterpret_cast<char*>(floats.data()), static_cast<std::streamsize>(floats.size() * 4));
        EXPECT_EQ(in.gcount(), 2 * session->frames * 4) << file;
        floats.pop_back();
        EXPECT_EQ(floats, std::vector<float>(floats.size(), value)) << file;
    }
    return session->frames;
}

// Runs the switch in a child killed just before its hook's killAt-th call (never when 0); the calls of a whole run.
int switchInChildKilledAt(const fs::path& folder, const std::vector<fs::path>& parts, int killAt)
{
    const pid_t child = ::fork();
    if (child == 0) {
        int calls = 0;
        try {
            putSeparationInPlace(sessionOf(folder, 200), parts, [&](formats::SaveStep, const fs::path&) {
                if (++calls == killAt)
                    ::kill(::getpid(), SIGKILL);
            });
        }
        catch (...) {
            ::_exit(101);
        }
        ::_exit(calls);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (killAt > 0) {
        EXPECT_TRUE(WIFSIGNALED(status)) << "the switch ended before the step it was to be killed at";
        return 0;
    }
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status);
}

TEST(SeparationSwitch, AKillAtAnyStepLeavesTheEarlierOrTheNewSessionReadable)
{
    for (const bool exchange : {true, false}) {
        platform::setFolderExchangeAvailable(exchange);
        int steps = 0;
        {
            brovane::testing::ScratchFolder root;
            const fs::path folder = root / "0123456789abcdef0123456789abcdef";
            writeEarlierSession(folder);
            steps = switchInChildKilledAt(folder, writeNewParts(folder), 0);
            ASSERT_EQ(readWholeSession(folder), 200);
            EXPECT_EQ(brovane::testing::entryNames(root.path()), std::vector<std::string>{folder.filename().string()});
        }
        ASSERT_GT(steps, 3);
        std::set<std::int64_t> seen;
        for (int killAt = 1; killAt <= steps; ++killAt) {
            SCOPED_TRACE(::testing::Message() << (exchange ? "swap" : "two renames") << ", killed before step "
                                              << killAt << " of " << steps);
            brovane::testing::ScratchFolder root;
            const fs::path folder = root / "0123456789abcdef0123456789abcdef";
            writeEarlierSession(folder);
            switchInChildKilledAt(folder, writeNewParts(folder), killAt);
            // The stems folder's name may be empty only between the two renames of a file system without the swap.
            if (exchange || fs::exists(folder))
                seen.insert(readWholeSession(folder));

            // The next start: every leftover goes, and the folder holds one whole session.
            removeStemsLeftoversIn(root.path(), std::chrono::seconds(0));
            const std::int64_t after = readWholeSession(folder);
            EXPECT_TRUE(after == 100 || after == 200);
            EXPECT_EQ(brovane::testing::entryNames(root.path()), std::vector<std::string>{folder.filename().string()});
            std::vector<std::string> expected{"bass.f32",  "drums.f32", "guitar.f32",   "mix.f32",
                                              "other.f32", "piano.f32", "session.json", "vocals.f32"};
            EXPECT_EQ(brovane::testing::entryNames(folder), expected);
        }
        if (exchange) {
            EXPECT_EQ(seen, (std::set<std::int64_t>{100, 200}));
        }
    }
    platform::setFolderExchangeAvailable(true);
}

// What killed separations left: ".part" files of a folder no running job holds, once ten minutes old.
TEST(SeparationSwitch, TheStartRemovesPartFilesOfJobsThatNoLongerRun)
{
    brovane::testing::ScratchFolder root;
    const fs::path killed = root / "0123456789abcdef0123456789abcdef";
    const fs::path running = root / "fedcba9876543210fedcba9876543210";
    const fs::path young = root / "00000000000000000000000000000000";
    for (const fs::path& folder : {killed, running, young}) {
        writeEarlierSession(folder);
        writeNewParts(folder);
    }
    const platform::TemporaryFolderLock lock(running);
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(20);
    for (const fs::path& folder : {killed, running})
        for (const auto& entry : fs::directory_iterator(folder))
            fs::last_write_time(entry.path(), old);

    removeStemsLeftoversIn(root.path(), platform::kStaleTemporaryFolderAge);
    const auto partsIn = [](const fs::path& folder) {
        int parts = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            parts += entry.path().extension() == ".part" ? 1 : 0;
        return parts;
    };
    EXPECT_EQ(partsIn(killed), 0);
    EXPECT_EQ(partsIn(running), 7);
    EXPECT_EQ(partsIn(young), 7);
    // The sessions themselves are never touched.
    for (const fs::path& folder : {killed, running, young})
        EXPECT_EQ(readWholeSession(folder), 100);
}

} // namespace
} // namespace brovane::stems
