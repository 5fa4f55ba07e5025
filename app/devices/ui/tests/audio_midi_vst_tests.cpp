// The Audio / MIDI page over the real engine library and the test instruments: choosing, loading, showing and
// removing plug-ins in the slots, refused modules, the driver panel of the test ASIO driver, and the page as it
// looks with the engine.
#include "app/devices/audio_checks.h"
#include "app/devices/audio_output.h"
#include "app/devices/engine_binding.h"
#include "app/devices/tests/audio_midi_fixture.h"
#include "app/devices/ui/audio_midi_settings_page.h"
#include "app/devices/virtual_outputs.h"
#include "app/devices/vst3_candidates.h"
#include "engine/tests/engine_library.h"
#include "platform/dynlib.h"
#include "platform/process.h"
#include "testing/qt/screenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace brovane::devices {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The folder with the test bundles, given by the build. It stands above the environment block
// because objects of one source file are initialised in the order written, and that block joins a
// bundle name to this path.
const fs::path kModules = BROVANE_TEST_VST3_DIR;

// The engine is chosen once per process: the environment is set before anything asks.
const bool environmentReady = [] {
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    ::setenv("BROVANE_VST_DLL", BROVANE_VST_LIBRARY, 1);
    ::setenv("BROVANE_VST_SILENT", "1", 1);
    ::setenv("BROVANE_ASIO_TEST", BROVANE_FAKE_ASIO_DRIVER, 1);
    ::setenv("BROVANE_SYNTH_VST", (kModules / "BrovaneTest.vst3").c_str(), 1);
    // No JACK server: the engine's own device stays shut, as on a machine without sound.
    ::setenv("JACK_DEFAULT_SERVER", ("brovane-none-" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    // The value matters little: it turns the calls above into the initialiser of a static object,
    // so they run before main starts the first test.
    return true;
}();

// Fixture for tests that load real modules. The engine's slots are reached by number through free
// functions and outlive a page's state, so each test has to hand them back empty; the destructor
// does that.
class AudioMidiVstTest : public ::testing::Test, protected test::AudioMidiFixture {
  protected:
    AudioMidiVstTest()
    {
        // One hardware port, so the output list has an entry besides "Brovane VST", which a loaded
        // slot adds at the end.
        system.outputs = {{"Pa4X MIDI OUT"}};
        // The audio code gets a pointer to the page's hand-driven UI thread. Work posted to it
        // waits until a test calls runPending or advance, which lets a test decide when a load's
        // result arrives.
        setAudioEnvironment({&page.uiThread, nullptr, nullptr, nullptr, nullptr});
    }
    ~AudioMidiVstTest() override
    {
        // Unloading needs the outputs and the settings, which the base fixture still holds while
        // this body runs. Without it a slot filled by one test would still be filled in the next.
        for (int slot = 0; slot < kVstSlotCount; ++slot)
            unloadVstSlot(outputs, page.settings, slot);
        // Replaces the pointer to the page's UI thread before the base fixture that owns the page
        // is destroyed.
        setAudioEnvironment({});
    }
    std::unique_ptr<AudioMidiSettingsState> openPage()
    {
        // The state is built without a dialog, so these tests drive the page's logic directly and
        // read its notes, lists and questions.
        auto state = std::make_unique<AudioMidiSettingsState>(page.context, devices());
        state->setVst3Folders({kModules});
        return state;
    }
    // The chooser's key for a module of the test folder.
    std::string candidate(const std::string& bundle) const
    {
        // The key is the bundle's position in the gathered list: the third entry gives
        // "vstCandidate2". This works because openPage hands the page the same folder list. A
        // bundle absent from the list gives an index one past the last entry.
        const auto all = gatherVst3Candidates({kModules});
        const auto hit = std::find(all.begin(), all.end(), (kModules / bundle).string());
        return "vstCandidate" + std::to_string(hit - all.begin());
    }
    // The slot's note as shown, marked "error: " when it tells of a failure.
    std::string note(const AudioMidiSettingsState& state, int slot) const
    {
        // The text is translated when it is read, so the same note reads differently after a
        // change of the page's language.
        const auto said = state.slotNote(slot);
        if (!said)
            return "(none)";
        return (said->error ? "error: " : "") + showText(said->text, page.translator);
    }
    // Runs the UI thread's posts until the slot's loading note has been replaced.
    std::string settle(AudioMidiSettingsState& state, int slot)
    {
        // The limit is real time, since the engine loads in real time. The loop compares with the
        // Albanian loading text, so the page should be in Albanian while a load is awaited. A slot
        // with any other note, or none, returns at the first round.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            page.uiThread.runPending();
            if (note(state, slot) != "Po hapet plugin-i...")
                return note(state, slot);
            std::this_thread::sleep_for(2ms);
        }
        // Matches no expected note, so a load that hangs shows up as a plain mismatch in the
        // caller's comparison.
        return "(still loading)";
    }
    std::string pick(AudioMidiSettingsState& state, int slot, const std::string& bundle,
                     std::optional<std::string> classKey = std::nullopt)
    {
        // Answers are queued before the call that asks, in the order of the questions: first the
        // module, then its class. A class key is passed just for modules that hold several
        // instruments.
        page.interaction.answerNext(candidate(bundle));
        if (classKey)
            page.interaction.answerNext(*classKey);
        state.pickVstForSlot(slot);
        return settle(state, slot);
    }
    // Reads the file again instead of the settings in memory, so a check on it also proves that
    // the change was saved.
    shell::Json storedSlots() const { return shell::AppSettings::load(page.settings.file()).get("vst"); }
};

TEST_F(AudioMidiVstTest, SlotsLoadShowAndGoWithTheirSettings)
{
    ASSERT_TRUE(engineAvailable());
    auto state = openPage();
    const auto twoLists = (kModules / "BrovaneTestTwoLists.vst3").string();
    // One instrument class: no class chooser (an unexpected question would fail the test).
    EXPECT_EQ(pick(*state, 5, "BrovaneTestTwoLists.vst3"),
              "Brovane Test Two Lists u hap. Dalja MIDI tani është Brovane VST.");
    // Each entry maps the slot number, as a string, to the module's path and the class name joined
    // by "|".
    EXPECT_EQ(storedSlots(), (shell::Json{{"5", twoLists + "|Brovane Test Two Lists"}}));
    EXPECT_EQ(shell::AppSettings::load(page.settings.file()).midiOut(), std::optional<std::string>("Brovane VST"));
    EXPECT_EQ(state->midiOut(), std::optional<std::string>("Brovane VST"));
    EXPECT_EQ(state->midiOutputs().back(), "Brovane VST");
    EXPECT_EQ(state->slotName(5), std::optional<std::string>("Brovane Test Two Lists"));

    // This instrument loads and plays but brings no editor, so asking to show it leaves an error
    // in the slot's note.
    state->showVst(5);
    EXPECT_EQ(note(*state, 5), "error: Ky plugin s'ka pamje të vetën.");

    // Several classes: the chooser offers the instruments only, named after the module.
    EXPECT_EQ(pick(*state, 0, "BrovaneTest.vst3", "vstClass1"),
              "Brovane Test Mono u hap. Dalja MIDI tani është Brovane VST.");
    const auto& classChooser = page.interaction.asked().back();
    EXPECT_EQ(classChooser.title, "BrovaneTest");
    EXPECT_EQ(classChooser.choices.at(1).text, "Brovane Test Mono");
    // The module also holds an effect, which must not be offered as an instrument.
    for (const auto& choice : classChooser.choices)
        EXPECT_NE(choice.text, "Brovane Test Effect");

    // The slots go one at a time: with slot 0 still loaded the shared output must stay chosen, and
    // it goes when the last slot is emptied.
    state->removeVstSlot(5);
    EXPECT_EQ(note(*state, 5), "(none)") << "the removed slot's note goes with it";
    EXPECT_EQ(state->midiOut(), std::optional<std::string>("Brovane VST")) << "slot 0 still plays";
    state->removeVstSlot(0);
    EXPECT_EQ(std::count(state->midiOutputs().begin(), state->midiOutputs().end(), "Brovane VST"), 0);
    EXPECT_EQ(state->midiOut(), std::nullopt);
    const auto saved = shell::AppSettings::load(page.settings.file());
    // The output's key is gone from the file altogether, while "vst" stays as an empty object.
    EXPECT_FALSE(saved.contains("midiOut"));
    EXPECT_EQ(saved.get("vst"), shell::Json::object());
}

TEST_F(AudioMidiVstTest, RefusedModulesLeaveTheSettingsAsTheyWere)
{
    auto state = openPage();
    // An entry for another slot gives the file something to lose: each refused pick into slot 2
    // must leave it exactly as it is.
    page.settings.set("vst", shell::Json{{"3", "/kept.vst3|Kept"}});
    page.settings.save();
    for (const char* bundle : {"Text.vst3", "NoEntry.vst3", "Empty.vst3", "BrovaneTestEffect.vst3"})
        EXPECT_EQ(pick(*state, 2, bundle),
                  "error: \"" + std::string(bundle) + "\" s'ka synth (Instrument) VST3; asgjë nuk ndryshoi.")
            << bundle;
    // This class is listed as an instrument but fails to start, so the refusal comes from the
    // engine after the choice and carries its reason. The check below compares just the beginning
    // of the note.
    const std::string failed = pick(*state, 2, "BrovaneTest.vst3", "vstClass4");
    EXPECT_EQ(failed.rfind("error: Plugin-i nuk u hap: ", 0), 0u) << failed;
    EXPECT_EQ(page.interaction.asked().back().choices.at(4).text, "Brovane Test No Init");
    // An English page reads the whole note in English, the engine's reason too.
    page.translator.setLanguage("en");
    EXPECT_EQ(note(*state, 2), "error: The plug-in did not open: The plug-in did not start.");
    page.translator.setLanguage("sq");
    EXPECT_EQ(storedSlots(), (shell::Json{{"3", "/kept.vst3|Kept"}}));
    EXPECT_FALSE(state->slotName(2).has_value());
    EXPECT_FALSE(state->status().has_value()) << "nothing is told at the foot of the page";
    EXPECT_EQ(note(*state, 3), "(none)") << "other slots say nothing";

    // A dismissed chooser and its Cancel change nothing and say nothing new.
    for (const std::optional<std::string>& answer :
         {std::optional<std::string>(), std::optional<std::string>("vstCancel")}) {
        // The empty answer stands for a dismissed chooser, the other for its Cancel button. Both
        // must leave the earlier failure's note in place.
        page.interaction.answerNext(answer);
        state->pickVstForSlot(2);
        EXPECT_EQ(note(*state, 2), failed);
    }
    const auto& chooser = page.interaction.asked().back();
    EXPECT_FALSE(chooser.text.empty()) << "the chooser says what it offers";
    EXPECT_EQ(chooser.escapeChoice, "vstCancel");
    EXPECT_EQ(chooser.choices.back().text, "Anulo");
    // "Shfleto": a bundle folder picked by hand; a cancelled picker changes nothing.
    page.interaction.answerNext("vstBrowse");
    // Browsing asks twice: the chooser is answered with "vstBrowse", then the file dialog takes
    // its own queued answer, here an empty one for a cancelled picker.
    page.fileDialogs.answerNext(std::nullopt);
    state->pickVstForSlot(2);
    EXPECT_EQ(note(*state, 2), failed);
    page.interaction.answerNext("vstBrowse");
    page.fileDialogs.answerNext((kModules / "BrovaneTestTwoLists.vst3").string());
    state->pickVstForSlot(2);
    EXPECT_EQ(page.fileDialogs.requests().back().kind, "pickFileOrBundle");
    EXPECT_EQ(page.fileDialogs.requests().back().suggestedName, ".vst3");
    EXPECT_EQ(settle(*state, 2), "Brovane Test Two Lists u hap. Dalja MIDI tani është Brovane VST.");
}

TEST_F(AudioMidiVstTest, AClosedPageIsNotTouchedByALoadThatEndsLater)
{
    auto state = openPage();
    page.interaction.answerNext(candidate("BrovaneTestTwoLists.vst3"));
    state->pickVstForSlot(7);
    // Closed before any posted work has run, so the load's result finds a page that is already
    // closed but whose object still exists.
    state->close();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Waits on the engine's own slot name, because the page's note is expected to stay at the
    // loading text.
    while (!vstSlotName(7) && std::chrono::steady_clock::now() < deadline) {
        page.uiThread.runPending();
        std::this_thread::sleep_for(2ms);
    }
    // At least another 100 ms (50 rounds of 2 ms) of running posts, so that a late result would
    // have had its chance to change the note or the settings.
    for (int i = 0; i < 50; ++i) {
        page.uiThread.runPending();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(vstSlotName(7).has_value()) << "the engine loaded it";
    EXPECT_EQ(note(*state, 7), "Po hapet plugin-i...");
    EXPECT_FALSE(page.settings.contains("vst")) << "nothing written for a closed page";
}

TEST_F(AudioMidiVstTest, BrovaneSynthLoadsIntoSlotZeroIsSavedAtOnceAndShowsItsEditor)
{
    // Declared before the page states, so it is destroyed after them and the editor has a display
    // to open on.
    engine::testing::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", display.name().c_str(), 1);
    auto state = openPage();
    ASSERT_TRUE(state->synthPluginShown());
    state->openSynthPlugin();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The chosen output serves as the sign that loading has finished. No answer is queued, as this
    // way of loading asks no question.
    while (state->midiOut() != std::optional<std::string>("Brovane VST") &&
           std::chrono::steady_clock::now() < deadline) {
        page.uiThread.runPending();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(state->slotName(0), std::optional<std::string>("Brovane Synth"));
    // Looked up by name in the loaded library, so the signature written here has to match the
    // exported function by hand.
    const auto editorOpen = vstLibrary()->function<std::int32_t (*)(std::int32_t)>("bv_editor_open");
    EXPECT_EQ(editorOpen(0), 1) << "the synth's window opened";
    state->close(); // "Anulo": the slot and its settings stay saved
    const auto saved = shell::AppSettings::load(page.settings.file());
    EXPECT_EQ(saved.get("vst"), (shell::Json{{"0", (kModules / "BrovaneTest.vst3").string() + "|Brovane Synth"}}));
    EXPECT_EQ(saved.midiOut(), std::optional<std::string>("Brovane VST"));

    // "Hap" on a slot whose instrument has a view: the editor opens and nothing is said.
    auto other = openPage();
    // A second page did not load anything itself, yet it can show slot 0, because the instrument
    // stayed in the engine after the first page closed.
    other->showVst(0);
    EXPECT_FALSE(other->status().has_value());
    EXPECT_FALSE(other->slotNote(0).has_value());
    // The editor is closed here while the virtual display is still running; the fixture unloads
    // the slot later, when the display object is already gone.
    vstLibrary()->function<void (*)(std::int32_t)>("bv_close_editor")(0);
    ::unsetenv("DISPLAY");
}

TEST_F(AudioMidiVstTest, ASoundTestThroughTheTestDriverReportsAsio)
{
    auto state = openPage();
    state->setAudioOut("ASIO: Brovane Test");
    // With exclusive mode off, an ordinary card would be in shared mode. The checks below make
    // sure that an ASIO output is reported as ASIO and without the shared-mode text.
    state->setExclusiveAudio(false);
    state->testSound();
    // Moves the page's test clock past the tone without waiting in real time; the status is read
    // after that.
    page.uiThread.advance(800ms);
    ASSERT_TRUE(state->status().has_value());
    const std::string status = showText(*state->status(), page.translator);
    EXPECT_EQ(status.rfind("Tingulli i provës u luajt në ASIO: Brovane Test: 48000 Hz, 16 bit, buffer 512.", 0), 0u)
        << status;
    EXPECT_NE(status.find("mënyra ASIO."), std::string::npos) << status;
    EXPECT_EQ(status.find("Në mënyrën e përbashkët"), std::string::npos) << status;
    EXPECT_FALSE(engineAsioOn()) << "the tone's output closed";
    // The table is shared by the whole process, so measurements from this test are dropped before
    // another one can read them.
    measuredLatencyTable().clear();
}

void settleEvents()
{
    // Several rounds, because handling one event can post another, such as a rebuild followed by a
    // new layout.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void reveal(QWidget& root, const char* key)
{
    settleEvents();
    auto* target = root.findChild<QWidget*>(key);
    // A failed assertion leaves this helper alone; the calling test carries on after it.
    ASSERT_NE(target, nullptr) << key;
    // The 300 pixel vertical margin brings the target's surroundings into view for the screenshot,
    // not just its edge.
    root.findChild<QScrollArea*>("audioMidiScroll")->ensureWidgetVisible(target, 10, 300);
    settleEvents();
}

TEST_F(AudioMidiVstTest, ThePageWithTheEngineItsSlotsAndTheDriverPanel)
{
    AudioMidiSettingsPage dialog(page.context, devices(), {});
    dialog.state().setVst3Folders({kModules});
    dialog.show();
    reveal(dialog, "vstSlot0");
    EXPECT_NE(dialog.findChild<QPushButton*>("synthOpen"), nullptr);
    // Without an open set with USER Sounds the build says what it needs and writes nothing.
    dialog.findChild<QPushButton*>("synthBuild")->click();
    settleEvents();
    // The state keeps the source text, so this comparison does not depend on the page's language.
    EXPECT_EQ(dialog.state().status()->text, "Hap fillimisht një set me Sounds USER.");
    EXPECT_EQ(dialog.findChild<QWidget*>("vstMissing"), nullptr);
    EXPECT_NE(dialog.findChild<QWidget*>("audioExclusive"), nullptr);
    EXPECT_NE(dialog.findChild<QWidget*>("audioAuto"), nullptr);
    ASSERT_TRUE(testing::saveScreenshot(dialog, "audio-midi", "default").has_value());

    page.interaction.answerNext(candidate("BrovaneTestTwoLists.vst3"));
    dialog.findChild<QPushButton*>("vstPick0")->click();
    settle(dialog.state(), 0);
    // Opens the channels' group before the buttons of slots 5 and 6 are looked up.
    dialog.findChild<QToolButton*>("vstChannels")->click();
    settleEvents();
    page.interaction.answerNext(candidate("BrovaneTest.vst3"));
    page.interaction.answerNext("vstClass1");
    dialog.findChild<QPushButton*>("vstPick5")->click();
    settle(dialog.state(), 5);
    reveal(dialog, "vstSlot5");
    // Widgets are looked up again after each change, since a rebuilt column replaces them and an
    // older pointer may no longer be valid.
    EXPECT_EQ(dialog.findChild<QLabel*>("vstSlotNote5")->text().toStdString(),
              "Brovane Test Mono u hap. Dalja MIDI tani është Brovane VST.");
    EXPECT_EQ(dialog.findChild<QLabel*>("vstSlotNote5")->parentWidget()->objectName(), "vstSlot5")
        << "the note stands in its slot";
    // A module with no instrument: told beside its slot, the slot stays empty.
    page.interaction.answerNext(candidate("Text.vst3"));
    dialog.findChild<QPushButton*>("vstPick6")->click();
    settle(dialog.state(), 6);
    settleEvents();
    reveal(dialog, "vstSlot6");
    auto* refused = dialog.findChild<QLabel*>("vstSlotNote6");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->text().toStdString(), "\"Text.vst3\" s'ka synth (Instrument) VST3; asgjë nuk ndryshoi.");
    EXPECT_EQ(dialog.findChild<QToolButton*>("vstRemove6"), nullptr);
    EXPECT_EQ(dialog.state().status()->text, "Hap fillimisht një set me Sounds USER.") << "the foot says nothing new";
    ASSERT_TRUE(testing::saveScreenshot(dialog, "audio-midi", "slot-refused").has_value());
    page.translator.setLanguage("en");
    // The column is built anew on a change of the page: closing and opening the channels' group makes one.
    dialog.findChild<QToolButton*>("vstChannels")->click();
    settleEvents();
    dialog.findChild<QToolButton*>("vstChannels")->click();
    settleEvents();
    reveal(dialog, "vstSlot6");
    EXPECT_EQ(dialog.findChild<QLabel*>("vstSlotNote6")->text().toStdString(),
              "\"Text.vst3\" holds no VST3 synth (Instrument); nothing was changed.");
    ASSERT_TRUE(testing::saveScreenshot(dialog, "audio-midi", "slot-refused-en").has_value());
    page.translator.setLanguage("sq");
    settleEvents();
    EXPECT_NE(dialog.findChild<QToolButton*>("vstRemove5"), nullptr);
    EXPECT_NE(dialog.findChild<QPushButton*>("vstShow0"), nullptr);
    EXPECT_EQ(dialog.findChild<QPushButton*>("vstShow1"), nullptr) << "an empty slot has nothing to show";
    ASSERT_TRUE(testing::saveScreenshot(dialog, "audio-midi", "slots").has_value());

    auto* card = dialog.findChild<QComboBox*>("audioOut");
    const int asio = card->findText("ASIO: Brovane Test");
    ASSERT_GE(asio, 0);
    card->setCurrentIndex(asio);
    // Qt emits activated for a choice made by the user, not for setCurrentIndex, so the signal is
    // sent by hand to act as one.
    Q_EMIT card->activated(asio);
    settleEvents();
    EXPECT_EQ(dialog.findChild<QWidget*>("audioExclusive"), nullptr) << "no exclusive switch for ASIO";
    dialog.findChild<QPushButton*>("asioPanel")->click();
    settleEvents();
    reveal(dialog, "status");
    const auto status = dialog.findChild<QLabel*>("status")->text().toStdString();
    EXPECT_EQ(status, "U hap paneli i driver-it ASIO. Ndryshimet e buffer-it merren vetë nga programi.");
    ASSERT_TRUE(testing::saveScreenshot(dialog, "audio-midi", "asio").has_value());
    // QDialog::reject ends in done(), which the page overrides. The check that follows runs while
    // the dialog still exists, so the output must be closed by then and not first by the
    // destructor.
    dialog.reject();
    EXPECT_FALSE(engineAsioOn()) << "the panel's output closed with the page";
}

} // namespace
} // namespace brovane::devices
