/*
 * Drives a SynthPlayState the way the instrument's page would and checks four outlets: the MIDI
 * messages it sends, the events its recorder keeps, its public harmony fields and its Albanian
 * status text. The fixture joins the state to settings in a temporary folder, to a clock that
 * moves only when a test advances it, and to a sink that appends each message to a vector. Tests
 * write some fields directly to set a scene, then call a method and compare the outlets. Preset
 * tests also go through the settings, in memory and reread from disk.
 */
#include "app/shell/translator.h"
#include "app/synth_model/synth_play_state.h"

#include "testing/manual_ui_thread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace brovane::synth_model {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Message = std::vector<int>;

// Members are built in this order and destroyed in reverse: `settings` needs `folder`, and `state`
// is made from the three before it, so moving `state` up would hand it objects not yet
// constructed. The process id in the folder name keeps test processes running side by side apart.
struct PlayFixture : ::testing::Test {
    fs::path folder = fs::temp_directory_path() / ("brovane-harmony-" + std::to_string(::getpid()));
    shell::AppSettings settings{folder / "cilesimet.json"};
    testing::ManualUiThread ui;
    shell::Translator translator{"sq"};
    SynthPlayState state{settings, ui, translator};
    std::vector<Message> sent;

    void SetUp() override
    {
        fs::create_directories(folder);
        state.setMidiSink([this](const Message& m) { sent.push_back(m); });
    }
    // Tests in one process share the folder path, so removing it here stops a preset saved by one
    // test from showing up in the next.
    void TearDown() override { fs::remove_all(folder); }

    // The answer is captured by value because the callback runs after this function has returned.
    // It calls `done` at once, so a save has finished by the time saveHarmonyPreset returns.
    void answerNameWith(std::optional<std::string> answer)
    {
        state.setAskName([answer](const std::string& prompt, const std::string&, auto done) {
            EXPECT_EQ(prompt, "Emri i preset-it të harmonisë");
            done(answer);
        });
    }
};

TEST_F(PlayFixture, AllNotesOffSilencesThirteenPartsAndIsRecorded)
{
    state.recorder().start();
    ui.advance(std::chrono::milliseconds(5));
    // Filled by hand so that the clearing checked below has something to clear.
    state.heldKeys = {60, 64};
    state.droneNotes = {{12, 50}};
    state.noteTags[{0, 60}] = 2;
    const int before = state.keyboardRevision();
    state.allNotesOff();

    std::vector<Message> expected;
    // Control change on 14 channels with 0xB9 left out, which gives 13; controller 123 is MIDI's
    // All Notes Off.
    for (const int status : {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xBA, 0xBB, 0xBC, 0xBD})
        expected.push_back({status, 123, 0});
    EXPECT_EQ(sent, expected);
    // ASSERT rather than EXPECT, since front() on an empty list would be undefined.
    ASSERT_EQ(state.recorder().events().size(), 13u);
    // Event times count microseconds from the start of the recording: 5 ms on the manual clock is
    // 5000.
    EXPECT_EQ(state.recorder().events().front(), (SynthRecorder::Event{5000, {0xB0, 123, 0}}));
    EXPECT_TRUE(state.heldKeys.empty());
    EXPECT_TRUE(state.droneNotes.empty());
    EXPECT_TRUE(state.noteTags.empty());
    EXPECT_GT(state.keyboardRevision(), before);

    // Without a port the messages still reach the recording.
    state.setMidiSink({});
    state.allNotesOff();
    // The recorder was never stopped, so the second round adds 13 more to the first 13.
    EXPECT_EQ(state.recorder().events().size(), 26u);
}

