#include "app/synth_engine/synth_engine.h"
#include "app/synth_engine/tests/synth_engine_rig.h"
#include "app/synth_engine/voice_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace brovane::synth_engine {
namespace {

using test::EngineRig;

TEST(SynthRenderLoop, SilenceLetsThePeaksFall)
{
    EngineRig rig;
    rig.engine.partPeaks[3] = 1;
    rig.engine.outputPeak = 1;
    const auto a = rig.render(256, 256);
    EXPECT_EQ(testing::peakLevel(a.left), 0);
    EXPECT_DOUBLE_EQ(rig.engine.partPeaks[3], 0.85);
    EXPECT_DOUBLE_EQ(rig.engine.outputPeak, 0.85);
    rig.render(256, 256);
    EXPECT_DOUBLE_EQ(rig.engine.partPeaks[3], 0.85 * 0.85);
}

TEST(SynthRenderLoop, OneFrameBlocksRenderLikeLongOnes)
{
    EngineRig one({test::share(test::sineZone())});
    EngineRig long_({test::share(test::sineZone())});
    for (auto* rig : {&one, &long_})
        rig->play({0x90, 69, 100});
    const auto a = one.render(700, 1);
    const auto b = long_.render(700, 700);
    ASSERT_EQ(a.left.size(), 700U);
    EXPECT_NEAR(a.left[350], b.left[350], 2);
    EXPECT_GT(testing::peakLevel(a.left), 1000);
}

// One zone for each stage of a voice's frame loop: the low-pass with a decibel envelope over loop seams a few frames
// apart, two low-pass stages and the low cut, an open filter held then released, a sample that ends.
struct StageCase {
    const char* name;
    SynthZone zone;
};

std::vector<StageCase> frameLoopStageCases()
{
    const auto shortLoop = [](SynthZone z) {
        z.loopStart = 1000;
        z.loopEnd = 1037; // not a whole cycle, so every seam is a step the reads must take exactly
        return z;
    };
    std::vector<StageCase> cases;
    {
        SynthZone z = shortLoop(test::noiseZone());
        z.cutoffHz = 1800;
        z.resonance = 3;
        z.decibelEnvelope = true;
        z.attack = 0.004;
        z.hold = 0.002;
        z.decay = 0.5;
        z.sustain = 0.2;
        z.release = 0.03;
        cases.push_back({"low-pass, decibel envelope, short loop", z});
    }
    {
        SynthZone z = test::noiseZone();
        z.cutoffHz = 5000;
        z.filterSlope24 = true;
        z.lowCutHz = 150;
        z.attack = 0.01;
        z.decay = 0.02;
        z.sustain = 0.5;
        z.release = 0.02;
        cases.push_back({"two low-pass stages, low cut, linear envelope", z});
    }
    {
        SynthZone z = shortLoop(test::sineZone());
        z.loopOn = true;
        z.decibelEnvelope = true;
        z.attack = 0;
        z.sustain = 1;
        z.release = 0.01;
        cases.push_back({"open filter, held then released", z});
    }
    {
        SynthZone z = test::noiseZone();
        z.end = 2000; // the sample ends inside a block
        z.loopOn = false;
        z.cutoffHz = 3000;
        cases.push_back({"low-pass to the sample's end", z});
    }
    return cases;
}

// A voice renders its frames in stretches of many at once: the read, the level and the low-pass step several frames
// together where blocks of one frame take them one by one. The two must agree to a step of 16 bits, through loop
// seams a few frames apart, a decay, a release and the stages after the low-pass.
TEST(SynthRenderLoop, FramesAtOnceRenderLikeFramesOneByOne)
{
    for (const StageCase& c : frameLoopStageCases()) {
        SCOPED_TRACE(c.name);
        const ZonePtr zone = test::share(c.zone);
        std::vector<testing::StereoFrames> renders;
        for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{700}}) {
            EngineRig rig({zone});
            rig.play({0x90, 67, 100});
            auto held = rig.render(1400, block);
            rig.play({0x80, 67, 0});
            const auto released = rig.render(2100, block);
            held.left.insert(held.left.end(), released.left.begin(), released.left.end());
            held.right.insert(held.right.end(), released.right.begin(), released.right.end());
            renders.push_back(std::move(held));
        }
        EXPECT_GT(testing::peakLevel(renders[0].left), 500);
        for (std::size_t r = 1; r < renders.size(); ++r) {
            ASSERT_EQ(renders[r].left.size(), renders[0].left.size());
            double worst = 0;
            for (std::size_t j = 0; j < renders[0].left.size(); ++j)
                worst = std::max({worst, std::abs(renders[r].left[j] - renders[0].left[j]),
                                  std::abs(renders[r].right[j] - renders[0].right[j])});
            EXPECT_LE(worst, 1) << "blocks " << (r == 1 ? 7 : 700);
        }
    }
}

