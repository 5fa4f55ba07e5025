#include "app/devices/audio_checks.h"
#include "app/devices/audio_midi_settings.h"
#include "app/devices/tests/audio_fakes.h"
#include "app/devices/tests/audio_midi_fixture.h"
#include "app/shell/translator.h"
#include "app/shell/unsaved_work.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/sound_font_writer.h"
#include "app/synth_model/synth_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>

namespace brovane::devices {
namespace {

using namespace std::chrono_literals;
using Stepper = AudioMidiSettingsState::Stepper;
using shell::Json;

class AudioMidiPageTest : public ::testing::Test, protected test::AudioMidiFixture {
  protected:
    std::unique_ptr<AudioMidiSettingsState> openPage()
    {
        return std::make_unique<AudioMidiSettingsState>(page.context, devices());
    }
    std::string shown(const std::optional<PageText>& text) const
    {
        return text ? showText(*text, page.translator) : std::string("(none)");
    }
};

TEST_F(AudioMidiPageTest, AllInputsEntryNeedsTwoInputsAndAStoredStarIsKept)
{
    struct Case {
        std::vector<std::string> inputs;
        std::optional<std::string> stored;
        std::size_t entries;
        int chosen;
    };
    const Case cases[] = {
        {{"Pa4X IN"}, std::nullopt, 2, 0}, {{"Pa4X IN", "DAW"}, std::nullopt, 4, 0},
        {{"Pa4X IN", "DAW"}, "*", 4, 1},   {{"Pa4X IN", "DAW"}, "DAW", 4, 3},
        {{"Pa4X IN"}, "*", 2, -1},   // no entry for "*" with one input: none shown, still pending
        {{"Pa4X IN"}, "Gone", 2, 0}, // a device not in the list shows the automatic entry
    };
    for (const auto& c : cases) {
        system.inputs.clear();
        for (const auto& name : c.inputs)
            system.inputs.push_back({name});
        page.settings.set("midiIn", c.stored ? Json(*c.stored) : Json());
        auto state = openPage();
        const auto entries = state->midiInEntries();
        ASSERT_EQ(entries.size(), c.entries) << c.stored.value_or("null");
        EXPECT_EQ(state->midiInIndex(), c.chosen) << c.stored.value_or("null");
        if (c.entries == 4) {
            EXPECT_EQ(entries[1].value, std::optional<std::string>("*"));
        }
        state->save();
        EXPECT_EQ(page.settings.midiIn(), c.stored) << "written back unchanged";
    }
}

TEST_F(AudioMidiPageTest, KeyboardPortsAreRecognisedByName)
{
    const std::pair<const char*, bool> names[] = {
        {"KORG USB-MIDI", true}, {"my korg", true}, {"Pa4X MIDI OUT", true}, {"PA5X", true},  {"Pa3X", true},
        {"Pa 700", true},        {"Pa-300", true},  {"pa1000", true},        {"Pa-4X", true}, {"Midi Through", false},
        {"Papa 7", false},       {"Pa2X", false},   {"Spa4X", false},        {"", false},
    };
    for (const auto& [name, korg] : names)
        EXPECT_EQ(isKorgPortName(name), korg) << name;

    system.outputs = {{"Midi Through"}, {"Pa700 OUT"}};
    system.inputs = {{"Midi Through"}, {"Pa700 IN"}};
    auto state = openPage();
    ASSERT_EQ(state->korgOutput(), std::optional<std::string>("Pa700 OUT"));
    state->connectKorg();
    EXPECT_EQ(state->midiOut(), std::optional<std::string>("Pa700 OUT"));
    EXPECT_EQ(state->midiIn(), std::optional<std::string>("Pa700 IN"));

    system.inputs = {{"Midi Through"}};
    page.settings.set("midiIn", "Midi Through");
    auto keeps = openPage();
    keeps->connectKorg();
    EXPECT_EQ(keeps->midiIn(), std::optional<std::string>("Midi Through")) << "no keyboard input: kept";

    system.outputs = {{"Midi Through"}};
    EXPECT_FALSE(openPage()->korgOutput().has_value());
}

TEST_F(AudioMidiPageTest, RibbonListAndStoredControllersOutsideIt)
{
    auto state = openPage();
    const auto entries = state->ribbonCcEntries();
    ASSERT_EQ(entries.size(), 120u);
    EXPECT_EQ(entries.front().value, -1);
    EXPECT_EQ(entries[64].label.text, "CC 63");
    EXPECT_EQ(entries[65].label.text, "CC 65");
    EXPECT_EQ(entries.back().label.text, "CC 119");
    for (const auto& [stored, index] :
         std::vector<std::pair<int, int>>{{-1, 0}, {0, 1}, {65, 65}, {64, -1}, {120, -1}}) {
        page.settings.set("ribbonCc", stored);
        auto s = openPage();
        EXPECT_EQ(s->ribbonCcIndex(), index) << stored;
        if (index >= 0) {
            EXPECT_EQ(s->ribbonCcEntries()[static_cast<std::size_t>(index)].value, stored);
        }
        s->save();
        EXPECT_EQ(page.settings.getInt("ribbonCc"), stored);
    }
}

TEST_F(AudioMidiPageTest, SteppersStopAtTheirBoundsAndTuneReadsAsA4)
{
    auto state = openPage();
    struct Case {
        Stepper stepper;
        int low;
        int high;
    };
    for (const auto& c :
         {Case{Stepper::octave, -3, 3}, Case{Stepper::transpose, -12, 12}, Case{Stepper::tune, -100, 100}}) {
        for (int i = 0; i < 200; ++i)
            state->step(c.stepper, +1);
        EXPECT_EQ(state->stepperText(c.stepper).text.substr(0, std::to_string(c.high).size() + 1),
                  "+" + std::to_string(c.high));
        for (int i = 0; i < 400; ++i)
            state->step(c.stepper, -1);
        EXPECT_EQ(state->stepperText(c.stepper).text.substr(0, std::to_string(c.low).size()), std::to_string(c.low));
        state->zero(c.stepper);
        EXPECT_EQ(state->stepperText(c.stepper).text.substr(0, 2), c.stepper == Stepper::tune ? "0 " : "0");
    }
    const std::pair<int, const char*> tunes[] = {{0, "0 cent · A4 440.0 Hz"},
                                                 {1, "+1 cent · A4 440.3 Hz"},
                                                 {100, "+100 cent · A4 466.2 Hz"},
                                                 {-100, "-100 cent · A4 415.3 Hz"}};
    for (const auto& [cents, text] : tunes) {
        state->zero(Stepper::tune);
        state->step(Stepper::tune, cents);
        EXPECT_EQ(state->stepperText(Stepper::tune).text, text);
    }
    EXPECT_EQ(a4FrequencyText(50), "452.9");
    EXPECT_EQ(signedNumberText(3), "+3");
    EXPECT_EQ(signedNumberText(0), "0");
    EXPECT_EQ(signedNumberText(-2), "-2");
}

TEST_F(AudioMidiPageTest, CancelLeavesTheSettingsAndSaveRaisesTheRevisionOnce)
{
    page.settings.set("sampleRate", 22050); // not in the list: shown as 48000, written back unchanged
    page.settings.set("bufferFrames", 500);
    page.settings.set("bitDepth", 20);
    page.settings.set("audioOut", "Gone card");
    page.settings.set("soundFonts", Json::array({"/lib/a.sf2", "/lib/b.sf2"}));
    page.settings.save();
    const Json before = page.settings.values();
    {
        auto state = openPage();
        EXPECT_EQ(state->sampleRateEntries()[static_cast<std::size_t>(state->sampleRateIndex())].value, 48000);
        EXPECT_EQ(state->bufferEntries()[static_cast<std::size_t>(state->bufferIndex())].value, 512);
        EXPECT_EQ(state->bitDepthEntries()[static_cast<std::size_t>(state->bitDepthIndex())].value, 16);
        EXPECT_EQ(state->audioOutIndex(), 0);
        state->step(Stepper::octave, 2);
        state->setRibbonMode("filter");
        state->setSampleRate(96000);
        // A library removed meanwhile stays removed, whatever the page's choices.
        state->removeSoundLibrary("/lib/a.sf2");
        EXPECT_EQ(shown(state->status()), "Pajisjet u rilexuan.");
        state->close(); // "Anulo"
    }
    Json expected = before;
    expected["soundFonts"] = Json::array({"/lib/b.sf2"});
    EXPECT_EQ(page.settings.values(), expected);
    EXPECT_EQ(shell::AppSettings::load(page.settings.file()).get("soundFonts"), expected["soundFonts"]);

    const int revision = audioSettingsRevision().value();
    int heard = 0;
    auto listening = audioSettingsRevision().subscribe([&] { ++heard; });
    openPage()->save(); // nothing changed
    EXPECT_EQ(audioSettingsRevision().value(), revision + 1);
    EXPECT_EQ(heard, 1);
    const auto saved = shell::AppSettings::load(page.settings.file());
    for (const char* key : {"sampleRate", "bufferFrames", "bitDepth", "audioOut", "synthBend", "ribbonMode"})
        EXPECT_EQ(saved.get(key), page.settings.get(key)) << key;
    EXPECT_EQ(saved.getInt("sampleRate"), 22050);
    EXPECT_EQ(saved.getInt("bufferFrames"), 500);
    EXPECT_EQ(saved.getText("audioOut"), std::optional<std::string>("Gone card"));

    auto state = openPage();
    state->step(Stepper::octave, -1);
    state->setRibbonMode("expression");
    state->save();
    EXPECT_EQ(shell::AppSettings::load(page.settings.file()).getInt("synthOctave"), -1);
    EXPECT_EQ(shell::AppSettings::load(page.settings.file()).getText("ribbonMode"),
              std::optional<std::string>("expression"));
}

TEST_F(AudioMidiPageTest, RibbonLearnTakesTheFirstControllerOrEndsAfterTenSeconds)
{
    page.settings.set("ribbonCc", 11);
    auto state = openPage();
    state->startRibbonLearn();
    EXPECT_TRUE(state->learning());
    EXPECT_EQ(lastControllerNumber().value(), std::nullopt);
    page.uiThread.advance(9s);
    lastControllerNumber().set(74);
    page.uiThread.runPending();
    EXPECT_FALSE(state->learning());
    EXPECT_EQ(state->ribbonCc(), 74);
    lastControllerNumber().set(1); // heard once only
    EXPECT_EQ(state->ribbonCc(), 74);

    state->startRibbonLearn();
    page.uiThread.advance(9999ms);
    EXPECT_TRUE(state->learning());
    page.uiThread.advance(1ms);
    EXPECT_FALSE(state->learning());
    EXPECT_EQ(state->ribbonCc(), 74);

    state->startRibbonLearn();
    state->close(); // a page closed meanwhile is not touched
    lastControllerNumber().set(5);
    page.uiThread.advance(11s);
    EXPECT_EQ(state->ribbonCc(), 74);
}

TEST_F(AudioMidiPageTest, LatencyFiguresAndTheMeasuredMark)
{
    const std::pair<int, double> wave[] = {{32, 32.7}, {512, 42.7}, {2048, 128.0}};
    for (const auto& [frames, ms] : wave)
        EXPECT_NEAR(expectedLatencyMs(frames, 48000, false, false), ms, 0.05) << frames;
    EXPECT_NEAR(expectedLatencyMs(32, 48000, false, true), 4.0, 1e-9);
    EXPECT_NEAR(expectedLatencyMs(512, 48000, false, true), 24.0, 1e-9);

    measuredLatencyTable()[{512, 48000, false}] = 31.26;
    auto state = openPage();
    state->setSampleRate(48000);
    state->setExclusiveAudio(false);
    const auto marked = [&] {
        std::vector<int> frames;
        for (const auto& entry : state->bufferEntries())
            if (showText(entry.label, page.translator).find("(e matur)") != std::string::npos)
                frames.push_back(entry.value);
        return frames;
    };
    EXPECT_EQ(marked(), std::vector<int>{512});
    EXPECT_EQ(showText(state->bufferEntries()[9].label, page.translator), "512 mostra  ·  31.3 ms (e matur)");
    EXPECT_EQ(showText(state->bufferEntries()[0].label, page.translator), "32 mostra  ·  ≈ 32.7 ms");
    state->setExclusiveAudio(true);
    EXPECT_TRUE(marked().empty());
    state->setExclusiveAudio(false);
    state->setSampleRate(44100);
    EXPECT_TRUE(marked().empty());
    measuredLatencyTable().clear();
}

TEST_F(AudioMidiPageTest, TestNoteGoesToThePendingOutputAndNothingIsSaved)
{
    system.outputs = {{"Synth A"}, {"Pa4X OUT"}};
    auto state = openPage();
    state->setMidiOut("Pa4X OUT");
    state->testMidi();
    EXPECT_EQ(system.calls.back(), "short 00643c90");
    page.uiThread.advance(499ms);
    EXPECT_EQ(system.calls.back(), "short 00643c90");
    page.uiThread.advance(1ms);
    EXPECT_NE(std::find(system.calls.begin(), system.calls.end(), "short 00003c80"), system.calls.end());
    EXPECT_NE(std::find(system.calls.begin(), system.calls.end(), "open 1"), system.calls.end());
    EXPECT_EQ(shown(state->status()), "Nota C4 u dërgua te Pa4X OUT.");
    EXPECT_FALSE(page.settings.midiOut().has_value());

    system.calls.clear();
    state->setMidiOut(std::nullopt); // the first output
    state->testMidi();
    EXPECT_EQ(system.calls.front(), "open 0");
    page.uiThread.advance(500ms);

    state->setMidiOut("Unplugged");
    state->testMidi();
    EXPECT_EQ(shown(state->status()), "Asnjë dalje MIDI në këtë kompjuter.");

    system.outputs.clear();
    auto empty = openPage();
    empty->testMidi();
    EXPECT_EQ(shown(empty->status()), "Asnjë dalje MIDI në këtë kompjuter.");
    EXPECT_EQ(showText(empty->midiOutEntries().front().label, page.translator), "Asnjë dalje MIDI në këtë kompjuter.");

    system.outputs = {{"Busy"}};
    system.refuseOpen = {0};
    auto refused = openPage();
    refused->testMidi();
    EXPECT_NE(shown(refused->status()).find("midiOutOpen"), std::string::npos) << shown(refused->status());
}

TEST_F(AudioMidiPageTest, TestToneOutputClosesOnEveryPath)
{
    test::FakeWaveOut wave;
    setAudioEnvironment({&page.uiThread, &wave, nullptr, nullptr, nullptr});
    measuredLatencyTable().clear();
    auto state = openPage();
    state->setAudioOut(std::nullopt);
    state->setBufferFrames(2048);
    state->setExclusiveAudio(false);
    state->testSound();
    EXPECT_TRUE(state->testingSound());
    page.uiThread.advance(799ms);
    EXPECT_TRUE(state->testingSound());
    page.uiThread.advance(1ms);
    EXPECT_FALSE(state->testingSound());
    EXPECT_EQ(wave.closes, 1);
    EXPECT_EQ(
        shown(state->status()),
        "Tingulli i provës u luajt në daljen e parazgjedhur: 48000 Hz, 16 bit, buffer 2048. Vonesa reale e matur: "
        "128.0 ms = karta/Windows 128.0 ms + radha e Brovane 0.0 ms, mënyra e përbashkët.");
    EXPECT_EQ(measuredLatencyTable().size(), 1u);

    // A page closed while the tone plays: the output still closes, the page is not touched.
    state->testSound();
    state->close();
    page.uiThread.advance(1s);
    EXPECT_EQ(wave.closes, 2);
    EXPECT_TRUE(state->testingSound());
    EXPECT_EQ(state->status(), std::nullopt);

    state = openPage();
    wave.refuseCode = 32; // refused format: no output opened, nothing to close
    state->testSound();
    EXPECT_FALSE(state->testingSound());
    EXPECT_EQ(shown(state->status()).rfind("Karta e zërit nuk e pranoi: ", 0), 0u);
    measuredLatencyTable().clear();
    setAudioEnvironment({});
}

TEST_F(AudioMidiPageTest, PairingIsOfferedWithTheBluetoothLibraryAndStartsNothingInTestMode)
{
    EXPECT_FALSE(openPage()->bluetoothAvailable());
    BleMidi standin(page.uiThread, std::filesystem::path(BLE_STANDIN_PATH));
    AudioMidiSettingsState state(page.context, AudioMidiDevices{in, outputs, standin});
    EXPECT_TRUE(state.bluetoothAvailable());
    state.pairBluetooth();
    EXPECT_EQ(shown(state.status()),
              "Cilësimet e Bluetooth-it nuk u hapën: s'u gjet blueman-manager as gnome-control-center.");
}

TEST(TestSoundStatus, ModeHintsUnderrunsAndTheAsioFailure)
{
    const shell::Translator sq;
    const TestSoundSetup setup{48000, 16, 512, std::string("Card"), std::nullopt, true};
    const std::string played = "Tingulli i provës u luajt në Card: 48000 Hz, 16 bit, buffer 512.";
    const std::string hint = " Në mënyrën e përbashkët Windows-i s'shkon nën periudhën e vet (zakonisht 10 ms): ndiz "
                             "\"Vonesë e ulët (mënyra ekskluzive)\" për vonesë më të ulët.";
    struct Case {
        TestToneResult result;
        TestSoundSetup setup;
        std::string expected;
    };
    const auto changed = [&](auto change) {
        TestSoundSetup s = setup;
        change(s);
        return s;
    };
    const Case cases[] = {
        {{false, 10.0, false, 14.0, 4.0, 0},
         setup,
         played +
             " Vonesa reale e matur: 14.0 ms = karta/Windows 10.0 ms + radha e Brovane 4.0 ms, mënyra e "
             "përbashkët." +
             hint},
        {{false, 8.0, false, 12.0, 4.0, 0},
         setup,
         played + " Vonesa reale e matur: 12.0 ms = karta/Windows 8.0 ms + radha e Brovane 4.0 ms, mënyra e "
                  "përbashkët."},
        {{false, 10.0, false, 14.0, 4.0, 0},
         changed([](auto& s) { s.engineLoaded = false; }),
         played + " Vonesa reale e matur: 14.0 ms = karta/Windows 10.0 ms + radha e Brovane 4.0 ms, mënyra e "
                  "përbashkët."},
        {{false, 12.0, true, 15.0, 3.0, 2},
         setup,
         played + " Vonesa reale e matur: 15.0 ms = karta/Windows 12.0 ms + radha e Brovane 3.0 ms, mënyra "
                  "ekskluzive. Pati 2 ndërprerje: buffer-i u rrit vetë; zgjidh një buffer më të madh."},
        {{true, 10.7, false, 14.7, 4.0, 0},
         changed([](auto& s) {
             s.failedAsio = "ASIO: Card";
             s.device = std::nullopt;
         }),
         "Driver-i ASIO nuk u hap: ASIO: Card. Mbyll programet e tjera që e përdorin kartën dhe provo sërish. "
         "Tingulli i provës u luajt në daljen e parazgjedhur: 48000 Hz, 16 bit, buffer 512. Vonesa reale e matur: "
         "14.7 ms = karta/Windows 10.7 ms + radha e Brovane 4.0 ms, mënyra ASIO."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(showText(testSoundStatus(c.result, c.setup), sq), c.expected);
}

TEST(TestTone, IsA440HzSineOfPeak6000OnBothChannelsAcrossBlocks)
{
    TestToneRender render(48000);
    std::vector<std::int16_t> first(2 * 100), second(2 * 100);
    render(first.data(), first.size());
    render(second.data(), second.size());
    for (int i = 0; i < 200; ++i) {
        const auto& block = i < 100 ? first : second;
        const std::size_t at = 2 * static_cast<std::size_t>(i % 100);
        const auto expected = std::lround(6000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 48000.0));
        EXPECT_NEAR(block[at], expected, 1) << i;
        EXPECT_EQ(block[at], block[at + 1]);
    }
}

// "Shto bibliotekë tingujsh": each file through the library importer into the library folder, a failing one named
// with its error, and the library loaded again with the new file.
TEST_F(AudioMidiPageTest, AddedLibrariesJoinTheFolderAndLoadAndFailuresNameTheirFile)
{
    namespace fs = std::filesystem;
    const fs::path library = page.folder / "Synth Library";
    ::setenv("BROVANE_SYNTH_LIBRARY", library.c_str(), 1);
    auto state = openPage();
    EXPECT_FALSE(state->addingLibrariesShown());
    const auto earlier = synth_model::setLibraryImporter(
        [](const fs::path& folder, const fs::path& source, const std::string& fileName, const std::function<bool()>&) {
            if (source.extension() != ".sf2")
                throw std::runtime_error("Format i panjohur: " + source.extension().string());
            fs::create_directories(folder);
            const auto bytes = synth_model::buildSoundFontBytes("S", {std::vector<std::int16_t>(64, 100)}, {44100}, {},
                                                                {{"Lead", 0, 0, {synth_model::SoundFontZoneSpec{}}}});
            std::ofstream(folder / fileName, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            return folder / fileName;
        });
    EXPECT_TRUE(state->addingLibrariesShown());

    state->addSoundLibraries({"/elsewhere/Strings.sf2", "/elsewhere/Pad.wav"});
    EXPECT_EQ(shown(state->synthNote()), "Pad.wav: Format i panjohur: .wav");
    ASSERT_EQ(synth_model::loadedLibraryBanks().size(), 1u);
    EXPECT_EQ(synth_model::loadedLibraryBanks()[0]->name(), "Strings.sf2");
    // Nothing joins "soundFonts": the folder holds the file.
    EXPECT_TRUE(state->soundLibraries().empty());

    state->addSoundLibraries({"/elsewhere/Brass.sf2"});
    EXPECT_EQ(shown(state->synthNote()), "Biblioteka u shtua. Tingujt e saj dalin te Sound Map.");
    EXPECT_EQ(synth_model::loadedLibraryBanks().size(), 2u);

    // "Strings.sf2" once more: the library's file of that name goes only when the user says so. "Anulo" writes and
    // loads nothing, "Ruaj si kopje" adds "Strings (2).sf2" beside it.
    const std::string note = shown(state->synthNote());
    page.interaction.answerNext(std::string(shell::kUnsavedCancelChoice));
    state->addSoundLibraries({"/elsewhere/Strings.sf2"});
    ASSERT_EQ(page.interaction.askedKeys(), std::vector<std::string>{"libraryFileExists"});
    EXPECT_EQ(shown(state->synthNote()), note);
    EXPECT_EQ(synth_model::loadedLibraryBanks().size(), 2u);
    EXPECT_FALSE(fs::exists(library / "Strings (2).sf2"));
    page.interaction.answerNext(std::string(shell::kUnsavedSaveChoice));
    state->addSoundLibraries({"/elsewhere/Strings.sf2"});
    EXPECT_TRUE(fs::exists(library / "Strings (2).sf2"));
    EXPECT_EQ(synth_model::loadedLibraryBanks().size(), 3u);

    synth_model::setLibraryImporter(earlier);
    synth_model::setLoadedLibraryBanks({});
    ::unsetenv("BROVANE_SYNTH_LIBRARY");
}

TEST_F(AudioMidiPageTest, CancelStopsTheLibraryImportBeforeItsNextFileAndKeepsWhatWasAdded)
{
    namespace fs = std::filesystem;
    const fs::path library = page.folder / "Synth Library";
    ::setenv("BROVANE_SYNTH_LIBRARY", library.c_str(), 1);
    auto state = openPage();
    std::vector<std::string> imported;
    std::optional<bool> cancelShownWhileImporting;
    // Cancel is pressed while the second file converts; the importer writes as the program's does, only while it is
    // not asked to stop.
    const auto earlier =
        synth_model::setLibraryImporter([&](const fs::path& folder, const fs::path& source, const std::string& fileName,
                                            const std::function<bool()>& stopRequested) {
            if (source.filename() == "B.sf2") {
                cancelShownWhileImporting = state->importingLibraries();
                state->cancelLibraryImport();
                EXPECT_EQ(shown(state->synthNote()), "Po anulohet shtimi i bibliotekës...");
            }
            if (stopRequested())
                throw synth_model::LibraryImportCancelled{};
            fs::create_directories(folder);
            const auto bytes = synth_model::buildSoundFontBytes("S", {std::vector<std::int16_t>(64, 100)}, {44100}, {},
                                                                {{"Lead", 0, 0, {synth_model::SoundFontZoneSpec{}}}});
            std::ofstream(folder / fileName, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            imported.push_back(fileName);
            return folder / fileName;
        });

    state->addSoundLibraries({"/elsewhere/A.sf2", "/elsewhere/B.sf2", "/elsewhere/C.sf2"});
    EXPECT_EQ(cancelShownWhileImporting, std::optional<bool>(true));
    EXPECT_EQ(imported, std::vector<std::string>{"A.sf2"});
    EXPECT_FALSE(fs::exists(library / "B.sf2"));
    EXPECT_FALSE(fs::exists(library / "C.sf2"));
    EXPECT_EQ(shown(state->synthNote()), "Shtimi u anulua; u shtuan 1 nga 3 biblioteka.");
    EXPECT_FALSE(state->importingLibraries());
    // What was added before Cancel loads.
    ASSERT_EQ(synth_model::loadedLibraryBanks().size(), 1u);
    EXPECT_EQ(synth_model::loadedLibraryBanks()[0]->name(), "A.sf2");

    // The next import is not stopped by the last one's Cancel.
    state->addSoundLibraries({"/elsewhere/C.sf2"});
    EXPECT_EQ(imported, (std::vector<std::string>{"A.sf2", "C.sf2"}));
    EXPECT_EQ(shown(state->synthNote()), "Biblioteka u shtua. Tingujt e saj dalin te Sound Map.");

    synth_model::setLibraryImporter(earlier);
    synth_model::setLoadedLibraryBanks({});
    ::unsetenv("BROVANE_SYNTH_LIBRARY");
}

} // namespace
} // namespace brovane::devices
