#include "plugins/synth/voice_engine.h"

#include "plugins/synth/built_in_sounds.h"
#include "plugins/synth/readers.h"
#include "plugins/synth/tests/sound_files.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <numeric>

namespace brovane::plugins::synth {
namespace {

using namespace testing;

struct Rendered {
    std::vector<float> left, right;
};

Rendered render(Synth& synth, int frames)
{
    Rendered out{std::vector<float>(static_cast<std::size_t>(frames)),
                 std::vector<float>(static_cast<std::size_t>(frames))};
    synth.renderSlice(out.left.data(), out.right.data(), frames);
    return out;
}

double energy(const std::vector<float>& v, std::size_t from = 0)
{
    double sum = 0;
    for (std::size_t i = from; i < v.size(); ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return sum;
}

// Frequency from the upward zero crossings between the first and the last one.
double frequencyOf(const std::vector<float>& v, double rate)
{
    std::vector<double> crossings;
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (v[i - 1] < 0 && v[i] >= 0)
            crossings.push_back(static_cast<double>(i - 1) + v[i - 1] / (v[i - 1] - v[i]));
    }
    if (crossings.size() < 2)
        return 0;
    return (static_cast<double>(crossings.size()) - 1) * rate / (crossings.back() - crossings.front());
}

std::shared_ptr<Library> builtInLibrary()
{
    auto library = std::make_shared<Library>();
    addBuiltInSounds(*library);
    return library;
}

// A library of sounds over one shared buffer of a steady ramp (never silent in its middle).
class TestLibrary {
  public:
    TestLibrary() : m_buffer(std::make_shared<SampleBuffer>(1000))
    {
        for (std::size_t i = 0; i < m_buffer->size(); ++i)
            (*m_buffer)[i] = static_cast<std::int16_t>(10000 + i);
        library_ = std::make_shared<Library>();
        library_->sampleData.push_back(m_buffer);
    }
    SoundZone zone(int keyLo = 0, int keyHi = 127) const
    {
        SoundZone z;
        z.keyLo = keyLo;
        z.keyHi = keyHi;
        z.start = 0;
        z.end = 1000;
        z.loopStart = 100;
        z.loopEnd = 900;
        z.loop = true;
        z.sampleRate = 48000;
        z.rootKey = 60;
        z.release = 0.1f;
        z.samples = m_buffer->data();
        return z;
    }
    LibrarySound& add(const std::string& name, int bank, int program, std::vector<SoundZone> zones)
    {
        library_->sounds.push_back(LibrarySound{name, bank, program, std::move(zones), "/t.sf2"});
        return library_->sounds.back();
    }
    LibrarySound& add(const std::string& name, int bank, int program) { return add(name, bank, program, {zone()}); }
    std::shared_ptr<const Library> library() const { return library_; }

  private:
    std::shared_ptr<SampleBuffer> m_buffer;
    std::shared_ptr<Library> library_;
};

int activeVoices(const Synth& synth)
{
    return static_cast<int>(
        std::count_if(synth.voices.begin(), synth.voices.end(), [](const Voice& v) { return v.active; }));
}

TEST(SynthEngine, WithoutSoundsNothingSounds)
{
    Synth synth;
    synth.noteOn(0, 60, 1);
    EXPECT_EQ(synth.findSound(0), nullptr);
    synth.library = std::make_shared<Library>();
    synth.noteOn(0, 60, 1);
    EXPECT_EQ(activeVoices(synth), 0);
    const Rendered out = render(synth, 600);
    EXPECT_EQ(energy(out.left) + energy(out.right), 0.0);
}

TEST(SynthEngine, SoundChoiceFollowsKeyBankProgramAndDrumRules)
{
    TestLibrary t;
    t.add("Melodic 0/0", 0, 0);
    t.add("Msb 2 program 4", 2 * 128, 4);
    t.add("Bank 3 program 4", 3, 4);
    t.add("Kit 128/0", 128, 0, {t.zone(35, 40)});
    t.add("Kit 120/7", 15360 + 7, 7, {t.zone(41, 50)});
    t.add("Other", 0, 9);
    Synth synth;
    synth.library = t.library();
    const auto& sounds = synth.library->sounds;
    auto chosen = [&](int channel) { return synth.findSound(channel)->name; };

    // Key first; a key that matches nothing falls back to bank and program.
    synth.channels[0].soundKey = makeSoundKey(sounds[5]);
    EXPECT_EQ(synth.channels[0].soundKey, "0:9:Other");
    EXPECT_EQ(chosen(0), "Other");
    synth.channels[0].soundKey = "0:9:Othe";
    EXPECT_EQ(chosen(0), "Melodic 0/0");
    synth.channels[1].bankMsb = 2;
    synth.channels[1].program = 4;
    EXPECT_EQ(chosen(1), "Msb 2 program 4");
    synth.channels[1].bankMsb = 0;
    synth.channels[1].bankLsb = 3;
    EXPECT_EQ(chosen(1), "Bank 3 program 4"); // by the LSB alone
    synth.channels[1].program = 77;
    EXPECT_EQ(chosen(1), "Melodic 0/0"); // the first sound that is no drum kit

    // Channel 10 with 0/0 and program 0: the melodic sound of bank 0 comes first, and plays untuned.
    EXPECT_EQ(chosen(9), "Melodic 0/0");
    synth.tuningCents[0] = 50;
    synth.noteOn(9, 60, 1);
    EXPECT_DOUBLE_EQ(synth.voices[0].step, 1.0);
    synth.stopVoices();
    // Program 5 is missing: kit 128/0; a note outside it goes to the first kit that covers it.
    synth.channels[9].program = 5;
    EXPECT_EQ(chosen(9), "Kit 128/0");
    synth.noteOn(9, 45, 1);
    ASSERT_EQ(activeVoices(synth), 1);
    EXPECT_EQ(synth.voices[0].zone, &sounds[4].zones[0]);
    synth.noteOn(9, 60, 1); // no kit covers it: nothing starts
    EXPECT_EQ(activeVoices(synth), 1);
    // Bank MSB 120 makes any channel a drum channel.
    synth.channels[3].bankMsb = 120;
    synth.channels[3].program = 7;
    EXPECT_EQ(chosen(3), "Kit 128/0");

    // With the built-in sounds only, channel 10 plays the drum machine.
    Synth plain;
    plain.library = builtInLibrary();
    EXPECT_EQ(plain.findSound(9)->name, "Brovane Drum Machine");
    EXPECT_EQ(plain.findSound(0)->name, "Synth Saw");
    plain.channels[0].soundKey = "16128:3:Synth Triangle";
    EXPECT_EQ(plain.findSound(0)->name, "Synth Triangle");
}

TEST(SynthEngine, VoicesStolenAtTheLimitFadeWithoutAStep)
{
    // A slow sine, 48 Hz at its root, in two zones panned apart: each note is two voices, 64 notes the limit.
    auto library = std::make_shared<Library>();
    auto buffer = std::make_shared<SampleBuffer>(1010);
    for (std::size_t i = 0; i < buffer->size(); ++i)
        (*buffer)[i] = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * i / 1000.0)));
    library->sampleData.push_back(buffer);
    SoundZone zone;
    zone.end = 1010;
    zone.loopStart = 0;
    zone.loopEnd = 1000;
    zone.loop = true;
    zone.sampleRate = 48000;
    zone.attack = 0.1f; // keeps the new notes' own onsets below the held notes' steps
    zone.release = 0.5f;
    zone.samples = buffer->data();
    SoundZone left = zone, right = zone;
    left.pan = -1;
    right.pan = 1;
    library->sounds.push_back(LibrarySound{"Slow", 0, 0, {left, right}, "/t.sf2"});
    Synth synth;
    synth.library = library;
    synth.channels[0].midiVolume = 0.15f;
    synth.channels[0].reverbSend = 0;
    for (int key = 36; key < 100; ++key)
        synth.noteOn(0, key, 1);
    ASSERT_EQ(activeVoices(synth), voiceCount);
    const Rendered held = render(synth, 48000);
    const auto largestStep = [](const std::vector<float>& side, std::size_t from, std::size_t to) {
        double step = 0;
        for (std::size_t j = std::max<std::size_t>(from, 1); j < to && j < side.size(); ++j)
            step = std::max(step, std::abs(static_cast<double>(side[j]) - side[j - 1]));
        return step;
    };
    // The held chord's largest step over most of a second, its slowest partial's period and more.
    const double own = std::max(largestStep(held.left, 7200, 48000), largestStep(held.right, 7200, 48000));
    ASSERT_GT(own, 0);
    // 24 more notes, one every 5 ms, on low keys again: each takes two voices from the held notes.
    Rendered after;
    for (int k = 0; k < 24; ++k) {
        synth.noteOn(0, 24 + k, 1);
        const Rendered part = render(synth, 240);
        after.left.insert(after.left.end(), part.left.begin(), part.left.end());
        after.right.insert(after.right.end(), part.right.begin(), part.right.end());
    }
    EXPECT_LE(largestStep(after.left, 0, after.left.size()), own);
    EXPECT_LE(largestStep(after.right, 0, after.right.size()), own);
    // Each fade ends within its 30 ms: none is left once the last has had its time.
    render(synth, 1440 + 240);
    EXPECT_EQ(activeVoices(synth), voiceCount);
    EXPECT_TRUE(
        std::none_of(synth.voices.begin() + voiceCount, synth.voices.end(), [](const Voice& v) { return v.active; }));
}

