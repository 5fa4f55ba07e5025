// The Vex Synth page from the home screen on a JACK server of the test's own: a TimGM6mb sound picked in the
// browser and played from the drawn keyboard, the letter keys and a JACK MIDI port is heard at its pitch, and silence
// follows the release and the power switch; the microtuner's scales and the harmoniser's voices and drone are heard.
// Before any Qt header: the workspace's headers use a name Qt takes as a keyword.
#include "app/synth_model/organ_keyboard_sets.h"

#include "app/devices/midi_devices.h"
#include "app/devices/tests/jack/jack_fixture.h"
#include "app/devices/tests/midi_loopback_devices.h"
#include "app/shell/heavy_screen.h"
#include "app/shell/task_runner.h"
#include "app/shell/ui/home_screen.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/performance_archive.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_panels/synth_mixer_dialog_state.h"
#include "app/synth_screen/ui/synth_keyboard.h"
#include "app/synth_screen/ui/synth_page.h"
#include "platform/file_mapping.h"
#include "testing/audio_measures.h"
#include "testing/qt/next_popup.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QSlider>
#include <QtTest/QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace brovane::synth_screen {
namespace {

namespace fs = std::filesystem;

// The program's MIDI devices on the test's UI thread, stopped however the test ends: devices left running past the
// test would post to its UI thread after it is gone.
struct RunningMidiDevices {
    explicit RunningMidiDevices(shell::UiThread& ui) { devices::startMidiDevices(ui); }
    ~RunningMidiDevices() { devices::stopMidiDevices(); }
    RunningMidiDevices(const RunningMidiDevices&) = delete;
    RunningMidiDevices& operator=(const RunningMidiDevices&) = delete;
};

struct SynthPageOnJack : devices::test::ListeningOnJack {
    SynthPageOnJack() : ListeningOnJack("synth-page") {}

    void SetUp() override
    {
        ListeningOnJack::SetUp();
        if (HasFatalFailure())
            return;
        // As the program runs: the synth's sound is made on the render thread.
        devices::AudioEnvironment environment{ui.get(), &devices::systemWaveOut(), nullptr, nullptr, nullptr};
        environment.renderThread = true;
        devices::setAudioEnvironment(std::move(environment));
    }

