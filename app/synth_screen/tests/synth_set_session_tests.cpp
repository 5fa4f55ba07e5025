// The synth's own set alone: settings and folders of the test's own, the busy overlay run inline, and links that
// stand for the window and record what the set asked of it.
#include "app/synth_model/performance_archive.h"
#include "app/synth_model/synth_set_folder.h"
#include "app/synth_model/tests/archive_bytes.h"
#include "app/synth_screen/synth_set_session.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_screen {
namespace {

using shell::Json;
namespace fs = std::filesystem;
namespace model = synth_model;

// Runs a real SynthSetSession against the fixture's settings, scripted dialogs and a UI thread the
// tests move by hand, with links that count calls or log their arguments. A test arranges the
// settings first and then calls make(), because starting the session reads them. Busy work runs
// inline, so its outcome is in busyOutcomes when the session's call returns, while deferred steps
// wait in fx.uiThread until the test runs them. Results are checked in the settings in memory, in
// the settings file read afresh, and in the set folder.
struct SynthSetSessionTest : ::testing::Test {
    testing::PageContextFixture fx;
    synth_window::SynthWindowServices services;
    SynthSetSession::SetLibraries setLibraries;
    // Shared with the session through the same pointer, so a test can close the window under a
    // running session by writing false here.
    std::shared_ptr<bool> shown = std::make_shared<bool>(true);
    // The answer to every text prompt; nullopt stands for a prompt left without a name. Save Set
    // As makes the folder name from it, here "Dasma Live.VEXSYNTH".
    std::optional<std::string> askedName = "Dasma Live";
    std::vector<model::StatusText> statuses;
    // What the busy overlay ended with: the outcome's text, or the error's.
    std::vector<std::string> busyOutcomes;
    int changes = 0;
    int notesOff = 0;
    int soundListChanges = 0;
    int libraryReloads = 0;
    int sessionStores = 0;
    std::vector<std::string> liveFolders;
    // Declared last so that it is destroyed first: its links hold this fixture's address and reach
    // the counters and lists above.
    std::unique_ptr<SynthSetSession> session;

    SynthSetSessionTest()
    {
        // Reads askedName when the prompt comes, so a test may change the answer after make().
        services.askText = [this](const std::string&, const std::string&) { return askedName; };
    }

    // Each finish adds exactly one entry: the error's message after "Gabim: ", the status text's
    // source, or an empty string when there is neither. The source is the text before its
    // parameters are put in, so placeholders such as {n} stay visible.
    SynthSetSession::BusyFinish finishInto()
    {
        return [this](std::optional<model::StatusText> result, std::exception_ptr error) {
            if (error) {
                try {
                    std::rethrow_exception(error);
                }
                catch (const std::exception& e) {
                    busyOutcomes.push_back(std::string("Gabim: ") + e.what());
                }
                return;
            }
            busyOutcomes.push_back(result ? result->source : "");
        };
    }