TEST(SynthEngine, AStealTakesAReleasedVoiceBeforeAHeldOne)
{
    TestLibrary t;
    t.add("One", 0, 0);
    Synth synth;
    synth.library = t.library();
    for (int n = 0; n < voiceCount; ++n)
        synth.noteOn(n % 16, n, 1);
    render(synth, 64);
    synth.noteOff(5, 37); // slot 37 releases
    render(synth, 64);
    ASSERT_TRUE(synth.voices[37].active);
    synth.noteOn(0, 127, 1);
    EXPECT_EQ(synth.voices[37].note, 127);
    EXPECT_FALSE(synth.voices[37].releasing);
    EXPECT_EQ(synth.stealIndex, 0); // no held voice was taken
    // The released one fades out beside the voices.
    const auto fading =
        std::find_if(synth.voices.begin() + voiceCount, synth.voices.end(), [](const Voice& v) { return v.active; });
    ASSERT_NE(fading, synth.voices.end());
    EXPECT_EQ(fading->note, 37);
    EXPECT_GT(fading->fadeStep, 0);
}

TEST(SynthEngine, The129thVoiceStealsInACycle)
{
    TestLibrary t;
    t.add("Layered", 0, 0, {t.zone(), t.zone(0, 63)});
    Synth synth;
    synth.library = t.library();
    synth.noteOn(0, 70, 1); // one zone only
    synth.noteOn(0, 40, 1); // both layers
    EXPECT_EQ(activeVoices(synth), 3);
    for (int n = 0; n < 125; ++n)
        synth.noteOn(1, 70 + n % 50, 0.5f);
    EXPECT_EQ(activeVoices(synth), 128);
    EXPECT_EQ(synth.stealIndex, 0);
    synth.noteOn(2, 100, 1);
    EXPECT_EQ(synth.voices[0].channel, 2);
    EXPECT_EQ(synth.stealIndex, 1);
    synth.noteOn(2, 101, 1);
    EXPECT_EQ(synth.voices[1].note, 101);
    EXPECT_EQ(synth.stealIndex, 2);
    // A free voice is taken before any steal, and the steal position stays.
    synth.voices[50].active = false;
    synth.noteOn(3, 102, 1);
    EXPECT_EQ(synth.voices[50].channel, 3);
    EXPECT_EQ(synth.stealIndex, 2);
}

TEST(SynthEngine, VelocityPicksZonesAndSetsGain)
{
    TestLibrary t;
    SoundZone soft = t.zone(), loud = t.zone();
    soft.velHi = 63;
    loud.velLo = 64;
    loud.gain = 2;
    t.add("Two layers", 0, 0, {soft, loud});
    Synth synth;
    synth.library = t.library();
    synth.noteOn(0, 60, 0.5f); // 63.5 rounds up to 64
    ASSERT_EQ(activeVoices(synth), 1);
    EXPECT_EQ(synth.voices[0].zone, &synth.library->sounds[0].zones[1]);
    EXPECT_FLOAT_EQ(synth.voices[0].velocityGain, 0.25f);
}

TEST(SynthEngine, ScaleTuningCountsDegreesFromTheTonic)
{
    TestLibrary t;
    t.add("S", 0, 0);
    Synth synth;
    synth.library = t.library();
    synth.tonic = 2;
    for (int d = 0; d < 12; ++d)
        synth.tuningCents[static_cast<std::size_t>(d)] = static_cast<float>(d * 5);
    struct Case {
        int note;
        int degree;
    };
    for (const Case c : {Case{64, 2}, Case{1, 11}, Case{62, 0}}) {
        synth.stopVoices();
        synth.noteOn(0, c.note, 1);
        const double expected = std::pow(2.0, (c.note - 60 + c.degree * 5 / 100.0) / 12.0);
        EXPECT_NEAR(synth.voices[0].step, expected, 1e-12) << c.note;
    }
}

