// The outside engine bound through the stand-in library the build makes. Each test runs in a process of its own
// (the library is searched once per process), so a test chooses its variant before its first call.
#include "app/synth_engine/engine_library.h"
#include "app/synth_engine/native_synth_engine.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_engine/tests/engine_log.h"
#include "app/synth_engine/tests/synth_test_sources.h"

#include "platform/dynlib.h"
#include "platform/system.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brovane::synth_engine {
namespace {

using test::clearLog;
using test::engineLog;
using test::linesStarting;
using test::ScriptedSource;

void useLibrary(const char* path)
{
    ASSERT_EQ(::setenv("BROVANE_ENGINE_DLL", path, 1), 0);
}

// A synth whose only source answers `answer`.
struct Synth {
    explicit Synth(std::function<ZoneList(int program, int note, int velocity)> answer)
    {
        auto source = std::make_shared<ScriptedSource>();
        source->answer = [answer](int, int, int program, int note, int velocity, bool) {
            return answer(program, note, velocity);
        };
        engine = std::make_unique<SynthEngine>(SoundSourceList{source}, 48000);
    }
    std::unique_ptr<SynthEngine> engine;
};

ZonePtr zoneOn(std::shared_ptr<const SampleFrames> samples, double tune = 0)
{
    auto z = test::zoneOver(std::move(samples), 44100, 60);
    z.tuneCents = tune;
    return std::make_shared<const SynthZone>(z);
}

std::shared_ptr<const SampleFrames> ramp(int count)
{
    SampleFrames data(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        data[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i + 1);
    return test::frames(std::move(data));
}

TEST(EngineLibraryLoading, WithoutTheVariableTestModeFindsNone)
{
    ASSERT_EQ(::unsetenv("BROVANE_ENGINE_DLL"), 0);
    EXPECT_TRUE(engineLibraryCandidates().empty());
    EXPECT_EQ(loadEngineLibrary(), nullptr);
    EXPECT_FALSE(outsideEngineAvailable());
    EXPECT_FALSE(engineLibraryHasSymbol("ve_create"));
    EXPECT_EQ(NativeSynthEngine::create(48000), nullptr);
}

TEST(EngineLibraryLoading, ARelativePathIsRefusedNotSearched)
{
    useLibrary("libvex_engine.so");
    EXPECT_TRUE(engineLibraryCandidates().empty());
    EXPECT_EQ(loadEngineLibrary(), nullptr);
}

TEST(EngineLibraryLoading, AMissingFileFallsThroughToTheExecutableFolder)
{
    ASSERT_EQ(::unsetenv("BROVANE_TEST_MODE"), 0);
    useLibrary("/nonexistent/libvex_engine.so");
    const auto candidates = engineLibraryCandidates();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], "/nonexistent/libvex_engine.so");
    EXPECT_EQ(candidates[1], platform::executableFolder() / "libvex_engine.so");
    // The build puts the stand-in beside the test program.
    ASSERT_TRUE(std::filesystem::exists(candidates[1]));
    ASSERT_NE(loadEngineLibrary(), nullptr);
    EXPECT_EQ(loadEngineLibrary()->path(), candidates[1].string());
}

TEST(EngineLibraryLoading, AFileThatFailsGivesNoneAndTheSearchIsNotRepeated)
{
    brovane::testing::ScratchFolder scratch;
    const auto broken = scratch.path() / "libvex_engine.so";
    std::ofstream(broken) << "not a library";
    useLibrary(broken.c_str());
    EXPECT_EQ(loadEngineLibrary(), nullptr);
    useLibrary(BROVANE_VEX_ENGINE);
    EXPECT_EQ(loadEngineLibrary(), nullptr);
    EXPECT_FALSE(engineLibraryHasSymbol("ve_create"));
}

TEST(EngineLibraryLoading, TheVariableLoadsAndExportsAreAnswered)
{
    useLibrary(BROVANE_VEX_ENGINE);
    ASSERT_NE(loadEngineLibrary(), nullptr);
    EXPECT_EQ(loadEngineLibrary(), loadEngineLibrary());
    EXPECT_TRUE(engineLibraryHasSymbol("ve_unmap"));
    EXPECT_FALSE(engineLibraryHasSymbol("ve_no_such_call"));
}

TEST(NativeSynthEngine, NoInstanceFromTheEngineMeansNone)
{
    useLibrary(BROVANE_VEX_ENGINE_NO_INSTANCE);
    EXPECT_EQ(NativeSynthEngine::create(44100), nullptr);
    EXPECT_EQ(engineLog(), std::vector<std::string>{"ve_create 44100"});
}

