// The render thread's steady path allocates nothing: an output with a render gate refilling its wave device, the
// engine's messages drained from the port's ring before each block, while the test thread plays notes into the
// port. This program counts every allocation made off the test's own thread (or, for the set Sounds, on the render
// thread alone, with its locks), so it runs on its own.
#include "app/devices/audio_output.h"
#include "app/devices/render_thread.h"
#include "app/devices/tests/audio_fakes.h"
#include "app/devices/tests/fake_synth_engine.h"
#include "app/devices/tests/recording_midi_system.h"
#include "app/devices/virtual_outputs.h"
#include "app/merge/set_sound_index.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_engine/tests/synth_test_sources.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/published_sets.h"
#include "app/synth_model/set_sound_source.h"
#include "testing/set_sound_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "testing/allocation_hooks.h"
#include "testing/lock_hooks.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
thread_local bool onTestThread = false;
// Counted on the render thread alone while set: its allocations and the locks it waits for (the render gate is
// only ever tried).
std::atomic<bool> countingRender{false};
std::atomic<long> renderAllocations{0};
std::atomic<long> renderLocks{0};

bool onRenderThread()
{
    return countingRender.load(std::memory_order_relaxed) && brovane::devices::RenderThread::shared().onRenderThread();
}
} // namespace

void brovaneNoteAllocation()
{
    if (counting.load(std::memory_order_relaxed) && !onTestThread)
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (onRenderThread())
        renderAllocations.fetch_add(1, std::memory_order_relaxed);
}

void brovaneNoteLock()
{
    if (onRenderThread())
        renderLocks.fetch_add(1, std::memory_order_relaxed);
}

void brovaneNoteTryLock() {}

namespace brovane::devices {
namespace {

using namespace std::chrono_literals;

TEST(RenderThreadAllocation, TheRefillAndTheRingsDrainAllocateNothing)
{
    onTestThread = true;
    testing::ManualUiThread ui;
    test::PlayingWaveOut wave;
    AudioEnvironment environment{&ui, &wave, nullptr, nullptr, nullptr};
    environment.renderThread = true;
    setAudioEnvironment(std::move(environment));

    auto engine = std::make_unique<test::FakeSynthEngine>();
    auto guard = std::make_shared<synth_model::EngineGuard>(*engine);
    auto output = openAudioOutput(16, platform::kWaveMapper, 256, 48000);
    output->start(guardedEngineRender(guard), renderGateOf(guard));
    ASSERT_TRUE(output->onRenderThread());
    SynthMidiPort port(std::move(engine), output, nullptr, false, guard);
    RenderThread& thread = RenderThread::shared();
    const auto passes = [&thread](std::uint64_t more) {
        const std::uint64_t until = thread.passes() + more;
        while (thread.passes() < until)
            std::this_thread::sleep_for(200us);
    };
    passes(5); // the thread's own start is behind it

    // The counter sees what it must: an allocation on another thread.
    counting = true;
    std::thread([] {
        void* volatile p = std::malloc(16);
        std::free(p);
    }).join();
    counting = false;
    ASSERT_GE(allocations.load(), 1);
    allocations = 0;

    const int writesBefore = wave.writes.load();
    counting = true;
    const auto end = std::chrono::steady_clock::now() + 300ms;
    int note = 0;
    while (std::chrono::steady_clock::now() < end) {
        port.send({0x90, static_cast<std::uint8_t>(40 + note % 40), 100});
        port.send({0xB0, 7, static_cast<std::uint8_t>(note % 128)});
        port.send({0x80, static_cast<std::uint8_t>(40 + note % 40), 0});
        // A knob turned while it plays: a new settings record each time, taken by the render side.
        guard->changeSettings([note](synth_model::EngineSettings& s) {
            s.masterVolume = (note % 100) / 100.0;
            s.effects.room = 0.5 + (note % 40) / 100.0;
            s.effects.rtype = note % 2 == 0 ? "plate" : "ambience";
        });
        ++note;
        std::this_thread::sleep_for(1ms);
    }
    passes(3);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    // 300 ms of 256-frame buffers: the refill ran all along, and the port's messages went through the ring.
    EXPECT_GT(wave.writes.load() - writesBefore, 40);
    EXPECT_GT(note, 50);
    EXPECT_GT(guard->settingsTaken(), 40u); // the settings went through the render side all along
    port.close();
    setAudioEnvironment({});
}

// A General MIDI bank that stands in for the set's Sounds: one sine for every address, appended without a copy.
struct StandInBank final : synth_engine::SoundSource {
    synth_engine::ZonePtr zone = synth_engine::test::share(synth_engine::test::sineZone());
    mutable std::atomic<int> askedProgram{-1};
    mutable std::atomic<int> asks{0};

