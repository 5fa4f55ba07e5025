// No allocation on the thread that renders blocks: this program counts every allocation (operator new and the
// malloc family, forwarded to the C library's own allocator) made on a thread once it has run the test's
// fast-engine callback.

#include "engine/tests/engine_library.h"
#include "plugins/synth/tests/vst_fakes.h"

#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include "testing/allocation_hooks.h"

#include <filesystem>
#include <fstream>
#include <optional>

namespace {

// Set by fastEngine on the thread that calls it and not cleared there. From the first callback on,
// whatever that thread allocates is counted, including the engine's and the instruments' work
// between two callbacks. Other threads keep their own false copy, so the test thread may allocate
// freely.
thread_local bool renderingThread = false;
// Raised on the rendering thread while the test thread resets and reads it, hence atomic.
std::atomic<long> allocations{0};

// Runs inside an allocation, so it must not allocate itself: that would re-enter the hook. Relaxed
// order is enough for a bare count that guards no other data.
void note()
{
    if (renderingThread)
        allocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

// Outside the unnamed namespace because it needs external linkage to be called from another
// translation unit.
void brovaneNoteAllocation()
{
    note();
}

namespace brovane::engine::testing {
namespace {

// The callback's context. calls is polled by the test thread while the device's thread raises it.
// allocate is a plain bool, so it has to be set before the callback is registered.
struct Render {
    std::atomic<long> calls{0};
    bool allocate = false;
};

// Writes 2 * frames samples, as the buffer is interleaved stereo. The values run from 0 to 199, at
// most 199 / 32768 = 0.0061 of full scale, so a clearly higher peak must come from something else.
void fastEngine(void* context, std::int16_t* buffer, std::int32_t frames)
{
    auto* render = static_cast<Render*>(context);
    renderingThread = true;
    render->calls.fetch_add(1);
    for (std::int32_t i = 0; i < 2 * frames; ++i)
        buffer[i] = static_cast<std::int16_t>(i % 200);
    if (render->allocate) {
        // Takes both counted routes, the malloc family and operator new.
        void* p = std::malloc(64);
        std::free(p);
        delete new int(3);
    }
}

// Members are destroyed in reverse order: render, then the engine, then the server. The callback
// holds a pointer to render, so it has to be unregistered in TearDown, before any member goes.
struct NoAllocation : ::testing::Test {
    // Outlives the engine's device: TearDown closes the device while the server still runs, as these tests are about
    // rendering, not about a server that goes away.
    std::optional<JackServer> server;
    EngineLibrary bv;
    Render render;

    void SetUp() override
    {
        ::setenv("BROVANE_TEST_MODE", "1", 1);
        ASSERT_TRUE(bv.open()) << bv.library.lastError();
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when the function pointers may still be null.
        // The callback goes first, then the rings.
        if (bv.fast_engine != nullptr) {
            bv.fast_engine(nullptr, nullptr);
            bv.closeAllRings();
        }
    }

    // A second of four rings and the fast engine, fed from this thread; the allocations counted meanwhile.
    long playASecond()
    {
        std::vector<int> rings;
        for (int i = 0; i < 4; ++i)
            rings.push_back(bv.stream_open());
        for (int ring : rings)
            EXPECT_GE(ring, 0);
        EXPECT_EQ(bv.fast_engine(&fastEngine, &render), 1);
        // Nothing is counted until the first callback has marked its thread. Resetting the count
        // only after that leaves out what the device did while starting.
        EXPECT_TRUE(eventually([&] { return render.calls.load() > 0; }));
        allocations.store(0);
        const long before = render.calls.load();
        const auto frames = sineFrames(4096, 0.1);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < end) {
            // Never offers more than the free space: with 30,000 frames queued it offers 2,768,
            // and with a full ring 0. One write of 4,096 frames lasts about 85 ms at 48,000 Hz,
            // far longer than the 10 ms pause, so the rings stay supplied.
            for (int ring : rings)
                bv.stream_write(ring, frames.data(), std::min(4096, 32768 - bv.stream_fill(ring)));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Guards against an empty pass, since a stalled device would allocate nothing either. A
        // second holds about 187 blocks of 256 frames at 48,000 Hz, or 86 of 512 at 44,100 Hz, so
        // 20 leaves room for a slow machine.
        EXPECT_GT(render.calls.load(), before + 20) << "the device kept rendering";
        // A ring either still holds frames or has run dry at least once; zero for both would mean
        // that it took no part.
        for (int ring : rings)
            EXPECT_GT(bv.stream_fill(ring) + bv.stream_under(ring), 0);
        return allocations.load();
    }
};

TEST_F(NoAllocation, OnJack)
{
    // The server has to run before the device is configured and opened.
    server.emplace();
    ASSERT_TRUE(server->running());
    ASSERT_EQ(bv.audio_config(nullptr, 48000, 256, 16, 0), 0);
    EXPECT_EQ(playASecond(), 0);
}

TEST_F(NoAllocation, OnJackAtAConvertedRate)
{
    server.emplace();
    ASSERT_TRUE(server->running());
    ASSERT_EQ(bv.audio_config(nullptr, 44100, 512, 16, 0), 0);
    EXPECT_EQ(playASecond(), 0);
}

TEST_F(NoAllocation, OnTheTestAsioDriver)
{
    ::setenv("JACK_DEFAULT_SERVER", ("brovane-none-" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    ::setenv("BROVANE_ASIO_TEST", BROVANE_FAKE_ASIO_DRIVER, 1);
    FakeAsioDriver driver;
    ASSERT_TRUE(driver.open());
    FakeAsioSettings settings;
    // Makes the driver switch buffers by itself; no test code steps it here, so without this the
    // callback would not keep running.
    settings.realtime = 1;
    driver.configure(&settings);
    ASSERT_EQ(bv.audio_config(u"ASIO: Brovane Test", 48000, 256, 16, 0), 0);
    EXPECT_EQ(playASecond(), 0);
    // Confirms that the counted second really went through the ASIO driver.
    EXPECT_EQ(bv.asio_on(), 1);
}

TEST_F(NoAllocation, OnJackWithSeventeenInstrumentsPlayingNotesAndControllers)
{
    server.emplace();
    ASSERT_TRUE(server->running());
    ASSERT_EQ(bv.audio_config(nullptr, 48000, 256, 16, 0), 0);
    const std::string dir = BROVANE_TEST_VST3_DIR;
    const std::string path = dir + "/BrovaneTest.vst3";
    const std::u16string module(path.begin(), path.end());
    // Slots 0 to 16, even ones with the synth and odd ones with the mono instrument. Loading
    // finishes before the callback is registered and the count reset, so its allocations stay out.
    for (int slot = 0; slot < 17; ++slot) {
        char16_t error[256];
        ASSERT_EQ(bv.load(slot, module.c_str(), slot % 2 == 0 ? u"Brovane Synth" : u"Brovane Test Mono", error, 256),
                  0);
    }
    EXPECT_EQ(bv.fast_engine(&fastEngine, &render), 1);
    ASSERT_TRUE(eventually([&] { return render.calls.load() > 0; }));
    allocations.store(0);
    const long before = render.calls.load();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
        // Notes climb from 40 to 79 and wrap. No note-off is sent here: in rounds 4, 9, 14 and so
        // on controller 123, all notes off, ends what has piled up. Pitch bend keeps its high byte
        // at 64, so it moves only slightly above the centre.
        for (int channel = 0; channel < 16; ++channel) {
            bv.midi(0x90 + channel, 40 + round % 40, 90);
            bv.midi(0xB0 + channel, 7, round % 128);
            bv.midi(0xB0 + channel, 1, round % 128);
            bv.midi(0xE0 + channel, round % 128, 64);
            if (round % 5 == 4)
                bv.midi(0xB0 + channel, 123, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bv.all_off();
    // Gives the audio thread time to handle the release, so that this work is in the count as
    // well. The count is read before the callback and the slots are taken away.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GT(render.calls.load(), before + 20) << "the device kept rendering";
    EXPECT_EQ(allocations.load(), 0);
    bv.fast_engine(nullptr, nullptr);
    bv.unloadAllSlots();
}

// The program's own synth: notes and controllers on every channel, and a preset recalled by the host's controller,
// which the preset worker reads and the audio thread takes in between blocks.
TEST_F(NoAllocation, OnJackWithBrovaneSynthPlayingAndRecallingAPreset)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("brovane-allocation-synth-" + std::to_string(::getpid()));
    fs::create_directories(root / "presets");
    ::setenv("BROVANE_SYNTH_LIBRARY", root.c_str(), 1);
    ::setenv("BROVANE_SYNTH_PRESETS", (root / "presets").c_str(), 1);
    {
        // Every channel silent, with sound names too long for a short string.
        std::ofstream preset(root / "presets" / "Quiet.brp", std::ios::binary);
        for (int c = 0; c < 16; ++c)
            preset << "0\t16128:" << c % 8 << ":A sound name long enough to live on the heap\n";
    }
    server.emplace();
    ASSERT_TRUE(server->running());
    ASSERT_EQ(bv.audio_config(nullptr, 48000, 256, 16, 0), 0);
    const std::string path = BROVANE_SYNTH_BUNDLE;
    const std::u16string module(path.begin(), path.end());
    char16_t error[256];
    ASSERT_EQ(bv.load(0, module.c_str(), u"Brovane Synth", error, 256), 0);
    EXPECT_EQ(bv.fast_engine(&fastEngine, &render), 1);
    ASSERT_TRUE(eventually([&] { return render.calls.load() > 0; }));
    bv.midi(0xB0, 0, 126);
    bv.midi(0x90, 60, 100);
    // The callback alone peaks near 0.006, so 0.05 can only be reached by the synth.
    ASSERT_TRUE(eventually([&] { return bv.peak() > 0.05f; })) << "the synth plays";
    allocations.store(0);
    const long before = render.calls.load();
    // Each note-off ends the note started 20 rounds earlier: round 25 starts note 65 and ends note
    // 45, started in round 5. Controller 64 is down in even rounds and up in odd ones, so
    // note-offs also arrive while the pedal is held.
    auto playNotes = [&](int rounds) {
        for (int round = 0; round < rounds; ++round) {
            for (int channel = 0; channel < 16; ++channel) {
                bv.midi(0x90 + channel, 40 + round % 40, 90);
                bv.midi(0xB0 + channel, 7, 100 + round % 28);
                bv.midi(0xB0 + channel, 64, round % 2 == 0 ? 127 : 0);
                bv.midi(0xE0 + channel, round % 128, 64);
                bv.midi(0x80 + channel, 40 + (round + 20) % 40, 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    playNotes(60);
    bv.midi(0xB0, 119, 0); // the first preset
    // Each try plays a fresh note, because silence after an old note has faded would prove
    // nothing. The first peak reading is discarded and only the one taken 30 ms later is judged.
    // The count is not reset here, so it spans the whole recall.
    ASSERT_TRUE(eventually([&] {
        bv.midi(0x90, 64, 127);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bv.midi(0x80, 64, 0);
        bv.peak();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return bv.peak() < 0.02f; // the callback's own frames stay below 0.007
    })) << "the preset silenced every channel";
    // Plays all channels again with the preset in place, still under the same count.
    playNotes(40);
    bv.all_off();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GT(render.calls.load(), before + 20) << "the device kept rendering";
    EXPECT_EQ(allocations.load(), 0);
    bv.fast_engine(nullptr, nullptr);
    bv.unloadAllSlots();
    fs::remove_all(root);
}

// A host state given while blocks run is taken in by the audio thread without allocating, as are notes and
// parameter changes in the same blocks. The bundle is driven here directly, on a thread counted as the renderer.
TEST(NoAllocationInProcess, BrovaneSynthTakesAHostStateBetweenBlocks)
{
    using namespace Steinberg;
    using namespace Steinberg::Vst;
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("brovane-allocation-state-" + std::to_string(::getpid()));
    fs::create_directories(root);
    ::setenv("BROVANE_SYNTH_LIBRARY", root.c_str(), 1);
    ::setenv("BROVANE_SYNTH_PRESETS", (root / "presets").c_str(), 1);
    platform::DynamicLibrary bundle;
    ASSERT_TRUE(bundle.open(std::string(BROVANE_SYNTH_BUNDLE) + "/Contents/x86_64-linux/Brovane Synth.so"));
    auto getFactory = bundle.function<IPluginFactory* (*)()>("GetPluginFactory");
    ASSERT_NE(getFactory, nullptr);
    IPluginFactory* factory = getFactory();
    PClassInfo info{};
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    void* object = nullptr;
    ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid, &object), kResultOk);
    auto* component = static_cast<IComponent*>(object);
    ASSERT_EQ(component->initialize(nullptr), kResultOk);
    void* asked = nullptr;
    ASSERT_EQ(component->queryInterface(IAudioProcessor::iid, &asked), kResultOk);
    auto* processor = static_cast<IAudioProcessor*>(asked);
    // Set-up comes before activation, and activation before processing, as VST 3 demands; the end
    // of the test undoes the last two in reverse.
    ProcessSetup setup{kRealtime, kSample32, 512, 48000};
    processor->setupProcessing(setup);
    component->setActive(true);
    processor->setProcessing(true);

    plugins::synth::testing::Block block(512);
    block.changes.add(0, {{0, 126.0 / 127}});
    block.events.noteOn(0, 60, 0.9f);
    // Renders on a new thread marked from its start, so the blocks are counted from the first one.
    // The count is copied before the thread ends, and join makes it visible to the caller. The
    // loop passes the same block each time.
    auto renderBlocks = [&](int count) {
        long counted = 0;
        std::thread audio([&] {
            renderingThread = true;
            allocations.store(0);
            for (int i = 0; i < count; ++i)
                processor->process(block.data);
            counted = allocations.load();
            renderingThread = false;
        });
        audio.join();
        return counted;
    };
    EXPECT_EQ(renderBlocks(4), 0);
    // Proves that the blocks carried sound, without which a count of zero would say little.
    EXPECT_GT(block.energy(), 0);

    // Sound names too long for a short string, on every channel, and every effect on.
    std::string text;
    for (int c = 0; c < 16; ++c)
        text += "0.5\t16128:" + std::to_string(c % 8) + ":A sound name long enough to live on the heap\n";
    text += "#fx\t1\t0.35\t0.6\t1\t0.3\t0.35\t0.3\t1\t0.4\n";
    plugins::synth::testing::ByteStream state;
    state.bytes = text;
    // Runs on the test thread, which is not marked, so parsing the text may allocate. Only the
    // eight blocks rendered below are counted.
    ASSERT_EQ(component->setState(&state), kResultOk);
    ASSERT_EQ(component->queryInterface(IEditController::iid, &asked), kResultOk);
    auto* controller = static_cast<IEditController*>(asked);
    EXPECT_EQ(controller->getParamNormalized(256), 1) << "the controller reads the restored state at once";
    // Drops the first pass's parameter change and note, so that they are not sent again on top of
    // the restored state.
    block.changes.queues.clear();
    block.events.events.clear();
    block.events.noteOn(10, 64, 0.9f);
    block.events.noteOff(300, 60);
    EXPECT_EQ(renderBlocks(8), 0);
    EXPECT_EQ(controller->getParamNormalized(256), 1) << "and after the audio thread took the state in";
    controller->release();
    plugins::synth::testing::ByteStream saved;
    ASSERT_EQ(component->getState(&saved), kResultOk);
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test.
    EXPECT_EQ(saved.bytes.rfind("0.5\t16128:0:A sound name long enough to live on the heap\n", 0), 0u)
        << "the host state is the synth's";

    processor->setProcessing(false);
    component->setActive(false);
    processor->release();
    component->terminate();
    // Zero shows that every reference taken through queryInterface was given back.
    EXPECT_EQ(component->release(), 0u);
    fs::remove_all(root);
}

// The control for the tests above: their zeros mean something only if an allocating callback is
// seen by the counter.
TEST_F(NoAllocation, ACallbackThatAllocatesIsCounted)
{
    ::setenv("JACK_DEFAULT_SERVER", ("brovane-none-" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    render.allocate = true;
    ASSERT_EQ(bv.audio_config(nullptr, 48000, 256, 16, 0), 0);
    EXPECT_GT(playASecond(), 20);
}

} // namespace
} // namespace brovane::engine::testing
