/*
 * Feeds small SoundFont and WAVE files, built in memory, to the two readers and checks the sounds,
 * zones and sample buffers that come out. The ReaderTest helpers write the bytes to a scratch
 * folder and load them from there; zoneWith() goes further and boils a file down to its single
 * zone. The cases cover how generators of both SoundFont levels combine, what is dropped and what
 * refuses a whole file, and how WAVE frames turn into 16-bit mono. Zones point into the buffers of
 * the same load, so the two belong together.
 */
#include "plugins/synth/readers.h"

#include "plugins/synth/tests/sound_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace brovane::plugins::synth {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// What one load returned. The shared buffers own the frames and the zones only point into them, so
// a zone's samples may be read only as long as its buffer is held.
struct Loaded {
    bool ok = false;
    std::vector<LibrarySound> sounds;
    std::vector<std::shared_ptr<SampleBuffer>> sampleData;
};

class ReaderTest : public ::testing::Test {
  protected:
    Loaded soundFont(const Bytes& bytes)
    {
        const fs::path file = folder.path() / "test.sf2";
        writeBytes(file, bytes);
        Loaded out;
        out.ok = loadSoundFontFile(file, out.sounds, out.sampleData);
        return out;
    }
    // The file name decides the sound's name and the index becomes its program number, hence
    // program 3 where no index is given.
    Loaded wave(const Bytes& bytes, const std::string& name = "test.wav", unsigned index = 3)
    {
        const fs::path file = folder.path() / name;
        writeBytes(file, bytes);
        Loaded out;
        out.ok = loadWaveFile(file, out.sounds, out.sampleData, index);
        return out;
    }
    // The zone of a one-preset, one-instrument file with these generators at each level.
    SoundZone zoneWith(const Zone& instrument, const Zone& preset, SampleHeader header = {})
    {
        SoundFontSpec spec = simpleSoundFont("P", 0, 0);
        // An end of 0 stands for a header the caller left out and gets 100 frames with a loop from
        // 10 to 90.
        if (header.end == 0) {
            header.end = 100;
            header.loopStart = 10;
            header.loopEnd = 90;
        }
        spec.headers = {header};
        Zone i = instrument;
        // Generator 53 names the sample and has to be the last of an instrument zone, as 41, the
        // instrument, has to be in a preset zone. The format ignores generators behind them.
        i.push_back({53, 0});
        Zone p = preset;
        p.push_back({41, 0});
        spec.instruments[0].zones = {i};
        spec.presets[0].zones = {p};
        const Loaded loaded = soundFont(soundFontBytes(spec));
        EXPECT_TRUE(loaded.ok);
        if (loaded.sounds.size() != 1 || loaded.sounds[0].zones.size() != 1) {
            // A fatal assertion cannot be used in a function that returns a value, so the failure
            // is recorded and an empty zone returned.
            ADD_FAILURE() << "expected one zone";
            return {};
        }
        // The buffers are gone once this returns, so callers may use the zone's numbers but not
        // its sample pointer.
        return loaded.sounds[0].zones[0];
    }

    ScratchFolder folder;
};