TEST(SynthEngine, GlideStartsAtTheLastNoteAndArrivesOnTime)
{
    TestLibrary t;
    t.add("S", 0, 0);
    Synth synth;
    synth.library = t.library();
    ChannelSettings& ch = synth.channels[0];
    ch.glideOn = true;
    ch.glideTime = 0.05f;
    synth.noteOn(0, 60, 1);
    EXPECT_EQ(synth.voices[0].glideOffset, 0); // nothing to glide from
    synth.noteOff(0, 60);
    synth.noteOn(0, 67, 1);
    Voice& v = synth.voices[1];
    EXPECT_DOUBLE_EQ(v.glideOffset, -7);
    const double start = v.position;
    render(synth, 1);
    EXPECT_NEAR(v.position - start, v.step * std::pow(2.0, -7.0 / 12.0), 1e-12);
    render(synth, 2398);
    EXPECT_LT(v.glideOffset, 0);
    render(synth, 2);
    EXPECT_EQ(v.glideOffset, 0); // 0.05 s at 48 kHz is 2400 frames
    synth.noteOn(0, 67, 1);
    EXPECT_EQ(synth.voices[2].glideOffset, 0); // the same note again does not glide
    EXPECT_EQ(ch.lastNote, 67);
}

TEST(SynthEngine, PanIsLimitedAndConstantPower)
{
    TestLibrary t;
    SoundZone right = t.zone();
    right.pan = 0.5f;
    t.add("S", 0, 0, {right});
    Synth synth;
    synth.library = t.library();
    synth.channels[0].pan = 1;
    synth.noteOn(0, 60, 1);
    const Rendered hard = render(synth, 256);
    EXPECT_GT(energy(hard.right), 0);
    EXPECT_LT(energy(hard.left), energy(hard.right) * 1e-12);

    synth.stopVoices();
    synth.channels[0].pan = -0.5f;
    synth.noteOn(0, 60, 1);
    const Rendered centre = render(synth, 256);
    EXPECT_NEAR(energy(centre.left) / energy(centre.right), 1.0, 1e-6);
}

TEST(SynthEngine, VoicesStopAtTheEdgesOfTheirSamples)
{
    TestLibrary t;
    SoundZone neighbours = t.zone();
    neighbours.loop = false;
    neighbours.start = 10;
    neighbours.end = 11;
    SoundZone belowZero = t.zone();
    belowZero.start = 0;
    belowZero.loopStart = -100;
    belowZero.loopEnd = 20;
    SoundZone oneShot = t.zone();
    oneShot.loop = false;
    oneShot.end = 100;
    t.add("Neighbours", 0, 0, {neighbours});
    t.add("Below zero", 0, 1, {belowZero});
    t.add("One shot", 0, 2, {oneShot});
    Synth synth;
    synth.library = t.library();
    synth.noteOn(0, 60, 1);
    EXPECT_EQ(activeVoices(synth), 1);
    const Rendered silent = render(synth, 16);
    EXPECT_EQ(activeVoices(synth), 0);
    EXPECT_EQ(energy(silent.left), 0.0);

    synth.channels[1].program = 1;
    synth.noteOn(1, 60, 1);
    render(synth, 19);
    EXPECT_EQ(activeVoices(synth), 1);
    render(synth, 2); // the jump back would land before the buffer
    EXPECT_EQ(activeVoices(synth), 0);

    synth.channels[2].program = 2;
    synth.noteOn(2, 60, 1);
    render(synth, 99); // frames 0..98 play
    EXPECT_EQ(activeVoices(synth), 1);
    render(synth, 1);
    EXPECT_EQ(activeVoices(synth), 0); // frame 99 has no neighbour to read
}

TEST(SynthEngine, ReleaseAndTheSustainPedal)
{
    TestLibrary t;
    SoundZone noRelease = t.zone();
    noRelease.release = 0;
    t.add("S", 0, 0);
    t.add("No release", 0, 1, {noRelease});
    Synth synth;
    synth.library = t.library();
    synth.channels[0].sustain = true;
    synth.noteOn(0, 60, 1);
    synth.noteOn(0, 60, 1); // a second voice of the same note
    render(synth, 100);
    synth.noteOff(0, 60);
    EXPECT_FALSE(synth.voices[0].held);
    EXPECT_FALSE(synth.voices[1].releasing);
    render(synth, 48000);
    EXPECT_EQ(activeVoices(synth), 2);
    synth.channels[0].sustain = false;
    synth.releaseSustainedVoices(0);
    EXPECT_TRUE(synth.voices[0].releasing);
    EXPECT_FLOAT_EQ(synth.voices[0].releaseLevel, 1.0f);
    render(synth, 4799);
    EXPECT_EQ(activeVoices(synth), 2);
    // 0.1 s, reached by the end of the level's ramp that holds it.
    render(synth, envelopeRampFrames + 1);
    EXPECT_EQ(activeVoices(synth), 0);

    // No release: the level falls over one ramp, never in one frame, and the note ends there.
    synth.channels[1].program = 1;
    synth.noteOn(1, 60, 1);
    render(synth, 10);
    synth.noteOff(1, 60);
    const Rendered falling = render(synth, envelopeRampFrames);
    EXPECT_EQ(activeVoices(synth), 0);
    EXPECT_GT(std::abs(falling.left[envelopeRampFrames / 4]), std::abs(falling.left[3 * envelopeRampFrames / 4]));
    EXPECT_EQ(energy(render(synth, 10).left), 0.0);
}

TEST(SynthEngine, BuiltInOscillatorsPlayInTune)
{
    Synth synth;
    synth.library = builtInLibrary();
    synth.channels[0].bankMsb = 126;
    synth.channels[0].program = 2;
    synth.channels[0].reverbSend = 0;
    ASSERT_EQ(synth.findSound(0)->name, "Synth Sine");
    for (const auto& [note, hz] : {std::pair{60, 261.6}, std::pair{72, 523.2}}) {
        synth.stopVoices();
        synth.noteOn(0, note, 1);
        const Rendered out = render(synth, 48000);
        EXPECT_NEAR(frequencyOf(out.left, 48000), hz, hz * 0.001) << note;
    }

    // The pluck decays to silence in 0.601 s and its voice stays until the key is released.
    synth.stopVoices();
    synth.channels[0].program = 7;
    synth.noteOn(0, 60, 1);
    const Rendered pluck = render(synth, 48000);
    EXPECT_GT(energy(pluck.left, 28000), 0);
    EXPECT_EQ(energy(pluck.left, 28849), 0.0);
    EXPECT_EQ(activeVoices(synth), 1);
}

TEST(SynthEngine, EffectSendsReachTheirEffects)
{
    TestLibrary t;
    SoundZone shortOne = t.zone();
    shortOne.loop = false;
    shortOne.end = 200;
    t.add("S", 0, 0, {shortOne});
    Synth synth;
    synth.library = t.library();
    synth.channels[0].reverbSend = 0;
    synth.channels[0].delaySend = 1;
    synth.effectValues[delayOn] = 1;
    synth.effectValues[delayTime] = 0;
    synth.noteOn(0, 60, 1);
    const Rendered out = render(synth, 1200);
    // The dry note ends before frame 200; its echo comes 20 ms later on the left only.
    EXPECT_EQ(energy(std::vector<float>(out.left.begin() + 200, out.left.begin() + 960)), 0.0);
    EXPECT_GT(energy(out.left, 960), 0);
    EXPECT_EQ(energy(out.right, 200), 0.0);

    // Switched off and on again, the delay starts from silence.
    synth.effectValues[delayOn] = 0;
    render(synth, 10);
    synth.effectValues[delayOn] = 1;
    const Rendered later = render(synth, 2000);
    EXPECT_EQ(energy(later.left) + energy(later.right), 0.0);
}

