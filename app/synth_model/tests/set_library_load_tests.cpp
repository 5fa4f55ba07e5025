// Putting a set's libraries into the synth library: a kill at any step, then a start, leaves the user's own
// libraries or the new ones whole under their names, never removing a file the Load's note names; a file system that
// refuses the one-step exchange takes the two-rename road; a set that brings what the library must not take is
// refused by file name and reason, in the user's language, before anything changes.
#include "app/shell/app_settings.h"
#include "app/shell/translate.h"
#include "app/synth_model/archive_import.h"
#include "app/synth_model/tests/archive_bytes.h"
#include "platform/file_io.h"
#include "platform/temporary_folders.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>

namespace brovane::synth_model {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::FileTree;

// The files directly in the folder, without what a staging folder beside them holds.
FileTree filesIn(const fs::path& folder)
{
    FileTree files;
    for (const auto& [name, bytes] : testing::readTree(folder))
        if (name.find('/') == std::string::npos)
            files.emplace(name, bytes);
    return files;
}

struct LoadFixture {
    testing::ScratchFolder scratch;
    fs::path library = scratch / "Synth Library";
    fs::path settingsFile = scratch / "cilesimet.json";
    std::vector<std::uint8_t> own = test::soundFont(64, 1000);
    std::vector<std::uint8_t> kept = test::soundFont(64, 3000);
    std::vector<std::uint8_t> band = test::soundFont(64, 2000);
    std::vector<std::uint8_t> fresh = test::soundFont(80);
    FileTree before{{"Band.sf2", own}, {"Keep.sf2", kept}};
    FileTree after{{"Band.sf2", band}, {"Keep.sf2", kept}, {"New.sf2", fresh}};

    LoadFixture()
    {
        testing::writeTree(library, before);
        shell::AppSettings settings(settingsFile);
        settings.set("synthPresets", Json{{"Old", Json::object()}});
        EXPECT_TRUE(settings.save());
    }
    // The set replaces the user's "Band.sf2" and brings a library of a new name.
    std::vector<IncomingLibrary> incoming() const { return {{"Band.sf2", band, {}}, {"New.sf2", fresh, {}}}; }
    // The whole Load as the Set bar runs it: the libraries in, then the settings that play them.
    bool load(const LoadStepHook& hook) const
    {
        StagedSetLibraries staged(library, incoming(), true);
        staged.setStepHook(hook);
        staged.commit();
        shell::AppSettings settings = shell::AppSettings::load(settingsFile);
        settings.set("synthPresets", Json{{"Old", Json::object()}, {"New", Json::object()}});
        return saveSettingsOfLoad(settings, staged);
    }
};

// Runs the Load in a child process killed just before its hook's `killAt`-th call (never when 0); returns how many
// hook calls a whole run makes.
int loadInChildKilledAt(const LoadFixture& f, int killAt)
{
    const pid_t child = ::fork();
    if (child == 0) {
        int calls = 0;
        bool saved = false;
        try {
            saved = f.load([&](const fs::path&) {
                if (++calls == killAt)
                    ::kill(::getpid(), SIGKILL);
            });
        }
        catch (...) {
            ::_exit(101);
        }
        ::_exit(saved ? std::min(calls, 100) : 102);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (killAt > 0) {
        EXPECT_TRUE(WIFSIGNALED(status)) << "the Load ended before the step it was to be killed at";
        return 0;
    }
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status);
}

// A kill before every rename, removal and settings write of the Load, on the road of one-step exchanges and on the
// road of two renames a network share forces; then a start: first the sweep of leftovers (with no age at all, the
// harshest), then the recovery the program runs at start. Afterwards the library is exactly the user's own one when
// the settings were not written, or exactly the new one when they were, and nothing else is in it.
TEST(SetLibraryLoadTest, AKillAtAnyStepThenAStartLeavesTheOwnOrTheNewLibrariesWhole)
{
    struct Road {
        const char* name;
        bool refused;
        int leastSteps; // the renames, removals and the settings write of a whole run
    } roads[] = {{"one-step exchange", false, 6}, {"exchange refused: two renames", true, 8}};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        platform::setFolderExchangeRefused(road.refused);
        int steps = 0;
        {
            const LoadFixture whole;
            steps = loadInChildKilledAt(whole, 0);
            EXPECT_EQ(testing::readTree(whole.library), whole.after);
        }
        ASSERT_GE(steps, road.leastSteps);
        bool sawBoth[2] = {false, false};
        for (int killAt = 1; killAt <= steps; ++killAt) {
            SCOPED_TRACE(::testing::Message() << "killed before step " << killAt << " of " << steps);
            const LoadFixture f;
            loadInChildKilledAt(f, killAt);
            platform::removeStaleTemporaryFolders({f.library}, std::chrono::seconds(0));
            const shell::AppSettings settings = shell::AppSettings::load(f.settingsFile);
            recoverInterruptedLoads(f.library, settings);
            const bool settingsWritten = settings.get("synthPresets").contains("New");
            sawBoth[settingsWritten ? 1 : 0] = true;
            EXPECT_EQ(testing::readTree(f.library), settingsWritten ? f.after : f.before);
            EXPECT_EQ(std::distance(fs::directory_iterator(f.library), fs::directory_iterator()),
                      settingsWritten ? 3 : 2);
        }
        // Both outcomes were reached: kills before the settings write and after it.
        EXPECT_TRUE(sawBoth[0] && sawBoth[1]);
    }
    platform::setFolderExchangeRefused(false);
}