// Processors with AVX2 and FMA render with the frame loop built for them: four frames to a register where the other
// goes two by two, a product and a sum in one step where the other rounds after each. The part's frames, before the
// 16-bit output rounds them, must agree to within a millionth of their peak, through every stage the loop has,
// chords of voices, a bend, an LFO sweeping their pitch within blocks and sends of their own.
TEST(SynthRenderLoop, TheWideFrameLoopRendersAsTheGenericOne)
{
    if (!voiceLoopAvailable(VoiceLoop::Wide))
        GTEST_SKIP() << "this processor has no AVX2";
    struct LoopInUse {
        ~LoopInUse() { useVoiceLoop(voiceLoopAvailable(VoiceLoop::Wide) ? VoiceLoop::Wide : VoiceLoop::Generic); }
    } restore;
    struct Case {
        const char* name;
        ZoneList zones;
    };
    std::vector<Case> cases;
    for (const StageCase& c : frameLoopStageCases())
        cases.push_back({c.name, {test::share(c.zone)}});
    {
        SynthZone a = test::noiseZone();
        a.cutoffHz = 2500;
        a.resonance = 2;
        a.reverbSend = 0.3;
        a.chorusSend = 0.2;
        a.vibLfoPitch = 40; // cents: the pitch moves within every block
        a.vibLfoHz = 5;
        SynthZone b = test::sineZone();
        b.loopOn = true;
        b.cutoffHz = 900;
        b.delaySend = 0.4;
        cases.push_back({"two layers sending apart", {test::share(a), test::share(b)}});
    }
    // The part's two sides, frame by frame, over `count` blocks of `block` frames.
    const auto renderPart = [](EngineRig& rig, std::size_t count, std::size_t block, std::vector<double>& out) {
        std::vector<std::int16_t> buffer(block * 2);
        for (std::size_t i = 0; i < count; ++i) {
            rig.engine.render(buffer.data(), buffer.size());
            for (std::size_t side = 0; side < 2; ++side) {
                const double* frames = rig.engine.partFrames(0, side);
                out.insert(out.end(), frames, frames + block);
            }
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<double>> renders;
        for (const VoiceLoop loop : {VoiceLoop::Generic, VoiceLoop::Wide}) {
            ASSERT_TRUE(useVoiceLoop(loop));
            EngineRig rig(c.zones);
            std::vector<double> all;
            for (const std::uint8_t note : {55, 62, 67, 74})
                rig.play({0x90, note, 100});
            ASSERT_EQ(rig.engine.voices.front().part, 0);
            renderPart(rig, 4, 333, all);
            rig.play({0xE0, 0, 100});
            renderPart(rig, 9, 256, all);
            for (const std::uint8_t note : {55, 62, 67, 74})
                rig.play({0x80, note, 0});
            renderPart(rig, 3, 700, all);
            renders.push_back(std::move(all));
        }
        ASSERT_EQ(renders[1].size(), renders[0].size());
        double peak = 0, worst = 0;
        for (std::size_t j = 0; j < renders[0].size(); ++j) {
            peak = std::max(peak, std::abs(renders[0][j]));
            worst = std::max(worst, std::abs(renders[1][j] - renders[0][j]));
        }
        EXPECT_GT(peak, 500);
        EXPECT_LE(worst, 1e-6 * peak);
    }
}

SynthVoice countedVoice(const ZonePtr& zone, bool releasing, double envLevel, double override_ = 0)
{
    SynthVoice v;
    v.zone = zone;
    v.releasing = releasing;
    v.envLevel = envLevel;
    v.releaseOverride = override_;
    return v;
}

TEST(SynthRenderLoop, TheGovernorCutsReleasingVoicesFirstThenTheOldest)
{
    const ZonePtr zone = test::share(test::levelZone());
    SynthEngine engine;
    engine.voices.reserve(110);
    // Voices 0..4 release at different levels, 5..99 sound; two more are already being cut and do not count.
    const double releasingLevels[] = {0.5, 0.1, 0.3, 0.9, 0.2};
    for (double level : releasingLevels)
        engine.voices.push_back(countedVoice(zone, true, level));
    for (int i = 5; i < 100; ++i)
        engine.voices.push_back(countedVoice(zone, false, 1));
    engine.voices.push_back(countedVoice(zone, true, 0.05, 0.03));
    engine.voices.push_back(countedVoice(zone, true, 0.05, 0.03));

    engine.governVoices(0.8);
    EXPECT_EQ(engine.voiceLimit, 85);
    EXPECT_EQ(engine.stolenVoices, 15);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(engine.voices[i].releaseOverride, 0.03) << i;
    for (std::size_t i = 5; i < 15; ++i) {
        EXPECT_TRUE(engine.voices[i].releasing) << i;
        EXPECT_DOUBLE_EQ(engine.voices[i].releaseOverride, 0.03) << i;
        EXPECT_DOUBLE_EQ(engine.voices[i].releaseStartLevel, 1) << i;
    }
    for (std::size_t i = 15; i < 100; ++i)
        EXPECT_FALSE(engine.voices[i].releasing) << i;

    // Releasing voices are cut quietest first when fewer must go.
    SynthEngine few;
    for (double level : releasingLevels)
        few.voices.push_back(countedVoice(zone, true, level));
    few.voiceLimit = 2;
    few.governVoices(0.9); // 5 counted, target 16: the limit of 2 stays, 3 go
    EXPECT_EQ(few.voiceLimit, 2);
    EXPECT_EQ(few.stolenVoices, 3);
    EXPECT_DOUBLE_EQ(few.voices[1].releaseOverride, 0.03); // 0.1
    EXPECT_DOUBLE_EQ(few.voices[4].releaseOverride, 0.03); // 0.2
    EXPECT_DOUBLE_EQ(few.voices[2].releaseOverride, 0.03); // 0.3
    EXPECT_DOUBLE_EQ(few.voices[0].releaseOverride, 0);
}

TEST(SynthRenderLoop, TheGovernorsThresholds)
{
    const ZonePtr zone = test::share(test::levelZone());
    struct Case {
        const char* what;
        int voices, limitBefore;
        double load;
        int limitAfter, stolen;
    };
    const Case cases[] = {
        {"ten voices under load", 10, 96, 0.9, 16, 0}, {"exactly 0.75", 50, 60, 0.75, 60, 0},
        {"exactly 0.5", 50, 60, 0.5, 60, 0},           {"0.49 raises by one", 50, 60, 0.49, 61, 0},
        {"never above 96", 50, 96, 0.1, 96, 0},        {"never below 16", 12, 20, 1.0, 16, 0},
    };
    for (const auto& c : cases) {
        SynthEngine engine;
        for (int i = 0; i < c.voices; ++i)
            engine.voices.push_back(countedVoice(zone, false, 1));
        engine.voiceLimit = c.limitBefore;
        engine.governVoices(c.load);
        EXPECT_EQ(engine.voiceLimit, c.limitAfter) << c.what;
        EXPECT_EQ(engine.stolenVoices, c.stolen) << c.what;
    }
}

TEST(SynthRenderLoop, RenderTimesBlocksWithItsClockOnlyWhenGoverning)
{
    EngineRig rig({test::share(test::levelZone())});
    std::int64_t now = 0;
    bool starting = true;
    // Every block takes 90 % of its 10 ms budget.
    rig.engine.setRenderClock([&] {
        now += starting ? 1000 : 9000;
        starting = !starting;
        return now;
    });
    for (int n = 30; n < 70; ++n)
        rig.play({0x90, static_cast<std::uint8_t>(n), 100});
    rig.render(480, 480);
    EXPECT_EQ(rig.engine.renderLoad, 0); // governor off: no timing
    EXPECT_EQ(rig.engine.voiceLimit, 96);
    rig.engine.loadGovernorOn = true;
    rig.render(480 * 20, 480);
    EXPECT_NEAR(rig.engine.renderLoad, 0.9 * (1 - std::pow(0.8, 20)), 1e-9);
    EXPECT_LT(rig.engine.voiceLimit, 40);
    EXPECT_GT(rig.engine.stolenVoices, 0);
    rig.engine.loadGovernorOn = false;
    rig.render(480, 480);
    EXPECT_EQ(rig.engine.voiceLimit, 96);
}

TEST(SynthRenderLoop, MuteAndSoloWithMeters)
{
    SynthZone left = test::levelZone(8000);
    left.pan = -1;
    SynthZone right = test::levelZone(8000);
    right.pan = 1;
    EngineRig rig;
    rig.source->answer = [&](int msb, int, int, int, int, bool) {
        return ZoneList{test::share(msb == 1 ? right : left)};
    };
    rig.play({0xB1, 0, 1});
    rig.play({0x90, 60, 127});
    rig.play({0x91, 60, 127});
    struct Case {
        const char* what;
        bool mute0, solo0, solo1;
        bool hearLeft, hearRight;
    };
    for (const auto& c : {Case{"all", false, false, false, true, true},
                          {"mute 0", true, false, false, false, true},
                          {"solo 0", false, true, false, true, false},
                          {"solo 1", false, false, true, false, true},
                          {"both solo", false, true, true, true, true}}) {
        rig.engine.strips[0].mute = c.mute0;
        rig.engine.strips[0].solo = c.solo0;
        rig.engine.strips[1].solo = c.solo1;
        const auto a = rig.render(512);
        EXPECT_EQ(a.left[100] > 0, c.hearLeft) << c.what;
        EXPECT_EQ(a.right[100] > 0, c.hearRight) << c.what;
        EXPECT_GT(rig.engine.partPeaks[0], 0.05) << c.what; // a muted part still shows its level
        EXPECT_GT(rig.engine.partPeaks[1], 0.05) << c.what;
    }
}

TEST(SynthRenderLoop, AnInsertKeepsThePartRunningForFourSecondsInWholeBlocks)
{
    SynthZone z = test::levelZone();
    z.release = 0;
    for (const bool insert : {true, false}) {
        EngineRig rig({test::share(z)});
        if (insert)
            rig.engine.strips[0].inserts[1].setKind("echo");
        rig.play({0x90, 60, 127});
        rig.render(512);
        EXPECT_EQ(rig.engine.strips[0].insertTailFrames, insert ? 4 * 48000 : 0);
        rig.play({0x80, 60, 0});
        rig.render(512); // the voice ends in this block
        ASSERT_TRUE(rig.engine.voices.empty());
        rig.render(512);
        EXPECT_EQ(rig.engine.strips[0].insertTailFrames, insert ? 4 * 48000 - 512 : 0);
        rig.render(512 * 373);
        EXPECT_EQ(rig.engine.strips[0].insertTailFrames, insert ? 4 * 48000 - 512 * 374 : 0);
        rig.render(512);
        EXPECT_LE(rig.engine.strips[0].insertTailFrames, 0); // run out in the 375th silent block
    }
}

TEST(SynthRenderLoop, SoftClip)
{
    EXPECT_EQ(pcm16SoftClip(32768 * 0.8), 26214);
    EXPECT_EQ(pcm16SoftClip(32768 * 10), 32767);
    EXPECT_EQ(pcm16SoftClip(-32768 * 10), -32767);
    EXPECT_EQ(pcm16SoftClip(-1e12), -32767);
    EXPECT_EQ(pcm16SoftClip(0), 0);
    EXPECT_EQ(pcm16SoftClip(1000), 1000);
    EXPECT_LT(pcm16SoftClip(32768 * 0.95), 32767); // the knee bends toward full scale
    EXPECT_GT(pcm16SoftClip(32768 * 0.95), 26214);

    SynthZone loud = test::levelZone(32767);
    loud.gain = 8;
    EngineRig rig({test::share(loud)});
    rig.play({0x90, 60, 127});
    const auto a = rig.render(512);
    EXPECT_EQ(testing::peakLevel(a.left), 32767);
    EXPECT_GT(rig.engine.outputPeak, 1); // metered before the clip
}

TEST(SynthRenderLoop, SendsStayOnOnceUsed)
{
    SynthZone wet = test::levelZone(8000);
    wet.reverbSend = 0.5;
    SynthZone dry = test::levelZone(8000);
    EngineRig rig;
    bool sendNext = true;
    rig.source->answer = [&](int, int, int, int, int, bool) { return ZoneList{test::share(sendNext ? wet : dry)}; };
    EXPECT_FALSE(rig.engine.sendsActive);
    rig.play({0x90, 60, 127});
    rig.render(512);
    EXPECT_TRUE(rig.engine.sendsActive);
    EXPECT_GT(testing::peakLevel(rig.engine.sendBus(0, 0)), 1000);
    EXPECT_EQ(testing::peakLevel(rig.engine.sendBus(1, 0)), 0);
    rig.play({0x80, 60, 0});
    rig.render(48000);
    sendNext = false;
    rig.play({0x90, 62, 127});
    rig.play({0xB0, 94, 64}); // the part's delay send takes the strip's output
    rig.render(512);
    EXPECT_TRUE(rig.engine.sendsActive);
    EXPECT_EQ(testing::peakLevel(rig.engine.sendBus(0, 0)), 0);
    EXPECT_GT(testing::peakLevel(rig.engine.sendBus(2, 1)), 1000);
}

// A bank zone's own reverb send and the part's CC91 add on the reverb bus; the part's share follows the banks'
// default modulator, at most a fifth of the part's sound, where other zones send the part at CC91 / 127.
TEST(SynthRenderLoop, BankZonesSendTheirOwnReverbAndAFifthOfThePartsController)
{
    const auto busPeak = [](bool bank, double zoneSend, int cc91) {
        SynthZone z = test::levelZone(8000);
        z.bankControllerSends = bank;
        z.reverbSend = zoneSend;
        EngineRig rig({test::share(z)});
        rig.play({0xB0, 91, static_cast<std::uint8_t>(cc91)});
        rig.play({0x90, 60, 127});
        rig.render(512);
        return testing::peakLevel(rig.engine.sendBus(0, 0));
    };
    const double whole = busPeak(false, 0, 127); // the part at CC91 127: all of it
    ASSERT_GT(whole, 1000);
    const struct {
        const char* what;
        bool bank;
        double zoneSend;
        int cc91;
        double share; // of the whole part
    } cases[] = {
        {"bank zone at CC91 127", true, 0, 127, 0.2 * 127 / 128 * bankReverbGain},
        {"bank zone with its own send, CC91 0", true, 0.25, 0, 0.25 * bankReverbGain},
        {"bank zone with its own send, CC91 64", true, 0.25, 64, (0.25 + 0.2 * 64 / 128) * bankReverbGain},
        {"other zone at CC91 64", false, 0, 64, 64 / 127.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(busPeak(c.bank, c.zoneSend, c.cc91) / whole, c.share, 0.002) << c.what;
}

// A zone's send reaches the bus as from the voice itself, before the part's strip: whether the part's voices send
// alike (and the part sends them at the mix) or each its own.
TEST(SynthRenderLoop, ZoneSendsSumOverThePartsVoicesAndLeaveBeforeItsStrip)
{
    const auto busPeak = [](double first, double second, double lowShelfDb) {
        SynthZone a = test::levelZone(4000), b = test::levelZone(4000);
        a.reverbSend = first;
        b.reverbSend = second;
        EngineRig rig({test::share(a), test::share(b)});
        rig.engine.strips[0].low = lowShelfDb;
        rig.play({0xB0, 91, 0});
        rig.play({0x90, 60, 127});
        rig.render(512);
        return testing::peakLevel(rig.engine.sendBus(0, 0));
    };
    const double one = busPeak(0.5, 0, 0); // one voice at half
    ASSERT_GT(one, 500);
    const struct {
        const char* what;
        double first, second, lowShelfDb;
        double times; // of `one`
    } cases[] = {
        {"alike", 0.5, 0.5, 0, 2},
        {"not alike", 0.5, 0.25, 0, 1.5},
        {"alike, through a strip's low shelf", 0.5, 0.5, 6, 2},
        {"not alike, through a strip's low shelf", 0.5, 0.25, 6, 1.5},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(busPeak(c.first, c.second, c.lowShelfDb) / one, c.times, 0.002) << c.what;
}

} // namespace
} // namespace brovane::synth_engine

#if defined(__x86_64__)
#include <xmmintrin.h>

namespace brovane::synth_engine {
namespace {

TEST(SynthRenderLoop, DenormalsFlushDuringTheBlockAndTheCallersModeReturns)
{
    // The arpeggiator asks the source for zones inside the block: the source sees the block's floating-point mode.
    EngineRig rig;
    unsigned seenInside = 0;
    SynthZone z = test::levelZone();
    z.arpMode = "up";
    const ZonePtr zone = test::share(z);
    rig.source->answer = [&](int, int, int, int, int, bool) {
        seenInside = _mm_getcsr();
        return ZoneList{zone};
    };
    rig.play({0x90, 60, 100});
    const unsigned before = _mm_getcsr();
    ASSERT_EQ(before & 0x8040U, 0U);
    rig.render(512);
    EXPECT_EQ(seenInside & 0x8040U, 0x8040U); // flush-to-zero and denormals-are-zero
    EXPECT_EQ(_mm_getcsr(), before);
}

} // namespace
} // namespace brovane::synth_engine
#endif
