// The synth plug-in's process call allocates nothing and takes no lock while a new library, a restored state and a
// sound the editor chose reach it: the allocator's entry points, its frees and the mutex calls are counted on the
// block's thread while it runs; what the block let go of is freed later, on another thread.
#include "plugins/synth/plugin.h"
#include "plugins/synth/state_text.h"
#include "plugins/synth/tests/vst_fakes.h"
#include "testing/allocation_hooks.h"
#include "testing/lock_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include <pthread.h>

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> locks{0};
std::atomic<long> frees{0};
// Only the thread that runs the counted block is counted: the plug-in's preset worker sweeps on its own thread
// and may allocate at any moment, which is no allocation of the audio thread's.
std::atomic<pthread_t> countedThread{};

bool countsHere()
{
    return counting.load(std::memory_order_relaxed) &&
           pthread_equal(countedThread.load(std::memory_order_relaxed), pthread_self()) != 0;
}

void startCounting()
{
    allocations.store(0);
    locks.store(0);
    frees.store(0);
    countedThread.store(pthread_self());
    counting.store(true);
}
} // namespace

void brovaneNoteAllocation()
{
    if (countsHere())
        allocations.fetch_add(1, std::memory_order_relaxed);
}

void brovaneNoteFree()
{
    if (countsHere())
        frees.fetch_add(1, std::memory_order_relaxed);
}

void brovaneNoteLock()
{
    if (countsHere())
        locks.fetch_add(1, std::memory_order_relaxed);
}

