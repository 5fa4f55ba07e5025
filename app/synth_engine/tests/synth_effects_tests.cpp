#include "app/synth_engine/stored_record_error.h"
#include "app/synth_engine/synth_effects.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_engine/tests/synth_engine_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace brovane::synth_engine {
namespace {

using Json = nlohmann::ordered_json;

struct Stereo {
    std::vector<double> left, right;
};

Stereo silence(std::size_t frames)
{
    return {std::vector<double>(frames), std::vector<double>(frames)};
}

enum class Effect { Reverb, Delay, Chorus };

// Runs one effect over the bus in blocks of `block` frames and returns the wet mix.
Stereo run(SynthEffects& fx, Effect effect, const Stereo& bus, std::size_t block = 512)
{
    Stereo mix = silence(bus.left.size());
    for (std::size_t done = 0; done < bus.left.size(); done += block) {
        const std::size_t n = std::min<std::size_t>(block, bus.left.size() - done);
        const double* bl = bus.left.data() + done;
        const double* br = bus.right.data() + done;
        double* ml = mix.left.data() + done;
        double* mr = mix.right.data() + done;
        if (effect == Effect::Reverb)
            fx.processReverb(bl, br, ml, mr, n);
        else if (effect == Effect::Delay)
            fx.processDelay(bl, br, ml, mr, n);
        else
            fx.processChorus(bl, br, ml, mr, n);
    }
    return mix;
}

Stereo impulse(std::size_t frames, double left, double right)
{
    Stereo s = silence(frames);
    s.left[0] = left;
    s.right[0] = right;
    return s;
}

std::size_t firstNonZero(const std::vector<double>& x, std::size_t from = 0)
{
    for (std::size_t j = from; j < x.size(); ++j)
        if (x[j] != 0)
            return j;
    return x.size();
}

TEST(SynthEffects, LineLengthsFollowTheRate)
{
    SynthEffects at44(44100, true);
    const auto& s44 = at44.runningState();
    const std::size_t combs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    for (std::size_t m = 0; m < 8; ++m) {
        EXPECT_EQ(s44.combLeft[m].size(), combs[m]);
        EXPECT_EQ(s44.combRight[m].size(), combs[m] + 23);
    }
    EXPECT_EQ(s44.allPassLeft[0].size(), 556U);
    EXPECT_EQ(s44.allPassRight[3].size(), 248U);

    SynthEffects at48(48000, true);
    const auto& s48 = at48.runningState();
    EXPECT_EQ(s48.combLeft[0].size(), 1215U);
    EXPECT_EQ(s48.combRight[0].size(), 1240U);
    EXPECT_EQ(s48.allPassLeft[0].size(), 605U);
    EXPECT_EQ(s48.preDelay.size(), 12000U);
    EXPECT_EQ(s48.delayLeft.size(), 96000U);
    EXPECT_EQ(s48.chorusLeft.size(), 2400U);

    // Records that only carry parameters hold no lines.
    EXPECT_FALSE(SynthEffects(8000).hasRunningState());
    EXPECT_FALSE(SynthEffects(at48).hasRunningState());
}

TEST(SynthEffects, ReverbFirstReflectionByTypeAndPreDelay)
{
    struct Case {
        const char* type;
        double pre;
        int rate;
        std::size_t left, right;
    };
    const Case cases[] = {
        {"hall", 0, 48000, 1215, 1240},
        {"room", 0, 48000, 486, 496}, // 1215 x 0.4 and 1240 x 0.4
        {"hall", 200, 48000, 9600 + 1215, 9600 + 1240},
        {"ambience", 0, 1000, 8, 8}, // 25 x 0.22 would be 6: never below 8
    };
    for (const auto& c : cases) {
        SynthEffects fx(c.rate, true);
        fx.rtype = c.type;
        fx.pre = c.pre;
        const Stereo out = run(fx, Effect::Reverb, impulse(12000, 10000, 10000));
        EXPECT_EQ(firstNonZero(out.left), c.left) << c.type << " " << c.pre;
        EXPECT_EQ(firstNonZero(out.right), c.right) << c.type << " " << c.pre;
    }
}

// The lines wrap wherever a block ends: cut into blocks of any length the same sound makes the same reverb, frame
// for frame, with and without a pre-delay and for lines shortened by the type.
TEST(SynthEffects, ReverbIsTheSameWhateverTheBlocks)
{
    for (const auto& [type, pre] : {std::pair{"hall", 0.0}, {"room", 3.0}, {"plate", 200.0}}) {
        SCOPED_TRACE(type);
        Stereo bus = silence(30000);
        for (std::size_t j = 0; j < 3000; ++j) {
            bus.left[j] = 8000 * std::sin(0.05 * static_cast<double>(j));
            bus.right[j] = static_cast<double>(j % 97) * 40;
        }
        const auto made = [&](std::size_t block) {
            SynthEffects fx(48000, true);
            fx.rtype = type;
            fx.pre = pre;
            return run(fx, Effect::Reverb, bus, block);
        };
        const Stereo whole = made(bus.left.size());
        EXPECT_GT(std::abs(whole.left[20000]), 1);
        for (const std::size_t block : {1u, 7u, 512u, 1999u}) {
            const Stereo cut = made(block);
            EXPECT_EQ(cut.left, whole.left) << block;
            EXPECT_EQ(cut.right, whole.right) << block;
        }
    }
}

TEST(SynthEffects, DelayTimeFromSyncTempoOrFreeTime)
{
    struct Case {
        const char* sync;
        double bpm;
        double delay;
        double ms;
        std::size_t firstEcho;
    };
    const Case cases[] = {
        {"1/4", 120, 375, 500, 24000},
        {"1/4", 20, 375, 2000, 91200}, // the tempo counts as 30; the processing clamps to 1900 ms
        {"1/8.", 100, 375, 450, 21600},
        {"off", 120, 250, 250, 12000},
    };
    for (const auto& c : cases) {
        SynthEffects fx(48000, true);
        fx.sync = c.sync;
        fx.bpm = c.bpm;
        fx.delay = c.delay;
        fx.ping = false;
        EXPECT_DOUBLE_EQ(fx.delayTimeMs(), c.ms) << c.sync;
        const Stereo out = run(fx, Effect::Delay, impulse(92000, 10000, 10000));
        EXPECT_EQ(firstNonZero(out.left), c.firstEcho) << c.sync;
        EXPECT_EQ(out.left[c.firstEcho], 10000) << c.sync;
    }
    SynthEffects read;
    read.applyJson(Json::parse(R"({"sync": "1/4", "bpm": 20})"));
    EXPECT_EQ(read.bpm, 30);
    EXPECT_DOUBLE_EQ(read.delayTimeMs(), 2000);
}

TEST(SynthEffects, PingPongStartsLeftFromARightOnlyBus)
{
    SynthEffects fx(48000, true);
    fx.delay = 100; // 4800 frames
    fx.fb = 0.9;
    const Stereo out = run(fx, Effect::Delay, impulse(20000, 0, 10000));
    EXPECT_EQ(firstNonZero(out.left), 4800U);
    EXPECT_EQ(out.left[4800], 5000);
    EXPECT_GT(firstNonZero(out.right), 9000U); // the second echo, on the right
    EXPECT_LT(firstNonZero(out.right), 9700U);
}

TEST(SynthEffects, DelayHighCornerReadClampedButProcessedAsSet)
{
    SynthEffects read;
    read.applyJson(Json::parse(R"({"dhigh": 800})"));
    EXPECT_EQ(read.dhigh, 1000);

    const auto echoes = [](double dhigh) {
        SynthEffects fx(48000, true);
        fx.delay = 20;
        fx.fb = 0.9;
        fx.dhigh = dhigh;
        return run(fx, Effect::Delay, impulse(8000, 10000, 10000)).left;
    };
    EXPECT_NE(echoes(800), echoes(1000));
    EXPECT_EQ(echoes(400), echoes(500)); // the processing floor
}

// Blocks of silence into a line that has fallen silent are passed over. What comes out must be what one call over
// the whole stretch makes (it never sees a silent block): echoes that come back after the line's own length, a
// feedback tail dying away, the chorus's last reads of the burst, and a new sound after the silence.
TEST(SynthEffects, SilentBlocksIntoSilentLinesChangeNothing)
{
    struct Case {
        const char* what;
        Effect effect;
        double delayMs, feedback;
        bool ping;
    };
    const Case cases[] = {
        {"long echoes past the line's length", Effect::Delay, 1900, 0.9, false},
        {"ping-pong dying away", Effect::Delay, 375, 0.35, true},
        {"straight echoes dying away", Effect::Delay, 200, 0.5, false},
        {"chorus", Effect::Chorus, 0, 0, false},
    };
    constexpr int rate = 8000;
    constexpr std::size_t frames = 40 * rate;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto made = [&](std::size_t block) {
            SynthEffects fx(rate, true);
            fx.delay = c.delayMs;
            fx.fb = c.feedback;
            fx.ping = c.ping;
            Stereo bus = silence(frames);
            for (std::size_t j = 0; j < 40; ++j) {
                bus.left[j] = 9000 - 200.0 * static_cast<double>(j);
                bus.right[j] = 100.0 * static_cast<double>(j);
            }
            // A second sound long after the first has died away, with the line's quiet frames just before it.
            const std::size_t second = frames - 3 * rate;
            bus.left[second] = bus.right[second] = 7000;
            const auto part = [&](std::size_t from, std::size_t to) {
                return Stereo{{bus.left.begin() + from, bus.left.begin() + to},
                              {bus.right.begin() + from, bus.right.begin() + to}};
            };
            Stereo out = run(fx, c.effect, part(0, second), block);
            const auto& state = fx.runningState();
            const std::size_t quietBefore =
                c.effect == Effect::Delay ? state.delayQuietFrames : state.chorusQuietFrames;
            const Stereo rest = run(fx, c.effect, part(second, frames), block);
            out.left.insert(out.left.end(), rest.left.begin(), rest.left.end());
            out.right.insert(out.right.end(), rest.right.begin(), rest.right.end());
            return std::pair{out, quietBefore};
        };
        const auto [inBlocks, quiet] = made(512);
        const auto [whole, wholeQuiet] = made(frames);
        EXPECT_EQ(quiet, wholeQuiet);
        double most = 0;
        for (std::size_t j = 0; j < frames; ++j) {
            ASSERT_NEAR(inBlocks.left[j], whole.left[j], 1e-6) << "frame " << j;
            ASSERT_NEAR(inBlocks.right[j], whole.right[j], 1e-6) << "frame " << j;
            most = std::max(most, std::abs(whole.left[j]) + std::abs(whole.right[j]));
        }
        EXPECT_GT(most, 1000);
        // Before the second sound the dying lines had fallen silent for their whole length, so the blocks there
        // were passed over; the long echoes still sounded.
        const std::size_t length = c.effect == Effect::Delay ? 2 * rate : rate / 20;
        if (c.feedback < 0.9) {
            EXPECT_EQ(quiet, length);
        }
        else {
            EXPECT_LT(quiet, length);
            const auto echo = static_cast<std::size_t>(c.delayMs * rate / 1000);
            EXPECT_GT(std::abs(whole.left[3 * echo]) + std::abs(whole.right[3 * echo]), 1) << "third echo";
        }
    }
}

