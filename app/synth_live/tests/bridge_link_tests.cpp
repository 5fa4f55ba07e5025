// The DAW bridge from the app's side, with the test playing the plug-in: it makes the block through the same
// shared memory layer, writes the DAW's rate, blocks, MIDI and reads, and reads back the audio ring.
#include "app/devices/tests/audio_fakes.h"
#include "app/shell/translate.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_engine/tests/synth_test_sources.h"
#include "app/synth_live/bridge_link.h"
#include "app/synth_live/synth_engine_switch.h"
#include "app/synth_live/tests/fake_daw_plugin.h"
#include "platform/shared_memory.h"
#include "testing/audio_measures.h"
#include "testing/block_cutter.h"
#include "testing/manual_ui_thread.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace brovane::synth_live {
namespace {

namespace block = platform::bridge_block;
using std::chrono::milliseconds;

const char* const disconnectedText = "DAW-i u shkëput. Vex Synth luan përsëri te karta e zërit.";

using test::FakePlugin;

std::string testBlockName()
{
    return "/brovane-bridge-test-" + std::to_string(::getpid());
}

struct BridgeTest : ::testing::Test {
    BridgeTest()
    {
        auto source = std::make_shared<synth_engine::test::ScriptedSource>();
        const auto zone = std::make_shared<const synth_engine::SynthZone>(synth_engine::test::sineZone());
        source->answer = [zone](int, int, int, int, int, bool) { return synth_engine::ZoneList{zone}; };
        synth = std::make_unique<synth_engine::SynthEngine>(synth_engine::SoundSourceList{source}, 48000);
        hooks.windowShown = [] { return true; };
        hooks.engine = [this] { return synth_model::EngineAccess::unshared(synth.get()); };
        hooks.handleMidiInput = [this](const std::vector<int>& m) {
            played.push_back(m);
            synth->handleMidi(std::vector<std::uint8_t>(m.begin(), m.end()));
        };
        hooks.setEngineOn = [this](bool on) {
            steps.push_back(on ? "on" : "off");
            if (on)
                synth = std::make_unique<synth_engine::SynthEngine>(synth_engine::SoundSourceList{},
                                                                    bridge->dawSampleRate().value_or(48000));
        };
        hooks.closeNativeSession = [this] { steps.push_back("native closed"); };
        hooks.showStatus = [this](const std::string& text, const shell::TextParams& params) {
            status.push_back(shell::translate(text, params));
        };
        bridge = std::make_unique<BridgeConnection>(ui, hooks, testBlockName());
    }

    brovane::testing::ManualUiThread ui;
    std::unique_ptr<synth_engine::SynthEngine> synth;
    BridgeWindowHooks hooks;
    std::unique_ptr<BridgeConnection> bridge;
    std::vector<std::vector<int>> played;
    std::vector<std::string> steps;
    std::vector<std::string> status;
};

TEST_F(BridgeTest, NoBlockOrABlockThatIsNotOursIsNeverLinked)
{
    bridge->bridgeWatchTick();
    EXPECT_FALSE(bridge->linked());
    FakePlugin plugin(testBlockName());
    plugin.set(block::magic, 0x41424344);
    bridge->bridgeWatchTick();
    EXPECT_FALSE(bridge->linked());
    plugin.set(block::magic, block::magicWord);
    for (const std::uint32_t version : {1u, 3u}) {
        plugin.set(block::version, version);
        bridge->bridgeWatchTick();
        EXPECT_FALSE(bridge->linked()) << version;
    }
    plugin.set(block::version, block::versionWord);
    plugin.set(block::blockBytes, block::size - 8);
    bridge->bridgeWatchTick();
    EXPECT_FALSE(bridge->linked());
    EXPECT_EQ(plugin.word(block::appAttached), 0u);
    EXPECT_TRUE(status.empty());
}

// The number of a process that ended (collected, so nothing has it for the moment).
std::uint32_t endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int ignored = 0;
    ::waitpid(child, &ignored, 0);
    return static_cast<std::uint32_t>(child);
}