TEST_F(ReaderTest, SoundFontZoneTakesItsValuesFromBothLevels)
{
    SampleHeader header;
    header.start = 0;
    header.end = 100;
    header.loopStart = 10;
    header.loopEnd = 90;
    header.rate = 22050;
    header.pitch = 57;
    header.correction = 5;
    // Instrument values are the base and preset values are added to them, but key ranges are
    // intersected: 0-60 with 48-127 leaves 48-60.
    const SoundZone z = zoneWith({{43, range(0, 60)},
                                  {52, static_cast<std::uint16_t>(-20)},
                                  {48, 60},
                                  {37, 1000},
                                  {34, static_cast<std::uint16_t>(-1200)},
                                  {54, 3},
                                  {58, static_cast<std::uint16_t>(-1)},
                                  {17, 200}},
                                 {{43, range(48, 127)}, {51, 1}, {17, 400}, {34, 1200}}, header);
    EXPECT_EQ(z.keyLo, 48);
    EXPECT_EQ(z.keyHi, 60);
    EXPECT_EQ(z.velLo, 0);
    EXPECT_EQ(z.velHi, 127);
    // One semitone from the preset (100), -20 fine from the instrument and the header's correction
    // of 5 add up to 85.
    EXPECT_FLOAT_EQ(z.tuneCents, 85);
    EXPECT_NEAR(z.gain, std::pow(10.0, -0.4 * 60 / 200), 0.001); // 0.4 of the attenuation's 60 cB
    // Sustain is an attenuation in centibels: 10^(-1000 / 200) = 0.00001.
    EXPECT_NEAR(z.sustain, 0.00001, 1e-8);
    EXPECT_FLOAT_EQ(z.attack, 1.0f);            // -1200 + the preset's 1200 timecents
    EXPECT_FLOAT_EQ(z.hold, std::exp2(-10.0f)); // not given: -12000 timecents
    EXPECT_FLOAT_EQ(z.release, std::exp2(-10.0f));
    // The delay, when not given, is exactly 0, unlike hold and release, which fall back to the
    // shortest time of about a millisecond.
    EXPECT_FLOAT_EQ(z.delay, 0.0f);
    EXPECT_TRUE(z.soundFont);
    EXPECT_TRUE(z.loop); // mode 3 loops while the key is down
    EXPECT_TRUE(z.loopUntilRelease);
    EXPECT_EQ(z.rootKey, 57); // an overriding root key of -1 falls back to the header's
    // 200 + 400 = 600 is held to 500, the format's hard right, which is 1.0 here.
    EXPECT_FLOAT_EQ(z.pan, 1.0f);
    EXPECT_EQ(z.sampleRate, 22050);
    EXPECT_EQ(z.start, 0);
    EXPECT_EQ(z.end, 100);
    EXPECT_EQ(z.loopStart, 10);
    EXPECT_EQ(z.loopEnd, 90);

    // The ranges 0-40 and 50-127 have no key in common. The zone is kept with its low key above
    // its high key, so no key can match it.
    const SoundZone disjoint = zoneWith({{43, range(0, 40)}, {54, 2}, {58, 70}}, {{43, range(50, 127)}});
    EXPECT_GT(disjoint.keyLo, disjoint.keyHi);
    // Mode 2 is not one of the looping modes, although the header has a usable loop.
    EXPECT_FALSE(disjoint.loop);
    EXPECT_EQ(disjoint.rootKey, 70);

    // Every envelope generator the format allows at preset level adds to the instrument's, and the sum is held to
    // the generator's range; the exclusive class and the sample mode are the instrument's alone.
    const auto tc = [](int v) { return static_cast<std::uint16_t>(v); };
    // Timecents turn into seconds as 2^(sum / 1200). The delay of -1200 + 1200 gives 1 second, and
    // the decay of 0 - 1200 gives half a second.
    const SoundZone both = zoneWith({{33, tc(-1200)}, {36, tc(0)}, {37, 200}, {38, tc(1200)}, {57, 1}, {54, 1}},
                                    {{33, 1200}, {35, 1200}, {36, tc(-1200)}, {37, 100}, {38, 7000}, {57, 5}});
    EXPECT_FLOAT_EQ(both.delay, 1.0f);
    EXPECT_FLOAT_EQ(both.hold, std::exp2(-9.0f)); // -12000 + 1200
    EXPECT_FLOAT_EQ(both.decay, 0.5f);
    EXPECT_NEAR(both.sustain, std::pow(10.0f, -300.0f / 200.0f), 1e-6);
    EXPECT_NEAR(both.release, std::exp2(8000.0f / 1200.0f), 1e-3); // 8200 held to 8000
    // The preset's 5 must neither be added nor replace the instrument's 1.
    EXPECT_EQ(both.exclusiveClass, 1);
    EXPECT_TRUE(both.loop);
    EXPECT_FALSE(both.loopUntilRelease);
}