TEST(SynthEffects, ChorusTapsAQuarterCycleApart)
{
    // A ramp on the bus reads back as its own frame number: the delay of each tap is the frame minus the read.
    SynthEffects fx(48000, true);
    fx.rate = 1;
    fx.depth = 3.2;
    Stereo bus = silence(60000);
    for (std::size_t j = 0; j < bus.left.size(); ++j)
        bus.left[j] = bus.right[j] = static_cast<double>(j);
    const Stereo out = run(fx, Effect::Chorus, bus);
    const auto delayAt = [&](const std::vector<double>& x, std::size_t j) { return static_cast<double>(j) - x[j]; };
    const double base = 576, sweep = 3.2 * 48;
    EXPECT_NEAR(delayAt(out.left, 12000), base + sweep, 1e-6); // sine at its peak
    EXPECT_NEAR(delayAt(out.right, 12000), base + sweep / 2, 1e-6);
    EXPECT_NEAR(delayAt(out.left, 48000), base + sweep / 2, 1e-6);
    EXPECT_NEAR(delayAt(out.right, 48000), base + sweep, 1e-6); // cosine at its peak
}

TEST(SynthEffects, ReadingClampsFallsBackAndResetsTheBus)
{
    SynthEffects fx;
    fx.bus.limOn = true;
    fx.applyJson(Json::parse(R"({"room": 2, "delay": 5, "rtype": "Plate", "sync": "1/3", "depth": 9, "rate": 1,
                                 "fb": 0.95, "ping": false})"));
    EXPECT_EQ(fx.room, 0.98);
    EXPECT_EQ(fx.delay, 20);
    EXPECT_EQ(fx.rtype, "hall");
    EXPECT_EQ(fx.sync, "off");
    EXPECT_EQ(fx.depth, 8);
    EXPECT_EQ(fx.rate, 1);
    EXPECT_EQ(fx.fb, 0.9);
    EXPECT_FALSE(fx.ping);
    EXPECT_FALSE(fx.bus.limOn); // no "bus": all its defaults

    fx.applyJson(Json::object());
    EXPECT_TRUE(fx.ping);
    const Json out = fx.toJson();
    EXPECT_EQ(out.size(), 14U);
    EXPECT_EQ((--out.end()).key(), "bus");
    EXPECT_EQ(out["bus"], MasterBusSettings().toJson());

    SynthEffects back;
    fx.applyJson(Json::parse(R"({"rtype": "church", "sync": "1/8T", "bus": {"width": 0.5}})"));
    back.applyJson(fx.toJson());
    EXPECT_EQ(back.toJson(), fx.toJson());
}

