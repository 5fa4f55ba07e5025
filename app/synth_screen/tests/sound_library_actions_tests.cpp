// The sound list and the library actions alone, over a library folder and settings of the test's own, with links
// that stand for the window: the list built again only after a library change, the read-only names, a file renamed
// and removed, a broken file's removal, a set closed with the parts that played it, and nothing done for a window
// that has gone.
#include "app/synth_model/synth_library.h"
#include "app/synth_model/tests/archive_bytes.h"
#include "app/synth_screen/sound_library_actions.h"
#include "app/synth_screen/sound_list.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_screen {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using synth_engine::SynthSound;

// Sets only the library, the program and the name, and leaves the rest at its defaults. The
// library key does not depend on the name: the first test gives two sounds the same library and
// program, and one key finds both.
SynthSound sound(const std::string& library, int program, const std::string& name)
{
    SynthSound s;
    s.library = library;
    s.program = program;
    s.name = name;
    return s;
}

TEST(SoundListTest, TheListIsBuiltAgainOnlyAfterALibraryChange)
{
    testing::PageContextFixture fx;
    int builds = 0;
    // The first and last entries differ only in name, so they compete for one key with the numbers
    // 1 and 4. A.sf2 occurs three times, which sets the number of its sounds apart from the number
    // of library names.
    std::vector<SynthSound> given = {sound("A.sf2", 0, "Piano"), sound("B.sf2", 0, "Oud"), sound("A.sf2", 1, "Harp"),
                                     sound("A.sf2", 0, "Piano again")};
    // The builder captures by reference, so a later change to `given` reaches the next build, and
    // `builds` tells how many builds there were.
    SoundList list(fx.settings, [&] {
        ++builds;
        return given;
    });

    EXPECT_EQ(list.sounds().size(), 4U);
    list.sounds();
    list.numbers();
    // Two reads of the sounds and one of the numbers have shared a single build.
    EXPECT_EQ(builds, 1);
    // A key that occurs twice keeps its last number.
    EXPECT_EQ(list.numbers().at(given[0].libraryKey()), 4);
    // Numbers are positions counted from 1: Oud is at index 1 and gets 2.
    EXPECT_EQ(list.numbers().at(given[1].libraryKey()), 2);
    EXPECT_EQ(list.libraryNames(), (std::vector<std::string>{"A.sf2", "B.sf2"}));
    EXPECT_EQ(list.soundCount("A.sf2"), 3);
    EXPECT_EQ(list.soundCount("C.sf2"), 0);
    // No name means every library: 3 sounds of A.sf2 and 1 of B.sf2 make 4.
    EXPECT_EQ(list.soundCount(std::nullopt), 4);
    EXPECT_EQ(builds, 1);

    // A change the list does not see yet shows only after the libraries were said to have changed; the numbers
    // follow the rebuilt list.
    given.erase(given.begin());
    // `given` now holds three sounds, yet the list still answers with four, so it reads from its
    // own copy and not from the builder's vector.
    EXPECT_EQ(list.sounds().size(), 4U);
    // Kept so that the check below asks only for growth, not for a step of a certain size.
    const int generation = list.generation();
    list.invalidate();
    EXPECT_GT(list.generation(), generation);
    EXPECT_EQ(list.sounds().size(), 3U);
    EXPECT_EQ(builds, 2);
    // `given[0]` is Oud since the erase. Its number was 2 and is 1 in the rebuilt list.
    EXPECT_EQ(list.numbers().at(given[0].libraryKey()), 1);

    // Opening and closing a set as a sound source are library changes too.
    list.addSetLibrary("MY.SET", merge::ResourceIndex::empty());
    list.sounds();
    EXPECT_TRUE(list.hasSetLibrary("MY.SET"));
    // The whole name has to match; the part before the dot is not enough.
    EXPECT_FALSE(list.hasSetLibrary("MY"));
    list.removeSetLibrary("MY.SET");
    list.sounds();
    EXPECT_FALSE(list.hasSetLibrary("MY.SET"));
    EXPECT_EQ(builds, 4);
}