TEST_F(ReaderTest, SoundFontOffsetsAreWorkedOutWithoutOverflow)
{
    SampleHeader header;
    header.end = 100;
    header.loopStart = 10;
    header.loopEnd = 100; // the loop reaches the end: it must end one frame earlier or the note would stop
    // Generators 0 and 1 move the start and the end: 0 + 5 = 5 and 100 - 10 = 90. The loop end of
    // 100 now lies behind the end and is pulled back to 89, one frame before it.
    const SoundZone looped = zoneWith({{54, 1}, {0, 5}, {1, static_cast<std::uint16_t>(-10)}}, {}, header);
    EXPECT_EQ(looped.start, 5);
    EXPECT_EQ(looped.end, 90);
    EXPECT_EQ(looped.loopEnd, 89);

    // Coarse offsets that pass 32 bits drop the zone instead of wrapping into range.
    struct Case {
        Zone generators;
        std::uint32_t headerLoopEnd;
    };
    // A coarse step is 32768 frames, so 32767 steps are 1073709056 frames. The first case starts
    // far behind the sample, the second carries a loop end near 2^32 beyond it, and the third
    // starts at -32768.
    for (const Case& c :
         {Case{{{4, 32767}}, 90}, Case{{{50, 32767}}, 0xFFFFFFF0u}, Case{{{4, static_cast<std::uint16_t>(-1)}}, 90}}) {
        SoundFontSpec spec = simpleSoundFont("P", 0, 0);
        spec.headers[0].loopEnd = c.headerLoopEnd;
        Zone i = c.generators;
        i.push_back({53, 0});
        spec.instruments[0].zones = {i};
        const Loaded loaded = soundFont(soundFontBytes(spec));
        EXPECT_TRUE(loaded.ok);
        // The sound had no other zone, so it goes as well, while the file still counts as loaded
        // and its sample data is kept.
        EXPECT_TRUE(loaded.sounds.empty());
        EXPECT_EQ(loaded.sampleData.size(), 1u);
    }
}

TEST_F(ReaderTest, SoundFontDropsBadReferencesButKeepsTheFile)
{
    SoundFontSpec spec = simpleSoundFont("Good", 1, 2);
    // One frame long, which is too short to be played.
    SampleHeader tiny;
    tiny.start = 10;
    tiny.end = 11;
    SampleHeader silentRate;
    silentRate.end = 50;
    silentRate.rate = 0;
    spec.headers.push_back(tiny);
    spec.headers.push_back(silentRate);
    // Instrument 1: a global zone, then zones of a missing sample, a too-short sample, a rate-0 sample, a good one.
    spec.instruments.push_back(Instrument{"j", {{{48, 100}}, {{53, 9}}, {{53, 1}}, {{53, 2}}, {{53, 0}}}});
    // A first zone without an instrument only gives defaults to the zones behind it. Here there
    // are none, so the preset has nothing to play and is dropped.
    spec.presets.push_back(Preset{"Global only", 0, 5, {{{48, 10}}}});
    spec.presets.push_back(Preset{"Missing instrument", 0, 6, {{{41, 7}}}});
    // A global zone, then a zone without instrument that is skipped, then the instrument.
    spec.presets.push_back(Preset{"Layered", 0, 7, {{{51, 1}}, {{51, 5}}, {{41, 1}}, {{41, 0}}}});
    const Loaded loaded = soundFont(soundFontBytes(spec));
    ASSERT_TRUE(loaded.ok);
    // Only the presets with at least one playable zone are left; the other two vanish without
    // failing the load.
    ASSERT_EQ(loaded.sounds.size(), 2u);
    EXPECT_EQ(loaded.sounds[0].name, "Good");
    EXPECT_EQ(loaded.sounds[0].bank, 1);
    EXPECT_EQ(loaded.sounds[0].program, 2);
    EXPECT_EQ(loaded.sounds[1].name, "Layered");
    // One zone from instrument 1, whose other zones were dropped, and one from instrument 0.
    ASSERT_EQ(loaded.sounds[1].zones.size(), 2u);
    // The global 100 cB count at 0.4, so 40 cB remain: 10^(-40 / 200) = 10^-0.2.
    EXPECT_NEAR(loaded.sounds[1].zones[0].gain, std::pow(10.0, -0.2), 1e-5); // the instrument's global zone
    EXPECT_FLOAT_EQ(loaded.sounds[1].zones[0].tuneCents, 100);               // only the first is global
    EXPECT_FLOAT_EQ(loaded.sounds[1].zones[1].gain, 1.0f);
    // The file's sample data is loaded once, and the zones of both sounds refer to that one
    // buffer.
    ASSERT_EQ(loaded.sampleData.size(), 1u);
    EXPECT_EQ(loaded.sampleData[0]->size(), 100u);
    EXPECT_EQ((*loaded.sampleData[0])[99], 9900);
    EXPECT_EQ(loaded.sounds[0].zones[0].samples, loaded.sampleData[0]->data());
}

