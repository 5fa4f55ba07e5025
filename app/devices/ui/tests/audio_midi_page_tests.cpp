// The Audio / MIDI dialog without the engine library: from the home screen's entry to "Ruaj" and "Anulo", and the
// page in the states a user meets first.
#include "app/devices/audio_checks.h"
#include "app/devices/tests/audio_midi_fixture.h"
#include "app/devices/ui/audio_midi_settings_page.h"
#include "app/shell/heavy_screen.h"
#include "app/shell/heavy_screen_watcher.h"
#include "app/shell/ui/dialog_route_watcher.h"
#include "app/shell/ui/home_screen.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/sound_font_writer.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/ui/controller_dialog.h"
#include "app/synth_model/ui/midi_map_dialog.h"
#include "testing/qt/choose_entry.h"
#include "testing/qt/next_popup.h"
#include "testing/qt/screenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

namespace brovane::devices {
namespace {

using namespace std::chrono_literals;

// Handling one event may post another, such as a queued rebuild, so the queue is run three times
// instead of once. A longer chain of posted events would need more passes.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Lets pending rebuilds finish before looking, so the result belongs to the page as it now stands.
// Look a control up again after an action instead of keeping the pointer, as the action may have
// replaced it. The result is null if there is no such control of that type.
template <class W> W* child(QWidget& root, const char* key)
{
    settle();
    return root.findChild<W*>(key);
}

// Scrolls the dialog's column so that the control is in view, as a user would before looking at it.
void reveal(QWidget& root, const char* key)
{
    // A failed assertion leaves only this helper; the test that called it goes on.
    auto* target = child<QWidget>(root, key);
    ASSERT_NE(target, nullptr) << key;
    // The wide vertical margin of 200 pixels brings the control's surroundings into view as well,
    // which the screenshots taken afterwards are meant to show.
    root.findChild<QScrollArea*>("audioMidiScroll")->ensureWidgetVisible(target, 10, 200);
    settle();
}

void choose(QWidget& root, const char* key, const QString& text)
{
    testing::chooseEntry(root, key, text);
}

// Gives each test the shared fixture with two inputs and two outputs. The keyboard's output is
// deliberately not the first in its list, so a test that expects it cannot pass by taking entry 0.
class AudioMidiDialogTest : public ::testing::Test, protected test::AudioMidiFixture {
  protected:
    AudioMidiDialogTest()
    {
        system.inputs = {{"Pa4X MIDI IN"}, {"USB Keys"}};
        system.outputs = {{"Midi Through"}, {"Pa4X MIDI OUT"}};
    }
};

// Runs `inside` once the entry's dialog is up, then returns after it closed.
void openFromEntry(shell::HomeScreen& home, const std::function<void(AudioMidiSettingsPage&)>& inside)
{
    bool ran = false;
    // Queued before the click below, because the click does not return until the dialog has
    // closed. The timer fires inside the dialog's own event loop, while the locals captured by
    // reference are still alive.
    QTimer::singleShot(0, [&] {
        // If something else or nothing is open, the assertion leaves just this lambda. `ran` then
        // stays false and the check at the end of the helper fails too.
        auto* dialog = dynamic_cast<AudioMidiSettingsPage*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "the entry opened no dialog";
        ran = true;
        inside(*dialog);
        // Closes the dialog if `inside` left it open, or returned early on a failed assertion;
        // otherwise the click below would wait forever.
        if (dialog->isVisible())
            dialog->reject();
    });
    auto* entry = home.findChild<QToolButton*>("audioMidi");
    ASSERT_NE(entry, nullptr);
    entry->click();
    EXPECT_TRUE(ran);
}

// Two visits to the same dialog: the first changes values and saves them, the second changes
// values and cancels. The file is compared after each.
TEST_F(AudioMidiDialogTest, FromTheHomeScreenEntrySaveWritesAndCancelDoesNot)
{
    shell::HomeScreen home(page.context);
    shell::HeavyScreenWatcher watcher(home.state());
    shell::DialogRouteWatcher routes(watcher);
    addAudioMidiEntry(home, &home, devices());
    home.resize(1100, 700);
    home.show();
    home.state().showPage(shell::kSynthPageKey); // the one page that is not heavy itself
    // The starting point has to be free of heavy screens, or the same check inside the dialog
    // would say nothing about the dialog.
    ASSERT_FALSE(shell::heavyScreenOpen());

    openFromEntry(home, [&](AudioMidiSettingsPage& dialog) {
        EXPECT_EQ(dialog.objectName().toStdString(), shell::lightDialogRouteName);
        EXPECT_FALSE(shell::heavyScreenOpen()) << "the light dialog is no heavy screen";
        EXPECT_EQ(dialog.windowTitle(), "Audio / MIDI");
        reveal(dialog, "vstMissing");
        const auto shot = testing::saveScreenshot(dialog, "audio-midi", "no-vst");
        ASSERT_TRUE(shot.has_value());
        // More than two colours rules out a blank picture without tying the test to exact pixels.
        EXPECT_GT(testing::distinctColours(*shot), 2);
        // Without the engine library the page shows its notice and leaves the exclusive-mode
        // control out altogether, instead of showing it disabled.
        EXPECT_NE(child<QLabel>(dialog, "vstMissing"), nullptr);
        EXPECT_EQ(child<QWidget>(dialog, "audioExclusive"), nullptr);
        choose(dialog, "midiIn", "Të gjitha hyrjet MIDI (tastiera, DAW, pajisje të tjera)");
        choose(dialog, "sampleRate", "96000 Hz");
        choose(dialog, "ribbonMode", "Vibrato (modulation)");
        // The two literals join into the one name "gTransposePlus". The button is looked up again
        // for the second click, since the first may have rebuilt the column.
        child<QPushButton>(dialog, "gTranspose"
                                   "Plus")
            ->click();
        child<QPushButton>(dialog, "gTranspose"
                                   "Plus")
            ->click();
        // Two steps of transposition show as "+2" and leave the fine tuning at 0 cent, so the two
        // controls do not affect each other.
        EXPECT_EQ(child<QLabel>(dialog, "gTuneValue")->text(), "0 cent · A4 440.0 Hz");
        EXPECT_EQ(child<QLabel>(dialog, "gTransposeValue")->text(), "+2");
        EXPECT_FALSE(page.settings.contains("sampleRate")) << "nothing written before Ruaj";
        child<QPushButton>(dialog, "save")->click();
    });
    settle();
    // Loaded anew from the file, so this proves that the values were written and not just held in
    // memory.
    const auto saved = shell::AppSettings::load(page.settings.file());
    EXPECT_EQ(saved.getInt("sampleRate"), 96000);
    // The entry for all inputs is stored as "*", not as the text the user sees, so it does not
    // depend on the language.
    EXPECT_EQ(saved.getText("midiIn"), std::optional<std::string>("*"));
    EXPECT_EQ(saved.getInt("synthTranspose"), 2);
    EXPECT_EQ(saved.getText("ribbonMode"), std::optional<std::string>("vibrato"));
    EXPECT_FALSE(shell::heavyScreenOpen());

    // Takes all the values, so the comparison after the cancel also catches a key that was added
    // or changed beside the two touched below.
    const auto before = shell::AppSettings::load(page.settings.file()).values();
    openFromEntry(home, [&](AudioMidiSettingsPage& dialog) {
        EXPECT_EQ(child<QComboBox>(dialog, "sampleRate")->currentText(), "96000 Hz");
        choose(dialog, "sampleRate", "44100 Hz");
        choose(dialog, "midiOut", "Pa4X MIDI OUT");
        child<QPushButton>(dialog, "cancel")->click();
    });
    EXPECT_EQ(shell::AppSettings::load(page.settings.file()).values(), before);
    // The settings held in memory have to be untouched too; a later save from elsewhere would
    // otherwise write the cancelled rate.
    EXPECT_EQ(page.settings.getInt("sampleRate"), 96000);
}

TEST_F(AudioMidiDialogTest, LearningMeasuredAndKeyboardStatesAsTheUserSeesThem)
{
    // The table is shared by the whole process, so the entry is made before the page is built and
    // the table is emptied again at the end, where other tests would otherwise find the 9.4 ms.
    measuredLatencyTable()[{256, 48000, true}] = 9.4; // as a sound test earlier in the run left it
    AudioMidiSettingsPage dialog(page.context, devices(), {});
    dialog.show();
    settle();
    auto* bridge = child<QPushButton>(dialog, "korgBridge");
    ASSERT_NE(bridge, nullptr);
    // The button names the keyboard port it found among the outputs, and one click then chooses
    // both the output and the matching input.
    EXPECT_EQ(bridge->text(), "Lidhu me organon: Pa4X MIDI OUT");
    bridge->click();
    EXPECT_EQ(child<QComboBox>(dialog, "midiOut")->currentText(), "Pa4X MIDI OUT");
    EXPECT_EQ(child<QComboBox>(dialog, "midiIn")->currentText(), "Pa4X MIDI IN");

    child<QPushButton>(dialog, "ribbonLearn")->click();
    // Looked up again after the click. While the page waits for a movement, the button carries the
    // prompt and cannot be pressed a second time.
    auto* learn = child<QPushButton>(dialog, "ribbonLearn");
    EXPECT_EQ(learn->text(), "Lëviz ribbon-in...");
    EXPECT_FALSE(learn->isEnabled());
    const auto learning = testing::saveScreenshot(dialog, "audio-midi", "learning");
    ASSERT_TRUE(learning.has_value());
    // Stands for the user moving the ribbon. The page hears of it once the fixture's interface
    // thread is run by hand on the next line, which ends the learning and chooses CC 21.
    lastControllerNumber().set(21);
    page.uiThread.runPending();
    EXPECT_EQ(child<QComboBox>(dialog, "ribbonCc")->currentText(), "CC 21");
    EXPECT_TRUE(child<QPushButton>(dialog, "ribbonLearn")->isEnabled());

    // 256 is the one buffer size with an entry in the table, so its text gives the measured
    // figure, while 32 below carries an estimate marked "≈".
    choose(dialog, "bufferFrames", "256 mostra  ·  9.4 ms (e matur)");
    // One figure, and where it comes from.
    EXPECT_EQ(child<QLabel>(dialog, "outputLatency")->text().toStdString(),
              "Vonesa e daljes: 9.4 ms, e matur me \"Provo zërin\" (buffer 256 mostra). Buffer më i vogël = vonesë më "
              "e ulët, por kërkon më shumë nga kompjuteri; nëse dëgjohen kërcitje, rrite buffer-in.");
    choose(dialog, "bufferFrames", "32 mostra  ·  ≈ 32.7 ms");
    EXPECT_TRUE(child<QLabel>(dialog, "outputLatency")
                    ->text()
                    .startsWith("Vonesa e daljes: rreth 32.7 ms, vlerësuar nga buffer-i 32 mostra. Buffer"))
        << child<QLabel>(dialog, "outputLatency")->text().toStdString();
    // Back to the measured size, to check that the entry for 32 is still marked as an estimate
    // after having been chosen.
    choose(dialog, "bufferFrames", "256 mostra  ·  9.4 ms (e matur)");
    auto* buffer = child<QComboBox>(dialog, "bufferFrames");
    EXPECT_EQ(buffer->itemText(0), "32 mostra  ·  ≈ 32.7 ms");
    reveal(dialog, "audioNote");
    const auto measured = testing::saveScreenshot(dialog, "audio-midi", "measured");
    ASSERT_TRUE(measured.has_value());
    measuredLatencyTable().clear();
    dialog.reject();
}

TEST_F(AudioMidiDialogTest, ALanguageChosenWhileTheDialogIsOpenRenamesItsTitleAndButtons)
{
    AudioMidiSettingsPage dialog(page.context, devices(), {});
    dialog.show();
    settle();
    // The object name, then the Albanian and the English text. Object names stay the same in both
    // languages, so they serve to find the buttons.
    const std::vector<std::tuple<const char*, std::string, std::string>> buttons = {
        {"refreshDevices", "Rilexo pajisjet", "Re-read devices"},
        {"openMidiAnalyzer", "Analizuesi MIDI", "MIDI analyser"},
        {"testMidi", "Provo MIDI", "Test MIDI"},
        {"testSound", "Provo zërin", "Test sound"},
        {"cancel", "Anulo", "Cancel"},
        {"save", "Ruaj", "Save"},
    };
    const auto expectLanguage = [&](bool english) {
        for (const auto& [key, albanian, inEnglish] : buttons) {
            auto* button = child<QPushButton>(dialog, key);
            ASSERT_NE(button, nullptr) << key;
            EXPECT_EQ(button->text().toStdString(), english ? inEnglish : albanian) << key;
        }
        // This label is part of the scrolling column while the buttons stand below it, so one call
        // checks that both areas have followed the switch.
        EXPECT_EQ(child<QLabel>(dialog, "outputLatency")->text().startsWith("Vonesa e daljes"), !english);
    };
    expectLanguage(false);
    page.translator.setLanguage("en");
    settle(); // no change of the page's own: the switch alone renames them
    expectLanguage(true);
    ASSERT_TRUE(testing::saveScreenshot(dialog, "audio-midi", "switched-en"));
    // Switching back shows that the texts are made from their Albanian sources each time, and not
    // from what the buttons last displayed.
    page.translator.setLanguage("sq");
    settle();
    expectLanguage(false);
    dialog.reject();
}

TEST_F(AudioMidiDialogTest, TheBendEditorHandsCopiesToThePageAndRuajWritesThem)
{
    // Stores two fields on purpose: `up` lies beyond the slider's range and has to be limited, and
    // `yUp` is not touched in this test and has to come through the save unchanged.
    page.settings.set("synthBend", shell::Json{{"up", 30}, {"yUp", 120}});
    AudioMidiSettingsPage dialog(page.context, devices(), {});
    dialog.show();
    auto* up = child<QSlider>(dialog, "setBendUp");
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->value(), 24) << "a stored 30 reads as 24";
    up->setValue(7);
    settle();
    // The slider is found again after the change, so this reads the pending value the page shows
    // and not the old control's own.
    EXPECT_EQ(child<QSlider>(dialog, "setBendUp")->value(), 7);
    choose(dialog, "setBendDownMode", "OSC i dedikuar");
    // Changing the mode of the downward bend must leave the upward one as it was.
    EXPECT_EQ(child<QComboBox>(dialog, "setBendUpMode")->currentText(), "Pitch (lartësia)");
    auto* open = child<QPushButton>(dialog, "setBendOpen");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), "Joystick: 4 drejtimet + Aftertouch");
    ASSERT_TRUE(open->isEnabled());
    // The joystick dialog edits the same pending bend: applied, its smoothing comes back to the page.
    testing::onNextDialog("joyDialog", [](QDialog& joystick) {
        joystick.findChild<QSlider*>("joySmooth")->setValue(100);
        joystick.findChild<QPushButton*>("joyOk")->click();
    });
    // The handler above has to be registered first, because the joystick dialog it answers comes
    // up as a result of this click.
    open->click();
    settle();
    child<QPushButton>(dialog, "save")->click();
    const auto bend = shell::AppSettings::load(page.settings.file()).get("synthBend");
    // The four values come from different places: the page's slider, its mode box, the stored
    // setting and the joystick dialog. Together they show that no step overwrote another's edit.
    EXPECT_EQ(bend["up"], 7);
    EXPECT_EQ(bend["downMode"], "osc");
    EXPECT_EQ(bend["yUp"], 120);
    EXPECT_EQ(bend["smooth"], 100);
    // Two fields were stored at the start and thirteen come back, so saving writes the complete
    // bend and not just the fields that changed.
    EXPECT_EQ(bend.size(), 13u);
}