    // What the listener hears over the next `frames`.
    std::vector<double> hear(std::size_t frames)
    {
        listener->startRecording(frames);
        EXPECT_TRUE(devices::test::runUntil([&] { return listener->finished(); }, 20'000));
        const std::vector<float> left = listener->left();
        return {left.begin(), left.end()};
    }
    void expectPitch(double hz, double toleranceCents = 5)
    {
        const std::vector<double> heard = hear(48000);
        const auto onset = brovane::testing::onsetFrame(heard, 0.005);
        ASSERT_TRUE(onset.has_value()) << "nothing heard; peak " << brovane::testing::peakLevel(heard);
        ASSERT_GT(heard.size(), *onset + 16384);
        EXPECT_NEAR(
            brovane::testing::centsBetween(brovane::testing::dominantFrequency(heard, 48000, *onset, 16384), hz), 0,
            toleranceCents);
    }
    void expectSilenceOnceReleased(SynthScreenState& state)
    {
        ASSERT_TRUE(devices::test::runUntil(
            [&] { return state.window().engine() == nullptr || state.window().engine()->voices.empty(); }, 20'000));
        // What the output had queued before the release plays out first.
        const std::vector<double> after = hear(24000);
        EXPECT_LT(brovane::testing::peakLevel(after, 19200), 1e-3);
    }
    // The MIDI output into the loopback's sink, for what the test plays into the page's input.
    static void openLoopSink(const devices::LoopbackDevices& loop, platform::midi::MidiOutHandle& output)
    {
        namespace midi = platform::midi;
        midi::MidiSystem& system = midi::systemMidi();
        const midi::MidiDeviceList outputs = midi::listOutputDevices(system);
        const auto sink = std::find(outputs.names.begin(), outputs.names.end(), loop.sink());
        ASSERT_NE(sink, outputs.names.end());
        ASSERT_EQ(system.outOpen(output, outputs.ids[static_cast<std::size_t>(sink - outputs.names.begin())]),
                  midi::result::ok);
    }
    // What the listener hears from just before the note starts.
    std::vector<double> hearNote(SynthScreenState& state, int note, std::size_t frames)
    {
        listener->startRecording(frames);
        state.keyboard().keyDown(note);
        EXPECT_TRUE(devices::test::runUntil([&] { return listener->finished(); }, 20'000));
        state.keyboard().keyUp(note);
        const std::vector<float> left = listener->left();
        return {left.begin(), left.end()};
    }
};

// The page on the home screen with TimGM6mb loaded, the synth on and the ocarina on Upper 1.
struct OcarinaRoad {
    brovane::testing::PageContextFixture fx;
    std::unique_ptr<shell::HomeScreen> home;
    SynthPage* page = nullptr;
    // Another context for the pages (long work on real workers), set before start; none: the fixture's own.
    shell::PageContext* context = nullptr;
    int bufferFrames = 512;

    // `bank` stands in for the one read into memory.
    void start(SynthPageOnJack& test, std::function<SynthScreenServices()> services,
               std::shared_ptr<const synth_model::SoundFontBank> bank = nullptr)
    {
        fx.settings.set("audioOut", test.listenerName);
        fx.settings.set("bufferFrames", bufferFrames);
        if (!bank) {
            std::ifstream in("/usr/share/sounds/sf2/TimGM6mb.sf2", std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                                  std::istreambuf_iterator<char>());
            bank = synth_model::parseSoundFont("TimGM6mb.sf2", withoutEffectsSends(bytes));
        }
        synth_model::setLoadedLibraryBanks({std::move(bank)});
        home = std::make_unique<shell::HomeScreen>(context ? *context : fx.context);
        registerSynthPage(*home, std::move(services));
        home->resize(1500, 900);
        home->show();
        QTest::mouseClick(home->findChild<QAbstractButton*>("page:synth"), Qt::LeftButton);
        page = dynamic_cast<SynthPage*>(home->pageWidget("synth"));
        ASSERT_NE(page, nullptr);
        QTest::mouseClick(home->findChild<QAbstractButton*>("synthPower"), Qt::LeftButton);
        ASSERT_TRUE(page->state().window().engineOn()) << page->state().statusLine();
        settle();
        dry(page->state());
        settle();
        QTest::keyClicks(home->findChild<QWidget*>("synthSearch"), "0:79");
        settle();
        auto* ocarina = home->findChild<QWidget*>("synthSound_TimGM6mb.sf2|0|79");
        ASSERT_NE(ocarina, nullptr);
        QTest::mouseClick(ocarina, Qt::LeftButton, {}, QPoint(200, 10));
        ASSERT_TRUE(page->state().partSound(0));
        fx.uiThread.advance(std::chrono::seconds(1)); // the pick's preview ends
        test.expectSilenceOnceReleased(page->state());
    }
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }
    // The bank's own reverb and chorus sends (generators 15 and 16 in its preset and instrument zones) set to none,
    // so that a part's voices are dry while its own sends are 0; the roads that hear the effects raise those sends.
    static std::vector<std::uint8_t> withoutEffectsSends(std::vector<std::uint8_t> bytes)
    {
        const auto u32 = [&bytes](std::size_t at) {
            return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
                   std::uint32_t(bytes[at + 3]) << 24;
        };
        int cleared = 0;
        // The generator lists sit in the preset data, which follows the sample data (whose bytes may spell anything).
        const char* preset = "pdta";
        const auto presetData = std::search(bytes.begin(), bytes.end(), preset, preset + 4);
        for (const char* tag : {"pgen", "igen"}) {
            const auto found = std::search(presetData, bytes.end(), tag, tag + 4);
            if (found == bytes.end() || std::size_t(found - bytes.begin()) + 8 > bytes.size())
                continue;
            const std::size_t start = std::size_t(found - bytes.begin()) + 8;
            const std::size_t end = std::min(bytes.size(), start + u32(start - 4));
            for (std::size_t at = start; at + 4 <= end; at += 4) {
                const int oper = bytes[at] | bytes[at + 1] << 8;
                if (oper == 15 || oper == 16) {
                    bytes[at + 2] = 0;
                    bytes[at + 3] = 0;
                    ++cleared;
                }
            }
        }
        EXPECT_GT(cleared, 0) << "the bank's sends were not found";
        return bytes;
    }
    // The parts send to the master reverb by default (and again after a performance or a sound is picked); these
    // roads measure the dry voices, whose release and mute end in silence (the reverb's tail has its own road).
    static void dry(SynthScreenState& state)
    {
        for (int part = 0; part < 13; ++part)
            state.partActions().setPartCc(part, 91, 0);
    }
    ~OcarinaRoad()
    {
        home.reset();
        synth_model::setLoadedLibraryBanks({});
    }
};

const double c4 = 440.0 * std::pow(2.0, (60 - 69) / 12.0);

TEST_F(SynthPageOnJack, APickedSoundIsHeardFromTheKeysAndTheLetters)
{
    OcarinaRoad road;
    road.start(*this, [] { return SynthScreenServices{}; }); // the real audio output, no MIDI inputs
    if (HasFatalFailure())
        return;
    shell::HomeScreen& home = *road.home;
    SynthPage* page = road.page;
    SynthKeyboard* keys = page->keyboard();
    const QPoint key60 = keys->keyRect(60).center().toPoint() + QPoint(0, 30);
    QTest::mousePress(keys, Qt::LeftButton, {}, key60);
    ASSERT_FALSE(page->state().window().engine()->voices.empty());
    expectPitch(c4);
    QTest::mouseRelease(keys, Qt::LeftButton, {}, key60);
    expectSilenceOnceReleased(page->state());

    QWidget* letters = home.findChild<QWidget*>("synthKeys");
    QTest::keyPress(letters, Qt::Key_A);
    expectPitch(c4);
    QTest::keyRelease(letters, Qt::Key_A);
    expectSilenceOnceReleased(page->state());

    QTest::mouseClick(home.findChild<QAbstractButton*>("synthPower"), Qt::LeftButton);
    EXPECT_FALSE(page->state().window().engineOn());
    QTest::mousePress(keys, Qt::LeftButton, {}, key60);
    EXPECT_LT(brovane::testing::peakLevel(hear(24000), 19200), 1e-3);
    QTest::mouseRelease(keys, Qt::LeftButton, {}, key60);
}

TEST_F(SynthPageOnJack, ANoteOnFromAJackMidiPortIsHeard)
{
    devices::LoopbackDevices loop;
    ASSERT_TRUE(loop.running());
    const RunningMidiDevices running(*ui);
    namespace midi = platform::midi;
    midi::MidiSystem& system = midi::systemMidi();
    midi::MidiOutHandle output = 0;
    openLoopSink(loop, output);
    if (HasFatalFailure())
        return;
    {
        OcarinaRoad road;
        road.fx.settings.set("midiIn", loop.source());
        road.start(*this, deviceSynthServices);
        if (!HasFatalFailure()) {
            EXPECT_EQ(road.page->state().midiInputs().name(), loop.source());
            ASSERT_TRUE(loop.joinLayerPorts());
            system.outShortMsg(output, 0x00643C90); // note on 60, velocity 100
            ASSERT_TRUE(
                devices::test::runUntil([&] { return !road.page->state().window().engine()->voices.empty(); }, 20'000));
            expectPitch(c4);
            system.outShortMsg(output, 0x00003C80);
            expectSilenceOnceReleased(road.page->state());
        }
    }
    system.outClose(output);
}

// Program Change from a MIDI port, with the live page on a folder of four performances: 0 opens the first (a
// flute on Upper 1), 3 the fourth (the ocarina again), and the next note is heard at its pitch.
TEST_F(SynthPageOnJack, ProgramChangeFromAJackMidiPortOpensTheLiveItemOfThatNumberAndItSounds)
{
    devices::LoopbackDevices loop;
    ASSERT_TRUE(loop.running());
    const RunningMidiDevices running(*ui);
    namespace midi = platform::midi;
    midi::MidiSystem& system = midi::systemMidi();
    midi::MidiOutHandle output = 0;
    openLoopSink(loop, output);
    if (HasFatalFailure())
        return;
    {
        OcarinaRoad road;
        road.fx.settings.set("midiIn", loop.source());
        const auto performance = [](const char* key) {
            return shell::Json::parse(std::string(R"({"pv": 2, "parts": [{"id": ")") + key + R"(", "on": true}]})");
        };
        road.fx.settings.set("synthPresets", shell::Json{{"A", performance("TimGM6mb.sf2|0|73")},
                                                         {"B", performance("TimGM6mb.sf2|0|73")},
                                                         {"C", performance("TimGM6mb.sf2|0|73")},
                                                         {"D", performance("TimGM6mb.sf2|0|79")}});
        road.fx.settings.set(
            "synthLive",
            shell::Json::parse(R"({"folders": [{"name": "Dasma", "items": ["p:A", "p:B", "p:C", "p:D"]}]})"));
        road.start(*this, deviceSynthServices);
        if (!HasFatalFailure()) {
            SynthScreenState& state = road.page->state();
            state.liveGrid().setLiveFolder("Dasma");
            state.toggleLiveMode();
            road.settle();
            ASSERT_TRUE(loop.joinLayerPorts());
            system.outShortMsg(output, 0x000000C0); // program change 0
            ASSERT_TRUE(devices::test::runUntil([&] { return state.liveSelected() == "p:A"; }, 20'000));
            ASSERT_TRUE(state.partSound(0));
            EXPECT_EQ(state.partSound(0)->libraryKey(), "TimGM6mb.sf2|0|73");
            system.outShortMsg(output, 0x000003C0); // program change 3
            ASSERT_TRUE(devices::test::runUntil([&] { return state.liveSelected() == "p:D"; }, 20'000));
            ASSERT_TRUE(state.partSound(0));
            EXPECT_EQ(state.partSound(0)->libraryKey(), "TimGM6mb.sf2|0|79");
            OcarinaRoad::dry(state);
            system.outShortMsg(output, 0x00643C90); // note on 60, velocity 100
            ASSERT_TRUE(devices::test::runUntil([&] { return !state.window().engine()->voices.empty(); }, 20'000));
            expectPitch(c4);
            system.outShortMsg(output, 0x00003C80);
            expectSilenceOnceReleased(state);
        }
    }
    system.outClose(output);
}

TEST_F(SynthPageOnJack, TheMasterPotHalvesTheLevelAndPanicSilencesAHeldNote)
{
    OcarinaRoad road;
    road.start(*this, [] { return SynthScreenServices{}; });
    if (HasFatalFailure())
        return;
    SynthScreenState& state = road.page->state();
    state.keyboard().setSustain(true);
    state.keyboard().keyDown(60);
    state.keyboard().keyUp(60); // held by the sustain
    // Past the attack the held note fades slowly: two windows as far apart as the ones around the change give
    // the fade that the change adds to.
    hear(24000);
    const double first = brovane::testing::rmsLevel(hear(24000));
    hear(4800);
    const double before = brovane::testing::rmsLevel(hear(24000));
    ASSERT_GT(before, 1e-3);
    const double fade = brovane::testing::decibels(before / first);
    auto* master = road.home->findChild<QSlider*>("synthMasterPot");
    ASSERT_NE(master, nullptr);
    ASSERT_EQ(master->value(), 70);
    master->setValue(35);
    OcarinaRoad::settle();
    hear(4800); // what was queued at the old level
    const double after = brovane::testing::rmsLevel(hear(24000));
    EXPECT_NEAR(brovane::testing::decibels(after / before) - fade, -6.02, 0.5) << "fade " << fade;

    QTest::mouseClick(road.home->findChild<QAbstractButton*>("synthPanic"), Qt::LeftButton);
    EXPECT_TRUE(state.window().engine()->voices.empty());
    EXPECT_FALSE(state.keyboard().sustainOn());
    // At most the queued output plays on: silence within 50 ms.
    EXPECT_LT(brovane::testing::peakLevel(hear(24000), 2400), 1e-3);
}
TEST_F(SynthPageOnJack, ALibraryJustAddedIsHeard)
{
    brovane::testing::PageContextFixture fx;
    fx.settings.set("audioOut", listenerName);
    fx.settings.set("bufferFrames", 512);
    const std::filesystem::path added = fx.folder.path() / "Added.sf2";
    std::filesystem::copy_file("/usr/share/sounds/sf2/TimGM6mb.sf2", added);
    shell::HomeScreen home(fx.context);
    registerSynthPage(home, [] { return SynthScreenServices{}; });
    home.show();
    QTest::mouseClick(home.findChild<QAbstractButton*>("page:synth"), Qt::LeftButton);
    auto* page = dynamic_cast<SynthPage*>(home.pageWidget("synth"));
    ASSERT_NE(page, nullptr);
    SynthScreenState& state = page->state();
    std::optional<synth_engine::SynthSound> first;
    state.soundLibrary().addLibraryFile(added.string(),
                                        [&first](std::optional<synth_engine::SynthSound> sound) { first = sound; });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->library, "Added.sf2");
    QTest::mouseClick(home.findChild<QAbstractButton*>("synthPower"), Qt::LeftButton);
    ASSERT_TRUE(state.window().engineOn()) << state.statusLine();
    state.keyboard().setAuditionOnPick(false);
    state.partActions().pickSoundForPart(*first);
    const std::vector<double> heard = hearNote(state, 60, 24000);
    ASSERT_TRUE(brovane::testing::onsetFrame(heard, 0.005).has_value())
        << "nothing heard; peak " << brovane::testing::peakLevel(heard);
    expectSilenceOnceReleased(state);
    home.close();
    synth_model::setLoadedLibraryBanks({});
}

// The ocarina of TimGM6mb read from memory and then played straight from a mapping of the file: after the onset,
// the same samples reach the listener.
TEST_F(SynthPageOnJack, APresetStreamedFromAMappingSoundsAsFromMemory)
{
    const auto render = [this](std::shared_ptr<const synth_model::SoundFontBank> bank) {
        OcarinaRoad road;
        road.start(
            *this, [] { return SynthScreenServices{}; }, std::move(bank));
        std::vector<double> heard;
        if (!HasFatalFailure())
            heard = hearNote(road.page->state(), 69, 24000);
        return heard;
    };
    // Both with the bank as it is, its own effects sends included.
    std::ifstream in("/usr/share/sounds/sf2/TimGM6mb.sf2", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<double> fromMemory = render(synth_model::parseSoundFont("TimGM6mb.sf2", bytes));
    const auto mapping = platform::mapFileForReading("/usr/share/sounds/sf2/TimGM6mb.sf2");
    const auto streamed = synth_model::parseSoundFont("TimGM6mb.sf2", mapping->bytes(), mapping);
    ASSERT_EQ(streamed->sampleData().mapping(), mapping.get()) << "the samples were copied, not viewed";
    const std::vector<double> fromMapping = render(streamed);

    const auto a = brovane::testing::onsetFrame(fromMemory, 0.005);
    const auto b = brovane::testing::onsetFrame(fromMapping, 0.005);
    ASSERT_TRUE(a && b);
    const std::size_t frames = 8192;
    ASSERT_GT(fromMemory.size(), *a + frames);
    ASSERT_GT(fromMapping.size(), *b + frames);
    double largest = 0;
    for (std::size_t i = 0; i < frames; ++i)
        largest = std::max(largest, std::abs(fromMemory[*a + i] - fromMapping[*b + i]));
    EXPECT_LT(largest, 1e-6);
    EXPECT_GT(brovane::testing::peakLevel(fromMapping, *b, *b + frames), 0.01);
}

TEST_F(SynthPageOnJack, AfterAKeyboardSetWithASplitTheLowerAndUpper1SoundEachSideOfIt)
{
    OcarinaRoad road;
    road.start(*this, [] { return SynthScreenServices{}; });
    if (HasFatalFailure())
        return;
    SynthScreenState& state = road.page->state();
    // Factory sounds, played as their General MIDI equivalents: a flute on Upper 1, the ocarina on the Lower.
    synth_model::OrganKeyboardSet set;
    set.label = "SET A · USER01.BKS/1";
    set.name = "Flute Ocarina";
    set.sounds = {formats::SoundAddress{121, 0, 73}, std::nullopt, std::nullopt, formats::SoundAddress{121, 0, 79}};
    state.partActions().applyOrganKeyboardSet(set);
    ASSERT_TRUE(state.window().play().splitOn);
    ASSERT_EQ(state.window().play().splitKey, 60);

    const auto playsOn = [&](int note) {
        std::optional<int> part;
        for (const auto& voice : state.window().engine()->voices)
            if (voice.note == note && !voice.releasing)
                part = voice.part;
        return part;
    };
    state.keyboard().keyDown(48);
    EXPECT_EQ(playsOn(48), synth_model::partChannel(lowerPart));
    // At 131 Hz a bin of the 16384-frame window spans some 40 cents: the estimate is coarser than higher up.
    {
        SCOPED_TRACE("key 48");
        expectPitch(440.0 * std::pow(2.0, (48 - 69) / 12.0), 15);
    }
    state.keyboard().keyUp(48);
    expectSilenceOnceReleased(state);

    state.keyboard().keyDown(72);
    EXPECT_EQ(playsOn(72), synth_model::partChannel(0));
    {
        SCOPED_TRACE("key 72");
        expectPitch(440.0 * std::pow(2.0, (72 - 69) / 12.0), 10); // TimGM6mb's flute is heard some 7 cents flat
    }
    state.keyboard().keyUp(72);
    expectSilenceOnceReleased(state);
}

// Through the mixer's paths into the running synth: the Master Bus limiter at -6 dB holds down a note that the
// output gain pushes above it, and a reverb preset with the part's reverb send leaves a tail after the note-off
// where the dry sound has died away.
TEST_F(SynthPageOnJack, TheMixersLimiterCapsThePeaksAndAReverbPresetLeavesATail)
{
    OcarinaRoad road;
    road.start(*this, [] { return SynthScreenServices{}; });
    if (HasFatalFailure())
        return;
    SynthScreenState& state = road.page->state();
    state.window().setMasterVolume(1.0);
    state.keyboard().setMouseVelocity(127);
    synth_panels::SynthMixerDialogState mixer(state.mixer());
    mixer.applyEffectChange([](synth_engine::SynthEffects& e) { e.bus.out = 12; });
    const double loud = brovane::testing::peakLevel(hearNote(state, 72, 24000));
    expectSilenceOnceReleased(state);
    ASSERT_GT(loud, 0.6) << "the note must rise above the ceiling for the limiter to show";

    mixer.applyEffectChange([](synth_engine::SynthEffects& e) {
        e.bus.limOn = true;
        e.bus.ceiling = -6;
    });
    const double capped = brovane::testing::peakLevel(hearNote(state, 72, 24000));
    expectSilenceOnceReleased(state);
    EXPECT_GT(capped, 0.25);
    EXPECT_LT(capped, std::pow(10.0, -6.0 / 20) * 1.03) << "loud " << loud;

    // A note held half a second, then 1.5 s heard in all; the tail is what sounds 0.75-1 s after the release.
    ASSERT_TRUE(mixer.chooseBusPreset("Pa përpunim"));
    const auto tail = [&] {
        listener->startRecording(72000);
        state.keyboard().keyDown(67);
        QElapsedTimer held;
        held.start();
        EXPECT_TRUE(devices::test::runUntil([&] { return held.elapsed() >= 500; }, 20'000));
        state.keyboard().keyUp(67);
        EXPECT_TRUE(devices::test::runUntil([&] { return listener->finished(); }, 20'000));
        const std::vector<float> left = listener->left();
        const std::vector<double> heard(left.begin(), left.end());
        EXPECT_GT(brovane::testing::peakLevel(heard, 0, 24000), 0.05) << "the note was not heard";
        return brovane::testing::peakLevel(heard, 60000, 72000);
    };
    const double dry = tail();
    expectSilenceOnceReleased(state);
    state.partActions().setPartCc(0, 91, 127);
    ASSERT_TRUE(mixer.applyEffectsPreset("Katedrale"));
    const double wet = tail();
    EXPECT_LT(dry, 1e-3);
    EXPECT_GT(wet, 3e-3) << "dry " << dry;
}

// The microtuner and the harmoniser heard: a scale chosen in the panel, harmony presets and blocking.

// The frequency of a note moved by cents.
double noteHz(double note, double cents = 0)
{
    return 440.0 * std::pow(2.0, (note - 69 + cents / 100) / 12.0);
}

// The ocarina on Upper 1 and on the Lower (which the drone plays on), the pick's audition switched off.
struct TuningOnJack : SynthPageOnJack {
    OcarinaRoad road;

    void SetUp() override
    {
        SynthPageOnJack::SetUp();
        if (HasFatalFailure())
            return;
        road.start(*this, [] { return SynthScreenServices{}; });
        if (HasFatalFailure())
            return;
        state().keyboard().setAuditionOnPick(false);
        state().partActions().setPartSound(lowerPart, state().partSound(0));
        OcarinaRoad::settle();
    }

    SynthScreenState& state() { return road.page->state(); }
    void choose(const char* key, const char* text)
    {
        auto* list = road.home->findChild<QComboBox*>(key);
        ASSERT_NE(list, nullptr) << key;
        const int index = list->findText(text);
        ASSERT_GE(index, 0) << text;
        list->setCurrentIndex(index);
        Q_EMIT list->activated(index);
        OcarinaRoad::settle();
    }
    void releaseAll(std::initializer_list<int> keys)
    {
        for (const int key : keys)
            state().keyboard().keyUp(key);
        expectSilenceOnceReleased(state());
    }
    // Power within a bin of the note against the bins a semitone away on both sides, over two seconds.
    std::vector<double> spectrumNow() { return brovane::testing::powerSpectrum(hear(96000), segment); }
    static double prominence(const std::vector<double>& spectrum, double hz)
    {
        const auto band = [&](double at) {
            const auto bin = static_cast<std::size_t>(std::lround(at * segment / 48000));
            return spectrum[bin - 1] + spectrum[bin] + spectrum[bin + 1];
        };
        const double semitone = std::pow(2.0, 1.0 / 12);
        return band(hz) / (band(hz * semitone) + band(hz / semitone) + 1e-30);
    }
    static constexpr std::size_t segment = 32768;
};

// The live page's up button, pressed and released, raises the next note by one semitone.
TEST_F(TuningOnJack, TheBarsUpButtonRaisesTheNextNoteOneSemitone)
{
    QTest::mouseClick(road.home->findChild<QAbstractButton*>("synthLive"), Qt::LeftButton);
    OcarinaRoad::settle();
    auto* up = road.home->findChild<QWidget*>("barTransUp");
    ASSERT_NE(up, nullptr);
    QTest::mousePress(up, Qt::LeftButton);
    QTest::mouseRelease(up, Qt::LeftButton);
    OcarinaRoad::settle();
    ASSERT_EQ(state().window().play().transposeSemitones, 1);
    state().keyboard().keyDown(69);
    expectPitch(noteHz(70), 10);
    releaseAll({69});
}

// A pad of the ISO PADS dialog holds its drone after the dialog closes, until "Fik të gjitha".
TEST_F(TuningOnJack, TheBigCPadHoldsACDroneUntilAllAreSwitchedOff)
{
    if (!state().isoPads().panelOpen())
        QTest::mouseClick(road.home->findChild<QAbstractButton*>("isoPadToggle"), Qt::LeftButton);
    OcarinaRoad::settle();
    const auto inDialog = [&](const char* key) {
        bool seen = false;
        brovane::testing::onNextDialog("isoPadsDialog", [&](QDialog& dialog) {
            seen = true;
            auto* button = dialog.findChild<QAbstractButton*>(key);
            ASSERT_NE(button, nullptr) << key;
            QTest::mouseClick(button, Qt::LeftButton);
            OcarinaRoad::settle();
            dialog.accept();
        });
        QTest::mouseClick(road.home->findChild<QAbstractButton*>("synthIsoPadsOpen"), Qt::LeftButton);
        OcarinaRoad::settle();
        EXPECT_TRUE(seen);
    };
    inDialog("isoBigPad0");
    ASSERT_EQ(state().isoPads().held(), std::set<int>{0});
    // The drone's C stands out of its neighbours a semitone away, and keeps sounding.
    EXPECT_GT(prominence(spectrumNow(), noteHz(48)), 20);
    EXPECT_GT(prominence(spectrumNow(), noteHz(48)), 20);
    inDialog("isoBigClear");
    EXPECT_TRUE(state().isoPads().held().empty());
    expectSilenceOnceReleased(state());
}

TEST_F(TuningOnJack, RastOnCSoundsEFiftyCentsFlat)
{
    choose("synthScale", "Rast");
    state().keyboard().keyDown(64);
    expectPitch(noteHz(64, -50), 3);
    releaseAll({64});
    state().keyboard().keyDown(62); // D is not lowered in Rast
    expectPitch(noteHz(62), 3);
    releaseAll({62});
}

TEST_F(TuningOnJack, AScaleChangedWhileANoteHoldsBendsIt)
{
    state().keyboard().keyDown(64);
    expectPitch(noteHz(64), 3);
    choose("synthScale", "Rast");
    hear(4800); // what was queued before the change plays out
    expectPitch(noteHz(64, -50), 3);
    releaseAll({64});
}

TEST_F(TuningOnJack, ThirdAboveAddsEAndTheDroneSoundsUnderTheMelody)
{
    state().window().play().applyHarmonyNamed("Tercë sipër");
    state().keyboard().keyDown(60);
    auto spectrum = spectrumNow();
    EXPECT_GT(prominence(spectrum, noteHz(60)), 20);
    EXPECT_GT(prominence(spectrum, noteHz(64)), 20);
    releaseAll({60});

    state().window().play().applyHarmonyNamed("Iso (burdon)"); // the tonic C an octave below middle C, on the Lower
    state().keyboard().keyDown(76);
    spectrum = spectrumNow();
    EXPECT_GT(prominence(spectrum, noteHz(76)), 20);
    EXPECT_GT(prominence(spectrum, noteHz(48)), 20);
    EXPECT_LT(prominence(spectrum, noteHz(64)), 2); // no third without harmony voices
    releaseAll({76});
}

TEST_F(TuningOnJack, ABlockedFSharpIsSilentInBayatiOnD)
{
    state().tuning().applyMaqam("Bayati", 2);
    state().tuning().setBlockOutsideScale(true);
    state().keyboard().keyDown(66);
    EXPECT_LT(brovane::testing::peakLevel(hear(24000)), 1e-3);
    state().keyboard().keyUp(66);
    state().keyboard().keyDown(67);
    expectPitch(noteHz(67), 3);
    releaseAll({67});
}

// The tune dialog's "+10" bends the note that sounds: the listener hears it 10 cents higher.
TEST_F(SynthPageOnJack, TuneTenCentsUpRaisesTheHeldNoteTenCents)
{
    OcarinaRoad road;
    road.start(*this, [] { return SynthScreenServices{}; });
    if (HasFatalFailure())
        return;
    SynthScreenState& state = road.page->state();
    const auto pitch = [this] {
        const std::vector<double> heard = hear(24000);
        return brovane::testing::dominantFrequency(heard, 48000, 4000, 16384);
    };
    state.keyboard().keyDown(72);
    hear(24000); // the ocarina's pitch settles over its first half second
    const double before = pitch();
    double after = 0;
    brovane::testing::onNextDialog("synthTuneDialog", [&](QDialog& d) {
        QTest::mouseClick(d.findChild<QAbstractButton*>("tuneP10"), Qt::LeftButton);
        hear(4800); // what was queued before the change plays out
        after = pitch();
        QTest::mouseClick(d.findChild<QAbstractButton*>("tuneClose"), Qt::LeftButton);
    });
    QTest::mouseClick(road.home->findChild<QAbstractButton*>("synthPartTune0"), Qt::LeftButton);
    state.keyboard().keyUp(72);
    EXPECT_EQ(state.window().play().parts[0].fine, 10);
    EXPECT_NEAR(brovane::testing::centsBetween(after, before), 10, 1.5) << before << " Hz, then " << after << " Hz";
    expectSilenceOnceReleased(state);
}

// A Factory performance tapped in the stored performances' list plays both its parts: each alone is heard at the
// note's pitch (its strongest partial within a quarter tone of one of the note's first eight partials).
TEST_F(SynthPageOnJack, AFactoryPerformanceTappedInTheListPlaysItsParts)
{
    brovane::testing::PageContextFixture fx;
    fx.settings.set("audioOut", listenerName);
    fx.settings.set("bufferFrames", 512);
    std::ifstream in("/usr/share/sounds/sf2/TimGM6mb.sf2", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    synth_model::setLoadedLibraryBanks({synth_model::parseSoundFont("Brovane Sounds.sf2", bytes)});
    // The designed tones the set brings, listed as the program's sound list cache lists them.
    synth_model::SoundListCache designs([&fx] { return fx.settings.get("toneDesigns"); });
    int revision = 0;
    {
        shell::HomeScreen home(fx.context);
        registerSynthPage(home, [&] {
            SynthScreenServices services;
            services.soundList = [&] { return *designs.soundList(++revision, {}); };
            return services;
        });
        home.resize(1500, 900);
        home.show();
        QTest::mouseClick(home.findChild<QAbstractButton*>("page:synth"), Qt::LeftButton);
        auto* page = dynamic_cast<SynthPage*>(home.pageWidget("synth"));
        ASSERT_NE(page, nullptr);
        SynthScreenState& state = page->state();
        QTest::mouseClick(home.findChild<QAbstractButton*>("synthPower"), Qt::LeftButton);
        ASSERT_TRUE(state.window().engineOn()) << state.statusLine();
        state.keyboard().setAuditionOnPick(false);
        QTest::mouseClick(home.findChild<QAbstractButton*>("synthFactorySet"), Qt::LeftButton);
        ASSERT_TRUE(devices::test::runUntil(
            [&] { return home.findChild<QAbstractButton*>("synthPreset_Factory · Tallava Solo") != nullptr; }, 20'000))
            << state.statusLine();
        QTest::mouseClick(home.findChild<QAbstractButton*>("synthPreset_Factory · Tallava Solo"), Qt::LeftButton);
        OcarinaRoad::settle();
        ASSERT_TRUE(state.partSound(0));
        ASSERT_TRUE(state.partSound(1));
        EXPECT_EQ(state.partSound(0)->name, "Tallava Lead");
        EXPECT_EQ(state.partSound(1)->name, "Warm Pad");
        state.window().play().harmony = synth_model::HarmonyPreset("Pa harmoni");
        for (const int part : {0, 1}) {
            SCOPED_TRACE(state.partSound(part)->name);
            state.partActions().setPartOn(0, part == 0);
            state.partActions().setPartOn(1, part == 1);
            const std::vector<double> heard = hearNote(state, 60, 48000);
            const auto onset = brovane::testing::onsetFrame(heard, 0.002);
            ASSERT_TRUE(onset.has_value()) << "nothing heard; peak " << brovane::testing::peakLevel(heard);
            ASSERT_GT(heard.size(), *onset + 16384);
            const double partial = brovane::testing::dominantFrequency(heard, 48000, heard.size() - 16384, 16384) / c4;
            const double nearest = std::max(1.0, std::round(partial));
            EXPECT_LE(std::abs(1200 * std::log2(partial / nearest)), 50) << partial;
            EXPECT_LE(nearest, 8) << partial;
            // The performance's reverb and echo ring on after the voices end: the next part starts in silence.
            ASSERT_TRUE(devices::test::runUntil([&] { return state.window().engine()->voices.empty(); }, 20'000));
            bool quiet = false;
            for (int i = 0; i < 20 && !quiet; ++i)
                quiet = brovane::testing::peakLevel(hear(24000)) < 1e-3;
            EXPECT_TRUE(quiet);
        }
        home.close();
    }
    synth_model::setLoadedLibraryBanks({});
}

// The mixer's strips on the running synth, from the top bar's "Mikseri": a muted strip is silent, a soloed one is
// heard alone, and "mixVol0" from 110 to 55 lowers the part by about 12 dB (the SoundFont volume curve).
TEST_F(SynthPageOnJack, TheMixersStripsMuteSoloAndLevelAreHeard)
{
    OcarinaRoad road;
    road.start(*this, [] { return SynthScreenServices{}; });
    if (HasFatalFailure())
        return;
    SynthScreenState& state = road.page->state();
    // The same ocarina an octave up on Upper 2; one held C sounds on both.
    state.keyboard().setAuditionOnPick(false);
    const auto ocarina = state.partSound(0);
    state.partActions().selectPart(1);
    state.partActions().pickSoundForPart(*ocarina);
    state.partActions().stepPartOctave(1, 1);
    OcarinaRoad::dry(state);
    state.keyboard().setSustain(true);
    state.keyboard().keyDown(60);
    state.keyboard().keyUp(60);
    hear(24000);
    const double c5 = 2 * c4;
    const auto pitchOf = [](const std::vector<double>& heard) {
        return brovane::testing::dominantFrequency(heard, 48000, 0, 16384);
    };
    // What was queued before a change plays out first.
    const auto hearAfterChange = [this] {
        OcarinaRoad::settle();
        hear(4800);
        return hear(24000);
    };

    bool shown = false;
    brovane::testing::onNextWindow("synthMixer", [&](QDialog& d) {
        shown = true;
        const auto click = [&d](const char* key) {
            auto* button = d.findChild<QAbstractButton*>(key);
            ASSERT_NE(button, nullptr) << key;
            button->click();
            for (int i = 0; i < 3; ++i) {
                QApplication::processEvents();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        };
        click("mixSolo1");
        EXPECT_NEAR(brovane::testing::centsBetween(pitchOf(hearAfterChange()), c5), 0, 20);
        click("mixSolo1");
        click("mixMute1");
        EXPECT_NEAR(brovane::testing::centsBetween(pitchOf(hearAfterChange()), c4), 0, 20);
        click("mixMute0");
        EXPECT_LT(brovane::testing::peakLevel(hearAfterChange()), 1e-3);
        click("mixMute0");

        // Upper 1 alone: the level before and after the volume move, less the held note's own fade.
        const double first = brovane::testing::rmsLevel(hearAfterChange());
        hear(4800);
        const double before = brovane::testing::rmsLevel(hear(24000));
        ASSERT_GT(before, 1e-3);
        const double fade = brovane::testing::decibels(before / first);
        auto* volume = d.findChild<QSlider*>("mixVol0");
        ASSERT_NE(volume, nullptr);
        volume->setValue(static_cast<int>(std::lround(55.0 / 127 * volume->maximum())));
        EXPECT_EQ(state.window().play().parts[0].vol, 55);
        const double after = brovane::testing::rmsLevel(hearAfterChange());
        // A SoundFont's volume follows the standard's concave curve: half the value is a quarter of the amplitude.
        EXPECT_NEAR(brovane::testing::decibels(after / before) - fade, -12.04, 0.7) << "fade " << fade;
        d.reject();
    });
    QTest::mouseClick(road.home->findChild<QAbstractButton*>("synthFx"), Qt::LeftButton);
    for (int i = 0; i < 4 && !shown; ++i)
        OcarinaRoad::settle();
    EXPECT_TRUE(shown);
    state.panic();
}

// The tone generator over the real preview hooks: the starting tone reaches the audition part 120 ms after the
// dialog opens, a preview key is heard, and closing the dialog leaves the synth silent.
TEST_F(SynthPageOnJack, TheToneGeneratorsPreviewKeyIsHeardOnTheAuditionPart)
{
    OcarinaRoad road;
    road.start(*this, [] { return SynthScreenServices{}; });
    if (HasFatalFailure())
        return;
    SynthScreenState& state = road.page->state();
    std::vector<double> held;
    bool shown = false;
    brovane::testing::onNextDialog(shell::lightDialogRouteName, [&](QDialog& d) {
        auto* c4 = d.findChild<QWidget*>("previewKey60");
        ASSERT_NE(c4, nullptr);
        shown = true;
        EXPECT_TRUE(state.partActions().toneGeneratorOpen());
        road.fx.uiThread.advance(std::chrono::milliseconds(120));
        ASSERT_NE(state.window().partSoundSlots()->previewSound, nullptr);
        listener->startRecording(24000);
        QTest::mousePress(c4, Qt::LeftButton);
        EXPECT_TRUE(devices::test::runUntil([&] { return listener->finished(); }, 20'000));
        const std::vector<float> left = listener->left();
        held.assign(left.begin(), left.end());
        QTest::mouseRelease(c4, Qt::LeftButton);
        QTest::mouseClick(d.findChild<QAbstractButton*>("toneClose"), Qt::LeftButton);
    });
    QTest::mouseClick(road.home->findChild<QAbstractButton*>("synthToneGen"), Qt::LeftButton);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(brovane::testing::onsetFrame(held, 0.005).has_value())
        << "nothing heard; peak " << brovane::testing::peakLevel(held);
    EXPECT_FALSE(state.partActions().toneGeneratorOpen());
    EXPECT_EQ(state.window().partSoundSlots()->previewSound, nullptr);
    ASSERT_TRUE(devices::test::runUntil([&] { return state.window().engine()->voices.empty(); }, 20'000));
    // The preview part's reverb send rings on a while after its voices have gone.
    EXPECT_LT(brovane::testing::peakLevel(hear(96000), 72000), 1e-3);
}

// Long work of the window runs on a worker while a held chord plays through the wave output at the default buffer,
// refilled by the render thread: neither a body run on the UI thread nor the window's own re-render as the overlay
// comes and goes may leave a silent stretch in what is heard.
TEST_F(SynthPageOnJack, AHeldChordPlaysOnWithoutAGapWhileTheWindowsLongWorkRuns)
{
    OcarinaRoad road;
    shell::ThreadTaskRunner runner(road.fx.uiThread);
    shell::PageContext context{road.fx.fileDialogs,   road.fx.interaction, runner,
                               road.fx.uiThread,      road.fx.settings,    road.fx.translator,
                               road.fx.context.modes, road.fx.context.log};
    road.context = &context;
    road.start(*this, [] { return SynthScreenServices{}; });
    if (HasFatalFailure())
        return;
    SynthScreenState& state = road.page->state();
    const fs::path folder = road.fx.folder.path();
    // 192 MiB of bytes: an archive whose entries are no libraries, and a library the set and the export pack.
    const std::vector<std::uint8_t> filler(std::size_t{64} << 20, 0x5a);
    const auto archive = folder / "large.vexsynth";
    {
        std::vector<synth_model::VexSynthArchiveEntry> entries;
        for (int i = 0; i < 3; ++i)
            entries.push_back({"filler" + std::to_string(i) + ".bin", filler, std::nullopt});
        synth_model::writeVexSynthArchive(archive, shell::Json::object(), entries);
    }
    const fs::path big = folder / "Big.sf2";
    {
        std::ofstream out(big, std::ios::binary);
        for (int i = 0; i < 3; ++i)
            out.write(reinterpret_cast<const char*>(filler.data()), static_cast<std::streamsize>(filler.size()));
    }
    road.fx.settings.set("soundFonts", shell::Json::array({big.string()}));
    road.fx.settings.set("synthPresets",
                         shell::Json::parse(R"({"Dasma": {"pv": 2, "parts": [{"id": "Big.sf2|0|0", "on": true}]}})"));

    const struct {
        const char* body;
        std::function<void()> start;
        std::function<bool()> done; // what the body left behind
    } cases[] = {
        {"opening a large archive", [&] { state.synthSetSession().openPerformanceFile(archive.string()); },
         [&] { return state.statusLine().find("Gabim") == std::string::npos; }},
        {"packing performances with a large library",
         [&] {
             road.fx.fileDialogs.answerNext((folder / "out.vexsynth").string());
             state.synthSetSession().exportPerformances();
         },
         [&] { return fs::file_size(folder / "out.vexsynth") > fs::file_size(big); }},
        {"writing the set folder with a large library",
         [&] { state.synthSetSession().saveSynthSetTo(folder / "Dasma.VEXSYNTH"); },
         [&] { return fs::file_size(folder / "Dasma.VEXSYNTH" / "LIBRARY" / "Big.sf2") == fs::file_size(big); }},
    };
    for (const int note : {60, 64, 67})
        state.keyboard().keyDown(note);
    ASSERT_TRUE(brovane::testing::onsetFrame(hear(9600), 0.005).has_value()) << "the chord is not heard";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        listener->startRecording(48000 * 3);
        c.start();
        EXPECT_TRUE(state.window().busy()) << "the work ended before the command returned";
        ASSERT_TRUE(devices::test::runUntil(
            [&] {
                road.fx.uiThread.runPending();
                return !state.window().busy() && listener->finished();
            },
            60'000));
        EXPECT_TRUE(c.done()) << state.statusLine();
        const std::vector<float> left = listener->left();
        const std::vector<double> heard(left.begin(), left.end());
        ASSERT_EQ(heard.size(), std::size_t{48000 * 3});
        // Every block of 256 frames carries the chord.
        int silentBlocks = 0;
        std::size_t firstSilent = 0;
        for (std::size_t at = 0; at + 256 <= heard.size(); at += 256)
            if (brovane::testing::peakLevel(heard, at, at + 256) < 1e-3 && silentBlocks++ == 0)
                firstSilent = at;
        EXPECT_EQ(silentBlocks, 0) << "the first from frame " << firstSilent;
    }
    for (const int note : {60, 64, 67})
        state.keyboard().keyUp(note);
    runner.waitForAll();
    road.fx.uiThread.runPending();
}

} // namespace
} // namespace brovane::synth_screen

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::unsetenv("BROVANE_VST_DLL");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