    std::string name() const override { return "stand-in"; }
    synth_engine::ZoneList zonesFor(int, int, int, int, int, bool) const override { return {zone}; }
    void appendZones(int, int, int program, int, int, bool, synth_engine::ZoneList& out) const override
    {
        askedProgram.store(program, std::memory_order_relaxed);
        asks.fetch_add(1, std::memory_order_relaxed);
        out.push_back(zone);
    }
};

TEST(RenderThreadAllocation, SetSoundsByBankAddressStartFromRecordsTheWorkerMakes)
{
    // "Brovane Synth" with no hardware port behind it: every message reaches the engine on the render thread. Two
    // set Sounds over samples nothing has decoded yet, and a General MIDI bank for their stand-in.
    namespace bt = brovane::testing;
    onTestThread = true;
    bt::SetFixture f{bt::sampleFixtureResources(bt::ResourceLayout::Pa4X),
                     {{"Piano", 9, 0, {bt::fixtureId(0x05, 0x31, 0x200)}},
                      {"Strings Ensemble Wide", 9, 1, {bt::fixtureId(0x05, 0x31, 0x200)}}}};
    // A kit: its kick at 36, and keys 60 to 79 on one placeholder sample they share, which stay silent.
    std::vector<std::vector<bt::Layer>> keys(128);
    keys[36] = {{127, bt::fixtureId(0x05, 0x31, 0x100), 0, 0, 0}};
    for (int k = 60; k < 80; ++k)
        keys[static_cast<std::size_t>(k)] = {{127, std::nullopt, 48, 0, 0, 0x00ABCD}};
    f.drumKits = {{0, bt::drumKitData(keys)}};
    const auto index = f.build();
    // A name longer than a string holds in place: a note that read it would allocate.
    std::vector<formats::SoundAddress> addresses; // Piano, Strings, the kit
    for (const auto& [bank, slot] : {std::pair{9, 0}, std::pair{9, 1}, std::pair{11, 0}})
        for (const auto& [address, sound] : index->userSoundsByAddress())
            if (sound->bank() == bank && sound->slot() == slot)
                addresses.push_back(address);
    ASSERT_EQ(addresses.size(), 3u);
    // The Piano and the kit are reached by bank select alone, so that nothing but a first note asks for records.
    ASSERT_EQ(addresses[0].program, 0);
    ASSERT_EQ(addresses[2].program, 0);
    merge::publishSetSoundIndex(index);
    merge::publishKstSoundIndex(nullptr);
    auto services = synth_model::publishedSetServices();
    services.gmProgramForSoundName = [](const std::string& name) { return name == "Piano" ? 1 : 2; };
    synth_engine::installSynthEngineServices(std::move(services));
    const auto standIn = std::make_shared<StandInBank>();
    synth_model::setLoadedLibraryBanks({standIn});

    testing::ManualUiThread ui;
    test::PlayingWaveOut wave;
    test::RecordingMidiSystem system;
    AudioEnvironment environment{&ui, &wave, nullptr, nullptr, nullptr};
    environment.renderThread = true;
    setAudioEnvironment(std::move(environment));
    shell::AppSettings settings{std::filesystem::path("unused.json")};
    auto outputs = std::make_unique<MidiOutputs>(
        MidiOutputs::Options{&system, &ui, [] { return std::optional<std::string>{}; }, std::chrono::milliseconds(0)});
    std::unique_ptr<SynthMidiPort> port = openSynthMidiPort(*outputs, settings);
    ASSERT_EQ(port->fallback(), nullptr);
    ASSERT_TRUE(port->output()->onRenderThread());
    RenderThread& thread = RenderThread::shared();
    const auto passes = [&thread](std::uint64_t more) {
        const std::uint64_t until = thread.passes() + more;
        while (thread.passes() < until)
            std::this_thread::sleep_for(200us);
    };
    const auto preparedBy = [](std::chrono::steady_clock::time_point deadline) {
        while (synth_engine::SetSoundSource::pendingPreparations() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return synth_engine::SetSoundSource::pendingPreparations() == 0;
    };
    passes(5);

    // The counter sees what it must: a step of the render thread that allocates.
    countingRender = true;
    const RenderThread::StepId allocating = thread.add([] {
        void* volatile p = std::malloc(16);
        std::free(p);
    });
    passes(3);
    thread.remove(allocating);
    passes(2);
    countingRender = false;
    ASSERT_GE(renderAllocations.load(), 1);
    renderAllocations = 0;
    renderLocks = 0;
    countingRender = true;

    const auto select = [&port](int channel, const formats::SoundAddress& a, bool programChange) {
        const auto cc = static_cast<std::uint8_t>(0xB0 | channel);
        port->send({cc, 0, static_cast<std::uint8_t>(a.msb)});
        port->send({cc, 32, static_cast<std::uint8_t>(a.lsb)});
        if (programChange)
            port->send({static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(a.program)});
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    const int missedBefore = port->access()->missedNotes();
    passes(2);

    // What the render thread made of a note: whether the stand-in answered it (the set Sound had no records) and
    // whether nothing did. Read once the render thread took the messages, so the access applies nothing itself.
    struct Heard {
        bool standIn = false;
        bool missed = false;
        bool operator==(const Heard&) const = default;
    };
    const auto play = [&](int channel, int note) {
        const int asksBefore = standIn->asks.load();
        const int missed = port->access()->missedNotes();
        port->send({static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(note), 100});
        passes(3);
        const Heard heard{standIn->asks.load() > asksBefore, port->access()->missedNotes() > missed};
        port->send({static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(note), 0});
        return heard;
    };
    const Heard standInPlays{true, false}, soundPlays{false, false};

    // The first note of a Sound whose samples are not decoded: the stand-in plays, the worker decodes.
    select(0, addresses[0], false);
    EXPECT_EQ(play(0, 60), standInPlays);
    EXPECT_EQ(standIn->askedProgram.load(), 1) << "the Piano's General MIDI program";
    ASSERT_TRUE(preparedBy(deadline));
    // The next notes play the Sound from its records.
    for (int note : {62, 40, 64})
        EXPECT_EQ(play(0, note), soundPlays) << note;

    // A program change asks ahead: the first note of a Sound (over the samples decoded by now, but with no records
    // yet) already plays the Sound.
    select(1, addresses[1], true);
    passes(3);
    ASSERT_TRUE(preparedBy(deadline));
    EXPECT_EQ(play(1, 60), soundPlays);

    // The kit by bank address: its first note plays the stand-in kit; from its records the kick plays the kit and a
    // key of the shared sample stays silent, asking nothing of the stand-in.
    select(9, addresses[2], false);
    EXPECT_EQ(play(9, 36), standInPlays);
    EXPECT_EQ(standIn->askedProgram.load(), 0) << "the stand-in kit";
    ASSERT_TRUE(preparedBy(deadline));
    EXPECT_EQ(play(9, 36), soundPlays);
    const long fallbackBefore = port->access()->fallbackNotes;
    EXPECT_EQ(play(9, 70), (Heard{false, true}));
    EXPECT_EQ(port->access()->fallbackNotes, fallbackBefore);

    // The ended voices' zones waited in the port's ring for the UI thread.
    const auto endedBy = std::chrono::steady_clock::now() + 20s;
    while (!port->access()->voices.empty() && std::chrono::steady_clock::now() < endedBy)
        passes(5);
    passes(3);
    countingRender = false;
    EXPECT_EQ(renderAllocations.load(), 0);
    EXPECT_EQ(renderLocks.load(), 0);
    EXPECT_EQ(port->access()->missedNotes(), missedBefore + 1); // the silent key
    EXPECT_EQ(port->access()->zonesLetGoInPlace, 0);
    EXPECT_EQ(port->access()->zonesWaitingToRetire(), 0u);
    // The stand-in's two ended voices (the Piano's first note, the kit's) left their references there; the UI
    // thread's drain lets them go.
    const long heldBefore = standIn->zone.use_count();
    ui.advance(SynthMidiPort::drainInterval);
    EXPECT_EQ(heldBefore - standIn->zone.use_count(), 2);

    port->close();
    outputs.reset();
    synth_model::setLoadedLibraryBanks({});
    synth_engine::installSynthEngineServices({});
    merge::publishSetSoundIndex(nullptr);
    merge::publishKstSoundIndex(nullptr);
    setAudioEnvironment({});
}

} // namespace
} // namespace brovane::devices