TEST_F(AudioMidiDialogTest, TheSynthMidiDialogsOpenFromTheHomeScreenEntry)
{
    shell::HomeScreen home(page.context);
    // Works on the same settings as the page, which is why the choices made in the two dialogs can
    // be read from the page's file at the end.
    synth_model::SynthPlayState play(page.settings, page.uiThread, page.context.translator);
    AudioMidiHooks hooks;
    bool mapShown = false;
    hooks.showSynthMidiMap = [&] {
        // Queued before the map is shown, since showing it blocks. When the timer fires, the
        // active modal widget is the map on top of the settings dialog.
        QTimer::singleShot(0, [&] {
            auto* map = dynamic_cast<synth_model::MidiMapDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(map, nullptr) << "the button opened no MIDI Map";
            mapShown = true;
            EXPECT_EQ(map->windowTitle(), "MIDI Map");
            choose(*map, "mapCh2", "Vetëm akorde (për harmoninë)");
            child<QPushButton>(*map, "mapClose")->click();
        });
        // At this moment the active modal widget is still the settings dialog, which so becomes
        // the parent of the map.
        synth_model::showMidiMapDialog(play, page.context.translator, QApplication::activeModalWidget());
    };
    bool controllersShown = false;
    hooks.showSynthControllers = [&] {
        QTimer::singleShot(0, [&] {
            auto* controllers = dynamic_cast<synth_model::ControllerDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(controllers, nullptr) << "the button opened no controller dialog";
            controllersShown = true;
            choose(*controllers, "ctlSource", "CC11 (Expression)");
            child<QPushButton>(*controllers, "ctlClose")->click();
        });
        synth_model::showControllerDialog(play, page.context.translator, QApplication::activeModalWidget());
    };
    addAudioMidiEntry(home, &home, devices(), hooks);
    home.show();
    openFromEntry(home, [&](AudioMidiSettingsPage& dialog) {
        // Returns when the map has been closed again, so the second click finds the settings
        // dialog on top.
        child<QPushButton>(dialog, "openSynthMidiMap")->click();
        child<QPushButton>(dialog, "openSynthControllers")->click();
    });
    EXPECT_TRUE(mapShown);
    EXPECT_TRUE(controllersShown);
    // Nobody pressed "save" in the settings dialog, and openFromEntry() rejects it. Both values
    // are in the file all the same, so these two dialogs store their choices themselves.
    const auto saved = shell::AppSettings::load(page.settings.file());
    EXPECT_EQ(saved.get("synthMidiMap")["channels"]["2"], "chords");
    EXPECT_EQ(saved.get("synthControllers")["source"], "cc11");
}