// A Load whose settings could not be saved goes back, on every road: the user's files under their names, no new
// one left, no staging folder; so does one whose owner goes without saving them.
TEST(SetLibraryLoadTest, AnUnsavedLoadGoesBackOnEveryRoad)
{
    struct Road {
        const char* name;
        bool available;
        bool refused;
    } roads[] = {{"exchange", true, false}, {"exchange refused", true, true}, {"no exchange", false, false}};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        platform::setFolderExchangeAvailable(road.available);
        platform::setFolderExchangeRefused(road.refused);
        const LoadFixture f;
        {
            StagedSetLibraries staged(f.library, f.incoming(), true);
            staged.commit();
            EXPECT_EQ(staged.result().written, 2);
            EXPECT_EQ(filesIn(f.library), f.after);
            staged.rollBack();
            EXPECT_EQ(testing::readTree(f.library), f.before);
        }
        {
            StagedSetLibraries staged(f.library, f.incoming(), true);
            staged.commit();
        }
        EXPECT_EQ(testing::readTree(f.library), f.before);
        EXPECT_EQ(std::distance(fs::directory_iterator(f.library), fs::directory_iterator()), 2);
    }
    platform::setFolderExchangeAvailable(true);
    platform::setFolderExchangeRefused(false);
}

std::vector<IncomingLibrary> manyOneByteLibraries(const std::vector<std::uint8_t>& byte, std::size_t count)
{
    std::vector<IncomingLibrary> out;
    static std::vector<std::string> names;
    names.clear();
    for (std::size_t i = 1; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "L%05zu.sf2", i);
        names.emplace_back(name);
    }
    for (const std::string& name : names)
        out.push_back({name, byte, {}});
    return out;
}