// Only a block whose producer announced itself and still runs is a DAW: a block left by a DAW that died, or one a
// Bridge never claimed, is not linked, shows nothing and is never marked attached.
TEST_F(BridgeTest, ABlockWithoutALivingProducerIsNotLinked)
{
    const auto self = static_cast<std::uint32_t>(::getpid());
    const std::uint64_t started = block::processStartTime(self);
    ASSERT_NE(started, 0u);
    struct Case {
        const char* what;
        std::uint32_t pid;
        std::uint64_t start;
    };
    const std::vector<Case> cases{{"never announced", 0, 0},
                                  {"a process that ended", endedProcess(), started},
                                  {"a number now used by another process", self, started + 1},
                                  {"no start time", self, 0}};
    FakePlugin plugin(testBlockName());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plugin.announce(c.pid, c.start);
        for (int tick = 0; tick < 3; ++tick) {
            plugin.process();
            bridge->bridgeWatchTick();
        }
        EXPECT_FALSE(bridge->linked());
        EXPECT_EQ(plugin.word(block::appAttached), 0u);
    }
    EXPECT_TRUE(status.empty());
    EXPECT_TRUE(steps.empty());
    plugin.announce(self, started);
    bridge->bridgeWatchTick();
    EXPECT_TRUE(bridge->linked());
}

// Another process of the user shrinks the block or writes over its header while the app is linked: the link lets go
// without touching it (a read past the end would end the app with a bus error) and says so on the status line.
TEST_F(BridgeTest, ABlockShrunkOrRewrittenUnderTheLinkClosesItWithAStatusLine)
{
    const std::string closedText = "Lidhja me DAW-in u mbyll: blloku i përbashkët i Brovane Bridge u ndryshua nga "
                                   "jashtë. Vex Synth luan përsëri te karta e zërit.";
    for (const std::string spoil : {"shrink", "magic", "size"}) {
        SCOPED_TRACE(spoil);
        status.clear();
        FakePlugin plugin(testBlockName());
        bridge->bridgeWatchTick();
        ASSERT_TRUE(bridge->linked());
        bridge->bridgePumpTick();
        if (spoil == "shrink") {
            const int fd = ::shm_open(testBlockName().c_str(), O_RDWR, 0);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, 4096), 0);
            ::close(fd);
        }
        else {
            plugin.set(spoil == "magic" ? block::magic : block::blockBytes, 0);
        }
        plugin.process();
        bridge->bridgePumpTick();
        EXPECT_FALSE(bridge->linked());
        ASSERT_FALSE(status.empty());
        EXPECT_EQ(status.back(), closedText);
        bridge->bridgeWatchTick();
        EXPECT_FALSE(bridge->linked());
    }
}

// Another process of the user cuts the block to nothing at random moments while the app pumps it, round after round:
// a cut may come between the check of the block's size and the access after it, and the app never dies of it; each
// link the cut meets lets go.
TEST_F(BridgeTest, ABlockCutToNothingAtRandomWhileTheAppPumpsNeverEndsTheApp)
{
    brovane::testing::BlockCutter cutter(testBlockName(), 0x9e3779b9u, false);
    ASSERT_TRUE(cutter.running());
    int linked = 0;
    int letGo = 0;
    for (int round = 0; round < 200; ++round) {
        cutter.allow(false);
        FakePlugin plugin(testBlockName());
        bridge->bridgeWatchTick();
        if (!bridge->linked())
            continue;
        ++linked;
        cutter.allow(true);
        for (int tick = 0; tick < 5000 && bridge->linked(); ++tick)
            bridge->bridgePumpTick();
        cutter.allow(false);
        letGo += bridge->linked() ? 0 : 1;
        bridge->disconnectBridge();
    }
    EXPECT_GT(linked, 0);
    EXPECT_GT(letGo, 0);
    EXPECT_GT(cutter.cuts(), 0u);
}

TEST_F(BridgeTest, TheWindowHearsOfEachLinkAndEachEndAlsoWhileItShowsNoStatus)
{
    int changes = 0;
    bool shown = true;
    hooks.windowShown = [&shown] { return shown; };
    hooks.linkChanged = [&changes] { ++changes; };
    bridge = std::make_unique<BridgeConnection>(ui, hooks, testBlockName());
    FakePlugin plugin(testBlockName());
    bridge->bridgeWatchTick();
    ASSERT_TRUE(bridge->linked());
    EXPECT_EQ(changes, 1);
    bridge->bridgeWatchTick(); // still linked: nothing new
    EXPECT_EQ(changes, 1);

    // Spoiled while the window is not on show: no status line there, but the link's end is told all the same.
    shown = false;
    plugin.set(block::magic, 0);
    plugin.process();
    bridge->bridgePumpTick();
    EXPECT_FALSE(bridge->linked());
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(status.size(), 1u); // the link's own line only

    // No link to end: a later look at the spoiled block tells nothing.
    shown = true;
    bridge->bridgeWatchTick();
    EXPECT_FALSE(bridge->linked());
    EXPECT_EQ(changes, 2);
}

