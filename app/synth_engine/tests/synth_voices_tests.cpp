/*
 * Checks how the engine starts, moves, steals, releases and retunes voices as MIDI messages
 * arrive. A test builds a rig over small test zones, sets the part's glide or scale options before
 * the notes they shape, sends raw messages with play, and then reads the engine's voice list
 * directly. play changes that list at once, while time passes in render, where envelopes and
 * glides advance and finished voices drop out. Audio is measured where a pitch or a level has to
 * be followed over time. Frame counts are at 48000 Hz, so 4800 frames are 0.1 s.
 */
#include "app/synth_engine/synth_engine.h"
#include "app/synth_engine/tests/synth_engine_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace brovane::synth_engine {
namespace {

using test::EngineRig;

// Poly play with portamento: glide 64 at full depth on the plain exponential curve.
VoiceGlideSettings portamento64()
{
    VoiceGlideSettings s;
    s.glide = 64;
    // 100 keeps the whole interval as the starting offset; a depth of 25 starts from half of it,
    // as the glide depth test shows.
    s.dp = 100;
    return s;
}

// The glide time in seconds that the tests expect for a glide value of 0 to 127. It grows with the
// square of the value from a floor of 4 ms: 64 gives 1.2 x 0.254 + 0.004, about 0.309 s. The tests
// divide it by 3 for the exponential's time constant, about 0.103 s, so about 5 % of the interval
// is left after the full time.
double baseGlideTime(int glide)
{
    const double g = glide / 127.0;
    return 1.2 * g * g + 0.004;
}

SynthZone slowRelease()
{
    SynthZone z = test::levelZone();
    z.release = 0.5;
    return z;
}

TEST(SynthVoices, TheLimitFadesOutAReleasedVoiceFirstThenTheOldestHeld)
{
    const struct {
        const char* what;
        int released; // a note let go before the limit is reached, or -1
        int stolen;
    } cases[] = {{"all held: the oldest", -1, 20}, {"a released one before the held", 50, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineRig rig({test::share(slowRelease())});
        // Fills the engine exactly to its limit. Every note number is used once, so a number
        // identifies one voice, and 120 stays free for the note that goes over the limit.
        for (int n = 20; n < 20 + SynthEngine::maxVoices; ++n)
            rig.play({0x90, static_cast<std::uint8_t>(n), 100});
        if (c.released >= 0)
            rig.play({0x80, static_cast<std::uint8_t>(c.released), 0});
        rig.play({0x90, 120, 100});
        // The stolen voice fades rather than stops: it sounds on for a moment beside the new one.
        ASSERT_EQ(rig.engine.voices.size(), 97U);
        const auto stolen = std::ranges::find(rig.engine.voices, c.stolen, &SynthVoice::note);
        ASSERT_NE(stolen, rig.engine.voices.end());
        EXPECT_TRUE(stolen->releasing);
        // The fade of 0.03 s replaces the zone's release of 0.5 s. This also holds for note 50,
        // which was already in its own slow release when it was chosen.
        EXPECT_NEAR(stolen->releaseOverride, 0.03, 1e-9);
        EXPECT_EQ(rig.engine.stolenVoices, 1);
        // 0.1 s is past the 0.03 s fade but well within the zone's 0.5 s release, so the count
        // falls back to 96 only if the override is what ended the voice.
        rig.render(4800);
        EXPECT_EQ(rig.engine.voices.size(), 96U);
        EXPECT_EQ(std::ranges::count(rig.engine.voices, c.stolen, &SynthVoice::note), 0);
        EXPECT_EQ(rig.engine.voices.back().note, 120);
    }
}

// Channel index 9 is a drum part by itself; index 3 becomes one through bank select 120. Both get
// the same mono and glide settings, so the two ways of being a drum part are held to the same
// rules.
TEST(SynthVoices, DrumPartsNeverGlideNorArpeggiateAndIgnoreMonoAndScale)
{
    SynthZone arp = test::levelZone();
    arp.arpMode = "up";
    EngineRig rig({test::share(test::levelZone()), test::share(arp)});
    // Every scale step is moved by 30 cents, so a drum voice that followed the scale would differ
    // from the expected rate below.
    rig.engine.scaleCents.fill(-30);
    VoiceGlideSettings s = portamento64();
    s.mono = true;
    for (int channel : {9, 3}) {
        rig.engine.setPartVoiceGlide(channel, s);
        rig.play({static_cast<std::uint8_t>(0xB0 | channel), 0, 120});
    }
    for (std::uint8_t status : {0x99, 0x93}) {
        rig.play({status, 40, 100});
        rig.play({status, 47, 100});
    }
    ASSERT_EQ(rig.engine.voices.size(), 4U); // two voices each: mono ignored
    for (const auto& v : rig.engine.voices) {
        // 47 lies 7 semitones above 40, so a glide between the two notes would leave an offset
        // other than 0 here.
        EXPECT_EQ(v.glideOffset, 0);
        EXPECT_DOUBLE_EQ(v.step, rig.engine.zonePlaybackRate(*v.zone, v.note, true, true));
    }
    // The four voices above are two channels by two notes: the zone with an arpeggio mode added no
    // voice, and it left no notes waiting for the arpeggiator either.
    EXPECT_TRUE(rig.engine.parts[9].arpNotes.empty());
    EXPECT_TRUE(rig.engine.parts[3].arpNotes.empty());
}

TEST(SynthVoices, MonoLowPriorityMovesToTheRemainingNoteOnRelease)
{
    EngineRig rig({test::share(test::levelZone())});
    VoiceGlideSettings s;
    s.mono = true;
    s.priority = "low";
    rig.engine.setPartVoiceGlide(0, s);
    rig.play({0x90, 60, 90});
    rig.play({0x90, 64, 90});
    ASSERT_EQ(rig.engine.voices.size(), 1U);
    EXPECT_EQ(rig.engine.voices[0].note, 60); // 64 does not win "low"
    // 64 never sounded but its key is still down, so the part has to remember it. The one voice
    // moves there instead of going into release.
    rig.play({0x80, 60, 0});
    ASSERT_EQ(rig.engine.voices.size(), 1U);
    EXPECT_EQ(rig.engine.voices[0].note, 64);
    EXPECT_FALSE(rig.engine.voices[0].releasing);
    EXPECT_EQ(rig.engine.voices[0].glideOffset, 0);
}

// The fourth byte given to play selects the layer kind; a message without it belongs to the main
// kind. Kinds 1 to 40 hold notes 31 to 70, one note each.
TEST(SynthVoices, AMonoPartHoldingMoreLayerKindsThanItKeepsStateForEndsEveryNote)
{
    // Forty layer kinds held at once: past the part's groups the extra kinds play as poly ones. Whatever each kind
    // plays, every note-off ends it, and the main kind's mono play is untouched by the others.
    const struct {
        // The cases cover the different ways a mono part can change notes: a new voice with the
        // old one released, a move without a new attack, and a glide.
        const char* what;
        int glide;
        bool legato;
    } cases[] = {{"plain mono", 0, false}, {"legato", 0, true}, {"full-depth glide", 100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineRig rig({test::share(test::levelZone())});
        VoiceGlideSettings s;
        s.mono = true;
        s.legato = c.legato;
        s.glide = c.glide;
        rig.engine.setPartVoiceGlide(0, s);
        constexpr int kinds = 40;
        // Keeps the test meaningful: if the capacity grew to 40 or more, no kind would be left
        // over and the poly fallback would go untested.
        static_assert(kinds > static_cast<int>(SynthChannelState::noteGroupCapacity));
        const auto note = [](int kind) { return static_cast<std::uint8_t>(30 + kind); };
        for (int kind = 1; kind <= kinds; ++kind)
            rig.play({0x90, note(kind), 100, static_cast<std::uint8_t>(kind)});
        rig.render(1024);
        for (int kind = 1; kind <= kinds; ++kind)
            rig.play({0x80, note(kind), 0, static_cast<std::uint8_t>(kind)});
        EXPECT_TRUE(std::all_of(rig.engine.voices.begin(), rig.engine.voices.end(),
                                [](const SynthVoice& v) { return v.releasing; }));

        // Kinds 30 and 34 used these same two notes, so state left behind by them could be
        // mistaken for a held main note.
        rig.play({0x90, 60, 100});
        rig.play({0x90, 64, 100});
        rig.play({0x80, 64, 0});
        // The list may still contain fading voices of the other kinds and of earlier main notes,
        // so only voices not in release are counted.
        const auto held = std::count_if(rig.engine.voices.begin(), rig.engine.voices.end(),
                                        [](const SynthVoice& v) { return !v.releasing; });
        EXPECT_EQ(held, 1);
        const auto sounding = std::find_if(rig.engine.voices.begin(), rig.engine.voices.end(),
                                           [](const SynthVoice& v) { return !v.releasing; });
        ASSERT_NE(sounding, rig.engine.voices.end());
        EXPECT_EQ(sounding->note, 60) << "back to the note still held, not to one of the other kinds";
        rig.play({0x80, 60, 0});
        EXPECT_TRUE(std::all_of(rig.engine.voices.begin(), rig.engine.voices.end(),
                                [](const SynthVoice& v) { return v.releasing; }));
    }
}

TEST(SynthVoices, MonoLegatoMovesWithoutANewAttackOrGlide)
{
    SynthZone z = test::levelZone();
    // The 0.05 s attack is over after 2400 frames, so the 4800 rendered below end on the full
    // level.
    z.attack = 0.05;
    EngineRig rig({test::share(z)});
    VoiceGlideSettings s;
    s.mono = true;
    s.legato = true;
    rig.engine.setPartVoiceGlide(0, s);
    rig.play({0x90, 60, 100});
    const auto before = rig.render(4800); // 0.1 s: the attack is over
    rig.play({0x90, 67, 100});
    ASSERT_EQ(rig.engine.voices.size(), 1U);
    EXPECT_EQ(rig.engine.voices[0].note, 67);
    EXPECT_EQ(rig.engine.voices[0].glideOffset, 0);
    const auto after = rig.render(512);
    // A constant level sounds the same at any pitch, so the last frame before the move and the
    // first one after it must agree. A restarted attack would begin near 0 instead.
    EXPECT_NEAR(after.left.front(), before.left.back(), 1.0); // no new attack from 0

    // Without legato a mono note change starts a new voice and releases the old one.
    EngineRig plain({test::share(z)});
    VoiceGlideSettings m;
    m.mono = true;
    plain.engine.setPartVoiceGlide(0, m);
    plain.play({0x90, 60, 100});
    plain.play({0x90, 67, 100});
    ASSERT_EQ(plain.engine.voices.size(), 2U);
    EXPECT_TRUE(plain.engine.voices[0].releasing);
    // The old note fades in 12 ms rather than in the zone's 50 ms, which keeps the overlap of the
    // two mono notes short.
    EXPECT_DOUBLE_EQ(plain.engine.voices[0].releaseOverride, 0.012);
    EXPECT_EQ(plain.engine.voices[1].note, 67);
}

TEST(SynthVoices, APolyGlideFromTheLastNoteWithItsTimeConstant)
{
    EngineRig rig({test::share(test::sineZone())});
    rig.engine.setPartVoiceGlide(0, portamento64());
    rig.play({0x90, 62, 100});
    rig.play({0x80, 62, 0});
    rig.render(9600); // 0.2 s: the old voice has ended
    // With no voice left to take over, the glide below can only start from the part's memory of
    // the last note.
    ASSERT_TRUE(rig.engine.voices.empty());
    rig.play({0x90, 69, 100});
    ASSERT_EQ(rig.engine.voices.size(), 1U);
    const SynthVoice& v = rig.engine.voices[0];
    // Offsets are in semitones relative to the voice's own note: 62 - 69 = -7, so it starts at the
    // old pitch and rises towards 0.
    EXPECT_DOUBLE_EQ(v.glideOffset, -7);
    const double tau = baseGlideTime(64) / 3;
    EXPECT_DOUBLE_EQ(v.glideTau, tau);
    rig.render(480);
    // 480 frames are 0.01 s, so the offset should have shrunk to about -6.35.
    EXPECT_NEAR(rig.engine.voices[0].glideOffset, -7 * std::exp(-0.01 / tau), 1e-9);

    // Heard: it starts near the old pitch and ends at A4.
    EngineRig heard({test::share(test::sineZone())});
    heard.engine.setPartVoiceGlide(0, portamento64());
    heard.play({0x90, 62, 100});
    heard.play({0x80, 62, 0});
    heard.render(9600);
    heard.play({0x90, 69, 100});
    const auto audio = heard.render(48000);
    // The first 1024 frames are about 21 ms, in which the offset only moves from -7 to about -5.7.
    // The pitch is therefore still under the bound of 5 semitones below A4, about 330 Hz.
    const double start = testing::dominantFrequency(audio.left, 48000, 0, 1024);
    // By frame 40000 about eight time constants have passed and roughly 0.2 cents of the glide
    // remain, inside the tolerance of 1 cent.
    const double end = testing::dominantFrequency(audio.left, 48000, 40000, 8000);
    EXPECT_LT(start, 440 * std::pow(2.0, -5.0 / 12));
    EXPECT_NEAR(testing::centsBetween(end, 440), 0, 1);
}

// The depth acts through its square root: 7 semitones at 0.25 start 3.5 away. Without constant
// rate the time ignores the interval. With it, 24 semitones take twice the base time, one base
// time an octave; half a semitone would come to 0.04 at that rate, but the factor expected is 0.1.
TEST(SynthVoices, GlideDepthAndConstantRateScaleTheGlide)
{
    struct Case {
        const char* what;
        int dp;
        bool constRate;
        int from, to;
        double offset, timeFactor;
    };
    const Case cases[] = {
        {"depth 0.25 halves the interval", 25, false, 60, 67, -3.5, 1},
        {"const rate, half a semitone", 25, true, 60, 61, -0.5, 0.1},
        {"const rate, two octaves", 100, true, 60, 84, -24, 2},
    };
    for (const auto& c : cases) {
        EngineRig rig({test::share(test::levelZone())});
        VoiceGlideSettings s = portamento64();
        s.dp = c.dp;
        s.constRate = c.constRate;
        rig.engine.setPartVoiceGlide(0, s);
        rig.play({0x90, static_cast<std::uint8_t>(c.from), 100});
        rig.play({0x80, static_cast<std::uint8_t>(c.from), 0});
        // Lets the first note's 0.05 s release finish, so the second note starts a voice of its
        // own instead of reviving the old one.
        rig.render(9600);
        rig.play({0x90, static_cast<std::uint8_t>(c.to), 100});
        ASSERT_FALSE(rig.engine.voices.empty()) << c.what;
        const SynthVoice& v = rig.engine.voices.back();
        EXPECT_DOUBLE_EQ(v.glideOffset, c.offset) << c.what;
        EXPECT_NEAR(v.glideTau, baseGlideTime(64) * c.timeFactor / 3, 1e-12) << c.what;
    }
}

TEST(SynthVoices, APolyTakeOverGlidesUpAndBack)
{
    EngineRig rig({test::share(test::levelZone())});
    rig.engine.setPartVoiceGlide(0, portamento64());
    rig.play({0x90, 60, 100});
    rig.play({0x90, 67, 100});
    ASSERT_EQ(rig.engine.voices.size(), 1U); // the voice of 60 went to 67
    EXPECT_EQ(rig.engine.voices[0].note, 67);
    EXPECT_DOUBLE_EQ(rig.engine.voices[0].glideOffset, -7);
    rig.render(512);
    // Read before the note-off, because that message rewrites the offset.
    const double offset = rig.engine.voices[0].glideOffset;
    rig.play({0x80, 67, 0});
    ASSERT_EQ(rig.engine.voices.size(), 1U);
    EXPECT_EQ(rig.engine.voices[0].note, 60);
    EXPECT_FALSE(rig.engine.voices[0].releasing);
    // The pitch must not jump when the voice returns to 60. It was sounding at 67 + offset, so
    // that pitch is expressed relative to 60: with about -6.31 left after 512 frames, the new
    // offset is about 0.69 and the voice glides down.
    EXPECT_DOUBLE_EQ(rig.engine.voices[0].glideOffset, 67 + offset - 60);
    rig.play({0x80, 60, 0});
    EXPECT_TRUE(rig.engine.voices[0].releasing);
}

TEST(SynthVoices, AQuickNoteRevivesTheReleasedVoiceALateOneStartsAnew)
{
    // The gaps are 0.1 s and 0.2 s after the note-off. The old voice is still fading at both, so
    // what differs is how long ago it was released, not whether it exists.
    for (const auto& [gapFrames, revived] : {std::pair{4800, true}, {9600, false}}) {
        EngineRig rig({test::share(slowRelease())});
        rig.engine.setPartVoiceGlide(0, portamento64());
        rig.play({0x90, 60, 100});
        rig.render(2400);
        rig.play({0x80, 60, 0});
        rig.render(static_cast<std::size_t>(gapFrames));
        // Must be taken before the next note-on, since a revived voice gets its old envelope level
        // back and the fallen level can no longer be read from it.
        const double fallen = rig.engine.voices.at(0).envLevel / rig.engine.voices.at(0).releaseStartLevel;
        rig.play({0x90, 67, 100});
        if (revived) {
            ASSERT_EQ(rig.engine.voices.size(), 1U);
            const SynthVoice& v = rig.engine.voices[0];
            EXPECT_EQ(v.note, 67);
            EXPECT_FALSE(v.releasing);
            EXPECT_DOUBLE_EQ(v.fadeLength, 0.03);
            // Back at the level it was released from, the fade starting where the release had fallen to.
            EXPECT_NEAR(v.fadeFromLevel, fallen, 1e-12);
            EXPECT_DOUBLE_EQ(v.envLevel, v.releaseStartLevel);
            EXPECT_DOUBLE_EQ(v.glideOffset, -7);
        }
        else {
            ASSERT_EQ(rig.engine.voices.size(), 2U);
            EXPECT_TRUE(rig.engine.voices[0].releasing);
            EXPECT_EQ(rig.engine.voices[0].note, 60);
            EXPECT_EQ(rig.engine.voices[1].note, 67);
            EXPECT_DOUBLE_EQ(rig.engine.voices[1].glideOffset, -7); // glides up from the old note
        }
    }
}

// A scoop needs no earlier note: the first note of the part already starts a semitone flat.
TEST(SynthVoices, AScoopSlidesANewNoteUpToPitch)
{
    EngineRig rig({test::share(test::sineZone())});
    VoiceGlideSettings s;
    s.scoop = 100;
    rig.engine.setPartVoiceGlide(0, s);
    rig.play({0x90, 69, 100});
    ASSERT_EQ(rig.engine.voices.size(), 1U);
    const SynthVoice& v = rig.engine.voices[0];
    EXPECT_DOUBLE_EQ(v.glideOffset, -1);
    EXPECT_DOUBLE_EQ(v.shapedGlideLength, 0.08);
    EXPECT_EQ(v.glideCurve, GlideCurve::Exp);
    // Halfway through the 0.08 s slide, which is 3840 frames long.
    rig.render(1920); // 40 ms: on its way
    const double half = rig.engine.voices[0].glideOffset;
    EXPECT_LT(half, 0);
    EXPECT_GT(half, -1);
    const auto audio = rig.render(48000);
    // Exactly 0 rather than nearly so: the slide has a fixed length, unlike a portamento that
    // approaches its note by a time constant.
    EXPECT_EQ(rig.engine.voices[0].glideOffset, 0);
    EXPECT_NEAR(testing::centsBetween(testing::dominantFrequency(audio.left, 48000, 8000, 32000), 440), 0, 1);
}

TEST(SynthVoices, AttackLayersSoundOnceReleaseLayersStartOnTheNoteOff)
{
    SynthZone attack = test::levelZone(8000);
    attack.role = "attack";
    attack.decay = 0.02;
    // The sustain is above 0, so the envelope alone would let a held voice sound on. That it ends
    // with the key still down comes from its role.
    attack.sustain = 0.5;
    SynthZone release = test::levelZone(4000);
    release.role = "release";
    EngineRig rig({test::share(test::levelZone()), test::share(attack), test::share(release)});
    rig.play({0x90, 60, 100});
    ASSERT_EQ(rig.engine.voices.size(), 2U); // main and attack, not the release layer
    rig.render(4800);
    ASSERT_EQ(rig.engine.voices.size(), 1U); // the attack layer ended by itself
    EXPECT_EQ(rig.engine.voices[0].role, ZoneRole::Main);
    rig.play({0x80, 60, 0});
    // The main voice is still in the list, fading, beside the release layer that the note-off has
    // just started.
    ASSERT_EQ(rig.engine.voices.size(), 2U);
    EXPECT_EQ(rig.engine.voices[1].role, ZoneRole::Release);
    // The new layer starts with the key already up, yet it must play its sound and not begin in
    // release.
    EXPECT_FALSE(rig.engine.voices[1].releasing);
}

} // namespace
} // namespace brovane::synth_engine

namespace brovane::synth_engine {
namespace {

// A retune is a request the render pass carries out: the caller changes no voice, the next block retunes every
// voice that follows the scale, and the drum channel, drum kits and parts off the scale keep their pitch.
TEST(SynthVoices, RetuneWaitsForTheNextBlockAndSkipsDrumsAndPartsOffTheScale)
{
    EngineRig rig({test::share(test::levelZone())});
    rig.engine.setPartScaleOn(2, false);
    rig.play({0xB3, 0, 120}); // a drum kit's bank on channel 4
    // One note on each of four parts: index 0 follows the scale, 2 is switched off it, 3 has the
    // drum kit and 9 is the drum channel. Only the first may change below.
    for (const std::uint8_t status : {0x90, 0x92, 0x93, 0x99})
        rig.play({status, 64, 100});
    ASSERT_EQ(rig.engine.voices.size(), 4U);
    std::vector<double> before;
    for (const auto& v : rig.engine.voices)
        before.push_back(v.step);

    // Note 64 takes entry 4 of the scale table, as 64 = 5 x 12 + 4.
    rig.engine.scaleCents[4] = -50;
    rig.engine.retuneVoices();
    EXPECT_TRUE(rig.engine.retunePending());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_DOUBLE_EQ(rig.engine.voices[i].step, before[i]);
    // Written again before the block: the block takes the table as it is then.
    rig.engine.scaleCents[4] = -25;
    rig.engine.retuneVoices();
    rig.render(64);
    EXPECT_FALSE(rig.engine.retunePending());
    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto& v = rig.engine.voices[i];
        if (v.part == 0)
            EXPECT_NEAR(v.step / before[i], std::pow(2.0, -25.0 / 1200.0), 1e-12);
        else
            EXPECT_DOUBLE_EQ(v.step, before[i]) << "part " << v.part;
    }
}

} // namespace
} // namespace brovane::synth_engine