TEST(NativeSynthEngine, MidiArgumentsFillMissingBytesWithZero)
{
    useLibrary(BROVANE_VEX_ENGINE);
    auto engine = NativeSynthEngine::create(48000);
    ASSERT_NE(engine, nullptr);
    clearLog();
    engine->sendMidi({0x91, 60, 100});
    engine->sendMidi({0xC2, 5});
    engine->sendMidi({});
    engine->sendMidi({0x90, 64, 90, 3});
    EXPECT_EQ(engineLog(),
              (std::vector<std::string>{"ve_midi 145 60 100 0", "ve_midi 194 5 0 0", "ve_midi 144 64 90 3"}));
    engine->free();
    engine->free();
    EXPECT_EQ(linesStarting("ve_free").size(), 1u);
}

TEST(NativeSynthEngine, ASoundIsDescribedAsVelocityRuns)
{
    useLibrary(BROVANE_VEX_ENGINE);
    const auto soft = zoneOn(ramp(100), 0);
    const auto loud = zoneOn(ramp(100), 5);
    Synth synth([&](int, int note, int velocity) -> ZoneList {
        if (note == 60)
            return {soft};
        if (note == 62)
            return {velocity < 64 ? soft : loud};
        return {};
    });
    auto engine = NativeSynthEngine::create(48000);
    ASSERT_NE(engine, nullptr);
    clearLog();
    EXPECT_EQ(engine->mapSound(*synth.engine, 0, 0, 4, false), 2);
    EXPECT_EQ(linesStarting("ve_unmap"), std::vector<std::string>{"ve_unmap 0 0 4 0"});
    EXPECT_EQ(linesStarting("ve_map"),
              (std::vector<std::string>{"ve_map 0 0 4 0 60 1 127 1 [0]", "ve_map 0 0 4 0 62 1 63 1 [0]",
                                        "ve_map 0 0 4 0 62 64 127 1 [1]"}));
    // Two lists uploaded, the ramp's ends intact.
    EXPECT_EQ(linesStarting("ve_sample"), (std::vector<std::string>{"ve_sample 100 1 1 100", "ve_sample 100 1 1 100"}));
}

TEST(NativeSynthEngine, ANoteWithSeventyZonesMapsTheFirstSixtyFour)
{
    useLibrary(BROVANE_VEX_ENGINE);
    const auto samples = ramp(10);
    ZoneList many;
    for (int i = 0; i < 70; ++i)
        many.push_back(zoneOn(samples, i));
    Synth synth([&](int, int note, int velocity) { return note == 40 && velocity == 50 ? many : ZoneList{}; });
    auto engine = NativeSynthEngine::create(48000);
    ASSERT_NE(engine, nullptr);
    clearLog();
    EXPECT_EQ(engine->mapSound(*synth.engine, 1, 2, 3, true), 70);
    const auto maps = linesStarting("ve_map");
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].rfind("ve_map 1 2 3 1 40 50 50 64 [0,1,2,", 0), 0u) << maps[0];
    EXPECT_NE(maps[0].find(",63]"), std::string::npos) << maps[0];
    EXPECT_EQ(linesStarting("ve_sample").size(), 1u);
}

TEST(NativeSynthEngine, EqualZonesOfTwoSoundsShareOneEngineZoneAndOneUpload)
{
    useLibrary(BROVANE_VEX_ENGINE);
    const auto samples = ramp(50);
    // Distinct zone objects with the same settings over the same list.
    const auto first = zoneOn(samples);
    const auto second = zoneOn(samples);
    Synth synth([&](int program, int note, int) -> ZoneList {
        if (note != 60)
            return {};
        return {program == 0 ? first : second};
    });
    auto engine = NativeSynthEngine::create(48000);
    ASSERT_NE(engine, nullptr);
    clearLog();
    EXPECT_EQ(engine->mapSound(*synth.engine, 0, 0, 0, false), 1);
    EXPECT_EQ(engine->mapSound(*synth.engine, 0, 0, 1, false), 0);
    EXPECT_EQ(linesStarting("ve_sample").size(), 1u);
    EXPECT_EQ(linesStarting("ve_zone").size(), 1u);
    EXPECT_EQ(linesStarting("ve_map"),
              (std::vector<std::string>{"ve_map 0 0 0 0 60 1 127 1 [0]", "ve_map 0 0 1 0 60 1 127 1 [0]"}));
}

TEST(NativeSynthEngine, ARefusedZoneThrowsAndStoresNothing)
{
    useLibrary(BROVANE_VEX_ENGINE_REFUSE_ZONE);
    const auto zone = zoneOn(ramp(20));
    Synth synth([&](int, int note, int) { return note == 60 ? ZoneList{zone} : ZoneList{}; });
    auto engine = NativeSynthEngine::create(48000);
    ASSERT_NE(engine, nullptr);
    for (int attempt = 0; attempt < 2; ++attempt) {
        clearLog();
        try {
            engine->mapSound(*synth.engine, 0, 0, 0, false);
            ADD_FAILURE() << "a refused zone was taken";
        }
        catch (const EngineRefused& e) {
            EXPECT_STREQ(e.what(), "Zona nuk u pranua nga motori");
        }
        // Nothing kept: the next mapping asks again, over the sample already uploaded.
        EXPECT_EQ(linesStarting("ve_zone").size(), 1u);
        EXPECT_EQ(linesStarting("ve_sample").size(), attempt == 0 ? 1u : 0u);
        EXPECT_TRUE(linesStarting("ve_map").empty());
    }
    EXPECT_EQ(engine->engineZones(), 0u);
}