    // Call it after the settings are filled: with no signature stored, start() takes the set it
    // finds as the saved one. The reference stays good until the next make() or the end of the
    // test.
    SynthSetSession& make()
    {
        SynthSetSession::Links links;
        links.change = [this](const std::function<void()>& change) {
            ++changes;
            if (change)
                change();
        };
        links.showStatus = [this](model::StatusText text) { statuses.push_back(std::move(text)); };
        links.allNotesOff = [this] { ++notesOff; };
        links.saveSettings = [this] { return fx.settings.save(); };
        links.setName = [this] {
            const auto path = fx.settings.getText("synthSetPath");
            return path ? model::vexSynthSetName(*path) : std::string("Set i ri (pa ruajtur)");
        };
        links.soundListChanged = [this] { ++soundListChanges; };
        links.showLiveFolder = [this](const std::string& folder) { liveFolders.push_back(folder); };
        // A task that throws before it finishes is recorded in the same form as one that hands its
        // error to the finish callback, so tests need not tell the two apart.
        links.runBusy = [this](const model::StatusText&, SynthSetSession::BusyTask task) {
            try {
                task(finishInto());
            }
            catch (const std::exception& e) {
                busyOutcomes.push_back(std::string("Gabim: ") + e.what());
            }
        };
        // The work and the apply step it returns run back to back on the calling thread, and a
        // throw from either ends in the same catch. Progress reports go nowhere.
        links.runBusyWork = [this](const model::StatusText&, SynthSetSession::BusyWork work, bool) {
            const shell::ProgressReport report = [](const shell::TaskProgress&) {};
            try {
                SynthSetSession::BusyApply apply = work(SynthSetSession::BusyJob(report, nullptr));
                apply(finishInto());
            }
            catch (const std::exception& e) {
                busyOutcomes.push_back(std::string("Gabim: ") + e.what());
            }
        };
        // Only queued here, not run: a test has to pump fx.uiThread before it looks at what a
        // deferred step did.
        links.defer = [this](std::function<void()> step) { fx.uiThread.post(std::move(step)); };
        links.storeSession = [this] { ++sessionStores; };
        // Calls done at once, so whatever the session left for after the reload happens inside the
        // same call.
        links.reloadLibrary = [this](std::function<void()> done) {
            ++libraryReloads;
            if (done)
                done();
        };
        links.addLibraryFile = [](const std::string&, std::function<void()> done) {
            if (done)
                done();
        };
        links.rebuildSoundList = [] {};
        links.linkDiskLibraries = [](const std::string&) {};
        session = std::make_unique<SynthSetSession>(fx.context, services, setLibraries, shown, std::move(links));
        session->start();
        return *session;
    }

