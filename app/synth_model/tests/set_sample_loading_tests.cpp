// Decoding a set Sound's samples ahead of its notes, file by file on workers, into the cache the notes read.
#include "app/formats/hashing.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_model/set_sound_source.h"
#include "testing/manual_ui_thread.h"
#include "testing/screens/held_task_runner.h"
#include "testing/set_sound_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

namespace brovane::synth_engine {
namespace {

namespace bt = brovane::testing;
using bt::fixtureId;
using bt::Layer;
using bt::ResourceLayout;
using bt::SetFixture;

formats::SoundAddress addressNamed(const merge::ResourceIndex& index, const std::string& name)
{
    for (const auto& [address, sound] : index.userSoundsByAddress())
        if (sound->name() == name)
            return address;
    ADD_FAILURE() << "no sound named " << name;
    return {};
}

std::string idOf(const bt::FixtureSample& sample)
{
    return formats::hexOfBytes(sample.id);
}

// Ends every task with an error before its work runs: a worker that failed.
class FailingTaskRunner final : public shell::TaskRunner {
  public:
    void start(shell::Task task) override
    {
        if (task.finished)
            task.finished(std::make_exception_ptr(std::runtime_error("worker failed")));
    }
};

const bt::Id8 pianoMs = fixtureId(0x05, 0x31, 0x200);

TEST(SetSampleLoading, TwoLoadsOfOneSoundDecodeEachSampleOnce)
{
    SetFixture f{bt::sampleFixtureResources(ResourceLayout::Pa4X), {{"Piano", 9, 0, {pianoMs}}}};
    const auto index = f.build();
    const auto a = addressNamed(*index, "Piano");
    const SetSoundSource source(index);
    const auto cache = SetSoundSource::decodedSampleCache(index);
    const auto before = cache->snapshot();

    testing::HeldTaskRunner tasks;
    std::vector<int> counts;
    source.loadSamplesFor(a.msb, a.lsb, a.program, tasks, [&](int n) { counts.push_back(n); });
    EXPECT_EQ(tasks.held(), 1u); // both samples lie in one file: one worker
    EXPECT_EQ(cache->inFlight.size(), 2u);
    // A second part takes the same sound while the first load is still decoding: nothing is left for it.
    SetSoundSource(index).loadSamplesFor(a.msb, a.lsb, a.program, tasks, [&](int n) { counts.push_back(n); });
    EXPECT_EQ(counts, std::vector<int>{0});
    EXPECT_EQ(tasks.held(), 1u);

    tasks.runAll();
    EXPECT_EQ(counts, (std::vector<int>{0, 2}));
    EXPECT_TRUE(cache->inFlight.empty());
    EXPECT_TRUE(before->empty()); // a map handed out earlier never changes under its reader
    const auto after = cache->snapshot();
    ASSERT_EQ(after->size(), 2u);
    const auto shared = after->at(idOf(f.resources.samples[1]));
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(std::ranges::equal(*shared, f.resources.samples[1].audio));
    EXPECT_NE(after->at(idOf(f.resources.samples[0])), nullptr); // the compressed one, with its coefficients

    // The notes find the frames in the cache: the source reads no file, and plays the very frames loaded.
    const SetSoundSource player(index);
    const auto zones = player.zonesFor(a.msb, a.lsb, a.program, 70, 100, false);
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0]->sampleData.data(), shared->data());
    EXPECT_TRUE(player.cachedFilePaths().empty());
    // Loaded once, the sound has nothing more to load.
    source.loadSamplesFor(a.msb, a.lsb, a.program, tasks, [&](int n) { counts.push_back(n); });
    EXPECT_EQ(counts.back(), 0);
    EXPECT_EQ(tasks.held(), 0u);
}

// A Drum Kit over samples of both bank files, the second of which can no longer be read.
struct TwoFileKit {
    SetFixture set;
    merge::ResourceIndexPtr index;
    formats::SoundAddress address;
};

TwoFileKit twoFileKit()
{
    bt::FixtureResources r = bt::sampleFixtureResources(ResourceLayout::Pa4X);
    r.drumSamples.push_back({"Pair", fixtureId(0x05, 0x31, 0x102), 1, 3});
    std::vector<std::vector<Layer>> keys(128);
    keys[36] = {{127, fixtureId(0x05, 0x31, 0x100), 48, 0, 0}}; // the kick, in the second bank file
    // The shared sample (first file) and the unused one (second).
    keys[38] = {{127, fixtureId(0x05, 0x31, 0x102), 48, 0, 0}};
    keys[40] = {{127, std::nullopt, 48, 0, 0, 0x123456}}; // a factory sample: nothing to load
    TwoFileKit kit{SetFixture{r, {}}, nullptr, {}};
    kit.set.drumKits = {{0, bt::drumKitData(keys)}};
    kit.set.unreadable = {"PCM/RAM02.PCM"}; // listed, gone when read
    kit.index = kit.set.build();
    for (const auto& [address, sound] : kit.index->userSoundsByAddress())
        if (sound->isDrumKit())
            kit.address = address;
    return kit;
}