TEST(NativeSynthEngine, ARefusedSampleThrowsAndStoresNothing)
{
    useLibrary(BROVANE_VEX_ENGINE_REFUSE_SAMPLE);
    const auto zone = zoneOn(ramp(20));
    Synth synth([&](int, int note, int) { return note == 60 ? ZoneList{zone} : ZoneList{}; });
    auto engine = NativeSynthEngine::create(48000);
    ASSERT_NE(engine, nullptr);
    clearLog();
    EXPECT_THROW(engine->mapSound(*synth.engine, 0, 0, 0, false), EngineRefused);
    EXPECT_EQ(engine->uploadedSamples(), 0u);
    EXPECT_TRUE(linesStarting("ve_zone").empty());
    EXPECT_THROW(engine->mapSound(*synth.engine, 0, 0, 0, false), EngineRefused);
    EXPECT_EQ(linesStarting("ve_sample").size(), 2u);
}

TEST(NativeSynthEngine, ALibraryWithoutTheOptionalCallsStillPlays)
{
    useLibrary(BROVANE_VEX_ENGINE_MINIMAL);
    const auto zone = zoneOn(ramp(20));
    Synth synth([&](int, int note, int) { return note == 69 ? ZoneList{zone} : ZoneList{}; });
    auto engine = NativeSynthEngine::create(48000);
    ASSERT_NE(engine, nullptr);
    clearLog();
    engine->attachInput(true);
    engine->route(std::vector<std::uint8_t>(6563, 1));
    engine->mapSound(*synth.engine, 0, 0, 0, false);
    engine->mapSound(*synth.engine, 0, 0, 0, false); // adds to the old map, nothing cleared first
    EXPECT_EQ(linesStarting("ve_map").size(), 2u);
    EXPECT_EQ(engineLog().size(), 4u); // a sample, a zone and two maps
    engine->sendMidi({0x90, 69, 100});
    auto render = reinterpret_cast<void (*)(void*, std::int16_t*, std::int32_t)>(engine->renderFunction());
    ASSERT_NE(render, nullptr);
    std::vector<std::int16_t> block(2 * 256);
    render(engine->instance(), block.data(), 256);
    EXPECT_GT(*std::max_element(block.begin(), block.end()), 4000);
    EXPECT_GT(engine->peak(0), 0.1);
    EXPECT_EQ(engine->voiceCount(), 1);
    engine->free();
}

TEST(NativeSynthEngine, OptionalCallsAndPushesReachTheEngine)
{
    useLibrary(BROVANE_VEX_ENGINE);
    auto engine = NativeSynthEngine::create(48000);
    ASSERT_NE(engine, nullptr);
    clearLog();
    engine->attachInput(true);
    engine->route(std::vector<std::uint8_t>(6563, 1));
    engine->route(std::nullopt);
    engine->setFine(3, 5000);
    engine->setTuned(3, true);
    engine->setPartVector("ve_set_strip", 2, std::vector<double>(13, 4.0));
    engine->setGain(1, 0.5);
    std::vector<double> scale(12, 0.0);
    scale[11] = -20;
    engine->setScale(scale);
    engine->attachInput(false);
    engine->free();
    engine->route(std::nullopt); // freed: nothing
    EXPECT_EQ(engineLog(),
              (std::vector<std::string>{"ve_in_attach instance", "ve_route table 6563", "ve_route null 0",
                                        "ve_set_fine 3 1200", "ve_set_tuned 3 1", "ve_set_strip 2 13 4", "ve_set 1 0.5",
                                        "ve_set_scale 0 -20", "ve_in_attach null", "ve_free"}));
}

TEST(NativeSynthEngine, NativeDoublesArriveInOrderAndErrorsPassThrough)
{
    std::vector<double> seen;
    EXPECT_EQ(withNativeDoubles({1.5, -2, 3},
                                [&](double* values, int count) {
                                    seen.assign(values, values + count);
                                    return 7;
                                }),
              7);
    EXPECT_EQ(seen, (std::vector<double>{1.5, -2, 3}));
    EXPECT_THROW(withNativeDoubles({1}, [](double*, int) -> int { throw std::runtime_error("stop"); }),
                 std::runtime_error);
}

TEST(ZoneKey, NaNEqualsNaNAndEqualKeysHashAlike)
{
    const double nan = std::nan("");
    const ZoneKey a(1, {1, nan, 0.0});
    const ZoneKey b(1, {1, nan, -0.0});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_FALSE(a == ZoneKey(2, {1, nan, 0.0}));
    EXPECT_FALSE(a == ZoneKey(1, {1, nan}));
    EXPECT_FALSE(a == ZoneKey(1, {1, 2, 0.0}));
}

} // namespace
} // namespace brovane::synth_engine
