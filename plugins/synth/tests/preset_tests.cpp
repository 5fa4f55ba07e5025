/*
 * Checks the way of a preset from a typed name to a file and back into the synth. Saving cleans
 * the name, finds the folder and writes the state text. Loading reads a file and hands its state
 * over, and the channels take it only in applyPendingState(), which the cases call in place of the
 * audio thread. Host requests arrive as parameters 265 and 266 and are served by a worker thread,
 * so those cases wait for a visible result. The fixture steers all folders through environment
 * variables.
 */
#include "plugins/synth/presets.h"

#include "plugins/synth/state_text.h"
#include "plugins/synth/tests/full_disk.h"
#include "plugins/synth/voice_engine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace brovane::plugins::synth {
namespace {

namespace fs = std::filesystem;

// Forbidden and control characters go first, then blanks at both ends and dots at the tail, and
// the cut to 60 comes last. In \" My: Preset. \" the colon goes, then the outer blanks and the
// dot, leaving \"My Preset\".
TEST(PresetNames, SanitizedAsFileNames)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {" My: Preset. ", "My Preset"},
        {"a<b>c\"d/e\\f|g?h*i", "abcdefghi"},
        {std::string("tab\there\x01"), "tabhere"},
        {"  ..  ", ""},
        {":::", ""},
        {"..leading dots stay", "..leading dots stay"},
        {"Ali \xC3\xAB", "Ali \xC3\xAB"},
        {std::string(70, 'x'), std::string(60, 'x')},
        // Cut after trimming; the cut may end in a blank.
        {"  " + std::string(59, 'y') + " z and more", std::string(59, 'y') + " "},
        // Sixty characters, not bytes: a two-byte letter is never split.
        {std::string(59, 'e') + "\xC3\xAB\xC3\xAB", std::string(59, 'e') + "\xC3\xAB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitizeFileName(c.in), c.out) << c.in;
}

// Works below a folder named after the process id, so that test processes running side by side do
// not share files.
struct PresetFolder : ::testing::Test {
    fs::path root = fs::temp_directory_path() / ("brovane-presets-" + std::to_string(::getpid()));
    fs::path folder = root / "Presets here";

