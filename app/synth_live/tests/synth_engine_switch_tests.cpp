// The synth window's built-in synth switched on and off with a fake window, over a wave output that records what
// it is given.
#include "app/devices/tests/audio_fakes.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_live/synth_engine_switch.h"
#include "app/synth_model/set_synth_sounds.h"
#include "testing/manual_ui_thread.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brovane::synth_live {
namespace {

// A window that writes down the steps it is asked for.
struct FakeWindow {
    bool open = true;
    int parts = 13;
    std::vector<std::string> steps;
    std::function<void(int part)> onPushPart;

    SynthWindowHooks hooks()
    {
        SynthWindowHooks h;
        h.windowOpen = [this] { return open; };
        h.partCount = [this] { return parts; };
        h.partVolume = [](int part) { return 100 - part; };
        h.partPan = [](int) { return 64; };
        h.pushPartToEngine = [this](int part) {
            if (onPushPart)
                onPushPart(part);
            steps.push_back("part " + std::to_string(part));
        };
        h.pushScaleToEngine = [this] { steps.push_back("scale"); };
        h.pushEffectsToEngine = [this] { steps.push_back("effects"); };
        h.masterLevel = [] { return 0.5; };
        h.syncNativeEngine = [this](bool fast) { steps.push_back(fast ? "native fast" : "native off"); };
        h.reopenMidiInputs = [this] { steps.push_back("inputs"); };
        h.disconnectBridge = [this] { steps.push_back("bridge off"); };
        h.stopRecording = [this] { steps.push_back("recording off"); };
        h.cancelPreviewTimer = [this] { steps.push_back("preview off"); };
        h.closeMidiInputs = [this] { steps.push_back("inputs off"); };
        h.closeNativeSession = [this] { steps.push_back("native closed"); };
        h.clearHeldKeys = [this] { steps.push_back("keys cleared"); };
        h.rebuild = [this] { steps.push_back("rebuild"); };
        return h;
    }
};

struct SynthSwitchTest : ::testing::Test {
    SynthSwitchTest() : settings(scratch.path() / "settings.json")
    {
        devices::setAudioEnvironment({&ui, &wave});
        audio.list = [] { return std::vector<std::string>{"Speakers", "Headphones"}; };
        audio.open = [this](int bits, std::uint32_t device, int frames, int rate) {
            if (refuse)
                throw std::runtime_error(*refuse);
            openedDevices.push_back(device);
            return devices::openAudioOutput(bits, device, frames, rate);
        };
    }
    ~SynthSwitchTest() override
    {
        synth_model::synthLibraryLoading().set(false);
        devices::setAudioEnvironment({});
    }

    testing::ScratchFolder scratch;
    brovane::testing::ManualUiThread ui;
    devices::test::FakeWaveOut wave;
    shell::AppSettings settings;
    AudioDevices audio;
    std::optional<std::string> refuse;
    std::vector<std::uint32_t> openedDevices;
    FakeWindow window;
};

TEST_F(SynthSwitchTest, TheSavedOutputOrTheDefault)
{
    const struct {
        const char* what;
        std::optional<std::string> saved;
        std::uint32_t device;
    } cases[] = {
        {"nothing saved", std::nullopt, platform::kWaveMapper},
        {"a saved device that is gone", "USB Interface", platform::kWaveMapper},
        {"a listed device", "Headphones", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        openedDevices.clear();
        if (c.saved)
            settings.set("audioOut", *c.saved);
        else
            settings.remove("audioOut");
        SynthEngineSwitch synth(settings, window.hooks(), audio);
        synth.setEngineOn(true);
        ASSERT_NE(synth.engine(), nullptr) << synth.errorText().value_or("");
        EXPECT_EQ(openedDevices, std::vector<std::uint32_t>{c.device});
        EXPECT_FALSE(synth.errorText());
        EXPECT_TRUE(synth.engine()->loadGovernorOn);
        EXPECT_DOUBLE_EQ(synth.engine()->masterVolume, 0.5);
    }
}

TEST_F(SynthSwitchTest, PartsPlayTheirSlotsThroughTheirProgramChanges)
{
    SynthEngineSwitch synth(settings, window.hooks(), audio);
    const auto soundMarked = [](int marker) {
        auto s = std::make_shared<synth_engine::SynthSound>();
        s->zoneSource = [marker](int, int) {
            synth_engine::SynthZone z;
            z.rootKey = marker;
            return synth_engine::ZoneList{std::make_shared<const synth_engine::SynthZone>(z)};
        };
        return s;
    };
    for (int j = 0; j < synth_engine::PartSoundSlots::partCount; ++j)
        synth.partSlots()->sounds[static_cast<std::size_t>(j)] = soundMarked(j);
    synth.setEngineOn(true);
    ASSERT_NE(synth.engine(), nullptr);
    for (const int j : {0, 8, 9, 12}) {
        SCOPED_TRACE(j);
        const int channel = SynthEngineSwitch::partChannel(j);
        EXPECT_EQ(synth.engine()->parts[static_cast<std::size_t>(channel)].program, j);
        const auto zones = synth.engine()->zonesForPart(channel, 60, 100, false);
        ASSERT_EQ(zones.size(), 1u);
        EXPECT_EQ(zones[0]->rootKey, j);
    }
    EXPECT_EQ(SynthEngineSwitch::partChannel(9), 10); // MIDI channel 10 is passed over
    // The steps after the parts, in order, and the rebuild at the end.
    const std::vector<std::string> tail(window.steps.end() - 5, window.steps.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"scale", "effects", "native off", "inputs", "rebuild"}));
}