TEST_F(PlayFixture, RecorderKeepsCopiesOnlyWhileRecording)
{
    auto& recorder = state.recorder();
    recorder.recordMidi({0x90, 60, 100});
    EXPECT_TRUE(recorder.events().empty());
    recorder.start();
    EXPECT_TRUE(recorder.isRecording());
    // The fourth element goes beyond a plain three-byte note message and must reach the recording
    // too.
    Message tagged{0x90, 64, 90, 2};
    ui.advance(std::chrono::milliseconds(250));
    state.emitMidi(tagged);
    // Changing the caller's vector after it was sent must not alter the event: the recorder has to
    // own a copy, so note 64 is still expected below.
    tagged[1] = 65;
    recorder.stop();
    state.emitMidi({0x80, 64, 0});
    EXPECT_FALSE(recorder.isRecording());
    ASSERT_EQ(recorder.events().size(), 1u);
    EXPECT_EQ(recorder.events()[0], (SynthRecorder::Event{250000, {0x90, 64, 90, 2}}));
    recorder.start();
    EXPECT_TRUE(recorder.events().empty()) << "a new recording starts empty";
}

TEST_F(PlayFixture, ApplyingPresetsSetsSplitStatusAndTheLastVoicedOne)
{
    int heard = 0;
    const auto subscription = state.onChanged([&] { ++heard; });
    ASSERT_TRUE(state.applyHarmonyNamed("Akord: duet (Real-Time)"));
    EXPECT_TRUE(state.splitOn);
    EXPECT_GT(heard, 0);
    EXPECT_EQ(state.statusText, "Harmonia \"Akord: duet (Real-Time)\": mbaj një akord me dorën e majtë (majtas pikës "
                                "së split-it) dhe melodia me të djathtën merr zërat nga akordi.");
    // The same 13 messages that allNotesOff sends, one for each part.
    EXPECT_EQ(sent.size(), 13u) << "every change starts by silencing the parts";

    // Removing the harmony must leave `lastVoicedHarmony` alone, because toggleHarmony needs it to
    // bring the voices back.
    state.applyHarmonyNamed("Pa harmoni");
    EXPECT_EQ(state.statusText, "Harmonia u hoq.");
    ASSERT_TRUE(state.lastVoicedHarmony);
    EXPECT_EQ(state.lastVoicedHarmony->name, "Akord: duet (Real-Time)");

    state.scaleName = "Hijaz";
    state.applyHarmonyNamed("Iso (burdon)");
    EXPECT_EQ(state.statusText, "Harmonia \"Iso (burdon)\": luaj një notë dhe dëgjohen edhe zërat e tjerë sipas "
                                "shkallës Hijaz.");
    EXPECT_EQ(state.lastVoicedHarmony->name, "Akord: duet (Real-Time)") << "no voices: not remembered";

    const auto before = state.harmony;
    // An unknown name returns false and leaves the current harmony untouched.
    EXPECT_FALSE(state.applyHarmonyNamed("Nowhere"));
    EXPECT_EQ(state.harmony, before);
}

TEST_F(PlayFixture, UserPresetsAreListedAfterTheFactoryOnes)
{
    HarmonyPreset mine("Imja");
    mine.voices.push_back({});
    // Takes a factory name but has no voices, so the voice count tells which of the two was
    // applied.
    HarmonyPreset impostor("Tercë sipër");
    settings.set(
        "harmonyPresets",
        Json{{"Imja", mine.toJson()}, {"Tercë sipër", impostor.toJson()}, {"E prishur", Json{{"voices", "none"}}}});
    const auto names = state.harmonyPresetNames();
    ASSERT_EQ(names.size(), factoryHarmonyPresets().size() + 2);
    // The 31 factory names fill indices 0 to 30. User presets follow in the order they were
    // stored, not sorted, and the unreadable one is still listed; the impostor is not listed a
    // second time.
    EXPECT_EQ(names[31], "Imja");
    EXPECT_EQ(names[32], "E prishur");

    ASSERT_TRUE(state.applyHarmonyNamed("Tercë sipër"));
    EXPECT_EQ(state.harmony.voices.size(), 1u) << "the factory preset wins";
    ASSERT_TRUE(state.applyHarmonyNamed("Imja"));
    EXPECT_EQ(state.harmony, mine);

    // Cleared so that the check at the end shows a refused preset does not even silence the parts.
    sent.clear();
    EXPECT_FALSE(state.applyHarmonyNamed("E prishur"));
    EXPECT_EQ(state.harmony, mine) << "an unreadable preset applies nothing";
    EXPECT_TRUE(sent.empty());
}

