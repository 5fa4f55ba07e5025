#include "app/devices/midi_log.h"
#include "testing/scratch_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace brovane::devices {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

std::vector<std::string> readLines(const fs::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The entries without their 23-character time stamp and the two blanks after it.
std::vector<std::string> entries(const fs::path& file)
{
    std::vector<std::string> texts;
    for (const auto& line : readLines(file)) {
        EXPECT_GE(line.size(), 25u);
        EXPECT_EQ(line.substr(23, 2), "  ");
        texts.push_back(line.substr(25));
    }
    return texts;
}

class MidiLogTest : public ::testing::Test {
  protected:
    MidiLog makeLog()
    {
        return MidiLog({folder / "logs" / "midi-lidhja.log", true, [this] { return now; }});
    }

    testing::ScratchFolder folder;
    std::chrono::steady_clock::time_point now{std::chrono::hours(5)};
};

TEST_F(MidiLogTest, EntryLinesCarryTheLocalTimeAndStayOneLineWhateverTheNameHolds)
{
    MidiLog log = makeLog();
    log.write("mesazhi i parë nga #2 «Piano\n2024-01-01 00:00:00.000  lista ndryshoi: []»: 90 3c 64");
    const auto lines = readLines(log.file());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0].substr(0, 23),
                ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}"));
    EXPECT_EQ(entries(log.file())[0], "mesazhi i parë nga #2 «Piano\xEF\xBF\xBD"
                                      "2024-01-01 00:00:00.000  lista ndryshoi: []»: 90 3c 64");
}

TEST_F(MidiLogTest, StepsAreLoggedByForceWindowSpeedAndFailure)
{
    struct Case {
        const char* name;
        bool force;
        std::chrono::milliseconds takes;
        bool fails;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"quiet", false, 149ms, false, {}},
        {"slow", false, 150ms, false, {"✓ slow (150 ms)"}},
        {"failing", false, 3ms, true, {"✗ failing: pajisja mungon (3 ms)"}},
        {"forced", true, 149ms, false, {"→ forced", "✓ forced (149 ms)"}},
        {"forcedFailing", true, 0ms, true, {"→ forcedFailing", "✗ forcedFailing: pajisja mungon (0 ms)"}},
    };
    for (const auto& c : cases) {
        testing::ScratchFolder own;
        MidiLog log({own / "midi.log", true, [this] { return now; }});
        now += 61s;
        log.inVerboseWindow(); // starts the clock; the window is checked against it below
        now += 61s;            // and has passed
        const auto run = [&] {
            now += c.takes;
            if (c.fails) {
                throw std::runtime_error("pajisja mungon");
            }
            return 7;
        };
        if (c.fails) {
            EXPECT_THROW(log.step(c.name, run, c.force), std::runtime_error) << c.name;
        }
        else {
            EXPECT_EQ(log.step(c.name, run, c.force), 7) << c.name;
        }
        EXPECT_EQ(entries(log.file()), c.lines) << c.name;
    }
}

TEST_F(MidiLogTest, TheVerboseWindowCoversTheFirstMinuteAndAMinuteAfterEachExtension)
{
    MidiLog log = makeLog();
    log.step(
        "a", [] {}, false);
    now += 59s;
    log.step(
        "b", [] {}, false);
    now += 2s;
    log.step(
        "c", [] {}, false);
    log.extendWindow();
    now += 59s;
    log.step(
        "d", [] {}, false);
    now += 2s;
    log.step(
        "e", [] {}, false);
    EXPECT_THAT(entries(log.file()), ElementsAre("→ a", "✓ a (0 ms)", "→ b", "✓ b (0 ms)", "→ d", "✓ d (0 ms)"));
}

TEST_F(MidiLogTest, ALogPastHalfAMebibyteBecomesTheOldOneBeforeTheNextEntry)
{
    const fs::path file = folder / "logs" / "midi-lidhja.log";
    const fs::path old = folder / "logs" / "midi-lidhja.log.old";
    fs::create_directories(file.parent_path());
    for (const auto& [size, rotates] : {std::pair{524'288u, false}, std::pair{524'289u, true}}) {
        std::ofstream(file, std::ios::trunc) << std::string(size, 'x');
        std::ofstream(old, std::ios::trunc) << "previous generation";
        makeLog().write("next");
        if (rotates) {
            EXPECT_EQ(fs::file_size(old), size);
            EXPECT_THAT(entries(file), ElementsAre("next"));
        }
        else {
            EXPECT_EQ(fs::file_size(old), std::string("previous generation").size());
            EXPECT_GT(fs::file_size(file), size);
        }
    }
}

TEST_F(MidiLogTest, TheTailIsTheLastEightyLines)
{
    for (const int count : {80, 200}) {
        testing::ScratchFolder own;
        MidiLog log({own / "midi.log", true, {}});
        std::ofstream out(log.file());
        for (int i = 1; i <= count; ++i) {
            out << "line " << i << "\n";
        }
        out.close();
        const auto tail = log.readTail();
        ASSERT_EQ(tail.size(), 80u);
        EXPECT_EQ(tail.front(), "line " + std::to_string(count - 79));
        EXPECT_EQ(tail.back(), "line " + std::to_string(count));
    }
    EXPECT_TRUE(makeLog().readTail().empty()); // no file yet
}

TEST_F(MidiLogTest, NothingIsWrittenInTestModeAndAnUnwritableFolderLosesTheEntryQuietly)
{
    MidiLog silent({folder / "logs" / "midi-lidhja.log", false, {}});
    silent.write("x");
    EXPECT_EQ(silent.step("y", [] { return 1; }), 1);
    EXPECT_FALSE(fs::exists(folder / "logs"));

    // A file where the folder should be: no folder can be made, and the caller sees nothing of it.
    std::ofstream(folder / "blocked") << "a file";
    MidiLog blocked({folder / "blocked" / "midi-lidhja.log", true, {}});
    EXPECT_NO_THROW(blocked.write("lost"));
    EXPECT_EQ(blocked.step("still runs", [] { return 2; }), 2);
}

TEST_F(MidiLogTest, TheProgramsLogIsSilentInTestMode)
{
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    ::setenv("BROVANE_DATA", folder.path().c_str(), 1);
    EXPECT_EQ(MidiLog::defaultFile(), folder / "logs" / "midi-lidhja.log");
    MidiLog::shared().write("x");
    EXPECT_FALSE(fs::exists(folder / "logs"));
}

} // namespace
} // namespace brovane::devices