// Member order matters here. `fx` comes first because the library path, the list and the browser
// are initialised from it, and `actions` comes last, so it is destroyed before the objects it was
// given.
struct SoundLibraryActionsTest : ::testing::Test {
    testing::PageContextFixture fx;
    fs::path library = fx.folder / "Synth Library";
    synth_window::SynthWindowServices services;
    // With no builder the list takes its sounds from the loaded libraries, so a file added by a
    // test shows up in its counts.
    SoundList sounds{fx.settings, nullptr};
    std::vector<synth_model::StatusText> statuses;
    std::vector<std::string> busyMessages;
    // Counts the calls through the `change` link, which is how a test can tell that the window was
    // left alone.
    int changes = 0;
    int notesOff = 0;
    // The braces start each part as a null pointer, which means a part with no sound.
    std::array<synth_engine::SynthSoundPtr, synth_window::partCount> parts{};
    // Shared with the actions, so a test that sets it to false after `make()` plays a window that
    // has gone while the actions still exist.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    synth_panels::SoundBrowserState browser{fx.context, browserLinks()};
    std::unique_ptr<SoundLibraryActions> actions;

    // The folder and the variable are in place before a test body runs, so the library code looks
    // in the test's own folder from its first load on.
    SoundLibraryActionsTest()
    {
        fs::create_directories(library);
        ::setenv("BROVANE_SYNTH_LIBRARY", library.c_str(), 1);
    }
    // The loaded library belongs to the process, not to the fixture, so it is loaded once more
    // with no added files. That happens while the variable still names the test's folder, and
    // while `fx` lives, since members are destroyed only after this body.
    ~SoundLibraryActionsTest() override
    {
        synth_model::loadSynthLibrary(fx.tasks, {});
        ::unsetenv("BROVANE_SYNTH_LIBRARY");
    }

    synth_panels::SoundBrowserState::Links browserLinks()
    {
        synth_panels::SoundBrowserState::Links links;
        // The written return type matters: without it the lambda would return the vector by value,
        // and callers would not reach the list's own storage.
        links.sounds = [this]() -> const std::vector<SynthSound>& { return sounds.sounds(); };
        links.numbers = [this]() -> const std::map<std::string, int>& { return sounds.numbers(); };
        // Runs the change at once and does not count it, so `changes` holds only what came through
        // the links of the actions.
        links.change = [](const std::function<void()>& change) { change(); };
        links.saveSettings = [] { return true; };
        links.showStatus = [](synth_model::StatusText) {};
        links.currentPartLabel = [] { return std::string("Upper 1"); };
        links.currentSound = [] { return synth_engine::SynthSoundPtr(); };
        links.pick = [](const SynthSound&) {};
        return links;
    }

    // Called by the test and not by the constructor, so files, settings and services can be
    // prepared first. The reference holds until the next `make()` or the end of the fixture.
    SoundLibraryActions& make()
    {
        SoundLibraryActions::Links links;
        // An empty change is counted too, but not called, since calling an empty `std::function`
        // throws.
        links.change = [this](const std::function<void()>& change) {
            ++changes;
            if (change)
                change();
        };
        links.showStatus = [this](synth_model::StatusText text) { statuses.push_back(std::move(text)); };
        // The overlay's end shows the outcome as the window's does.
        const auto finish = [this](std::optional<synth_model::StatusText> result, std::exception_ptr error) {
            if (error)
                statuses.push_back({"error"});
            else if (result)
                statuses.push_back(std::move(*result));
        };
        // The task runs at once on the caller's thread, so its outcome can be checked as soon as
        // the action returns. A task that throws ends through the same `finish` as one that
        // reports its own result.
        links.runBusy = [this, finish](const synth_model::StatusText& message, SoundLibraryActions::BusyTask task) {
            busyMessages.push_back(message.source);
            try {
                task(finish);
            }
            catch (...) {
                finish(std::nullopt, std::current_exception());
            }
        };
        // Work has two steps: it is called with the job and returns a second function, which is
        // called at once with `finish`. The progress reports go nowhere.
        links.runBusyWork = [this, finish](const synth_model::StatusText& message, SoundLibraryActions::BusyWork work,
                                           bool) {
            busyMessages.push_back(message.source);
            const shell::ProgressReport report = [](const shell::TaskProgress&) {};
            work(synth_window::SynthWindow::BusyJob(report, nullptr))(finish);
        };
        links.allNotesOff = [this] { ++notesOff; };
        // Parts come as `int`, while the array is indexed by an unsigned size, hence the cast.
        links.partSound = [this](int part) { return parts[static_cast<std::size_t>(part)]; };
        links.setPartSound = [this](int part, synth_engine::SynthSoundPtr s) {
            parts[static_cast<std::size_t>(part)] = std::move(s);
        };
        // Part 0 plays the role of the current part and gets its own copy of the sound.
        links.putOnCurrentPart = [this](const SynthSound& s) { parts[0] = std::make_shared<SynthSound>(s); };
        links.currentPartLabel = [] { return std::string("Upper 1"); };
        links.samplerOpen = [](bool) {};
        links.previewHooks = [] { return synth_model::TonePreviewHooks{}; };
        links.endPreview = [] {};
        links.openStreamedArchive = [](const std::string&) { return synth_model::StatusText{}; };
        actions = std::make_unique<SoundLibraryActions>(fx.context, services, sounds, browser, alive, std::move(links));
        return *actions;
    }
    // Gives the source text, with placeholders such as {n} not filled in, which is why the
    // expected texts below contain them. With no status yet it gives an empty string.
    std::string lastStatus() const { return statuses.empty() ? std::string() : statuses.back().source; }
    // Reads the settings anew at each call, so it shows the list as the last action left it.
    std::vector<std::string> soundFonts()
    {
        std::vector<std::string> paths;
        for (const Json& entry : fx.settings.get("soundFonts"))
            paths.push_back(entry.get<std::string>());
        return paths;
    }
};