TEST(SynthEffects, AValueOfTheWrongKindChangesNothing)
{
    SynthEffects fx;
    fx.applyJson(Json::parse(R"({"room": 0.5, "bus": {"compOn": true}})"));
    const Json before = fx.toJson();
    for (const char* bad : {R"({"room": 0.9, "rtype": 3})", R"({"ping": 1})", R"({"bus": 5})",
                            R"({"delay": 100, "bus": {"eqOn": 1}})", R"({"bpm": "fast"})"}) {
        EXPECT_THROW(fx.applyJson(Json::parse(bad)), synth_engine::StoredRecordError) << bad;
        EXPECT_EQ(fx.toJson(), before) << bad;
    }
}

TEST(SynthEffects, CopyingTakesTheSettingsAndKeepsTheTails)
{
    SynthEffects fx(48000, true);
    fx.delay = 50;
    fx.fb = 0.8;
    run(fx, Effect::Delay, impulse(1024, 10000, 10000));
    run(fx, Effect::Reverb, impulse(1024, 10000, 10000));
    const double phase = fx.runningState().chorusPhase;
    run(fx, Effect::Chorus, silence(100));
    const double chorusPhase = fx.runningState().chorusPhase;
    ASSERT_NE(chorusPhase, phase);

    SynthEffects window; // the window's record: parameters only
    window.rtype = "plate";
    window.delay = 50;
    window.fb = 0.8;
    window.bus.width = 0;
    fx.copyFrom(window);
    EXPECT_EQ(fx.rtype, "plate");
    EXPECT_EQ(fx.bus.width, 0);
    EXPECT_FALSE(window.hasRunningState());
    EXPECT_EQ(fx.runningState().chorusPhase, chorusPhase);
    // The echoes and the reverb go on out of silence.
    EXPECT_GT(testing::peakLevel(run(fx, Effect::Delay, silence(4800)).left), 100);
    EXPECT_GT(testing::peakLevel(run(fx, Effect::Reverb, silence(4800)).left), 0);
}