TEST(SynthEngine, ANewLibraryCutsTheOldVoicesAtTheNextBlock)
{
    ScratchFolder folder;
    ::setenv("BROVANE_SYNTH_LIBRARY", folder.path().c_str(), 1);
    loadLibrary();
    Synth synth;
    synth.pickUpLibrary();
    ASSERT_EQ(synth.library, currentLibrary());
    synth.noteOn(0, 60, 1);
    EXPECT_EQ(activeVoices(synth), 1);
    synth.pickUpLibrary(); // nothing new: the note goes on
    EXPECT_EQ(activeVoices(synth), 1);
    const Library* old = synth.library.get();
    std::weak_ptr<const Library> oldOwner = currentLibrary();
    loadLibrary();
    EXPECT_EQ(activeVoices(synth), 1); // the old library plays on until the block starts
    synth.pickUpLibrary();
    EXPECT_EQ(activeVoices(synth), 0);
    EXPECT_EQ(synth.library, currentLibrary());
    EXPECT_NE(synth.library.get(), old);
    // The block let go of the old library without freeing it: its samples go on another thread.
    EXPECT_FALSE(oldOwner.expired());
    synth.librarySlot.sweep();
    EXPECT_TRUE(oldOwner.expired());
    ::unsetenv("BROVANE_SYNTH_LIBRARY");
}

// Libraries published over and over while a block thread takes them and a worker sweeps: the block only ever plays
// a library that is alive (the sanitized build sees any read of a freed one), and in the end every library but the
// one in use is freed.
TEST(SynthEngine, PublicationsWhileBlocksRunNeverFreeWhatABlockPlays)
{
    ScratchFolder folder;
    ::setenv("BROVANE_SYNTH_LIBRARY", folder.path().c_str(), 1);
    Synth synth;
    std::vector<std::weak_ptr<const Library>> published;
    std::atomic<bool> done{false};
    std::atomic<long> heard{0};
    std::thread blocks([&] {
        long sum = 0;
        while (!done.load()) {
            synth.pickUpLibrary();
            if (synth.library)
                for (const auto& buffer : synth.library->sampleData)
                    sum += buffer->front(); // a read the sanitizers check
        }
        heard.store(sum);
    });
    std::thread worker([&] {
        while (!done.load())
            synth.librarySlot.sweep();
    });
    for (int i = 0; i < 100; ++i) {
        auto library = std::make_shared<Library>();
        library->sampleData.push_back(std::make_shared<SampleBuffer>(64, static_cast<std::int16_t>(i)));
        published.push_back(library);
        LibraryBuild build = buildLibrary(); // for its place in the order of builds
        build.library = std::move(library);
        ASSERT_TRUE(publishLibrary(std::move(build)));
        if (i % 7 == 0)
            std::this_thread::yield();
    }
    done.store(true);
    blocks.join();
    worker.join();
    synth.pickUpLibrary();
    synth.librarySlot.sweep();
    ASSERT_EQ(synth.library, currentLibrary());
    for (std::size_t i = 0; i + 1 < published.size(); ++i)
        EXPECT_TRUE(published[i].expired()) << i;
    EXPECT_FALSE(published.back().expired());
    ::unsetenv("BROVANE_SYNTH_LIBRARY");
}