    void SetUp() override
    {
        // Only the root is made here. The preset folder appears when presetsFolder() is first
        // called or the editor saves, so cases that write files themselves call it beforehand.
        fs::create_directories(root);
        ::setenv("BROVANE_SYNTH_PRESETS", folder.c_str(), 1);
        ::setenv("BROVANE_SYNTH_LIBRARY", (root / "library").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::unsetenv("BROVANE_DATA");
    }
    void TearDown() override
    {
        ::unsetenv("BROVANE_SYNTH_PRESETS");
        ::unsetenv("BROVANE_SYNTH_LIBRARY");
        ::unsetenv("XDG_DATA_HOME");
        std::error_code ignored;
        // The error code form does not throw, so a folder that cannot be removed does not fail the
        // case.
        fs::remove_all(root, ignored);
    }
    // The sound key is what tells one preset from another after loading. The assertion ends only
    // this helper, not the calling case.
    void writePreset(const std::string& name, const std::string& key)
    {
        SynthState state;
        state.soundKey[0] = key;
        ASSERT_TRUE(writeWholeFile(folder / (name + ".brp"), writeStateText(state)));
    }
    // Lets the worker serve a request, playing the audio thread's part meanwhile.
    static bool waitFor(Synth& synth, const std::function<bool()>& done)
    {
        // Gives up after 2000 rounds of 5 ms, about ten seconds, so a worker that never answers
        // fails the case instead of hanging it.
        for (int i = 0; i < 2000 && !done(); ++i) {
            synth.applyPendingState();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The worker may have handed its state over after the loop's last call, so one more is
        // needed before the caller looks at the channels.
        synth.applyPendingState();
        return done();
    }
};

TEST_F(PresetFolder, TheGivenFolderAloneIsUsed)
{
    EXPECT_EQ(presetsFolder(), folder);
    EXPECT_TRUE(fs::is_directory(folder));
    // Asking for the folder must not create the places that were passed over.
    EXPECT_FALSE(fs::exists(root / "library"));
    EXPECT_FALSE(fs::exists(root / "data"));
    ::unsetenv("BROVANE_SYNTH_PRESETS");
    EXPECT_EQ(presetsFolder(), root / "library" / "Presets");
    ::unsetenv("BROVANE_SYNTH_LIBRARY");
    EXPECT_EQ(presetsFolder(), root / "data" / "Brovane" / "Synth Presets");
    EXPECT_TRUE(fs::is_directory(root / "data" / "Brovane" / "Synth Presets"));
    ::setenv("BROVANE_DATA", (root / "own").c_str(), 1);
    // This variable wins over XDG_DATA_HOME, which is still set, and no \"Brovane\" level is put
    // in between.
    EXPECT_EQ(presetsFolder(), root / "own" / "Synth Presets");
    ::unsetenv("BROVANE_DATA");
}

// Names are compared by character code, so M and Z come before a. A folder with the right ending
// is no preset, and a missing folder gives an empty list, not an error.
TEST_F(PresetFolder, ListingSortsUpperCaseFirstAndSkipsOthers)
{
    presetsFolder();
    writePreset("apple", "k");
    writePreset("Zebra", "k");
    writePreset("Mid", "k");
    writeWholeFile(folder / "notes.txt", "x");
    fs::create_directories(folder / "folder.brp");
    EXPECT_EQ(listFilesWithExtension(folder, ".brp"), (std::vector<std::string>{"Mid", "Zebra", "apple"}));
    EXPECT_TRUE(listFilesWithExtension(root / "missing", ".brp").empty());
}

TEST_F(PresetFolder, HostRecallLoadsByPositionInTheSortedList)
{
    presetsFolder();
    writePreset("apple", "0:1:Apple");
    writePreset("Zebra", "0:2:Zebra");
    Synth synth;
    ASSERT_TRUE(synth.startPresetWorker());
    synth.applyParameter(265, 0); // the first name: Zebra before apple
    ASSERT_TRUE(waitFor(synth, [&] { return synth.stateGeneration.load() == 1; }));
    EXPECT_EQ(synth.channels[0].soundKey, "0:2:Zebra");
    // The value times 127 is the position: 1 / 127 means the second name, and 1.0 means position
    // 127.
    synth.applyParameter(265, 1.0 / 127);
    ASSERT_TRUE(waitFor(synth, [&] { return synth.stateGeneration.load() == 2; }));
    EXPECT_EQ(synth.channels[0].soundKey, "0:1:Apple");
    synth.applyParameter(265, 1.0); // the 128th preset: there is none
    // The request goes back to 0 once served, even when nothing was found. Waiting on the
    // generation would not end here, as no state is handed over.
    ASSERT_TRUE(waitFor(synth, [&] { return synth.presetRequest.load() == 0; }));
    // Joining the worker first makes sure that nothing more can arrive before the generation is
    // compared.
    synth.stopPresetWorker();
    synth.applyPendingState();
    EXPECT_EQ(synth.stateGeneration.load(), 2);
    EXPECT_FALSE(synth.worker.joinable());
}

TEST_F(PresetFolder, HostSaveWritesTheSnapshotFromHalfUp)
{
    presetsFolder();
    Synth synth;
    synth.channels[3].volume.store(0.5f);
    ASSERT_TRUE(synth.startPresetWorker());
    synth.applyParameter(266, 0.49);
    // Can be checked at once, because the request flag is set or left alone within
    // applyParameter() itself.
    EXPECT_FALSE(synth.snapshotRequest.load());
    synth.applyParameter(266, 0.5);
    ASSERT_TRUE(waitFor(synth, [&] { return fs::exists(folder / "Brovane Snapshot.brp"); }));
    // The file may exist before the worker is done with it, so the worker is stopped before the
    // file is read.
    synth.stopPresetWorker();
    EXPECT_FLOAT_EQ(readStateText(*readWholeFile(folder / "Brovane Snapshot.brp")).volume[3], 0.5f);
    EXPECT_EQ(listFilesWithExtension(folder, ".brp"), std::vector<std::string>{"Brovane Snapshot"});
}

TEST_F(PresetFolder, LoadingRefusesFilesOverOneMebibyte)
{
    presetsFolder();
    Synth synth;
    std::string text = "0.5\t0:1:Big\n";
    // A valid first line with filler behind it: one byte over the limit is refused and exactly the
    // limit is loaded, so only the size decides.
    text.resize(maxStateFileBytes + 1, '#');
    ASSERT_TRUE(writeWholeFile(folder / "big.brp", text));
    EXPECT_FALSE(synth.loadPresetFile(folder / "big.brp"));
    EXPECT_FALSE(synth.stateWaiting());
    text.resize(maxStateFileBytes);
    ASSERT_TRUE(writeWholeFile(folder / "big.brp", text));
    EXPECT_TRUE(synth.loadPresetFile(folder / "big.brp"));
    synth.applyPendingState();
    EXPECT_EQ(synth.channels[0].soundKey, "0:1:Big");
}

TEST_F(PresetFolder, EditorSavesChoosesAndTellsFailures)
{
    Synth synth;
    PresetEditor editor(synth);
    std::vector<std::string> messages;
    // Collects the messages instead of showing them, so the case can tell silence from a reported
    // failure.
    editor.showMessage = [&](const std::string& title, const std::string& text) {
        EXPECT_EQ(title, "Brovane Synth");
        messages.push_back(text);
    };
    synth.channels[0].volume.store(0.75f);
    editor.nameEdit = " Night: Set. ";
    editor.savePreset();
    EXPECT_TRUE(fs::exists(folder / "Night Set.brp"));
    EXPECT_EQ(editor.currentPresetName, "Night Set");
    EXPECT_EQ(editor.presetNames, std::vector<std::string>{"Night Set"});
    EXPECT_EQ(editor.selected, 0);

    // Nothing is left of this name after sanitizing, so nothing is saved, and no message is shown
    // either.
    editor.nameEdit = " .. ";
    editor.savePreset();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(listFilesWithExtension(folder, ".brp").size(), 1u);

    writePreset("Another", "0:9:Other");
    editor.refreshPresetList();
    // \"Another\" sorts before \"Night Set\". The selection follows the current preset's name and
    // moves from 0 to 1.
    EXPECT_EQ(editor.selected, 1);
    editor.choosePreset(0);
    EXPECT_EQ(editor.currentPresetName, "Another");
    EXPECT_EQ(editor.nameEdit, "Another");
    synth.applyPendingState();
    EXPECT_EQ(synth.channels[0].soundKey, "0:9:Other");

    // The editor's list still has the name, so choosing it reaches the loader and fails there; the
    // current preset stays the current one.
    fs::remove(folder / "Another.brp");
    editor.choosePreset(0);
    EXPECT_EQ(messages, std::vector<std::string>{"Preseti nuk u lexua."});
    EXPECT_EQ(editor.currentPresetName, "Another");

    // A full disk: the message, and the old file as it was.
    const std::string before = *readWholeFile(folder / "Night Set.brp");
    // Changes the state, so that a save that did get through would show in the file.
    synth.channels[0].volume.store(0.25f);
    editor.nameEdit = "Night Set";
    {
        // The disk is full only inside this block, so the comparison below runs under normal
        // conditions.
        testing::FullDisk full(16);
        editor.savePreset();
    }
    EXPECT_EQ(messages.back(), "Preseti nuk u ruajt.");
    EXPECT_EQ(*readWholeFile(folder / "Night Set.brp"), before);
}

TEST_F(PresetFolder, TheWorkerStartsOnceAndStops)
{
    Synth synth;
    ASSERT_TRUE(synth.startPresetWorker());
    std::thread::id workerId = synth.worker.get_id();
    EXPECT_NE(workerId, std::this_thread::get_id());
    ASSERT_TRUE(synth.startPresetWorker()); // a second start finds it running
    EXPECT_EQ(synth.worker.get_id(), workerId);
    synth.stopPresetWorker();
    EXPECT_TRUE(synth.workerStop.load());
    EXPECT_FALSE(synth.worker.joinable());
}

} // namespace
} // namespace brovane::plugins::synth