// The library rows as the last load left each path of "soundFonts", and "Shto bibliotekë tingujsh" through the
// picker of several instrument files, which reports in the synth note.
TEST_F(AudioMidiDialogTest, LibraryRowsShowTheirLoadAndAddingSeveralFilesReportsInTheSynthNote)
{
    namespace fs = std::filesystem;
    // The environment variable set below points the library at the test's own folder. That has to
    // happen before the first reload, so that no library of the user's is read or written.
    const fs::path library = page.folder / "Synth Library";
    const fs::path mine = page.folder / "mine";
    ::setenv("BROVANE_SYNTH_LIBRARY", library.c_str(), 1);
    fs::create_directories(mine);
    // Writes a small bank with one sample of 64 equal values and the given presets. The stream is
    // a temporary, so the file is closed and complete when the helper returns.
    const auto writeBank = [](const fs::path& path, std::vector<synth_model::SoundFontPresetSpec> presets) {
        const auto bytes =
            synth_model::buildSoundFontBytes("S", {std::vector<std::int16_t>(64, 100)}, {44100}, {}, presets);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    // The three paths cover the three outcomes of a load: a file with two presets, a file that
    // exists but is no sound font, and one that was never created.
    writeBank(mine / "Strings.sf2", {{"Violin", 0, 40, {synth_model::SoundFontZoneSpec{}}},
                                     {"Cello", 0, 42, {synth_model::SoundFontZoneSpec{}}}});
    std::ofstream(mine / "Broken.sf2") << "not a sound font";
    const std::vector<std::string> added = {(mine / "Strings.sf2").string(), (mine / "Broken.sf2").string(),
                                            (mine / "Gone.sf2").string()};
    page.settings.set("soundFonts", shell::Json(added));
    synth_model::reloadSynthLibrary(page.tasks, page.settings);
    // Replaces the importer for the whole process and keeps the earlier one to be put back at the
    // end. This one looks only at the extension: an .sf2 name yields a new bank in the library
    // folder, without the source being read, and anything else throws.
    const auto earlier = synth_model::setLibraryImporter(
        [&](const fs::path& folder, const fs::path& source, const std::string& fileName, const std::function<bool()>&) {
            if (source.extension() != ".sf2")
                throw std::runtime_error("Format i panjohur: " + source.extension().string());
            fs::create_directories(folder);
            writeBank(folder / fileName, {{"Lead", 0, 0, {synth_model::SoundFontZoneSpec{}}}});
            return folder / fileName;
        });

    AudioMidiSettingsPage dialog(page.context, devices(), {});
    dialog.resize(700, 900);
    dialog.show();
    settle();
    const auto& errors = synth_model::libraryLoadErrors();
    // Errors are kept by the path as it stands in the setting, so the two failing paths can be
    // looked up directly. The rows below copy their texts now, before later loads change the
    // table.
    ASSERT_TRUE(errors.contains(added[1]) && errors.contains(added[2]));
    const struct {
        const char* name;
        const char* state;
        std::string detail;
    } rows[] = {
        {"Strings.sf2", "loaded", "2 tinguj"},
        {"Broken.sf2", "error", formats::filledSourceText(errors.at(added[1]))},
        {"Gone.sf2", "error", formats::filledSourceText(errors.at(added[2]))},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const std::string n = std::to_string(i);
        SCOPED_TRACE(rows[i].name);
        ASSERT_NE(child<QLabel>(dialog, ("soundFont" + n).c_str()), nullptr);
        EXPECT_EQ(child<QLabel>(dialog, ("soundFont" + n).c_str())->text().toStdString(), rows[i].name);
        auto* icon = child<QLabel>(dialog, ("soundFontIcon" + n).c_str());
        ASSERT_NE(icon, nullptr);
        // The state is read from a property, since the icon's picture can only be tested for being
        // there.
        EXPECT_EQ(icon->property("libraryState").toString().toStdString(), rows[i].state);
        EXPECT_FALSE(icon->pixmap().isNull());
        auto* detail = child<QLabel>(dialog, ("soundFontDetail" + n).c_str());
        ASSERT_NE(detail, nullptr);
        // Keeps the comparison below from passing because both texts are empty.
        EXPECT_FALSE(rows[i].detail.empty());
        EXPECT_EQ(detail->text().toStdString(), rows[i].detail);
    }
    reveal(dialog, "addSoundFont");
    ASSERT_TRUE(testing::saveScreenshot(dialog, "audio-midi", "libraries"));

    // Two files at once: the one that converts joins the library folder, the other is named with its failure.
    page.fileDialogs.answerNextFiles({(mine / "Brass.sf2").string(), (mine / "Pad.wav").string()});
    child<QPushButton>(dialog, "addSoundFont")->click();
    settle();
    ASSERT_FALSE(page.fileDialogs.requests().empty());
    // The last request is the one this click caused; it shows that the picker was opened for
    // several files and with these extensions.
    const auto& asked = page.fileDialogs.requests().back();
    EXPECT_EQ(asked.kind, "pickFilesOfTypes");
    EXPECT_EQ(asked.title, "Shto bibliotekë tingujsh");
    EXPECT_EQ(asked.extensions,
              (std::vector<std::string>{"sf2", "sfz", "dls", "dspreset", "dslibrary", "multisample", "nki"}));
    // One failing file does not hold up the other: the bank has arrived in the library folder, and
    // the note names just the file that failed, with the importer's own message.
    EXPECT_TRUE(fs::is_regular_file(library / "Brass.sf2"));
    ASSERT_NE(child<QLabel>(dialog, "synthNote"), nullptr);
    EXPECT_EQ(child<QLabel>(dialog, "synthNote")->text().toStdString(), "Pad.wav: Format i panjohur: .wav");
    ASSERT_NE(child<QLabel>(dialog, "status"), nullptr);
    // The status line reports that the devices were read again, so the outcome of the adding
    // stands in a label of its own and is not overwritten by it.
    EXPECT_EQ(child<QLabel>(dialog, "status")->text().toStdString(), "Pajisjet u rilexuan.");
    // The folder's files are no rows of "soundFonts": the three rows stay.
    EXPECT_EQ(child<QLabel>(dialog, "soundFont3"), nullptr);

    // A cancelled picker changes nothing.
    page.fileDialogs.answerNextFiles({});
    child<QPushButton>(dialog, "addSoundFont")->click();
    settle();
    EXPECT_EQ(child<QLabel>(dialog, "synthNote")->text().toStdString(), "Pad.wav: Format i panjohur: .wav");

    page.fileDialogs.answerNextFiles({(mine / "Horns.sf2").string()});
    child<QPushButton>(dialog, "addSoundFont")->click();
    settle();
    // A run without failures replaces the earlier failure text instead of adding to it.
    EXPECT_EQ(child<QLabel>(dialog, "synthNote")->text().toStdString(),
              "Biblioteka u shtua. Tingujt e saj dalin te Sound Map.");
    {
        // Right under the button that added it: seen where the user clicked, not below the plug-ins' section.
        auto* column = child<QWidget>(dialog, "audioMidiContent");
        // Both positions are converted to the column's coordinates, since the two widgets may have
        // different parents. The note's upper edge is compared with the button's lower edge: 500
        // and 512 give a gap of 12 and pass, while a gap of 40 fails.
        const int note = child<QLabel>(dialog, "synthNote")->mapTo(column, QPoint(0, 0)).y();
        auto* add = child<QPushButton>(dialog, "addSoundFont");
        const int button = add->mapTo(column, QPoint(0, add->height())).y();
        EXPECT_GE(note, button);
        EXPECT_LT(note - button, 40) << "the note stands " << note - button << " px below the button";
    }
    // A load another screen starts (the synth window's reload) is followed too.
    page.settings.set("soundFonts", shell::Json(std::vector<std::string>(added.begin(), added.begin() + 2)));
    // The shortened setting holds the first two paths, and the reload is started without the page
    // taking part. The third row has to vanish while the broken file keeps its error in row 1.
    synth_model::reloadSynthLibrary(page.tasks, page.settings);
    settle();
    EXPECT_EQ(child<QLabel>(dialog, "soundFont2"), nullptr);
    ASSERT_NE(child<QLabel>(dialog, "soundFontIcon1"), nullptr);
    EXPECT_EQ(child<QLabel>(dialog, "soundFontIcon1")->property("libraryState").toString(), "error");

    page.translator.setLanguage("en");
    dialog.state().refreshAudioMidiDevices();
    settle();
    // The count, the load error and the note all existed before the switch, so they have to be
    // translated when shown and not when they were recorded.
    EXPECT_EQ(child<QLabel>(dialog, "soundFontDetail0")->text().toStdString(), "2 sounds");
    // The broken file's error, recorded while the page was in Albanian, reads in English too.
    EXPECT_EQ(child<QLabel>(dialog, "soundFontDetail1")->text().toStdString(), "The file is not a SoundFont (.sf2)");
    EXPECT_EQ(child<QLabel>(dialog, "synthNote")->text().toStdString(),
              "The library was added. Its sounds show in the Sound Map.");
    reveal(dialog, "synthNote");
    ASSERT_TRUE(testing::saveScreenshot(dialog, "audio-midi", "libraries-en"));
    dialog.reject();

    // The importer and the loaded banks belong to the process, not to the fixture, so they are put
    // back by hand for the tests that follow.
    synth_model::setLibraryImporter(earlier);
    synth_model::setLoadedLibraryBanks({});
    ::unsetenv("BROVANE_SYNTH_LIBRARY");
}

} // namespace
} // namespace brovane::devices