    // Two performances, a designed sound and a favourite, made since the set was last saved.
    void fillUserSet()
    {
        fx.settings.set("synthPresets", Json::parse(R"({"Dasma": {"pv": 2}, "Vals": {"pv": 2, "vol": 0.5}})"));
        fx.settings.set("toneDesigns", Json::parse(R"({"Pad": {"osc": [1]}})"));
        fx.settings.set("synthFavorites", Json::array({"p:Dasma"}));
        // A stored signature that differs from the one these collections give makes the set
        // unsaved from the start. Without it, start() would count them as saved.
        fx.settings.set("synthSetSig", std::string(40, '0'));
    }
};

TEST_F(SynthSetSessionTest, ASetSavedAsThenNewThenLoadedComesBackWhole)
{
    fillUserSet();
    auto& set = make();
    EXPECT_TRUE(set.unsaved());
    // Copied before New empties the collection, to compare with what the load brings back.
    const Json presets = fx.settings.get("synthPresets");

    // Queued beforehand because the dialog is asked inside the call. It answers with the parent
    // folder; the set's own folder is created below it from askedName.
    fx.fileDialogs.answerNext(fx.folder.path().string());
    ASSERT_TRUE(set.saveSynthSetAs());
    const fs::path folder = fx.folder.path() / "Dasma Live.VEXSYNTH";
    EXPECT_TRUE(model::isSynthSetFolder(folder));
    EXPECT_FALSE(set.unsaved());
    ASSERT_EQ(busyOutcomes.size(), 1u);
    EXPECT_EQ(busyOutcomes.back(), "Seti \"{n}\" u ruajt: {p} performanca, {t} tinguj Tone Generator, {l} biblioteka.");
    // Written to the file as well: a restart finds the set saved under its folder.
    const shell::AppSettings written = shell::AppSettings::load(fx.settings.file());
    EXPECT_EQ(written.getText("synthSetPath"), folder.string());
    EXPECT_EQ(written.getText("synthSetSig"), set.synthSetSignature());

    // Saved: New asks nothing and empties the collections, the libraries left alone.
    fx.settings.set("soundFonts", Json::array({"/libraries/Band.sf2"}));
    set.onSetMenuChoice("new");
    EXPECT_TRUE(fx.interaction.asked().empty());
    EXPECT_TRUE(fx.settings.get("synthPresets").empty());
    EXPECT_TRUE(fx.settings.get("synthFavorites").empty());
    EXPECT_EQ(fx.settings.get("soundFonts"), Json::array({"/libraries/Band.sf2"}));
    // With the path forgotten, the Save entry can no longer name a folder to overwrite, which the
    // subtitle below shows.
    EXPECT_EQ(fx.settings.getText("synthSetPath"), std::nullopt);
    EXPECT_EQ(notesOff, 1);
    EXPECT_EQ(liveFolders, std::vector<std::string>{"*"});
    EXPECT_FALSE(set.unsaved());
    EXPECT_EQ(set.synthSetMenuEntries()[3].subtitle, "Ruaje për herë të parë");

    // Load is answered with the set's folder itself, unlike Save Set As, which took the parent.
    fx.fileDialogs.answerNext(folder.string());
    set.loadSynthSet();
    fx.uiThread.runPending();
    EXPECT_EQ(fx.settings.get("synthPresets"), presets);
    EXPECT_EQ(fx.settings.get("synthFavorites"), Json::array({"p:Dasma"}));
    EXPECT_EQ(fx.settings.getText("synthSetPath"), folder.string());
    EXPECT_EQ(set.synthSetMenuEntries()[3].subtitle, "Mbishkruan \"Dasma Live\"");
    EXPECT_FALSE(set.unsaved());
    EXPECT_EQ(libraryReloads, 1);
    EXPECT_TRUE(fx.interaction.asked().empty());

    // Save Set goes to the set's own folder without asking where.
    fx.settings.set("synthPresets", Json::parse(R"({"Tjeter": {"pv": 2}})"));
    // No name and no folder are ready to be given, so the save can succeed only by using the
    // stored path.
    askedName = std::nullopt;
    ASSERT_TRUE(set.saveSynthSet());
    EXPECT_EQ(fx.settings.getText("synthSetPath"), folder.string());
    // Read back from disk: the missing "Dasma" shows that saving replaces the folder's
    // performances instead of merging into them.
    const Json performances = model::readSynthSetFolder(folder).set.value("performances", Json::object());
    EXPECT_TRUE(performances.contains("Tjeter"));
    EXPECT_FALSE(performances.contains("Dasma"));
}

TEST_F(SynthSetSessionTest, ThePollMarksTheSetUnsavedOnceItChangesAndStopsWithTheWindow)
{
    auto& set = make();
    // Never saved nor opened: what the program gave counts as saved.
    EXPECT_FALSE(set.unsaved());
    EXPECT_EQ(fx.settings.getText("synthSetSig"), set.synthSetSignature());

    // One second of the fixture's clock makes one poll, which stores the session even when the set
    // is unchanged.
    fx.uiThread.advance(std::chrono::seconds(1));
    EXPECT_EQ(sessionStores, 1);
    EXPECT_EQ(changes, 0) << "nothing changed, nothing redrawn";

    // Written straight into the settings, so the session learns of it only at the next poll.
    fx.settings.set("synthPresets", Json::parse(R"({"Kolo": {"pv": 2}})"));
    fx.uiThread.advance(std::chrono::seconds(1));
    EXPECT_TRUE(set.unsaved());
    EXPECT_EQ(changes, 1);

    // Favourites in another order are the same set; put back as it was saved, the mark goes.
    fx.settings.set("synthFavorites", Json::array({"p:A", "p:B"}));
    const std::string ab = set.synthSetSignature();
    fx.settings.set("synthFavorites", Json::array({"p:B", "p:A"}));
    EXPECT_EQ(set.synthSetSignature(), ab);
    fx.settings.remove("synthFavorites");
    fx.settings.remove("synthPresets");
    fx.uiThread.advance(std::chrono::seconds(1));
    EXPECT_FALSE(set.unsaved());

    set.stop();
    fx.settings.set("synthPresets", Json::parse(R"({"Kolo": {"pv": 2}})"));
    fx.uiThread.advance(std::chrono::seconds(3));
    // Three polls ran before stop(), one for each one-second step; the three seconds after it add
    // none.
    EXPECT_EQ(sessionStores, 3);
    // The set does differ from the saved one again, but unsaved() gives the mark the last poll
    // left and does not compare anew.
    EXPECT_FALSE(set.unsaved());
}

TEST_F(SynthSetSessionTest, ASettingsFileThatCannotBeWrittenKeepsTheSetUnsaved)
{
    fillUserSet();
    auto& set = make();
    fs::create_directories(fx.settings.file()); // a folder where the file goes: every write fails
    // Answers the question New asks when the set has unsaved changes.
    fx.interaction.answerNext("no");
    set.newSynthSet();
    EXPECT_TRUE(set.unsaved());
    EXPECT_EQ(fx.settings.getText("synthSetSig"), std::string(40, '0')) << "the last saved signature stays";
    EXPECT_TRUE(statuses.empty()) << "no report of a new set that was not written";
    // A poll compares with the old signature, still stored, so it cannot clear the mark by itself.
    set.pollUnsaved();
    EXPECT_TRUE(set.unsaved());

    // Save Set As writes the folder but cannot remember it: false, and still unsaved.
    fx.settings.set("synthPresets", Json::parse(R"({"Vals": {"pv": 2}})"));
    fx.fileDialogs.answerNext(fx.folder.path().string());
    EXPECT_FALSE(set.saveSynthSetAs());
    EXPECT_TRUE(set.unsaved());
    ASSERT_FALSE(busyOutcomes.empty());
    EXPECT_EQ(busyOutcomes.back(), "Gabim: cilësimet nuk u ruajtën në " + fx.settings.file().string());
}

TEST_F(SynthSetSessionTest, AnArchiveAddsToTheSetAndAFileThatIsNoArchiveChangesNothing)
{
    fx.settings.set("synthPresets", Json::parse(R"({"Mine": {"pv": 2}})"));
    auto& set = make();
    const fs::path junk = fx.folder.path() / "junk.vexsynth";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // session opens the file.
    std::ofstream(junk) << "not an archive";
    EXPECT_EQ(set.openPerformanceArchive(junk.string()).source, model::notPerformanceArchiveText);
    EXPECT_EQ(fx.settings.get("synthPresets"), Json::parse(R"({"Mine": {"pv": 2}})"));
    EXPECT_EQ(soundListChanges, 0);

    const fs::path archive = fx.folder.path() / "Vals.vexsynth";
    model::test::writeBytes(archive, model::test::archive(2, R"({"performances": {"Vals": {"pv": 2}}})", {}));
    std::optional<model::StatusText> ready;
    const model::StatusText report =
        set.openPerformanceArchive(archive.string(), {}, [&ready](const model::StatusText& r) { ready = r; });
    EXPECT_EQ(report.source, model::archiveOpenedText);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->params, report.params);
    // "Mine" stays beside the archive's "Vals": opening an archive merges, where loading a set
    // replaces.
    EXPECT_EQ(fx.settings.get("synthPresets"), Json::parse(R"({"Mine": {"pv": 2}, "Vals": {"pv": 2}})"));
    EXPECT_EQ(shell::AppSettings::load(fx.settings.file()).get("synthPresets"), fx.settings.get("synthPresets"));
    EXPECT_EQ(soundListChanges, 1);

    // The window gone: a Load picked meanwhile changes nothing.
    *shown = false;
    // Both answers are queued so that the cleared flag, not an unanswered dialog, is what holds
    // the load back.
    fx.interaction.answerNext("no");
    fx.fileDialogs.answerNext(archive.string());
    set.loadSynthSet();
    EXPECT_TRUE(busyOutcomes.empty());
    EXPECT_TRUE(fx.settings.get("synthPresets").contains("Mine"));
}

} // namespace
} // namespace brovane::synth_screen