TEST(SynthEffects, ExtremeRatesAndSettingsStayInsideTheLines)
{
    // The slowest and fastest rates with the longest settings: every read lands in its line and the output stays
    // finite.
    for (int rate : {1, 20, 8000, 384000}) {
        SynthEffects fx(rate, true);
        fx.applyJson(Json::parse(R"({"room": 0.98, "pre": 200, "rtype": "ambience", "delay": 1900, "depth": 8,
                                     "rate": 6, "bus": {"limOn": true, "eqOn": true, "lowG": 3}})"));
        const Stereo bus = impulse(3000, 20000, -20000);
        const Stereo reverb = run(fx, Effect::Reverb, bus);
        const Stereo delay = run(fx, Effect::Delay, bus);
        const Stereo chorus = run(fx, Effect::Chorus, bus);
        // The limiter's look-ahead line at the same rates (its equaliser is not meant for a rate of 1 Hz).
        Stereo mix = bus;
        for (std::size_t done = 0; done < mix.left.size(); done += 512)
            fx.bus.process(mix.left.data() + done, mix.right.data() + done,
                           std::min<std::size_t>(512, mix.left.size() - done), rate);
        for (const auto* x : {&reverb.left, &delay.right, &chorus.left})
            EXPECT_TRUE(std::all_of(x->begin(), x->end(), [](double v) { return std::isfinite(v); })) << rate;
    }
}

TEST(SynthEffects, TheEngineRunsItsSendsAndMasterBus)
{
    SynthZone z = test::levelZone(8000);
    z.release = 0.005;
    test::EngineRig rig({test::share(z)});
    rig.engine.effects.delay = 200;
    rig.engine.effects.fb = 0;
    rig.engine.effects.ping = false;
    rig.play({0xB0, 94, 127});
    rig.play({0x90, 60, 100});
    rig.render(512);
    rig.play({0x80, 60, 0});
    const auto out = rig.render(48000);
    // The note's echo 200 ms after it, long after its own release.
    EXPECT_EQ(testing::peakLevel(out.left, 2000, 9000), 0);
    EXPECT_GT(testing::peakLevel(out.left, 9000, 9600), 1000);

    rig.engine.effects.bus.width = 0;
    rig.engine.effects.bus.out = -12;
    rig.play({0xB0, 10, 0}); // hard left: width 0 brings it to the middle
    rig.play({0x90, 60, 100});
    const auto mono = rig.render(4096);
    EXPECT_EQ(mono.left, mono.right);
    EXPECT_GT(testing::peakLevel(mono.left, 2048), 100);
}

} // namespace
} // namespace brovane::synth_engine