TEST_F(PlayFixture, SteppingWrapsRoundBothEnds)
{
    const auto& factory = factoryHarmonyPresets();
    // Stepping back from the initial harmony wraps to the last factory preset, and one step
    // forward wraps to the first.
    state.stepHarmonyPreset(-1);
    EXPECT_EQ(state.harmony.name, factory.back().name);
    state.stepHarmonyPreset(+1);
    EXPECT_EQ(state.harmony.name, "Pa harmoni");
    state.stepHarmonyPreset(+1);
    EXPECT_EQ(state.harmony.name, "Tercë sipër");
    for (const int offset : {+1, -1}) {
        // Touching a voice gives the harmony an edited name that is not in the list. With no
        // position to step from, both directions land on the first preset.
        state.applyHarmony(state.harmony.toggleTouchedVoice("Equal", 0, 60, 57));
        ASSERT_EQ(state.harmony.name, "Tercë sipër +");
        state.stepHarmonyPreset(offset);
        EXPECT_EQ(state.harmony.name, "Pa harmoni") << offset;
        state.applyHarmonyNamed("Tercë sipër");
    }
}

TEST_F(PlayFixture, HarmonyAndIsoSwitches)
{
    state.toggleHarmony();
    EXPECT_EQ(state.harmony.name, "Tercë sipër") << "nothing voiced yet";
    state.toggleIso();
    EXPECT_TRUE(state.harmony.iso);
    state.toggleHarmony();
    EXPECT_EQ(state.harmony.name, "Pa harmoni");
    EXPECT_TRUE(state.harmony.iso) << "the drone stays";
    state.toggleIso();
    // The voices come back from the last voiced harmony, but the drone follows its present switch
    // and stays off.
    state.toggleHarmony();
    EXPECT_EQ(state.harmony.name, "Tercë sipër");
    EXPECT_FALSE(state.harmony.iso);
    EXPECT_EQ(state.harmonyScaleName(), "Equal");
    state.harmonyMode = "chromatic";
    EXPECT_EQ(state.harmonyScaleName(), "Ajam (Major)");
    // In chromatic mode the root is the played note itself: 63 mod 12 = 3.
    EXPECT_EQ(state.harmonyRootFor(63), 3);
    state.harmonyMode = "Nahawand";
    state.scaleRoot = 4;
    EXPECT_EQ(state.harmonyScaleName(), "Nahawand");
    EXPECT_EQ(state.harmonyRootFor(63), 4);
    // With a scale as the mode the root comes from `scaleRoot`, until a harmony key is set; that
    // one then wins.
    state.harmonyKey = 9;
    EXPECT_EQ(state.harmonyRootFor(63), 9);
}

TEST_F(PlayFixture, WriteHarmonyFromHeldKeys)
{
    state.buildByTouch = true;
    // Writing by chord and building by touch exclude each other, so arming one switches the other
    // off.
    state.setWriteHarmony(true);
    EXPECT_TRUE(state.writeHarmonyArmed);
    EXPECT_FALSE(state.buildByTouch);

    // One key alone only asks for more.
    state.captureWriteHarmony(67, true);
    state.captureWriteHarmony(67, false);
    EXPECT_TRUE(state.writeHarmonyArmed);
    EXPECT_EQ(state.statusText, "WRITE HARMONY: shtyp të paktën 2 nota njëherësh (melodia + harmonia).");

    // Four keys, one let go early: the largest chord counts, the top note is the melody.
    for (const int note : {55, 60, 64, 67})
        state.captureWriteHarmony(note, true);
    state.captureWriteHarmony(55, false);
    // The held keys go from {55, 60, 64, 67} to {60, 64, 67, 72}, four each time. The later chord
    // is the one kept, so 55 is missing from the voices below.
    state.captureWriteHarmony(72, true);
    for (const int note : {60, 64, 67, 72})
        state.captureWriteHarmony(note, false);
    EXPECT_FALSE(state.writeHarmonyArmed);
    EXPECT_EQ(state.harmonyMelodyNote, 72);
    EXPECT_EQ(state.harmony.name, "Harmonia e shkruar");
    // Voices are listed from the top down, below melody 72: 5, 8 and 12 semitones lower.
    EXPECT_EQ(state.harmony.voiceNotes("Equal", 0, 72, {}), (std::vector<int>{67, 64, 60}));
    EXPECT_EQ(state.statusText, "Harmonia u shkrua: melodia C5, zërat G4, E4, C4. Ruaje me 💾 te tastiera e harmonisë.");

    // A single note has a melody but no voices, so the harmony passed in comes back unchanged.
    const auto one = SynthPlayState::buildWrittenHarmony(state.harmony, "Equal", 0, {60});
    EXPECT_EQ(one, state.harmony);
}

