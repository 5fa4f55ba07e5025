// Decoding a set Sound's samples ahead of its notes, file by file on workers, into the cache the notes read.
#include "app/formats/hashing.h"
#include "app/synth_engine/set_sound_source.h"
#include "testing/screens/held_task_runner.h"
#include "testing/set_sound_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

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

TEST(SetSampleLoading, ADrumKitsFilesDecodeOneAfterAnotherAndAnUnreadableFileCachesNone)
{
    bt::FixtureResources r = bt::sampleFixtureResources(ResourceLayout::Pa4X);
    r.drumSamples.push_back({"Pair", fixtureId(0x05, 0x31, 0x102), 1, 3});
    std::vector<std::vector<Layer>> keys(128);
    keys[36] = {{127, fixtureId(0x05, 0x31, 0x100), 48, 0, 0}}; // the kick, in the second bank file
    keys[38] = {
        {127, fixtureId(0x05, 0x31, 0x102), 48, 0, 0}};   // the shared sample (first file), the unused one (second)
    keys[40] = {{127, std::nullopt, 48, 0, 0, 0x123456}}; // a factory sample: nothing to load
    SetFixture f{r, {}};
    f.drumKits = {{0, bt::drumKitData(keys)}};
    f.unreadable = {"PCM/RAM02.PCM"}; // listed, gone when read
    const auto index = f.build();
    formats::SoundAddress kit{};
    for (const auto& [address, sound] : index->userSoundsByAddress())
        if (sound->isDrumKit())
            kit = address;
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