TEST_F(SoundLibraryActionsTest, ReadOnlyNamesAreRefusedWithoutAskingOrTouchingFiles)
{
    // Only Mine.sf2 gets a file. Gone.sf2 is listed in the settings too, but its folder is never
    // created, which gives the case of a listed library whose file is missing.
    synth_model::test::writeBytes(library / "Mine.sf2", synth_model::test::soundFont());
    fx.settings.set("soundFonts",
                    Json::array({(library / "Mine.sf2").string(), (fx.folder / "gone" / "Gone.sf2").string()}));
    int asked = 0;
    // Would answer as a cancelled prompt. The counter is what matters, since a cancelled rename
    // and a refused one both leave the file alone.
    services.askText = [&](const std::string&, const std::string&) -> std::optional<std::string> {
        ++asked;
        return std::nullopt;
    };
    auto& a = make();
    sounds.addSetLibrary("MY.SET", merge::ResourceIndex::empty());

    struct Case {
        const char* name;
        bool readOnly;
    };
    // The cases are the program's own library, an open set, a listed file that is missing, a name
    // known nowhere, and one file that may be changed.
    for (const Case c : {Case{"Brovane Sounds.sf2", true}, Case{"MY.SET", true}, Case{"Gone.sf2", true},
                         Case{"Nowhere.sf2", true}, Case{"Mine.sf2", false}}) {
        EXPECT_EQ(a.isLibraryReadOnly(c.name), c.readOnly) << c.name;
        // The writable library stops here, because removing or renaming it would go on to ask the
        // user and spoil the checks after the loop.
        if (!c.readOnly)
            continue;
        statuses.clear();
        a.removeLibrary(c.name);
        a.renameLibrary(c.name);
        // One refusal comes from the removal and one from the renaming. The list is cleared in
        // each round, so the count stays 2 for each name.
        ASSERT_EQ(statuses.size(), 2U) << c.name;
        for (const auto& status : statuses)
            EXPECT_EQ(status.source, "Kjo bibliotekë është e programit ose e setit të hapur dhe s'ndryshohet.");
    }
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(fx.interaction.asked().empty());
    EXPECT_TRUE(busyMessages.empty());
    EXPECT_TRUE(fs::exists(library / "Mine.sf2"));
    EXPECT_TRUE(a.isSetLibrary("MY.SET"));
    EXPECT_TRUE(a.hasSetLibrary("MY.SET"));
    EXPECT_TRUE(a.anySetOpen());
}