TEST_F(ReaderTest, SoundFontStructureFaultsRefuseTheWholeFile)
{
    const Bytes good = soundFontBytes(simpleSoundFont("P", 0, 0));
    Bytes notSoundFont = good;
    // Bytes 8 to 11 hold the form type, right behind \"RIFF\" and the size.
    std::memcpy(notSoundFont.data() + 8, "sfbx", 4);
    Bytes overrun = soundFontBytes([] {
        SoundFontSpec spec = simpleSoundFont("P", 0, 0);
        Bytes inner = chunk("INAM", Bytes(4, 'a'));
        // Byte 4 is the lowest byte of the little-endian chunk size, so the claim goes from 4
        // bytes to 40.
        inner[4] = 40; // the name claims more bytes than its list holds
        spec.info = listChunk("INFO", {inner});
        return spec;
    }());
    Bytes missingShdr = good;
    const auto at = std::search(missingShdr.begin(), missingShdr.end(), "shdr", "shdr" + 4);
    std::memcpy(&*at, "xhdr", 4);
    Bytes truncated(good.begin(), good.end() - 10);
    // The first entry is 11 bytes, one short of the 12-byte RIFF header, so even the form type
    // cannot be read whole.
    for (const Bytes& bytes : {Bytes(good.begin(), good.begin() + 11), notSoundFont, overrun, missingShdr, truncated}) {
        const Loaded loaded = soundFont(bytes);
        EXPECT_FALSE(loaded.ok);
        // A refused file must leave both output lists empty, so the caller has nothing to undo.
        EXPECT_TRUE(loaded.sounds.empty());
        EXPECT_TRUE(loaded.sampleData.empty());
    }
    // The undamaged bytes do load, so the refusals above come from the damage and not from the
    // builder.
    EXPECT_TRUE(soundFont(good).ok);
    std::vector<LibrarySound> sounds;
    std::vector<std::shared_ptr<SampleBuffer>> data;
    EXPECT_FALSE(loadSoundFontFile(folder.path() / "none.sf2", sounds, data));
}