TEST_F(BridgeTest, ABlockOthersMayWriteIsRefused)
{
    FakePlugin plugin(testBlockName());
    ASSERT_EQ(::shm_unlink(testBlockName().c_str()), 0);
    const int fd = ::shm_open(testBlockName().c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    ASSERT_EQ(::ftruncate(fd, block::size), 0);
    // Neither side makes a block others may write: written here by hand.
    EXPECT_EQ(platform::SharedMemory::create(testBlockName(), block::size), nullptr);
    void* view = ::mmap(nullptr, block::size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(view, MAP_FAILED);
    auto* words = static_cast<std::uint32_t*>(view);
    words[block::magic / 4] = block::magicWord;
    words[block::version / 4] = block::versionWord;
    ::munmap(view, block::size);
    EXPECT_EQ(BridgeLink::open(testBlockName(), [this] { return ui.now(); }), nullptr);
}

TEST_F(BridgeTest, ADawAtAnotherRateRestartsTheSynthOnceThenLinks)
{
    FakePlugin plugin(testBlockName());
    plugin.set(block::sampleRate, 44100);
    bridge->bridgeWatchTick();
    EXPECT_FALSE(bridge->linked());
    EXPECT_EQ(bridge->dawSampleRate(), 44100);
    EXPECT_EQ(steps, (std::vector<std::string>{"off", "on"}));
    EXPECT_EQ(synth->outputSampleRate(), 44100);
    EXPECT_EQ(plugin.word(block::appAttached), 0u);
    bridge->bridgeWatchTick();
    ASSERT_TRUE(bridge->linked());
    EXPECT_EQ(steps, (std::vector<std::string>{"off", "on", "native closed"}));
    EXPECT_EQ(plugin.word(block::appAttached), 1u);
    EXPECT_EQ(status, std::vector<std::string>{"U lidh me DAW-in (Brovane Bridge, 44100 Hz). Notat vijnë nga DAW-i "
                                               "dhe zëri shkon te DAW-i."});
}

TEST_F(BridgeTest, RateZeroLinksAtTheSynthsRateAndImpossibleValuesAreNotTaken)
{
    FakePlugin plugin(testBlockName());
    plugin.set(block::sampleRate, 4000000000u);
    bridge->bridgeWatchTick();
    EXPECT_FALSE(bridge->linked());
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(bridge->dawSampleRate(), std::nullopt);

    plugin.set(block::sampleRate, 0);
    plugin.set(block::targetLead, 1000000000u);
    plugin.set(block::maxBlock, 1000000000u);
    bridge->bridgeWatchTick();
    ASSERT_TRUE(bridge->linked());
    EXPECT_NE(status.back().find("48000 Hz"), std::string::npos);
    EXPECT_EQ(bridge->link()->targetLead(), 16384 - 256);
    // The ring fills to what it holds, 64 blocks at most in one tick.
    bridge->bridgePumpTick();
    EXPECT_EQ(plugin.word(block::audioWrite), 64u * 128u);
    bridge->bridgePumpTick();
    EXPECT_EQ(plugin.word(block::audioWrite), 16384u);
    bridge->bridgePumpTick();
    EXPECT_EQ(plugin.word(block::audioWrite), 16384u);
}

// Where the program renders on the render thread, the ring is kept filled and the heartbeat raised from there while
// the UI thread does nothing at all; while the UI holds the engine the beat goes on, and once the link ends
// neither runs.
TEST_F(BridgeTest, OnTheRenderThreadTheRingAndTheBeatNeedNoUiThread)
{
    devices::AudioEnvironment environment{&ui, nullptr, nullptr, nullptr, nullptr};
    environment.renderThread = true;
    devices::setAudioEnvironment(std::move(environment));
    auto guard = std::make_shared<synth_model::EngineGuard>(*synth);
    hooks.engine = [guard] { return synth_model::EngineAccess(guard); };
    hooks.engineGuard = [guard] { return guard; };
    bridge = std::make_unique<BridgeConnection>(ui, hooks, testBlockName());
    FakePlugin plugin(testBlockName());
    bridge->bridgeWatchTick();
    ASSERT_TRUE(bridge->linked());
    ASSERT_TRUE(bridge->refilledOnRenderThread());

    const auto waitFor = [](const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    };
    // The lead of 1024 and the DAW's largest block of 256, in blocks of 128: 1280 frames queued.
    ASSERT_TRUE(waitFor([&] { return plugin.word(block::audioWrite) >= 1280u; }));
    EXPECT_EQ(plugin.word(block::audioWrite), 1280u);
    const std::uint32_t beat = plugin.word(block::appHeartbeat);
    ASSERT_TRUE(waitFor([&] { return plugin.word(block::appHeartbeat) > beat + 3; }));
    {
        // The UI at work on the engine: nothing is rendered meanwhile, and the DAW still hears the app beat.
        const synth_model::EngineAccess busy(guard);
        plugin.consume();
        const std::uint32_t held = plugin.word(block::appHeartbeat);
        ASSERT_TRUE(waitFor([&] { return plugin.word(block::appHeartbeat) > held + 3; }));
        EXPECT_EQ(plugin.word(block::audioWrite), plugin.word(block::audioRead));
    }
    ASSERT_TRUE(waitFor([&] { return plugin.word(block::audioWrite) >= plugin.word(block::audioRead) + 1280u; }));

    bridge->disconnectBridge();
    EXPECT_FALSE(bridge->refilledOnRenderThread());
    const std::uint32_t last = plugin.word(block::appHeartbeat);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(plugin.word(block::appHeartbeat), last);
    devices::setAudioEnvironment({});
}

TEST_F(BridgeTest, TheDawsMidiIsReadCheckedAndCut)
{
    FakePlugin plugin(testBlockName());
    bridge->bridgeWatchTick();
    ASSERT_TRUE(bridge->linked());
    plugin.sendMidi(0xC3 | 7 << 8 | 99 << 16);
    plugin.sendMidi(0x3C | 60 << 8 | 100 << 16);  // no status byte
    plugin.sendMidi(0x90 | 60 << 8 | 0xFF << 16); // data bytes masked
    plugin.sendMidi(0xD1 | 30 << 8);
    bridge->bridgePumpTick();
    EXPECT_EQ(played, (std::vector<std::vector<int>>{{0xC3, 7}, {0x90, 60, 127}, {0xD1, 30}}));
    EXPECT_EQ(plugin.word(block::midiRead), 4u);

    played.clear();
    for (int i = 0; i < 1025; ++i)
        plugin.sendMidi(0x80 | 60 << 8);
    bridge->bridgePumpTick();
    EXPECT_TRUE(played.empty());
    EXPECT_EQ(plugin.word(block::midiRead), plugin.word(block::midiWrite));
    for (int i = 0; i < 1024; ++i)
        plugin.sendMidi(0x80 | 60 << 8);
    bridge->bridgePumpTick();
    EXPECT_EQ(played.size(), 1024u);
}

TEST_F(BridgeTest, TheRingIsKeptAtTheLeadAndAFullRingStillBeats)
{
    FakePlugin plugin(testBlockName());
    bridge->bridgeWatchTick();
    ASSERT_TRUE(bridge->linked());
    bridge->bridgePumpTick();
    // 1024 + max(256, 256), in whole blocks of 128.
    EXPECT_EQ(plugin.word(block::audioWrite), 1280u);
    const std::uint32_t beats = plugin.word(block::appHeartbeat);
    plugin.sendMidi(0x90 | 69 << 8 | 100 << 16);
    bridge->bridgePumpTick();
    EXPECT_EQ(plugin.word(block::audioWrite), 1280u);
    EXPECT_EQ(played.size(), 1u);
    EXPECT_GT(plugin.word(block::appHeartbeat), beats);

    // The DAW's note comes back at its pitch.
    plugin.consume();
    std::vector<double> heard;
    for (int i = 0; i < 8; ++i) {
        bridge->bridgePumpTick();
        const auto left = plugin.consume();
        heard.insert(heard.end(), left.begin(), left.end());
    }
    ASSERT_GE(heard.size(), 8192u);
    EXPECT_NEAR(brovane::testing::dominantFrequency(heard, 48000), 440, 5);
}

TEST_F(BridgeTest, ADawThatStopsDisconnectsWithinAboutTwoSeconds)
{
    FakePlugin plugin(testBlockName());
    bridge->startBridgeWatcher(true);
    ui.advance(milliseconds(1000));
    ASSERT_TRUE(bridge->linked());
    for (int i = 0; i < 5; ++i) {
        plugin.process();
        ui.advance(milliseconds(1000));
        ASSERT_TRUE(bridge->linked()) << i;
    }
    // The DAW stops calling the plug-in.
    ui.advance(milliseconds(2000));
    EXPECT_FALSE(bridge->linked());
    EXPECT_EQ(status.back(), disconnectedText);
    EXPECT_EQ(plugin.word(block::appAttached), 0u);
    // The stalled block is not linked again until the DAW plays on.
    ui.advance(milliseconds(3000));
    EXPECT_FALSE(bridge->linked());
    EXPECT_EQ(status.size(), 2u);
    plugin.process();
    ui.advance(milliseconds(1000));
    EXPECT_TRUE(bridge->linked());
    bridge->stopBridgeWatcher();
    bridge->disconnectBridge();
    EXPECT_EQ(ui.activeTimers(), 0u);
}

// The synth window's switch and the bridge together, over a card that runs at 48 kHz: a DAW at 44.1 kHz makes the
// synth start again at the DAW's rate; once the DAW leaves, the card is opened again at its own rate and a 440 Hz
// note sounds at 440 Hz there (at the DAW's rate it would come out 1.47 semitones sharp).
TEST(BridgeAndSwitch, AfterTheDawLeavesTheSynthRunsAtTheCardsOwnRate)
{
    brovane::testing::ScratchFolder scratch;
    brovane::testing::ManualUiThread ui;
    devices::test::FakeWaveOut wave;
    devices::setAudioEnvironment({&ui, &wave});
    shell::AppSettings settings(scratch.path() / "settings.json");
    settings.set("sampleRate", 48000);
    std::vector<int> openedRates;
    AudioDevices audio;
    audio.list = [] { return std::vector<std::string>{"Speakers"}; };
    audio.open = [&](int bits, std::uint32_t device, int frames, int rate) {
        openedRates.push_back(rate);
        return devices::openAudioOutput(bits, device, frames, rate);
    };
    std::unique_ptr<BridgeConnection> bridge;
    SynthWindowHooks window;
    window.partCount = [] { return 1; };
    window.dawSampleRate = [&] { return bridge->dawSampleRate(); };
    window.otherRendererActive = [&] { return bridge->linked(); };
    window.disconnectBridge = [&] { bridge->disconnectBridge(); };
    SynthEngineSwitch synth(settings, window, audio);
    const auto zone = std::make_shared<const synth_engine::SynthZone>(synth_engine::test::sineZone());
    auto sine = std::make_shared<synth_engine::SynthSound>();
    sine->zoneSource = [zone](int, int) { return synth_engine::ZoneList{zone}; };
    synth.partSlots()->sounds[0] = sine;

    std::vector<std::string> status;
    BridgeWindowHooks hooks;
    hooks.engine = [&] { return synth.engine(); };
    hooks.setEngineOn = [&](bool on) { synth.setEngineOn(on); };
    hooks.showStatus = [&](const std::string& text, const shell::TextParams& params) {
        status.push_back(shell::translate(text, params));
    };
    bridge = std::make_unique<BridgeConnection>(ui, hooks, testBlockName());

    FakePlugin plugin(testBlockName());
    plugin.set(block::sampleRate, 44100);
    synth.setEngineOn(true);
    ASSERT_NE(synth.engine(), nullptr) << synth.errorText().value_or("");
    bridge->bridgeWatchTick();
    bridge->bridgeWatchTick();
    ASSERT_TRUE(bridge->linked());
    EXPECT_EQ(openedRates, (std::vector<int>{48000, 44100}));
    EXPECT_EQ(synth.engine()->outputSampleRate(), 44100);

    // The DAW stops calling the plug-in and is gone after a second.
    ui.advance(milliseconds(1100));
    bridge->bridgeWatchTick();
    EXPECT_FALSE(bridge->linked());
    EXPECT_EQ(bridge->dawSampleRate(), std::nullopt);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), disconnectedText);
    ASSERT_NE(synth.engine(), nullptr);
    EXPECT_EQ(openedRates.back(), 48000);
    EXPECT_EQ(synth.engine()->outputSampleRate(), 48000);

    synth.engine()->handleMidi({0x90, 69, 100});
    std::vector<std::int16_t> out(2 * 16384);
    synth.engine()->render(out.data(), out.size());
    std::vector<double> left(out.size() / 2);
    for (std::size_t i = 0; i < left.size(); ++i)
        left[i] = out[2 * i];
    EXPECT_NEAR(brovane::testing::dominantFrequency(left, 48000, 2048), 440, 3);
    synth.setEngineOn(false);
    bridge.reset();
    devices::setAudioEnvironment({});
}

} // namespace
} // namespace brovane::synth_live