TEST_F(SoundLibraryActionsTest, AFileIsAddedRenamedAndRemovedWithTheSettingsAndTheListFollowing)
{
    fs::create_directories(fx.folder / "src");
    synth_model::test::writeBytes(fx.folder / "src" / "Strings.sf2", synth_model::test::soundFont());
    // A saved performance that names the library by its file name. Its part id has to follow the
    // renaming below, or the part would point to a library that no longer exists.
    fx.settings.set("synthPresets", Json{{"Dasma", {{"parts", Json::array({Json{{"id", "Strings.sf2|0|0"}}})}}}});
    // The answer has no extension; the checks below expect Warm.sf2, so the renaming adds it.
    services.askText = [](const std::string&, const std::string&) -> std::optional<std::string> {
        return std::string("Warm");
    };
    auto& a = make();

    // The answer is queued before the call, because the dialog is opened and answered inside it.
    fx.fileDialogs.answerNext((fx.folder / "src" / "Strings.sf2").string());
    a.addSoundLibrary();
    EXPECT_EQ(lastStatus(), "Biblioteka \"{n}\" u shtua te VexSynth.");
    EXPECT_TRUE(fs::exists(library / "Strings.sf2"));
    EXPECT_TRUE(fs::exists(fx.folder / "src" / "Strings.sf2")) << "the user's file stays";
    EXPECT_EQ(a.librarySoundCount("Strings.sf2"), 1);
    // The browser goes to the library just added, follows it to its new name, and loses the filter
    // when the library is removed.
    EXPECT_EQ(browser.libraryFilter(), "Strings.sf2");
    EXPECT_FALSE(a.isLibraryReadOnly("Strings.sf2"));

    const int generation = sounds.generation();
    a.renameLibrary("Strings.sf2");
    EXPECT_EQ(lastStatus(), "Biblioteka u riemërtua \"{n}\".");
    EXPECT_FALSE(fs::exists(library / "Strings.sf2"));
    EXPECT_TRUE(fs::exists(library / "Warm.sf2"));
    EXPECT_EQ(fx.settings.get("synthPresets")["Dasma"]["parts"][0]["id"], "Warm.sf2|0|0");
    EXPECT_GT(sounds.generation(), generation);
    // The old name has to be gone from the list as well as from the disk; otherwise its sound
    // would be listed twice.
    EXPECT_EQ(a.librarySoundCount("Strings.sf2"), 0);
    EXPECT_EQ(a.librarySoundCount("Warm.sf2"), 1);
    EXPECT_EQ(browser.libraryFilter(), "Warm.sf2");

    fx.interaction.answerNext("synthRemoveOk");
    a.removeLibrary("Warm.sf2");
    EXPECT_EQ(lastStatus(), "Biblioteka \"{n}\" u hoq.");
    EXPECT_FALSE(fs::exists(library / "Warm.sf2"));
    EXPECT_TRUE(soundFonts().empty());
    EXPECT_EQ(a.librarySoundCount("Warm.sf2"), 0);
    EXPECT_FALSE(browser.libraryFilter());
    // Saved, not only changed in memory.
    EXPECT_TRUE(shell::AppSettings::load(fx.settings.file()).get("soundFonts").empty());
    // Each of the three actions went through the busy overlay exactly once, in this order.
    EXPECT_EQ(busyMessages,
              (std::vector<std::string>{"Duke shtuar bibliotekën...", "Duke riemërtuar...", "Duke hequr..."}));
}

TEST_F(SoundLibraryActionsTest, ABrokenFileLeavesTheListOnlyWhereItMay)
{
    // Four bytes that begin like a sound font and then stop, so the loading fails and the file is
    // recorded as broken.
    synth_model::test::writeBytes(library / "Broken.sf2", {'R', 'I', 'F', 'F'});
    auto& a = make();
    // The load errors are filled by a load, so it has to run before anything can count as broken.
    // They are keyed by the full path.
    synth_model::loadSynthLibrary(fx.tasks, {});
    ASSERT_TRUE(synth_model::libraryLoadErrors().contains((library / "Broken.sf2").string()));

    // A file not listed and the program's own library cannot be removed this way.
    for (const fs::path& path : {library / "Fine.sf2", fs::path("Brovane Sounds.sf2")}) {
        EXPECT_FALSE(SoundLibraryActions::brokenLibraryRemovable(path.string())) << path;
        a.removeBrokenLibrary(path.string());
    }
    EXPECT_TRUE(fx.interaction.asked().empty());

    // A cancelled question comes before any work: the file stays and the overlay never opens.
    fx.interaction.answerNext("cancel");
    a.removeBrokenLibrary((library / "Broken.sf2").string());
    EXPECT_TRUE(fs::exists(library / "Broken.sf2"));
    EXPECT_TRUE(busyMessages.empty());

    fx.interaction.answerNext("synthRemoveOk");
    a.removeBrokenLibrary((library / "Broken.sf2").string());
    EXPECT_FALSE(fs::exists(library / "Broken.sf2"));
    // The status names the file alone, although the action was given its full path.
    EXPECT_EQ(statuses.back().params, (shell::TextParams{{"n", "Broken.sf2"}}));
    // The errors are refreshed by the removal itself; the test does not load the library again.
    EXPECT_TRUE(synth_model::libraryLoadErrors().empty());
}