TEST_F(ReaderTest, ZoneGeneratorsStayInsideTheirChunks)
{
    Bytes bags, gens;
    // A bag is two 16-bit numbers, the first generator and the first modulator. A zone runs up to
    // the next bag's start, so bag 0 owns generators 0 to 2 and bag 1 only marks their end.
    put16(bags, 0), put16(bags, 0), put16(bags, 3), put16(bags, 0);
    put16(gens, 43), put16(gens, range(1, 2));
    put16(gens, 43), put16(gens, range(3, 4)); // a later generator of the same number wins
    put16(gens, 70), put16(gens, 9);           // numbers of 64 and above are ignored
    // Five bags are asked for, but the chunk holds two. Reading has to stop with the chunk,
    // whatever the indexes from the file claim.
    const auto sets = readZoneGenerators(bags.data(), bags.size(), gens.data(), gens.size(), 0, 5);
    ASSERT_EQ(sets.size(), 1u); // bag 1 has no closing bag inside the chunk
    EXPECT_TRUE(sets[0].set[43]);
    EXPECT_EQ(sets[0].amounts[43], range(3, 4));
    EXPECT_EQ(std::count(sets[0].set.begin(), sets[0].set.end(), true), 1);
    // A generator index past the chunk is not read.
    const auto shortGens = readZoneGenerators(bags.data(), bags.size(), gens.data(), 4, 0, 1);
    EXPECT_EQ(shortGens[0].amounts[43], range(1, 2));
    // An empty range of bags gives no zones.
    EXPECT_TRUE(readZoneGenerators(bags.data(), bags.size(), gens.data(), gens.size(), 1, 1).empty());
}

TEST_F(ReaderTest, WaveFramesBecomeMonoSixteenBit)
{
    // Stereo, left full scale and right silent: about half scale.
    const Loaded stereo = wave(waveBytes(1, 2, 44100, 16, pcm16({32767, 0, -32768, 0})));
    // The two channels are averaged and scaled by 32767: -32768 with silence is -0.5, so -16383.5,
    // rounded to -16384. The third value is not from the file; the reader closes each buffer with
    // a 0.
    ASSERT_TRUE(stereo.ok);
    EXPECT_EQ(*stereo.sampleData[0], (SampleBuffer{16383, -16384, 0}));

    Bytes data24;
    // Full scale up, full scale down and half scale, written as 24 bits with the lowest byte
    // first.
    for (std::int32_t v : {8388607, -8388608, 4194304}) {
        data24.push_back(static_cast<std::uint8_t>(v));
        data24.push_back(static_cast<std::uint8_t>(v >> 8));
        data24.push_back(static_cast<std::uint8_t>(v >> 16));
    }
    const Loaded extensible = wave(waveBytes(1, 1, 96000, 24, data24, {}, true));
    ASSERT_TRUE(extensible.ok);
    // Scaling by 32767 makes negative full scale -32767, not -32768, and turns a half into
    // 16383.5, rounded to 16384.
    EXPECT_EQ(*extensible.sampleData[0], (SampleBuffer{32767, -32767, 16384, 0}));
    EXPECT_EQ(extensible.sounds[0].zones[0].sampleRate, 96000);

    Bytes floats;
    for (float v : {0.5f, 2.0f, std::nanf(""), -0.25f}) {
        std::uint32_t raw;
        // Copies the bits of the float, as the file stores the IEEE pattern and not a converted
        // number.
        std::memcpy(&raw, &v, 4);
        put32(floats, raw);
    }
    const Loaded floating = wave(waveBytes(3, 1, 48000, 32, floats));
    ASSERT_TRUE(floating.ok);
    // 2.0 is held to full scale, and the value that is no number becomes silence instead of
    // reaching the integer conversion.
    EXPECT_EQ(*floating.sampleData[0], (SampleBuffer{16384, 32767, 0, -8192, 0}));

    // Two frames are the shortest sample that loads; a single frame is refused in the format case
    // below.
    const Loaded two = wave(waveBytes(1, 1, 8000, 16, pcm16({5, 6})));
    ASSERT_TRUE(two.ok);
    const LibrarySound& s = two.sounds[0];
    EXPECT_EQ(s.bank, 16000);
    EXPECT_EQ(s.program, 3);
    ASSERT_EQ(s.zones.size(), 1u);
    // The end includes the closing 0: two frames and one more make 3.
    EXPECT_EQ(s.zones[0].end, 3);
    EXPECT_EQ(s.zones[0].rootKey, 60);
    EXPECT_FALSE(s.zones[0].loop);
    EXPECT_FLOAT_EQ(s.zones[0].release, 0.25f);
    EXPECT_EQ(s.zones[0].samples, two.sampleData[0]->data());

    // A data chunk that claims more than the file holds plays what is there; a partial frame is dropped.
    Bytes shortData = waveBytes(1, 1, 8000, 16, pcm16({1, 2, 3, 4, 5}));
    // The ten data bytes are the last in the file and the 4-byte chunk length stands right before
    // them.
    const std::size_t lengthField = shortData.size() - 10 - 4;
    // Sets the second length byte, so the chunk claims 4096 + 10 = 4106 bytes.
    shortData[lengthField + 1] = 0x10;
    // Nine bytes are left, four frames of two bytes and half of a fifth.
    shortData.pop_back();
    const Loaded cut = wave(shortData);
    ASSERT_TRUE(cut.ok);
    EXPECT_EQ(cut.sampleData[0]->size(), 5u); // four whole frames and the closing 0
}