TEST_F(SynthSwitchTest, AStartDuringTheLibraryLoadWaitsForIt)
{
    synth_model::synthLibraryLoading().set(true);
    SynthEngineSwitch synth(settings, window.hooks(), audio);
    synth.setEngineOn(true);
    EXPECT_EQ(synth.engine(), nullptr);
    EXPECT_TRUE(synth.waitingForLibrary());
    EXPECT_TRUE(openedDevices.empty());
    synth_model::synthLibraryLoading().set(false);
    EXPECT_NE(synth.engine(), nullptr);
    EXPECT_FALSE(synth.waitingForLibrary());
    EXPECT_EQ(openedDevices.size(), 1u);

    // Closing the window first: nothing starts.
    synth_model::synthLibraryLoading().set(true);
    FakeWindow closing;
    SynthEngineSwitch other(settings, closing.hooks(), audio);
    other.setEngineOn(true);
    closing.open = false;
    synth_model::synthLibraryLoading().set(false);
    EXPECT_EQ(other.engine(), nullptr);
    EXPECT_EQ(openedDevices.size(), 1u);
}

TEST_F(SynthSwitchTest, AFailingStartLeavesNothingRunning)
{
    {
        SCOPED_TRACE("the output refuses");
        refuse = "device busy";
        SynthEngineSwitch synth(settings, window.hooks(), audio);
        synth.setEngineOn(true);
        EXPECT_EQ(synth.engine(), nullptr);
        EXPECT_EQ(synth.port(), nullptr);
        EXPECT_EQ(synth.errorText(), "VexSynth nuk u ndez: device busy");
        EXPECT_EQ(window.steps, std::vector<std::string>{"rebuild"});
        refuse.reset();
    }
    {
        SCOPED_TRACE("a part fails after the output runs");
        window.steps.clear();
        window.onPushPart = [](int part) {
            if (part == 3)
                throw std::invalid_argument("bad part");
        };
        const int closesBefore = wave.closes;
        SynthEngineSwitch synth(settings, window.hooks(), audio);
        synth.setEngineOn(true);
        EXPECT_EQ(synth.engine(), nullptr);
        EXPECT_EQ(synth.port(), nullptr);
        EXPECT_EQ(synth.errorText(), "VexSynth nuk u ndez: bad part");
        EXPECT_EQ(wave.closes, closesBefore + 1);
        EXPECT_TRUE(wave.written.empty());
        // A later start that goes through clears the error.
        window.onPushPart = nullptr;
        synth.setEngineOn(true);
        EXPECT_NE(synth.engine(), nullptr);
        EXPECT_FALSE(synth.errorText());
    }
}

TEST_F(SynthSwitchTest, StoppingTakesEverythingDownAndTwiceIsHarmless)
{
    SynthEngineSwitch synth(settings, window.hooks(), audio);
    synth.setEngineOn(true);
    ASSERT_NE(synth.engine(), nullptr);
    const int closesBefore = wave.closes;
    window.steps.clear();
    synth.setEngineOn(false);
    EXPECT_EQ(synth.engine(), nullptr);
    EXPECT_EQ(wave.closes, closesBefore + 1);
    const std::vector<std::string> off{"bridge off",    "recording off", "preview off", "inputs off",
                                       "native closed", "keys cleared",  "rebuild"};
    EXPECT_EQ(window.steps, off);
    window.steps.clear();
    synth.setEngineOn(false);
    EXPECT_EQ(window.steps, off);
    EXPECT_EQ(wave.closes, closesBefore + 1);
}

} // namespace
} // namespace brovane::synth_live