TEST_F(SoundLibraryActionsTest, ClosingASetEmptiesOnlyThePartsThatPlayedIt)
{
    auto& a = make();
    sounds.addSetLibrary("MY.SET", merge::ResourceIndex::empty());
    sounds.addSetLibrary("OTHER.SET", merge::ResourceIndex::empty());
    // Two parts play the set that will be closed and one between them plays another, so clearing
    // all the parts, or only the current one, would fail the checks.
    parts[0] = std::make_shared<SynthSound>(sound("MY.SET", 0, "Oud"));
    parts[3] = std::make_shared<SynthSound>(sound("OTHER.SET", 0, "Kaval"));
    parts[synth_window::lowerPart] = std::make_shared<SynthSound>(sound("MY.SET", 1, "Def"));
    browser.setLibraryFilter("MY.SET");
    const int generation = sounds.generation();

    a.closeSetLibrary("MY.SET");
    // The notes are stopped once for the whole closing, not once for each part emptied.
    EXPECT_EQ(notesOff, 1);
    EXPECT_FALSE(parts[0]);
    EXPECT_FALSE(parts[synth_window::lowerPart]);
    // Stops the test before the next line would read through a null pointer.
    ASSERT_TRUE(parts[3]);
    EXPECT_EQ(parts[3]->name, "Kaval");
    EXPECT_FALSE(a.hasSetLibrary("MY.SET"));
    EXPECT_TRUE(a.hasSetLibrary("OTHER.SET"));
    EXPECT_FALSE(browser.libraryFilter());
    EXPECT_GT(sounds.generation(), generation);
    EXPECT_EQ(lastStatus(), "Seti \"{n}\" u mbyll te VexSynth. Skedarët s'preken.");

    // `samplerOpenSets()` returns a function, and the second pair of brackets calls it. Only the
    // set still open is expected from it.
    const auto open = a.samplerOpenSets()();
    ASSERT_EQ(open.size(), 1U);
    EXPECT_EQ(open[0].name, "OTHER.SET");
}

TEST_F(SoundLibraryActionsTest, AWindowThatHasGoneIsNotTouchedWhenTheLibraryComesBack)
{
    synth_model::test::writeBytes(library / "Horns.sf2", synth_model::test::soundFont());
    auto& a = make();
    *alive = false;
    // The outer optional tells whether the callback ran at all, the inner one whether it was
    // handed a sound. Here the first must be filled and the second empty.
    std::optional<std::optional<SynthSound>> handed;
    a.addLibraryFile((library / "Horns.sf2").string(), [&](std::optional<SynthSound> first) { handed = first; });
    ASSERT_TRUE(handed) << "the caller still hears the end";
    EXPECT_FALSE(*handed);
    bool reloaded = false;
    // The caller's callback runs here too, though the window is gone; only the window's own update
    // is left out.
    a.reloadSoundLibrary([&] { reloaded = true; });
    EXPECT_TRUE(reloaded);
    EXPECT_EQ(changes, 0);
    // The generation starts at 0 and stays there, so the list was not told of a change either.
    EXPECT_EQ(sounds.generation(), 0);
    // A picker answered after the window went opens nothing.
    fx.fileDialogs.answerNext((library / "Horns.sf2").string());
    a.addSoundLibrary();
    // Covers the whole test: neither the file given directly nor the one from the picker reached
    // the overlay.
    EXPECT_TRUE(busyMessages.empty());
}

} // namespace
} // namespace brovane::synth_screen