TEST_F(ReaderTest, WaveFormatsOutsideTheSubsetAreRefused)
{
    struct Case {
        const char* what;
        Bytes bytes;
        // Left at 0 by the rows that are about the bytes and not about the index.
        unsigned index = 0;
    };
    const Bytes pcm = pcm16({1, 2, 3, 4, 5, 6});
    // Each row has its own reason to be refused, and the rates lie just outside the range, at 3999
    // and 192001.
    const std::vector<Case> cases{
        {"8-bit", waveBytes(1, 1, 44100, 8, Bytes(8, 1))},
        {"32-bit integer", waveBytes(1, 1, 44100, 32, pcm)},
        {"64-bit float", waveBytes(3, 1, 44100, 64, Bytes(16, 0))},
        {"compressed", waveBytes(2, 1, 44100, 16, pcm)},
        {"three channels", waveBytes(1, 3, 44100, 16, pcm)},
        {"rate too low", waveBytes(1, 1, 3999, 16, pcm)},
        {"rate too high", waveBytes(1, 1, 192001, 16, pcm)},
        {"one frame", waveBytes(1, 1, 44100, 16, pcm16({1}), {samplerChunk(60)})},
        {"not WAVE",
         [&] {
             Bytes b = waveBytes(1, 1, 44100, 16, pcm);
             std::memcpy(b.data() + 8, "AVI ", 4);
             return b;
         }()},
        {"short fmt", riff("WAVE", {chunk("fmt ", Bytes(14, 1)), chunk("data", pcm), chunk("junk", Bytes(8, 0))})},
        {"no data", riff("WAVE", {chunk("fmt ", Bytes(16, 0)), chunk("junk", Bytes(20, 0))})},
        {"wave index 128", waveBytes(1, 1, 44100, 16, pcm), 128},
        {"under 44 bytes", Bytes(43, 0)},
    };
    for (const Case& c : cases) {
        const Loaded loaded = wave(c.bytes, "t.wav", c.index);
        EXPECT_FALSE(loaded.ok) << c.what;
        EXPECT_TRUE(loaded.sounds.empty()) << c.what;
        EXPECT_TRUE(loaded.sampleData.empty()) << c.what;
    }
    // The same bytes load with index 127, so 128 above failed only because programs end at 127.
    EXPECT_TRUE(wave(waveBytes(1, 1, 44100, 16, pcm), "t.wav", 127).ok);
}