TEST(SetSampleLoading, ADrumKitsFilesDecodeOneAfterAnotherAndAnUnreadableFileCachesNone)
{
    const TwoFileKit k = twoFileKit();
    const auto& r = k.set.resources;
    const auto& index = k.index;
    const formats::SoundAddress kit = k.address;
    const SetSoundSource source(index);

    const auto refs = source.sampleRefsFor(kit.msb, kit.lsb, kit.program);
    std::vector<std::string> ids;
    for (const auto* ref : refs)
        ids.push_back(formats::hexOfBytes(ref->idBytes()));
    EXPECT_EQ(ids, (std::vector<std::string>{idOf(r.samples[2]), idOf(r.samples[1]), idOf(r.samples[3])}));

    testing::HeldTaskRunner tasks;
    int added = -1;
    source.loadSamplesFor(kit.msb, kit.lsb, kit.program, tasks, [&](int n) { added = n; });
    int workers = 0;
    while (tasks.held() > 0) {
        EXPECT_EQ(tasks.held(), 1u); // one call keeps at most one worker busy
        tasks.runAll();
        ++workers;
    }
    EXPECT_EQ(workers, 2); // the second bank file (the kick and the unused sample), then the first
    EXPECT_EQ(added, 3);
    const auto held = SetSoundSource::decodedSampleCache(index)->snapshot();
    ASSERT_EQ(held->size(), 3u);
    EXPECT_EQ(held->at(idOf(r.samples[2])), nullptr); // tried once, never again
    EXPECT_EQ(held->at(idOf(r.samples[3])), nullptr);
    EXPECT_NE(held->at(idOf(r.samples[1])), nullptr);
    EXPECT_TRUE(SetSoundSource::decodedSampleCache(index)->inFlight.empty());
}

TEST(SetSampleLoading, WorkersDecodeAndTheUiThreadMergesWhileNotesReadWholeMaps)
{
    const TwoFileKit k = twoFileKit();
    const auto cache = SetSoundSource::decodedSampleCache(k.index);
    testing::ManualUiThread ui;
    std::optional<int> added;
    bool endedOnUi = false;
    {
        shell::ThreadTaskRunner tasks(ui);
        // A reader on a thread of its own, as an offline render of the same set would be: every map it takes is one
        // the UI thread published whole (none, one file's samples, both files').
        std::atomic<bool> done{false};
        std::atomic<bool> torn{false};
        std::thread reader([&] {
            std::size_t last = 0;
            while (!done) {
                const std::size_t size = cache->snapshot()->size();
                if ((size != 0 && size != 2 && size != 3) || size < last)
                    torn = true;
                last = size;
            }
        });
        SetSoundSource(k.index).loadSamplesFor(k.address.msb, k.address.lsb, k.address.program, tasks, [&](int n) {
            added = n;
            endedOnUi = ui.onUiThread();
        });
        tasks.waitForAll();
        EXPECT_TRUE(cache->snapshot()->empty()); // the worker ended; its samples wait for the UI thread
        while (!added) {
            ui.runPending();
            tasks.waitForAll();
        }
        done = true;
        reader.join();
        EXPECT_FALSE(torn);
    }
    EXPECT_EQ(added, 3);
    EXPECT_TRUE(endedOnUi);
    EXPECT_EQ(cache->snapshot()->size(), 3u);
}

TEST(SetSampleLoading, AFailedWorkerReleasesItsSamplesForTheNextLoad)
{
    SetFixture f{bt::sampleFixtureResources(ResourceLayout::Pa4X), {{"Piano", 9, 0, {pianoMs}}}};
    const auto index = f.build();
    const auto a = addressNamed(*index, "Piano");
    const SetSoundSource source(index);
    FailingTaskRunner failing;
    int added = -1;
    source.loadSamplesFor(a.msb, a.lsb, a.program, failing, [&](int n) { added = n; });
    EXPECT_EQ(added, 0);
    EXPECT_TRUE(SetSoundSource::decodedSampleCache(index)->inFlight.empty());
    EXPECT_TRUE(SetSoundSource::decodedSampleCache(index)->snapshot()->empty());

    testing::InlineTaskRunner tasks;
    source.loadSamplesFor(a.msb, a.lsb, a.program, tasks, [&](int n) { added = n; });
    EXPECT_EQ(added, 2);
    // An address the set has no sound at has nothing to load.
    source.loadSamplesFor(a.msb, a.lsb, a.program + 1, tasks, [&](int n) { added = n; });
    EXPECT_EQ(added, 0);
}

} // namespace
} // namespace brovane::synth_engine