// A loop far shorter than the step (a one-frame loop at a header rate of 10^9 Hz played at the top key) wraps
// back into the loop every frame: the note holds, at the sample's level, in bounded work.
TEST(SynthEngine, ShortLoopsFarBelowTheStepKeepTheNoteInsideThem)
{
    TestLibrary t;
    const struct {
        const char* name;
        int loopStart, loopEnd, rate;
    } cases[] = {
        {"one frame at 10^9 Hz", 500, 501, 1'000'000'000},
        {"two frames at 2^31 - 1 Hz", 0, 2, 2'147'483'647},
        {"the whole loop at 10^9 Hz", 100, 900, 1'000'000'000},
    };
    int program = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SoundZone z = t.zone();
        z.loopStart = c.loopStart;
        z.loopEnd = c.loopEnd;
        z.sampleRate = c.rate;
        z.tuneCents = 12099;
        t.add(c.name, 0, program, {z});
        Synth synth;
        synth.library = t.library();
        synth.channels[0].program = program++;
        synth.noteOn(0, 127, 1);
        const Rendered out = render(synth, 4096);
        EXPECT_EQ(activeVoices(synth), 1);
        for (const float s : out.left) {
            ASSERT_TRUE(std::isfinite(s));
            ASSERT_LE(std::abs(s), 1.0f);
        }
        EXPECT_GT(energy(out.left, 2048), 0.0);
    }
}

// Banks built in code and read by the plug-in's own reader, played at 48 kHz over a steady sample, so that the
// output follows the envelope frame by frame.
std::uint16_t amount(int v)
{
    return static_cast<std::uint16_t>(v);
}

using SoundFontBank = OneSampleBank;

std::shared_ptr<const Library> loadBank(const SoundFontBank& bank)
{
    const SoundFontSpec spec = oneSampleSoundFont(bank);
    ScratchFolder folder;
    const auto file = folder.path() / "bank.sf2";
    writeBytes(file, soundFontBytes(spec));
    auto library = std::make_shared<Library>();
    EXPECT_TRUE(loadSoundFontFile(file, library->sounds, library->sampleData));
    return library;
}

// The first frame from `from` on whose level is at least `db` below the level at `from`, or -1.
long framesToFall(const std::vector<float>& v, std::size_t from, double db)
{
    const double reference = std::abs(v[from]);
    const double threshold = reference * std::pow(10.0, -db / 20.0);
    for (std::size_t i = from; i < v.size(); ++i)
        if (std::abs(v[i]) <= threshold)
            return static_cast<long>(i - from);
    return -1;
}

TEST(SoundFontVoices, DecayAndReleaseFallLinearlyInDbInTheTimeTheBankAsks)
{
    const struct {
        const char* what;
        Zone instrument, preset;
        double releaseSeconds;
    } cases[] = {
        {"release 0.5 s", {{38, amount(-1200)}, {54, 1}}, {}, 0.5},
        {"release 1 s", {{38, 0}, {54, 1}}, {}, 1.0},
        {"release 1 s, given at preset level", {{54, 1}}, {{38, 12000}}, 1.0},
        {"release 0.5 s, 1200 more timecents at preset level", {{38, amount(-1200)}, {54, 1}}, {{38, 1200}}, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SoundFontBank bank;
        bank.instrumentZones = {c.instrument};
        bank.presetZone = c.preset;
        Synth synth;
        synth.library = loadBank(bank);
        synth.noteOn(0, 60, 1);
        render(synth, 4800);
        synth.noteOff(0, 60);
        const Rendered out = render(synth, static_cast<int>(48000 * c.releaseSeconds) + 4800);
        for (const double db : {20.0, 40.0}) {
            const double expected = c.releaseSeconds * db / 100.0 * 48000;
            EXPECT_NEAR(static_cast<double>(framesToFall(out.left, 0, db)), expected, 0.15 * expected) << db;
        }
        EXPECT_EQ(activeVoices(synth), 0); // ended at -100 dB, when the release time is over
    }

    // A held note decays 100 dB in its decay time and stops at the sustain level: 40 dB in 0.4 s of a 1 s decay
    // towards -60 dB, then steady.
    SoundFontBank held;
    held.instrumentZones = {{{36, 0}, {37, 600}, {54, 1}}};
    Synth synth;
    synth.library = loadBank(held);
    synth.noteOn(0, 60, 1);
    const Rendered out = render(synth, 48000 * 2);
    const std::size_t decayStart = 100; // past the 1 ms attack and hold
    EXPECT_NEAR(static_cast<double>(framesToFall(out.left, decayStart, 40)), 0.4 * 48000, 0.15 * 0.4 * 48000);
    EXPECT_NEAR(20 * std::log10(std::abs(out.left[90000]) / std::abs(out.left[decayStart])), -60, 0.5);
    EXPECT_FLOAT_EQ(out.left[90000], out.left[95000]);

    // keynumToVolEnvDecay of 100 timecents per key: an octave up halves the decay, an octave down doubles it.
    SoundFontBank keyed;
    keyed.instrumentZones = {{{36, 0}, {37, 1000}, {40, 100}, {54, 1}}};
    const auto keyedBank = loadBank(keyed);
    for (const auto& [key, seconds] : {std::pair{72, 0.5}, std::pair{60, 1.0}, std::pair{48, 2.0}}) {
        Synth player;
        player.library = keyedBank;
        player.noteOn(0, key, 1);
        const Rendered decay = render(player, 48000 * 2);
        const double expected = 0.4 * seconds * 48000;
        EXPECT_NEAR(static_cast<double>(framesToFall(decay.left, decayStart, 40)), expected, 0.15 * expected) << key;
        // Its sustain lies 100 dB down: the note ends with its decay.
        EXPECT_EQ(activeVoices(player), seconds < 2 ? 0 : 1) << key;
    }
}

TEST(SoundFontVoices, DelayThenModeThreePlaysOnToTheEndAfterRelease)
{
    SoundFontBank bank;
    bank.samples.assign(4800, 10000);
    // delayVolEnv 0.1 s, mode 3, a release far longer than the sample.
    bank.instrumentZones = {{{33, amount(-3986)}, {54, 3}, {38, 2400}}};
    Synth synth;
    synth.library = loadBank(bank);
    synth.noteOn(0, 60, 1);
    const Rendered start = render(synth, 9600);
    EXPECT_EQ(energy(std::vector<float>(start.left.begin(), start.left.begin() + 4700)), 0.0);
    EXPECT_GT(std::abs(start.left[5000]), 0.0f);
    EXPECT_LT(synth.voices[0].position, 900); // looping while the key is down
    synth.noteOff(0, 60);
    render(synth, 1000);
    EXPECT_GT(synth.voices[0].position, 900); // played on past the loop
    render(synth, 4800);
    EXPECT_EQ(activeVoices(synth), 0); // and ended with the sample, long before its release

    // Mode 1 loops on through the release.
    SoundFontBank looped = bank;
    looped.instrumentZones = {{{54, 1}, {38, 2400}}};
    Synth other;
    other.library = loadBank(looped);
    other.noteOn(0, 60, 1);
    render(other, 2000);
    other.noteOff(0, 60);
    render(other, 9600);
    EXPECT_EQ(activeVoices(other), 1);
    EXPECT_LT(other.voices[0].position, 900);
}

TEST(SoundFontVoices, ANoteOfAnExclusiveClassCutsItsChannelsVoicesOfThatClass)
{
    SoundFontBank bank;
    // Keys 42 and 46 share class 1 (closed and open hi-hat), key 38 has none; every zone rings for 2 s.
    bank.instrumentZones = {{{43, range(42, 42)}, {57, 1}, {54, 1}, {38, 2400}},
                            {{43, range(46, 46)}, {57, 1}, {54, 1}, {38, 2400}},
                            {{43, range(38, 38)}, {54, 1}, {38, 2400}}};
    Synth synth;
    synth.library = loadBank(bank);
    synth.noteOn(0, 46, 1);
    synth.noteOn(0, 38, 1);
    synth.noteOn(1, 46, 1); // another channel
    render(synth, 480);
    ASSERT_EQ(activeVoices(synth), 3);
    synth.noteOn(0, 42, 1);
    render(synth, 256 + envelopeRampFrames); // about 5 ms, and the ramp that ends it
    EXPECT_FALSE(synth.voices[0].active);    // the open hi-hat of channel 0 is cut
    EXPECT_TRUE(synth.voices[1].active);     // the snare has no class
    EXPECT_TRUE(synth.voices[2].active);     // channel 1 is left alone
    EXPECT_EQ(activeVoices(synth), 3);       // with the closed hi-hat
    // Held keys are cut as well, and the cut falls smoothly rather than at once.
    synth.noteOn(0, 46, 1);
    render(synth, 64);
    int closedHat = -1;
    for (std::size_t v = 0; v < synth.voices.size(); ++v)
        if (synth.voices[v].active && synth.voices[v].note == 42)
            closedHat = static_cast<int>(v);
    ASSERT_GE(closedHat, 0);
    EXPECT_TRUE(synth.voices[static_cast<std::size_t>(closedHat)].releasing);
    EXPECT_GT(synth.voices[static_cast<std::size_t>(closedHat)].level, 0.01);
}

TEST(SoundFontVoices, VolumeAndExpressionFollowTheConcaveCurveOnlyForSoundFontZones)
{
    SoundFontBank bank;
    bank.instrumentZones = {{{54, 1}}};
    const auto soundFont = loadBank(bank);
    TestLibrary wave;
    wave.add("W", 0, 0);
    const struct {
        const char* what;
        bool sf2;
        float volume, expression;
        double db;
    } cases[] = {
        {"CC7 64", true, 64 / 127.0f, 1, -11.9},
        {"CC7 10", true, 10 / 127.0f, 1, -44.1},
        {"CC11 64", true, 1, 64 / 127.0f, -11.9},
        {"CC7 64 and CC11 64", true, 64 / 127.0f, 64 / 127.0f, -23.8},
        {"CC7 64 on a sound of another kind stays linear", false, 64 / 127.0f, 1, -6.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto levelAt = [&](float volume, float expression) {
            Synth synth;
            if (c.sf2)
                synth.library = soundFont;
            else
                synth.library = wave.library();
            synth.channels[0].midiVolume = volume;
            synth.channels[0].expression = expression;
            synth.noteOn(0, 60, 1);
            const Rendered out = render(synth, 2000);
            return std::abs(static_cast<double>(out.left[1500]));
        };
        EXPECT_NEAR(20 * std::log10(levelAt(c.volume, c.expression) / levelAt(1, 1)), c.db, 0.1);
    }
}

// Key 60 of the bank, dry, for `frames` frames of its left side; released after `releaseAt` frames if that is less.
std::vector<float> playBank(const SoundFontBank& bank, int frames, float velocity = 1, int releaseAt = -1)
{
    Synth synth;
    synth.library = loadBank(bank);
    synth.channels[0].reverbSend = 0;
    synth.noteOn(0, 60, velocity);
    const int held = releaseAt < 0 ? frames : releaseAt;
    std::vector<float> out = render(synth, held).left;
    synth.noteOff(0, 60);
    const std::vector<float> rest = render(synth, frames - held).left;
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

TEST(SoundFontVoices, TheLowPassDarkensByCutoffAndVelocity)
{
    SoundFontBank open;
    open.samples = noiseSamples(48000);
    open.loopStart = 100;
    open.loopEnd = 47000;
    open.instrumentZones = {{{54, 1}}};
    SoundFontBank low = open;
    low.instrumentZones = {{{8, 8400}, {54, 1}}}; // about 1 kHz
    SoundFontBank lowByPreset = open;
    lowByPreset.presetZone = {{8, amount(-5100)}}; // 13500 - 5100: the same cutoff, given at preset level
    const auto bright = [&](const SoundFontBank& bank, int velocity) {
        return brightness(playBank(bank, 24000, static_cast<float>(velocity) / 127.0f), 4800);
    };
    const double openLoud = bright(open, 127);
    EXPECT_GT(openLoud, 1.2); // a 19.7 kHz cutoff leaves most of the noise's top
    EXPECT_LT(bright(low, 127), 0.1 * openLoud);
    EXPECT_NEAR(bright(lowByPreset, 127), bright(low, 127), 0.01 * bright(low, 127));
    // Velocity leaves the cutoff where the bank puts it: the format's default velocity-to-cutoff modulator is not
    // applied, as FluidSynth does not apply it.
    EXPECT_NEAR(bright(open, 40), openLoud, 0.05 * openLoud);
    EXPECT_NEAR(bright(low, 40), bright(low, 127), 0.05 * bright(low, 127));

    // Below its cutoff the filter passes the level as it is; resonance lifts the cutoff's neighbourhood.
    SoundFontBank tone = open;
    tone.samples.resize(48000);
    for (std::size_t i = 0; i < tone.samples.size(); ++i)
        tone.samples[i] = static_cast<std::int16_t>(10000 * std::sin(2 * std::numbers::pi * 1000 * i / 48000.0));
    tone.loopStart = 0;
    tone.loopEnd = 47952; // whole periods of 48 frames
    const auto levelOf = [&](const Zone& zone) {
        SoundFontBank bank = tone;
        bank.instrumentZones = {zone};
        return 10 * std::log10(energy(playBank(bank, 24000), 4800));
    };
    const double unfiltered = levelOf({{54, 1}});
    // 1 kHz against a cutoff of 8.4 kHz; at a cutoff of 1 kHz (8340 cents less the velocity's 18.75) without
    // resonance (-3 dB, as the flat Q of 0.707 has it) and with 120 cB of it (12 dB above that flat Q); and at a
    // cutoff two octaves below the tone.
    EXPECT_NEAR(levelOf({{8, 12000}, {54, 1}}) - unfiltered, 0, 0.3);
    EXPECT_NEAR(levelOf({{8, 8340}, {54, 1}}) - unfiltered, -3, 0.3);
    EXPECT_NEAR(levelOf({{8, 8340}, {9, 120}, {54, 1}}) - unfiltered, 9, 0.5);
    EXPECT_NEAR(levelOf({{8, 5940}, {54, 1}}) - unfiltered, -24, 1.0);
}

TEST(SoundFontVoices, TheModulationEnvelopeMovesTheCutoff)
{
    SoundFontBank bank;
    bank.samples = noiseSamples(96000);
    bank.loopStart = 100;
    bank.loopEnd = 95000;
    const auto play = [&](const Zone& zone, int releaseAt, int frames) {
        SoundFontBank b = bank;
        b.instrumentZones = {zone};
        return playBank(b, frames, 1, releaseAt);
    };
    const auto brightAt = [](const std::vector<float>& v, int from, int length) {
        return brightness(std::vector<float>(v.begin() + from, v.begin() + from + length), 0);
    };
    // About 260 Hz, four octaves higher at the envelope's top, falling back over a 1 s decay to a sustain of 0.
    const std::vector<float> sweep =
        play({{8, 6000}, {11, 4800}, {28, 0}, {29, 1000}, {38, 1200}, {54, 1}}, 72000, 72000);
    const std::vector<float> still = play({{8, 6000}, {38, 1200}, {54, 1}}, 72000, 72000);
    EXPECT_GT(brightAt(sweep, 1000, 2400), 20 * brightAt(still, 1000, 2400));
    EXPECT_GT(brightAt(sweep, 1000, 2400), 4 * brightAt(sweep, 26000, 2400)); // half-way down the decay
    EXPECT_NEAR(brightAt(sweep, 60000, 4800), brightAt(still, 60000, 4800), 0.1 * brightAt(still, 60000, 4800));

    // Held at its top by a full sustain, the envelope's release brings the cutoff down in 0.5 s.
    const std::vector<float> released =
        play({{8, 6000}, {11, 4800}, {29, 0}, {30, amount(-1200)}, {38, 1200}, {54, 1}}, 24000, 72000);
    EXPECT_NEAR(brightAt(released, 12000, 4800), brightAt(sweep, 1000, 2400), 0.2 * brightAt(sweep, 1000, 2400));
    EXPECT_LT(brightAt(released, 52000, 4800), 0.1 * brightAt(released, 12000, 4800));

    // A negative amount closes an open-ish cutoff while the envelope is up.
    const std::vector<float> closing = play({{8, 12000}, {11, amount(-4800)}, {29, 0}, {54, 1}}, 24000, 24000);
    const std::vector<float> plain = play({{8, 12000}, {54, 1}}, 24000, 24000);
    EXPECT_LT(brightAt(closing, 12000, 4800), 0.1 * brightAt(plain, 12000, 4800));
}

TEST(SoundFontVoices, TheBanksReverbAndChorusSendsAddToTheChannels)
{
    const struct {
        const char* what;
        Zone instrument, preset;
        float channelSend;
        double reverb, chorus; // the share of the voice each effect gets
    } cases[] = {
        {"no bank send", {{54, 1}}, {}, 0.2f, 0.2, 0.2},
        {"reverb 50 %", {{16, 500}, {54, 1}}, {}, 0.2f, 0.7, 0.2},
        {"chorus 30 %", {{15, 300}, {54, 1}}, {}, 0.2f, 0.2, 0.5},
        {"preset level adds", {{16, 400}, {54, 1}}, {{16, 300}}, 0.0f, 0.7, 0.0},
        {"at most the whole signal", {{16, 900}, {15, 1000}, {54, 1}}, {{16, 500}}, 0.5f, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SoundFontBank bank;
        bank.instrumentZones = {c.instrument};
        bank.presetZone = c.preset;
        const auto library = loadBank(bank);
        // The last piece's sends against the dry left side, whose pan gain is cos(pi / 4).
        Synth synth;
        synth.library = library;
        synth.channels[0].reverbSend = c.channelSend;
        synth.channels[0].chorusSend = c.channelSend;
        synth.effectValues[reverbOn] = 1;
        synth.effectValues[chorusOn] = 1;
        synth.noteOn(0, 60, 1);
        render(synth, 256);
        Synth dry;
        dry.library = library;
        dry.noteOn(0, 60, 1);
        const Rendered dryOut = render(dry, 256);
        const double voice = dryOut.left[200] / std::cos(std::numbers::pi / 4);
        EXPECT_NEAR(synth.sendBuffers[0][200] / voice, c.reverb, 1e-4);
        EXPECT_NEAR(synth.sendBuffers[2][200] / voice, c.chorus, 1e-4);
    }

    // What the reverb gives back grows with the bank's send.
    const auto wet = [](const Zone& instrument) {
        SoundFontBank bank;
        bank.instrumentZones = {instrument};
        const auto library = loadBank(bank);
        std::vector<float> out[2];
        for (const bool on : {false, true}) {
            Synth synth;
            synth.library = library;
            synth.channels[0].reverbSend = 0.1f;
            synth.effectValues[reverbOn] = on ? 1.0f : 0.0f;
            synth.noteOn(0, 60, 1);
            out[on ? 1 : 0] = render(synth, 24000).left;
        }
        double sum = 0;
        for (std::size_t i = 0; i < out[0].size(); ++i)
            sum += static_cast<double>(out[1][i] - out[0][i]) * (out[1][i] - out[0][i]);
        return sum;
    };
    EXPECT_GT(wet({{16, 600}, {54, 1}}), 10 * wet({{54, 1}}));
}

TEST(SoundFontVoices, LfoAndPitchDepthsAreReadAddedAndHeldToTheirRanges)
{
    // vibLfoDelay, vibLfoHz, vibLfoToPitch, modLfoDelay, modLfoHz, modLfoToPitch, modLfoToCutoff, modLfoToVolume and
    // modEnvToPitch, in that order.
    using Wanted = std::array<float, 9>;
    const struct {
        const char* what;
        Zone instrument, preset;
        Wanted wanted;
    } cases[] = {
        {"none given", {{54, 1}}, {}, {0, 8.176f, 0, 0, 8.176f, 0, 0, 0, 0}},
        {"the vibrato LFO's",
         {{23, amount(-3986)}, {24, amount(-851)}, {6, 50}, {54, 1}},
         {},
         {0.1f, 5.0f, 50, 0, 8.176f, 0, 0, 0, 0}},
        {"the modulation LFO's",
         {{21, 0}, {22, 1200}, {5, amount(-30)}, {10, 2400}, {13, 60}, {54, 1}},
         {},
         {0, 8.176f, 0, 1.0f, 16.352f, -30, 2400, 60, 0}},
        {"the modulation envelope's", {{7, 700}, {54, 1}}, {}, {0, 8.176f, 0, 0, 8.176f, 0, 0, 0, 700}},
        // A preset's delay adds to the instrument's shortest one, its rate's cents to the instrument's.
        {"the preset's added",
         {{24, amount(-1200)}, {6, 50}, {13, 100}, {54, 1}},
         {{23, 1200}, {24, 1200}, {6, 25}, {13, amount(-40)}, {7, amount(-300)}},
         {0.00195f, 8.176f, 75, 0, 8.176f, 0, 0, 60, -300}},
        {"past their ranges",
         {{23, 6000}, {24, 6000}, {6, amount(-20000)}, {22, amount(-20000)}, {54, 1}},
         {},
         {17.96f, 110.0f, -12000, 0, 0.000792f, 0, 0, 0, 0}},
        {"depths past their ranges",
         {{5, 20000}, {10, 13000}, {13, 2000}, {7, 15000}, {54, 1}},
         {},
         {0, 8.176f, 0, 0, 8.176f, 12000, 12000, 960, 12000}},
        {"pushed past them by the preset",
         {{6, 11000}, {13, 900}, {7, amount(-11000)}, {54, 1}},
         {{6, 2000}, {13, 500}, {7, amount(-2000)}},
         {0, 8.176f, 12000, 0, 8.176f, 0, 0, 960, -12000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SoundFontBank bank;
        bank.instrumentZones = {c.instrument};
        bank.presetZone = c.preset;
        const auto library = loadBank(bank);
        ASSERT_EQ(library->sounds.size(), 1u);
        const SoundZone& z = library->sounds[0].zones[0];
        const Wanted read{z.vibLfoDelay,   z.vibLfoHz,       z.vibLfoToPitch,  z.modLfoDelay,  z.modLfoHz,
                          z.modLfoToPitch, z.modLfoToCutoff, z.modLfoToVolume, z.modEnvToPitch};
        for (std::size_t n = 0; n < read.size(); ++n)
            EXPECT_NEAR(read[n], c.wanted[n], 0.002 * std::abs(c.wanted[n]) + 1e-6) << "value " << n;
    }
}

// A bank of a looped 480 Hz sine (100 frames a period) under the given zone.
SoundFontBank sineBank(const Zone& zone)
{
    SoundFontBank bank;
    bank.samples = sineSamples(48000);
    bank.loopStart = 100;
    bank.loopEnd = 47100;
    bank.instrumentZones = {zone};
    return bank;
}

// The pitch in cents above 480 Hz over `length` frames from `from`.
double centsOver(const std::vector<float>& v, int from, int length)
{
    const auto begin = v.begin() + from;
    return 1200 * std::log2(frequencyOf(std::vector<float>(begin, begin + length), 48000) / 480);
}

TEST(SoundFontVoices, TheLfosRunOnThroughTheReleaseWhateverTheBlockSize)
{
    // A 5 Hz vibrato of 100 cents, a 3 Hz tremolo, the modulation envelope's pitch and a swinging cutoff at once,
    // released at 0.5 s into a 2 s release.
    const Zone zone{
        {24, amount(-851)},  {6, 100},   {22, amount(-1736)}, {13, 60},   {37, 120},  {7, 300}, {26, amount(-2400)},
        {28, amount(-1200)}, {29, 1000}, {8, 9000},           {10, 1200}, {38, 1200}, {54, 1}};
    const auto library = loadBank(sineBank(zone));
    const int releaseAt = 24000, frames = 48000;
    const auto play = [&](int block) {
        Synth synth;
        synth.library = library;
        synth.channels[0].reverbSend = 0;
        synth.noteOn(0, 60, 1);
        std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
        for (int done = 0; done < frames; done += block) {
            if (done <= releaseAt && releaseAt < done + block) {
                synth.renderSlice(left.data() + done, right.data() + done, releaseAt - done);
                synth.noteOff(0, 60);
                synth.renderSlice(left.data() + releaseAt, right.data() + releaseAt,
                                  std::min(done + block, frames) - releaseAt);
            }
            else
                synth.renderSlice(left.data() + done, right.data() + done, std::min(block, frames - done));
        }
        return left;
    };
    const std::vector<float> whole = play(frames);
    for (const int block : {1, 7, 33, 100, 256, 300, 1000}) {
        const std::vector<float> pieces = play(block);
        double worst = 0;
        for (std::size_t i = 0; i < whole.size(); ++i)
            worst = std::max(worst, static_cast<double>(std::abs(pieces[i] - whole[i])));
        EXPECT_LT(worst, 1e-6) << block << "-frame blocks";
    }
    // After the key is up the vibrato goes on: 0.85 s and 0.95 s into the note lie at its top and its bottom.
    const double top = centsOver(whole, 40800 - 240, 480);
    const double bottom = centsOver(whole, 45600 - 240, 480);
    EXPECT_NEAR(top - bottom, 190, 10);
}

TEST(SoundFontVoices, TheWheelAndChannelPressureDeepenTheVibratoLfoWhileTheNoteSounds)
{
    // A 5 Hz vibrato LFO of no depth of its own: the default modulators add up to 50 cents each from the wheel and
    // channel pressure, read over 128. They move at 0.5 s, while the note sounds; 0.85 s and 0.95 s into the note
    // lie at the LFO's top and bottom. The swing over 10 ms windows loses about 5 % of the depth at its tips.
    const auto library = loadBank(sineBank({{24, amount(-851)}, {54, 1}}));
    struct Case {
        const char* what;
        double wheelBefore, pressureBefore, wheel, pressure;
        double depth; // cents at the top of the swing after 0.5 s
    };
    const double full = 50 * 127.0 / 128;
    const Case cases[] = {
        {"neither", 0, 0, 0, 0, 0},
        {"the wheel up", 0, 0, 1, 0, full},
        {"the wheel half up", 0, 0, 64 / 127.0, 0, 25},
        {"pressure", 0, 0, 0, 1, full},
        {"both", 0, 0, 1, 1, 2 * full},
        {"both taken back", 1, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Synth synth;
        synth.library = library;
        synth.channels[0].reverbSend = 0;
        synth.applyParameter(14, c.wheelBefore);
        synth.applyParameter(15, c.pressureBefore);
        synth.noteOn(0, 60, 1);
        std::vector<float> left(48000), right(48000);
        synth.renderSlice(left.data(), right.data(), 24000);
        synth.applyParameter(14, c.wheel);
        synth.applyParameter(15, c.pressure);
        synth.renderSlice(left.data() + 24000, right.data() + 24000, 24000);
        const double top = centsOver(left, 40800 - 240, 480);
        const double bottom = centsOver(left, 45600 - 240, 480);
        EXPECT_NEAR(top - bottom, 1.9 * c.depth, 1 + 0.05 * c.depth);
        EXPECT_NEAR((top + bottom) / 2, 0, 2) << "the swing stays centred on the note";
    }
}

TEST(SoundFontVoices, TheModulationLfoSwingsTheCutoff)
{
    SoundFontBank bank;
    bank.samples = noiseSamples(96000);
    bank.loopStart = 100;
    bank.loopEnd = 95000;
    const auto brightAt = [](const std::vector<float>& v, double seconds) {
        const auto from = v.begin() + static_cast<std::ptrdiff_t>(seconds * 48000) - 1200;
        return brightness(std::vector<float>(from, from + 2400), 0);
    };
    // A 2 Hz LFO two octaves either side of about 1 kHz: bright at the top of its swing (1/8 s), dark at the
    // bottom (3/8 s), and at the cutoff itself where it crosses 0 (1/4 s).
    const auto play = [&](const Zone& zone) {
        SoundFontBank b = bank;
        b.instrumentZones = {zone};
        return playBank(b, 24000);
    };
    const std::vector<float> swung = play({{8, 8400}, {22, amount(-2436)}, {10, 2400}, {54, 1}});
    const std::vector<float> still = play({{8, 8400}, {54, 1}});
    EXPECT_GT(brightAt(swung, 0.125), 4 * brightAt(still, 0.125));
    EXPECT_LT(brightAt(swung, 0.375), 0.4 * brightAt(still, 0.375));
    EXPECT_NEAR(brightAt(swung, 0.25), brightAt(still, 0.25), 0.25 * brightAt(still, 0.25));
    // An open cutoff closes where the swing takes it below the top, and where it takes it above stays at the top
    // (about 20 kHz, a little darker than no filter at all).
    const std::vector<float> open = play({{54, 1}});
    const std::vector<float> dipping = play({{22, amount(-2436)}, {10, 4800}, {54, 1}});
    EXPECT_LT(brightAt(dipping, 0.375), 0.5 * brightAt(open, 0.375));
    EXPECT_GT(brightAt(dipping, 0.125), 0.85 * brightAt(open, 0.125));
}

TEST(SoundFontVoices, DepthsAtTheEndsOfTheirRangesPlayBounded)
{
    // Every depth at its top, the LFOs at their fastest: the pitch races, but the level never passes the note's
    // full level and the voice ends with its release.
    const Zone wild{{24, 4500},           {6, 12000}, {22, 4500}, {5, amount(-12000)}, {13, 960}, {7, 12000},
                    {10, amount(-12000)}, {8, 8000},  {54, 1}};
    const Zone plain{{54, 1}};
    const auto peakOf = [](const std::vector<float>& v) {
        double peak = 0;
        for (const float x : v) {
            EXPECT_TRUE(std::isfinite(x));
            peak = std::max(peak, static_cast<double>(std::abs(x)));
        }
        return peak;
    };
    Synth synth;
    synth.library = loadBank(sineBank(wild));
    synth.channels[0].reverbSend = 0;
    synth.noteOn(0, 60, 1);
    const double wildPeak = peakOf(render(synth, 48000).left);
    synth.noteOff(0, 60);
    render(synth, 4800);
    EXPECT_EQ(activeVoices(synth), 0);
    EXPECT_GT(wildPeak, 0);
    EXPECT_LE(wildPeak, 1.5 * peakOf(playBank(sineBank(plain), 48000)));
}

} // namespace
} // namespace brovane::plugins::synth