TEST_F(ReaderTest, WaveSamplerChunkSetsRootAndLoop)
{
    const Bytes pcm = pcm16({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    struct Case {
        Bytes smpl;
        int root;
        bool loop;
        int loopStart, loopEnd;
    };
    // The chunk names the last frame of the loop while a zone keeps the frame after it, so 9
    // becomes 10 and 5 becomes 6. The root key 200 is no MIDI key and falls back to 60, without
    // costing the file its loop.
    const std::vector<Case> cases{
        {samplerChunk(72, 2, 9), 72, true, 2, 10},  // a loop ending on the last frame is kept
        {samplerChunk(72, 2, 10), 72, false, 0, 0}, // one ending past it is not
        {samplerChunk(200, 2, 5), 60, true, 2, 6},
        {samplerChunk(48), 48, false, 0, 0},
    };
    for (const Case& c : cases) {
        const Loaded loaded = wave(waveBytes(1, 1, 44100, 16, pcm, {c.smpl}));
        ASSERT_TRUE(loaded.ok);
        const SoundZone& z = loaded.sounds[0].zones[0];
        EXPECT_EQ(z.rootKey, c.root);
        EXPECT_EQ(z.loop, c.loop);
        EXPECT_EQ(z.loopStart, c.loopStart);
        EXPECT_EQ(z.loopEnd, c.loopEnd);
        // Ten frames and the closing 0. A loop may therefore end at 10 and still lie before the
        // zone's end.
        EXPECT_EQ(z.end, 11);
    }
}

TEST_F(ReaderTest, WaveNamesComeFromTheFileName)
{
    const Bytes bytes = waveBytes(1, 1, 44100, 16, pcm16({1, 2}));
    // The ending is taken off whatever its case, and the name keeps its own spelling.
    EXPECT_EQ(wave(bytes, "Piano C4.WAV").sounds[0].name, "Piano C4");
    // Nothing but an ending leaves an empty name, and the file still loads.
    EXPECT_EQ(wave(bytes, ".wav").sounds[0].name, "");
    EXPECT_EQ(wave(bytes, std::string(50, 'n') + ".wav").sounds[0].name, std::string(40, 'n'));
    // Never cut inside a character: 39 bytes and a two-byte letter end at 39.
    EXPECT_EQ(wave(bytes, std::string(39, 'n') + "ëëë.wav").sounds[0].name, std::string(39, 'n'));
}

// Generators at the ends of what a file can hold are held to the format's ranges: no zone is tuned to an infinite
// step or boosted past full scale.
TEST_F(ReaderTest, SoundFontGeneratorsAreHeldToTheirRanges)
{
    const auto amount = [](int v) { return static_cast<std::uint16_t>(v); };
    // Each row pushes generators far out of range, one of them at both levels, so that neither a
    // single value nor a sum gets through.
    const struct {
        const char* name;
        Zone instrument, preset;
    } cases[] = {
        {"attenuation -960 cB", {{48, amount(-960)}}, {}},
        {"attenuation at both ends of both levels", {{48, amount(-32768)}}, {{48, amount(-32768)}}},
        {"coarse tune 32767", {{51, 32767}}, {{51, 32767}}},
        {"coarse and fine tune -32768", {{51, amount(-32768)}, {52, amount(-32768)}}, {}},
        {"sustain -32768 cB", {{37, amount(-32768)}}, {}},
        {"envelope times 32767", {{34, 32767}, {35, 32767}, {36, 32767}, {38, 32767}}, {}},
        {"root key 32767", {{58, 32767}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The header has its default pitch, correction and loop here, so extreme results can only
        // come from the generators.
        const SoundZone z = zoneWith(c.instrument, c.preset);
        // A negative attenuation would be a boost, so it has to be held at 0 cB, a gain of 1.
        EXPECT_LE(z.gain, 1.0f);
        EXPECT_GE(z.gain, std::pow(10.0f, -72.0f));
        EXPECT_LE(z.sustain, 1.0f);
        // The largest allowed sum: 120 semitones of 100 cents, 99 cents of fine tuning and up to
        // 128 of the header's signed 8-bit correction, 12227 in all.
        EXPECT_LE(std::abs(z.tuneCents), 120 * 100 + 99 + 128);
        EXPECT_GE(z.rootKey, 0);
        EXPECT_LE(z.rootKey, 127);
        for (const float time : {z.attack, z.hold, z.decay, z.release}) {
            // 8000 timecents are 2^(8000 / 1200), about 101.59 seconds, while an unheld 32767
            // would last for years.
            EXPECT_LE(time, 101.6f);
        }
    }
}

} // namespace
} // namespace brovane::plugins::synth