TEST_F(PlayFixture, SavingAPresetAsksForANameAndSaysWhetherItWasKept)
{
    state.applyHarmonyNamed("Kuartet bllok");
    std::string proposed;
    state.setAskName([&](const std::string&, const std::string& proposal, auto done) {
        proposed = proposal;
        done(std::nullopt);
    });
    state.saveHarmonyPreset();
    EXPECT_EQ(proposed, "Harmonia ime");
    EXPECT_FALSE(settings.contains("harmonyPresets"));

    // A blank name counts as no name, just like a cancelled prompt; the next answer shows that
    // outer spaces are trimmed.
    answerNameWith("   ");
    state.saveHarmonyPreset();
    EXPECT_FALSE(settings.contains("harmonyPresets"));

    answerNameWith(" Blloku im ");
    state.saveHarmonyPreset();
    EXPECT_EQ(state.harmony.name, "Blloku im");
    EXPECT_EQ(state.statusText, "Harmonia \"Blloku im\" u ruajt te presetet e harmonisë.");
    // Loaded afresh from the file, so this proves the preset reached the disk and not only the
    // settings in memory.
    const auto reread = shell::AppSettings::load(settings.file());
    EXPECT_EQ(HarmonyPreset::fromJson(reread.get("harmonyPresets")["Blloku im"]).voices.size(), 3u);

    // A settings file that cannot be written must not be reported as saved; the preset is still in use.
    std::ofstream(folder / "file") << "not a folder";
    // A regular file stands where the parent folder should be, so the write fails even for root,
    // whom permission bits would not stop.
    shell::AppSettings unwritable{folder / "file" / "cilesimet.json"};
    SynthPlayState other{unwritable, ui, translator};
    other.applyHarmonyNamed("Tercë poshtë");
    other.setAskName([](const std::string&, const std::string&, auto done) { done("Poshtë"); });
    other.saveHarmonyPreset();
    EXPECT_EQ(other.statusText, "Gabim: cilësimet nuk u ruajtën në " + unwritable.file().string());
    EXPECT_EQ(other.harmony.name, "Poshtë");
}

TEST_F(PlayFixture, HarmonyPanelShownAndBuildMode)
{
    state.scaleRoot = 2;
    state.harmonyMelodyNote = 71;
    state.setHarmonyPanelShown();
    EXPECT_TRUE(state.harmonyKeyboardShown);
    // With no key held, the melody note moves to the scale root above middle C: 60 + 2 = 62.
    EXPECT_EQ(state.harmonyMelodyNote, 62);
    state.setHarmonyBuildMode(true);
    // Hiding the panel must also end build mode.
    state.setHarmonyPanelShown(false);
    EXPECT_FALSE(state.harmonyKeyboardShown);
    EXPECT_FALSE(state.buildByTouch);
    state.heldKeys = {70};
    state.harmonyMelodyNote = 70;
    state.setHarmonyPanelShown(true);
    EXPECT_EQ(state.harmonyMelodyNote, 70) << "a held key keeps its melody";
}

} // namespace
} // namespace brovane::synth_model