// What the library must not take refuses the whole set by the file's name and the reason, in the user's language,
// with the library folder as it was and no staging folder left.
TEST(SetLibraryLoadTest, ASetThatBringsWhatTheLibraryMustNotTakeIsRefusedByNameAndReason)
{
    const LoadFixture f;
    const std::vector<std::uint8_t> oneByte{0x52};
    testing::writeTree(f.scratch / "set", {{"Junk.sf2", oneByte}});
    const std::vector<IncomingLibrary> tooMany = manyOneByteLibraries(oneByte, kMaxSetLibraries + 1);
    const std::vector<IncomingLibrary> junkInMemory{{"Band.sf2", f.band, {}}, {"Junk.sf2", oneByte, {}}};
    const std::vector<IncomingLibrary> junkInAFolder{{"New.sf2", f.fresh, {}},
                                                     {"Junk.sf2", {}, f.scratch / "set" / "Junk.sf2"}};
    const std::vector<IncomingLibrary> cutShort{
        {"Cut.sf2", std::span<const std::uint8_t>(f.band).first(f.band.size() / 2), {}}};
    struct Case {
        const char* name;
        const std::vector<IncomingLibrary>& libraries;
        std::string albanian;
        std::string english;
    } cases[] = {
        {"more libraries than a set may bring", tooMany,
         "Seti sjell më shumë se 256 biblioteka (e tepërta e parë: \"L00257.sf2\"); seti nuk u hap dhe asgjë nuk "
         "ndryshoi.",
         "The set brings more than 256 libraries (the first one too many: \"L00257.sf2\"); the set was not opened "
         "and nothing changed."},
        {"an archive's entry that is no SoundFont", junkInMemory,
         "Biblioteka \"Junk.sf2\" e setit nuk është SoundFont që lexohet (Skedari nuk është SoundFont (.sf2)); seti "
         "nuk u hap dhe asgjë nuk ndryshoi.",
         "The set's library \"Junk.sf2\" is not a SoundFont that can be read (The file is not a SoundFont (.sf2)); "
         "the set was not opened and nothing changed."},
        {"a set folder's file that is no SoundFont", junkInAFolder,
         "Biblioteka \"Junk.sf2\" e setit nuk është SoundFont që lexohet (Skedari nuk është SoundFont (.sf2)); seti "
         "nuk u hap dhe asgjë nuk ndryshoi.",
         "The set's library \"Junk.sf2\" is not a SoundFont that can be read (The file is not a SoundFont (.sf2)); "
         "the set was not opened and nothing changed."},
    };
    for (const Case& c : cases) {
        for (const std::string language : {"sq", "en"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + language);
            shell::setCurrentLanguage(language);
            try {
                StagedSetLibraries staged(f.library, c.libraries, true);
                ADD_FAILURE() << "staged";
            }
            catch (const SynthSetFolderError& e) {
                EXPECT_EQ(shell::translate(e.source(), e.params()), language == "sq" ? c.albanian : c.english);
            }
            EXPECT_EQ(testing::readTree(f.library), f.before);
            EXPECT_EQ(std::distance(fs::directory_iterator(f.library), fs::directory_iterator()), 2);
        }
    }
    shell::setCurrentLanguage("sq");
    // A library cut short is refused too, whatever the reader names as its damage.
    EXPECT_THROW(StagedSetLibraries(f.library, cutShort, true), SynthSetFolderError);
    EXPECT_EQ(testing::readTree(f.library), f.before);
}

// Cancel, heard between the libraries and between the pieces of one, stops the staging at once with nothing left.
TEST(SetLibraryLoadTest, CancelStopsTheStagingWithNothingLeft)
{
    struct Cancelled {};
    const LoadFixture f;
    std::vector<std::uint8_t> large = test::soundFont(std::size_t{3} << 20);
    const std::vector<IncomingLibrary> libraries{{"New.sf2", f.fresh, {}}, {"Large.sf2", large, {}}};
    int whole = 0;
    {
        StagedSetLibraries staged(f.library, libraries, true, [&whole] { ++whole; });
    }
    // More than one checkpoint per library: the large one's pieces are heard too.
    ASSERT_GT(whole, 4);
    for (int stopAt = 1; stopAt <= whole; ++stopAt) {
        SCOPED_TRACE(stopAt);
        int calls = 0;
        EXPECT_THROW(StagedSetLibraries(f.library, libraries, true,
                                        [&] {
                                            if (++calls == stopAt)
                                                throw Cancelled{};
                                        }),
                     Cancelled);
        EXPECT_EQ(calls, stopAt);
        EXPECT_EQ(testing::readTree(f.library), f.before);
        EXPECT_EQ(std::distance(fs::directory_iterator(f.library), fs::directory_iterator()), 2);
    }
}

} // namespace
} // namespace brovane::synth_model