namespace brovane::plugins::synth {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// A looping zone over a buffer of its own, which joins the library's samples.
SoundZone loopingZone(Library& library)
{
    auto buffer = std::make_shared<SampleBuffer>(4000);
    for (std::size_t i = 0; i < buffer->size(); ++i)
        (*buffer)[i] = static_cast<std::int16_t>((i % 100) * 300 - 15000);
    SoundZone zone;
    zone.end = 4000;
    zone.loopStart = 100;
    zone.loopEnd = 3900;
    zone.loop = true;
    zone.sampleRate = 48000;
    zone.samples = buffer->data();
    library.sampleData.push_back(buffer);
    return zone;
}

// A library of one looping sound, named so that a sound key can choose it.
std::shared_ptr<const Library> libraryOf(const std::string& name, int program)
{
    auto library = std::make_shared<Library>();
    const SoundZone zone = loopingZone(*library);
    library->sounds.push_back(LibrarySound{name, 0, program, {zone}, "/t.sf2"});
    library->sounds.push_back(LibrarySound{name + " 2", 0, program + 1, {zone}, "/t.sf2"});
    return library;
}

void publish(std::shared_ptr<const Library> library)
{
    LibraryBuild build;
    build.library = std::move(library);
    build.order = UINT64_MAX / 2;
    static std::uint64_t next = 0;
    build.order += ++next;
    ASSERT_TRUE(publishLibrary(std::move(build)));
}

struct Counted {
    long allocations;
    long locks;
    long frees;
};

// Sets the plug-in processing at 48 kHz in 512-frame blocks; its first block takes the library and starts a note.
void startProcessing(vst::Synth& synth)
{
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    synth.setupProcessing(setup);
    synth.setActive(true);
    synth.setProcessing(true);
    testing::Block block(512);
    block.events.noteOn(0, 60, 0.8f);
    synth.process(block.data);
}

// One block of the plug-in with the hooks counting, a note held throughout.
Counted countedBlock(vst::Synth& synth, testing::Block& block)
{
    startCounting();
    synth.process(block.data);
    counting.store(false);
    return {allocations.load(), locks.load(), frees.load()};
}

// A block that starts a note, counted: it sounds, allocating, freeing and locking nothing.
void playNoteCounted(vst::Synth& synth)
{
    testing::Block played(512);
    played.events.noteOn(7, 64, 0.8f);
    const Counted counted = countedBlock(synth, played);
    EXPECT_EQ(counted.allocations, 0);
    EXPECT_EQ(counted.locks, 0);
    EXPECT_EQ(counted.frees, 0);
    EXPECT_GT(played.energy(), 0);
}

TEST(SynthProcessAllocation, ALibraryHandOverAStateRestoreAndASoundChangeAllocateAndLockNothing)
{
    // The hooks see what the standard library does: a zero below is a real zero.
    {
        std::mutex mutex;
        startCounting();
        auto made = std::make_unique<int>(1);
        made.reset();
        mutex.lock();
        mutex.unlock();
        const bool tried = mutex.try_lock();
        counting.store(false);
        if (tried)
            mutex.unlock();
        ASSERT_EQ(allocations.load(), 1);
        ASSERT_EQ(locks.load(), 2);
        ASSERT_EQ(frees.load(), 1);
    }
    const testing::ScopedPluginFolders folders("brovane-synth-allocation");
    publish(libraryOf("First", 0));
    auto* synth = new vst::Synth;
    ASSERT_EQ(synth->initialize(nullptr), kResultOk);
    startProcessing(*synth);

    struct Step {
        const char* what;
        std::function<void()> before;
        std::function<void()> after;
    };
    std::weak_ptr<const Library> replaced;
    const Library* taken = nullptr;
    testing::ByteStream saved;
    const std::vector<Step> steps{
        {"a library hand-over",
         [&] {
             replaced = currentLibrary();
             publish(libraryOf("Second", 0));
         },
         [&] {
             EXPECT_EQ(synth->library, currentLibrary());
             taken = synth->library.get();
         }},
        {"a state restore",
         [&] {
             SynthState state;
             state.soundKey[0] = "0:1:Second 2";
             state.effectValues[0] = 1;
             state.volume[0] = 0.5f;
             saved.bytes = writeStateText(state);
             saved.at = 0;
             ASSERT_EQ(synth->setState(&saved), kResultOk);
         },
         [&] {
             EXPECT_EQ(synth->channels[0].soundKey, "0:1:Second 2");
             EXPECT_EQ(synth->library.get(), taken);
         }},
        {"a sound change", [&] { synth->handOverSoundKey(0, "0:0:Second"); },
         [&] { EXPECT_EQ(synth->channels[0].soundKey, "0:0:Second"); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.before();
        playNoteCounted(*synth);
        step.after();
    }
    synth->setProcessing(false);
    synth->setActive(false);
    synth->terminate();
    synth->release();
    // The worker's sweep or the instance's end lets the replaced library go.
    EXPECT_TRUE(replaced.expired());
}

TEST(SynthProcessAllocation, ANotePastTheVoiceLimitStealsAndFadesWithoutAllocatingOrLocking)
{
    const testing::ScopedPluginFolders folders("brovane-synth-allocation-steal");
    publish(libraryOf("Steal", 0));
    auto* synth = new vst::Synth;
    ASSERT_EQ(synth->initialize(nullptr), kResultOk);
    // Only this test's thread runs while the block is counted.
    synth->stopPresetWorker();
    startProcessing(*synth);
    for (int n = 0; n < voiceCount - 1; ++n)
        synth->noteOn(1 + n % 8, n, 0.5f);
    playNoteCounted(*synth);
    EXPECT_TRUE(std::any_of(synth->voices.begin() + voiceCount, synth->voices.end(),
                            [](const Voice& v) { return v.active && v.fadeStep > 0; }));
    synth->setProcessing(false);
    synth->setActive(false);
    synth->terminate();
    synth->release();
}

TEST(SynthProcessAllocation, SoundFontModulationAllocatesAndLocksNothingWhileHeldOrReleased)
{
    const testing::ScopedPluginFolders folders("brovane-synth-allocation-modulation");
    // One SF2 zone with both LFOs on the pitch, the level and the cutoff, and the modulation envelope on the pitch
    // and the cutoff.
    auto library = std::make_shared<Library>();
    SoundZone zone = loopingZone(*library);
    zone.soundFont = true;
    zone.release = 0.5f;
    zone.cutoffCents = 9000;
    zone.modEnvToCutoff = 2400;
    zone.modEnvToPitch = 300;
    zone.modAttack = 0.05f;
    zone.modDecay = 0.3f;
    zone.modSustain = 0.5f;
    zone.modRelease = 0.2f;
    zone.vibLfoHz = 5;
    zone.vibLfoToPitch = 40;
    zone.modLfoHz = 3;
    zone.modLfoToPitch = 20;
    zone.modLfoToCutoff = 1200;
    zone.modLfoToVolume = 60;
    library->sounds.push_back(LibrarySound{"Modulated", 0, 0, {zone}, "/t.sf2"});
    publish(library);
    auto* synth = new vst::Synth;
    ASSERT_EQ(synth->initialize(nullptr), kResultOk);
    synth->stopPresetWorker();
    startProcessing(*synth);
    ASSERT_TRUE(synth->voices[0].active && synth->voices[0].modulated);

    playNoteCounted(*synth);
    testing::Block released(512);
    released.events.noteOff(7, 64);
    released.events.noteOff(0, 60);
    const Counted counted = countedBlock(*synth, released);
    EXPECT_EQ(counted.allocations, 0);
    EXPECT_EQ(counted.locks, 0);
    EXPECT_EQ(counted.frees, 0);
    EXPECT_GT(released.energy(), 0);
    EXPECT_TRUE(std::any_of(synth->voices.begin(), synth->voices.end(),
                            [](const Voice& v) { return v.active && v.releasing && v.modReleaseLevel >= 0; }));
    synth->setProcessing(false);
    synth->setActive(false);
    synth->terminate();
    synth->release();
}

} // namespace
} // namespace brovane::plugins::synth
