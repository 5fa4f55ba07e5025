// The SF2 reader over files the writer makes and files assembled generator by generator: its failures, the
// combination of preset and instrument levels, the conversions of each generator, and the limits that keep a
// damaged file from reaching outside its data.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_engine/voice_functions.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/sound_font_writer.h"
#include "app/synth_model/tests/sound_font_test_files.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <tuple>

namespace brovane::synth_model {
namespace {

using test::assemble;
using test::Bytes;
using test::oneZoneFont;
using test::range;
using test::RawFont;
using test::RawPreset;

std::shared_ptr<const SoundFontBank> parse(const Bytes& bytes)
{
    return parseSoundFont("test.sf2", bytes);
}

// Needs a font that gives one preset with one zone. If it does not, at() throws and the test fails
// instead of reading outside the vector. The zone is returned as a copy, so the bank may go away.
SoundFontZone onlyZone(const RawFont& font)
{
    const auto bank = parse(assemble(font.chunks()));
    EXPECT_EQ(bank->presets().size(), 1u);
    EXPECT_EQ(bank->presets().at(0).zones.size(), 1u);
    return bank->presets().at(0).zones.at(0);
}

// The message source and "{id}" of the failure, or "" when the read succeeds.
std::string failureOf(const Bytes& bytes)
{
    // Only SoundFontError is turned into text; another kind of exception leaves the helper and
    // fails the test. A missing chunk gives the message source, a bar and the id, for example
    // soundFontWithoutText followed by "|shdr".
    try {
        parse(bytes);
    }
    catch (const SoundFontError& e) {
        return std::string(e.source()) + (e.id().empty() ? "" : "|" + e.id());
    }
    return "";
}

// Works on its own copy of the chunk list. The file is assembled afterwards, so its sizes are
// right and the missing chunk is the only thing wrong with it.
std::vector<std::pair<std::string, Bytes>> without(std::vector<std::pair<std::string, Bytes>> chunks,
                                                   std::vector<std::string> ids)
{
    std::erase_if(chunks, [&](const auto& c) { return std::find(ids.begin(), ids.end(), c.first) != ids.end(); });
    return chunks;
}

TEST(SoundFontReader, RefusesWhatIsNotAWholeSoundFont)
{
    const Bytes good = assemble(oneZoneFont().chunks());
    Bytes notRiff = good;
    notRiff[0] = 'X';
    Bytes notSfbk = good;
    // A RIFF file starts with "RIFF", a four-byte size and the form type, so byte 11 is the last
    // letter of "sfbk".
    notSfbk[11] = 'x';
    Bytes cut = good;
    cut.resize(cut.size() - 10); // the LIST's declared size now runs past the end
    Bytes sizePastList = assemble(oneZoneFont().chunks());
    // The first chunk inside the LIST ("smpl") declares more than the LIST holds.
    sizePastList[30] = 0xFF;
    // The chunk's size is stored low byte first in bytes 28 to 31. Setting the upper two turns the
    // 292 bytes of 146 frames into 0x7FFF0124, far past the list around it.
    sizePastList[31] = 0x7F;
    // A bank without presets still has the closing record of its preset list. The reader must not
    // take that record for a Sound, so this well-formed file is refused for having none.
    const auto noPresets = buildSoundFontBytes("empty", {}, {}, {}, {});
    // Eleven bytes are one short of the RIFF header. With both smpl and phdr gone the failure
    // names smpl, so the order in which the reader looks for its chunks is part of what is
    // checked.
    const struct {
        const char* what;
        Bytes bytes;
        std::string failure;
    } cases[] = {
        {"11 bytes", Bytes(good.begin(), good.begin() + 11), notSoundFontText},
        {"not RIFF", notRiff, notSoundFontText},
        {"not sfbk", notSfbk, notSoundFontText},
        {"cut short", cut, damagedSoundFontText},
        {"chunk past its list", sizePastList, damagedSoundFontText},
        {"no shdr", assemble(without(oneZoneFont().chunks(), {"shdr"})), std::string(soundFontWithoutText) + "|shdr"},
        {"no smpl, no phdr", assemble(without(oneZoneFont().chunks(), {"phdr", "smpl"})),
         std::string(soundFontWithoutText) + "|smpl"},
        {"only the terminal preset", Bytes(noPresets.begin(), noPresets.end()), soundFontWithoutSoundsText},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf(c.bytes), c.failure) << c.what;
    }
    try {
        // failureOf() sees the source text and the id apart; this checks what() with the id filled
        // in. FAIL() is reached only if the read wrongly succeeds.
        parse(assemble(without(oneZoneFont().chunks(), {"shdr"})));
        FAIL();
    }
    catch (const SoundFontError& e) {
        EXPECT_STREQ(e.what(), "SoundFont pa shdr");
    }
}

TEST(SoundFontReader, WalksPastAnOddChunkAndItsPad)
{
    auto chunks = oneZoneFont().chunks();
    // RIFF chunks start at even positions, so three bytes of data are followed by one pad byte
    // that the chunk's size does not count. A reader that forgets it would look for the next id
    // one byte too early.
    chunks.insert(chunks.begin(), {"junk", Bytes{1, 2, 3}});
    const auto bank = parse(assemble(chunks));
    ASSERT_EQ(bank->presets().size(), 1u);
    EXPECT_EQ(bank->presets()[0].zones.size(), 1u);
    // The font's sample ends at frame 100 and 46 more frames follow it. The junk chunk must add
    // nothing to them.
    EXPECT_EQ(bank->sampleData().size(), 146u);
}

TEST(SoundFontReader, AFileInMemoryKeepsItsSamplesInThatMemory)
{
    RawFont font = oneZoneFont();
    // Gives each frame its own value, from -20000 up to 23500 at frame 145, which stays inside 16
    // bits. A shifted or mixed-up read would then show.
    for (std::size_t i = 0; i < font.samples.size(); ++i)
        font.samples[i] = static_cast<std::int16_t>(i * 300 - 20000);
    const Bytes bytes = assemble(font.chunks());
    const auto fromSpan = parse(bytes);
    auto file = std::make_shared<const std::string>(bytes.begin(), bytes.end());
    const auto* begin = reinterpret_cast<const std::int16_t*>(file->data());
    const auto* end = reinterpret_cast<const std::int16_t*>(file->data() + file->size());
    const auto bank = parseSoundFont("test.sf2", file);
    // The samples are the file's own bytes, not a second copy of them.
    const auto* frames = bank->sampleData().data();
    // A pointer inside the string's buffer proves that the bank looks into the file's memory. This
    // makes the bank a co-owner of the string, which the reset below puts to the test.
    EXPECT_TRUE(frames >= begin && frames < end);
    EXPECT_FALSE(bank->streamPath());
    EXPECT_TRUE(std::ranges::equal(bank->sampleData().frames(), fromSpan->sampleData().frames()));
    // A bank read from a span holds a copy of its own.
    const auto* copied = reinterpret_cast<const std::uint8_t*>(fromSpan->sampleData().data());
    EXPECT_FALSE(copied >= bytes.data() && copied < bytes.data() + bytes.size());
    // The bank outlives the caller's hold on the file.
    file.reset();
    const auto zones = bank->zonesFor(0, 0, 0, 60, 100, false);
    ASSERT_EQ(zones.size(), 1u);
    // Read after the caller has let go of the file: frame 5 is 5 * 300 - 20000 = -18500.
    EXPECT_EQ(zones[0]->sampleData[5], static_cast<std::int16_t>(5 * 300 - 20000));
    // A null file is reported as an ordinary read error and not dereferenced.
    EXPECT_THROW(parseSoundFont("none.sf2", std::shared_ptr<const std::string>()), SoundFontError);
}

TEST(SoundFontReader, PresetsSharingAnAddressAllStayButTheFirstAnswers)
{
    RawFont font = oneZoneFont();
    font.presets.push_back(RawPreset{"Second", 0, 0, {{{41, 0}}}});
    // 0xEB alone is not valid UTF-8; in Latin-1 it is the letter ë. The name must come out
    // converted to UTF-8 and without the spaces around it.
    font.presets[0].name = "  K\xEBng\xEB  ";
    const auto bank = parse(assemble(font.chunks()));
    ASSERT_EQ(bank->presets().size(), 2u);
    EXPECT_EQ(bank->presets()[0].name, "Këngë");
    // Compares addresses and not names: the lookup returns the bank's own preset, and the first of
    // the two wins.
    EXPECT_EQ(bank->presetAt(0, 0), &bank->presets()[0]);
}

TEST(SoundFontReader, GlobalZonesLendTheirValuesOnlyFromFirstPlace)
{
    RawFont font = oneZoneFont({{17, 100}});
    // A second instrument zone on keys 70-80. Generator 43 is the key range and 53 the sample, so
    // this zone plays sample 0 and sets no pan of its own.
    font.instruments[0].push_back({{43, range(70, 80)}, {53, 0}});
    // Preset: a global zone first (keys 40..75, pan +100), then the instrument zone, then a zone without an
    // instrument in second place whose range must not narrow anything.
    font.presets[0].zones = {{{43, range(40, 75)}, {17, 100}}, {{41, 0}}, {{43, range(0, 1)}}};
    const auto bank = parse(assemble(font.chunks()));
    const auto& zones = bank->presets()[0].zones;
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0].keyLow, 40);
    EXPECT_EQ(zones[0].keyHigh, 75);
    // Pan is stored in steps of which 500 are one full side. The instrument zone's 100 and the
    // preset global zone's 100 add up to 200 / 500 = 0.4.
    EXPECT_DOUBLE_EQ(zones[0].pan, 0.4);
    EXPECT_EQ(zones[1].keyLow, 70);
    // Keys 70-80 cut by the global zone's 40-75 leave 70-75. The pan below is the preset's 100
    // alone, 0.2, because the first instrument zone lends nothing to its neighbour.
    EXPECT_EQ(zones[1].keyHigh, 75);
    EXPECT_DOUBLE_EQ(zones[1].pan, 0.2);

    // An instrument global zone: its values reach the zones after it.
    RawFont instGlobal = oneZoneFont();
    // A zone without a sample in first place is the instrument's global zone. Its attenuation of
    // 60 and its one semitone must appear in the zone behind it, the semitone as 100 cents.
    instGlobal.instruments[0].insert(instGlobal.instruments[0].begin(), {{48, 60}, {51, 1}});
    const SoundFontZone z = onlyZone(instGlobal);
    EXPECT_DOUBLE_EQ(z.attenuationDb, 60 * soundFontAttenuationScale / 10);
    EXPECT_EQ(z.tuneCents, 100);
}

TEST(SoundFontReader, ConvertsEachGenerator)
{
    // The first list goes into the instrument's zone and the second into the preset's. The two
    // levels are joined by different rules: ranges intersect, most amounts add, and some
    // generators count only in the instrument. Negative amounts are masked to their 16-bit
    // pattern, as a file stores them.
    const struct {
        const char* what;
        test::GeneratorList instrument, preset;
        std::function<void(const SoundFontZone&)> check;
    } cases[] = {
        {"no ranges",
         {},
         {},
         [](const SoundFontZone& z) {
             EXPECT_EQ(z.keyLow, 0);
             EXPECT_EQ(z.keyHigh, 127);
             EXPECT_EQ(z.velocityLow, 0);
             EXPECT_EQ(z.velocityHigh, 127);
         }},
        {"ranges intersect",
         {{43, range(48, 72)}, {44, range(10, 100)}},
         {{43, range(36, 60)}, {44, range(50, 127)}},
         [](const SoundFontZone& z) {
             // A preset range can only narrow: 48-72 with 36-60 leaves 48-60, and velocities
             // 10-100 with 50-127 leave 50-100.
             EXPECT_EQ(z.keyLow, 48);
             EXPECT_EQ(z.keyHigh, 60);
             EXPECT_EQ(z.velocityLow, 50);
             EXPECT_EQ(z.velocityHigh, 100);
         }},
        {"root key -1", {{58, 0xFFFF}}, {}, [](const SoundFontZone& z) { EXPECT_EQ(z.rootKey, 60); }},
        {"root key 72", {{58, 72}}, {}, [](const SoundFontZone& z) { EXPECT_EQ(z.rootKey, 72); }},
        {"no envelope",
         {},
         {},
         [](const SoundFontZone& z) {
             // -12000 timecents each, and no delay.
             EXPECT_DOUBLE_EQ(z.attack, std::exp2(-10));
             EXPECT_DOUBLE_EQ(z.hold, std::exp2(-10));
             EXPECT_DOUBLE_EQ(z.decay, std::exp2(-10));
             EXPECT_DOUBLE_EQ(z.release, std::exp2(-10));
             EXPECT_DOUBLE_EQ(z.sustain, 1.0);
             EXPECT_EQ(z.delay, 0);
             EXPECT_EQ(z.modDelay, 0);
             EXPECT_EQ(z.sampleMode, 0);
             EXPECT_EQ(z.exclusiveClass, 0);
         }},
        {"preset times and cutoff add to the instrument's or to its defaults",
         {{34, -1200 & 0xFFFF}, {8, 6000}, {28, -2400 & 0xFFFF}},
         {{34, 1200}, {36, 1200}, {38, -2400 & 0xFFFF}, {33, 1200}, {8, 1200}, {26, 2400}, {28, 1200}, {37, 100}},
         [](const SoundFontZone& z) {
             // Times are 2^(timecents / 1200) seconds. Here -1200 from the instrument and 1200
             // from the preset cancel out, which gives one second.
             EXPECT_NEAR(z.attack, 1.0, 1e-12);
             EXPECT_NEAR(z.decay, std::exp2(-9), 1e-12) << "-12000 + 1200";
             EXPECT_NEAR(z.release, std::exp2(-10), 1e-12) << "-12000 - 2400, held to -12000";
             EXPECT_NEAR(z.delay, std::exp2(-9), 1e-12);
             // 6000 + 1200 cents is 7200, six octaves above 8.176 Hz.
             EXPECT_NEAR(z.cutoffHz, 8.176 * 64, 0.01);
             // The instrument gives no value, so the preset's 2400 adds to the default of -12000:
             // -9600 / 1200 is -8.
             EXPECT_NEAR(z.modAttack, std::exp2(-8), 1e-12);
             EXPECT_NEAR(z.modDecay, std::exp2(-1), 1e-12);
             // Sustain is a drop in centibels: 100 of them are 10 dB, a level of 10^-0.5.
             EXPECT_NEAR(z.sustain, 0.316, 1e-3);
         }},
        {"preset sums held to the range",
         {{8, 13000}, {37, 1000}, {9, 900}, {38, 7000}},
         {{8, 3000}, {37, 1000}, {9, 500}, {38, 4000}},
         [](const SoundFontZone& z) {
             // 13000 + 3000 passes the top of the range at 13500, where the filter counts as off,
             // and that is shown as 0 Hz.
             EXPECT_EQ(z.cutoffHz, 0);
             // The sums are held after adding, not before: 2000 comes down to 1440 centibels, 1400
             // of resonance to 960, and 11000 timecents of release to 8000.
             EXPECT_NEAR(z.sustain, std::pow(10.0, -7.2), 1e-12);
             EXPECT_NEAR(z.resonance, 0.707 * std::pow(10.0, 4.8), 1e-6);
             EXPECT_NEAR(z.release, std::exp2(8000 / 1200.0), 1e-9);
         }},
        {"delays, key slopes, mode and class",
         {{33, 0}, {25, -1200 & 0xFFFF}, {39, 100}, {40, -50 & 0xFFFF}, {31, 20}, {32, 30}, {54, 3}, {57, 1}},
         {{57, 5}, {54, 1}},
         [](const SoundFontZone& z) {
             // Zero timecents is one second, so a delay written as 0 is not the same as no delay.
             // That one was 0 seconds in the case without an envelope.
             EXPECT_DOUBLE_EQ(z.delay, 1.0);
             EXPECT_DOUBLE_EQ(z.modDelay, 0.5);
             EXPECT_EQ(z.holdKeyCents, 100);
             // The amount is read as a signed 16-bit number; taken as unsigned it would be 65486.
             EXPECT_EQ(z.decayKeyCents, -50);
             EXPECT_EQ(z.modHoldKeyCents, 20);
             EXPECT_EQ(z.modDecayKeyCents, 30);
             EXPECT_EQ(z.sampleMode, 3) << "the preset's mode is not the instrument's";
             EXPECT_EQ(z.exclusiveClass, 1) << "the preset's class is not the instrument's";
         }},
        {"timecents",
         {{34, -12000 & 0xFFFF}, {38, -1200 & 0xFFFF}, {37, 60}},
         {},
         [](const SoundFontZone& z) {
             EXPECT_NEAR(z.attack, 0.000977, 1e-6);
             EXPECT_NEAR(z.release, 0.5, 1e-9);
             EXPECT_NEAR(z.sustain, 0.501, 1e-3);
         }},
        {"filter off at 13500",
         {{8, 13500}, {9, 60}},
         {},
         [](const SoundFontZone& z) {
             EXPECT_EQ(z.cutoffHz, 0);
             // 60 centibels are a factor of 10^0.3 on top of 0.707, the resonance of a zone that
             // sets none.
             EXPECT_NEAR(z.resonance, 0.707 * std::pow(10.0, 0.3), 1e-9);
         }},
        {"filter 6000",
         {{8, 6000}, {11, 2400}},
         {},
         [](const SoundFontZone& z) {
             EXPECT_NEAR(z.cutoffHz, 261.6, 0.05);
             // The filter envelope's depth is kept in octaves: 2400 cents are 2.
             EXPECT_DOUBLE_EQ(z.filterEnvAmount, 2.0);
             EXPECT_DOUBLE_EQ(z.resonance, 0.707);
         }},
        {"Q limited to 960",
         {{9, 2000}},
         {},
         [](const SoundFontZone& z) { EXPECT_NEAR(z.resonance, 0.707 * std::pow(10.0, 4.8), 1e-6); }},
        {"mode 1", {{54, 1}}, {}, [](const SoundFontZone& z) { EXPECT_TRUE(z.loopOn); }},
        {"mode 2", {{54, 2}}, {}, [](const SoundFontZone& z) { EXPECT_FALSE(z.loopOn); }},
        {"mode 3", {{54, 3}}, {}, [](const SoundFontZone& z) { EXPECT_TRUE(z.loopOn); }},
        {"levels summed",
         {{48, 30}, {17, 250}, {51, -1 & 0xFFFF}, {52, 20}},
         {{48, 30}, {17, 500}, {52, 5}},
         [](const SoundFontZone& z) {
             EXPECT_DOUBLE_EQ(z.attenuationDb, 60 * soundFontAttenuationScale / 10);
             // 250 + 500 is more than a full side, so the sum is held to 500, which is 1.0.
             EXPECT_DOUBLE_EQ(z.pan, 1.0);
             // One semitone down is -100 cents; the fine tuning of 20 and the preset's 5 bring it
             // to -75.
             EXPECT_EQ(z.tuneCents, -75);
         }},
        {"instrument-only generators ignored at preset level",
         {},
         {{58, 72}, {0, 5}},
         [](const SoundFontZone& z) {
             // Had the preset's two values been used, the root would be 72 and the start 5.
             EXPECT_EQ(z.rootKey, 60);
             EXPECT_EQ(z.start, 0);
         }},
        {"address offsets",
         {{0, 4}, {1, -4 & 0xFFFF}, {2, 2}, {3, -2 & 0xFFFF}, {54, 1}},
         {},
         [](const SoundFontZone& z) {
             // The offsets add to the sample header, which has frames 0 to 100 and a loop from 10
             // to 90.
             EXPECT_EQ(z.start, 4);
             EXPECT_EQ(z.end, 96);
             EXPECT_EQ(z.loopStart, 12);
             EXPECT_EQ(z.loopEnd, 88);
             EXPECT_TRUE(z.loopOn);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(onlyZone(oneZoneFont(c.instrument, c.preset)));
    }
    RawFont corrected = oneZoneFont();
    // The header's pitch correction is one signed byte, so 0xF9 has to be read as -7 and not 249.
    corrected.headers[0].correction = -7 & 0xFF;
    EXPECT_EQ(onlyZone(corrected).tuneCents, -7);
}

TEST(SoundFontReader, DamagedNumbersNeverReachOutsideTheData)
{
    // Positions the file places outside the samples are pulled in, and a loop left outside start..end is off.
    const struct {
        // Each header gives start, end, loop start and loop end over 146 frames of data. A coarse
        // offset counts 32768 frames, so 100 of them put the start far outside; it is pulled back
        // to 146 and the end is raised to meet it. With start 90 and end 10 the end is raised too,
        // which leaves an empty zone instead of a negative length.
        const char* what;
        test::RawSample header;
        test::GeneratorList generators;
        int start, end;
        bool loopOn;
    } positions[] = {
        {"end past the data", {0, 5000, 10, 90}, {{54, 1}}, 0, 146, true},
        {"start before the data", {0, 100, 10, 90}, {{0, -50 & 0xFFFF}, {54, 1}}, 0, 100, true},
        {"coarse offset far out", {0, 100, 10, 90}, {{4, 100}}, 146, 146, false},
        {"loop past the end", {0, 100, 10, 400}, {{54, 1}}, 0, 100, false},
        {"end before start", {90, 10, 10, 90}, {{54, 1}}, 90, 90, false},
    };
    for (const auto& c : positions) {
        RawFont font = oneZoneFont(c.generators);
        font.headers[0] = c.header;
        const SoundFontZone z = onlyZone(font);
        EXPECT_EQ(z.start, c.start) << c.what;
        EXPECT_EQ(z.end, c.end) << c.what;
        EXPECT_EQ(z.loopOn, c.loopOn) << c.what;
        EXPECT_LE(z.start, z.end) << c.what;
        EXPECT_LE(z.end, 146) << c.what;
        // Checked with the loop off as well: the loop positions must lie inside the zone even
        // where nothing should use them.
        EXPECT_TRUE(z.loopStart >= z.start && z.loopStart <= z.end && z.loopEnd >= z.start && z.loopEnd <= z.end)
            << c.what;
    }

    // A zone past the sample headers or at rate 0 is skipped and the rest of the bank stays.
    RawFont skipped = oneZoneFont();
    // The last number is the sample rate, and a rate of 0 cannot be played. This header becomes
    // sample 1, which one of the zones below calls.
    skipped.headers.push_back(test::RawSample{0, 100, 0, 100, 0});
    // Sample 7 has no header. Together with the rate-0 zone and the preset zone without an
    // instrument, three additions must leave the single good zone.
    skipped.instruments[0].push_back({{53, 7}});
    skipped.instruments[0].push_back({{53, 1}});
    skipped.presets[0].zones.push_back({{41, 9}}); // no such instrument
    EXPECT_EQ(parse(assemble(skipped.chunks()))->presets()[0].zones.size(), 1u);

    // Bag and generator numbers past their chunks are a damaged file.
    for (const auto& [what, bytes] : test::fontsWithNumbersPastTheirChunks()) {
        EXPECT_EQ(failureOf(bytes), damagedSoundFontText) << what;
    }
}

TEST(SoundFontReader, PresetsSharingAnInstrumentCannotMultiplyMemoryPastTheFile)
{
    // 40 presets over one instrument of 2000 zones would be 80000 zones from a file of about 40 KB.
    RawFont font = oneZoneFont();
    font.instruments[0].assign(2000, {{53, 0}});
    font.presets.assign(40, RawPreset{"Shared", 0, 0, {{{41, 0}}}});
    EXPECT_EQ(failureOf(assemble(font.chunks())), damagedSoundFontText);
    // Sharing an instrument is allowed in itself: 20 presets over the same 2000 zones, 40000 in
    // all, are still read.
    font.presets.resize(20);
    EXPECT_EQ(parse(assemble(font.chunks()))->presets().size(), 20u);
}

TEST(SoundFontReader, AFileReadIntoMemoryGivesTheBankItsBytesGive)
{
    const brovane::testing::ScratchFolder scratch;
    const test::Bytes bytes = test::assemble(test::oneZoneFont({{48, 60}}).chunks());
    // Writes the first length bytes, so one helper makes both the whole file and the cut one. The
    // temporary stream is closed before the path is returned, so the reader finds the data on
    // disk.
    const auto write = [&](const char* name, std::size_t length) {
        const auto file = scratch.path() / name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(length));
        return file;
    };
    const auto whole = readSoundFontFile("whole", write("whole.sf2", bytes.size()));
    const auto fromBytes = parseSoundFont("bytes", bytes);
    ASSERT_EQ(whole->presets().size(), fromBytes->presets().size());
    EXPECT_EQ(whole->presets()[0].name, fromBytes->presets()[0].name);
    ASSERT_EQ(whole->sampleData().size(), fromBytes->sampleData().size());
    EXPECT_TRUE(std::ranges::equal(whole->sampleData().frames(), fromBytes->sampleData().frames()));
    // A link to the file reads it too (a library may keep its banks elsewhere).
    std::filesystem::create_symlink(scratch.path() / "whole.sf2", scratch.path() / "link.sf2");
    EXPECT_EQ(readSoundFontFile("link", scratch.path() / "link.sf2")->presets().size(), whole->presets().size());
    // A file cut short is refused as the bytes are; a folder, or no file at all, is not read.
    EXPECT_THROW(readSoundFontFile("cut", write("cut.sf2", bytes.size() / 2)), SoundFontError);
    // A path that cannot be read as a file gives the filesystem's own error, which keeps it apart
    // from SoundFontError for bytes that are no good SoundFont.
    EXPECT_THROW(readSoundFontFile("folder", scratch.path()), std::filesystem::filesystem_error);
    EXPECT_THROW(readSoundFontFile("missing", scratch.path() / "none.sf2"), std::filesystem::filesystem_error);
}

TEST(SoundFontReader, ReadsBackWhatTheWriterWrote)
{
    SoundFontZoneSpec low;
    low.keyLow = 0;
    low.keyHigh = 59;
    low.sampleIndex = 0;
    low.rootKey = 48;
    low.tuneCents = -150;
    low.attenuationCb = 60;
    low.pan = -0.5;
    low.release = 0.5;
    low.loopOn = true;
    low.attack = 0.01;
    low.sustain = 0.5;
    low.cutoffHz = 1000;
    low.resonance = 1.414;
    low.filterEnvAmount = 1.5;
    SoundFontZoneSpec high;
    high.keyLow = 60;
    high.velocityLow = 64;
    high.sampleIndex = 1;
    // Two samples but one loop, which belongs to the first. The zone "high" plays the second in
    // both presets and must come back without a loop.
    const auto bytes = buildSoundFontBytes(
        "Bank", {std::vector<std::int16_t>(200, 5), std::vector<std::int16_t>(50, -5)}, {44100, 22050},
        {std::pair{20, 180}},
        {SoundFontPresetSpec{"Këngë", 0, 5, {low, high}}, SoundFontPresetSpec{"Drums", 128, 0, {high}}});
    const auto bank = parse(Bytes(bytes.begin(), bytes.end()));
    ASSERT_EQ(bank->presets().size(), 2u);
    const SoundFontPreset& p = bank->presets()[0];
    EXPECT_EQ(p.name, "Këngë");
    EXPECT_EQ(p.program, 5);
    ASSERT_EQ(p.zones.size(), 2u);
    const SoundFontZone& a = p.zones[0];
    EXPECT_EQ(a.keyHigh, 59);
    EXPECT_EQ(a.start, 0);
    EXPECT_EQ(a.end, 200);
    // The loop travels in the sample's header and was given relative to the sample. As this sample
    // starts at frame 0, the numbers come back unchanged.
    EXPECT_EQ(a.loopStart, 20);
    EXPECT_EQ(a.loopEnd, 180);
    EXPECT_TRUE(a.loopOn);
    EXPECT_EQ(a.rootKey, 48);
    EXPECT_EQ(a.tuneCents, -150);
    EXPECT_DOUBLE_EQ(a.attenuationDb, 60 * soundFontAttenuationScale / 10);
    EXPECT_DOUBLE_EQ(a.pan, -0.5);
    EXPECT_NEAR(a.release, 0.5, 1e-9);
    // The file stores whole timecents, so 0.01 s becomes -7973 and comes back slightly off, while
    // 0.5 s is exactly -1200. The cutoff, sustain and resonance checks allow for rounding of the
    // same kind.
    EXPECT_NEAR(a.attack, 0.01, 1e-4);
    EXPECT_NEAR(a.sustain, 0.5, 0.01);
    EXPECT_NEAR(a.cutoffHz, 1000, 0.5);
    EXPECT_NEAR(a.resonance, 1.414, 0.01);
    EXPECT_DOUBLE_EQ(a.filterEnvAmount, 1.5);
    const SoundFontZone& b = p.zones[1];
    // The 200 frames of the first sample are followed by 46 frames of padding, so the second
    // starts at 246 and its 50 frames end at 296.
    EXPECT_EQ(b.start, 246);
    EXPECT_EQ(b.end, 296);
    EXPECT_EQ(b.sampleRate, 22050);
    EXPECT_EQ(b.velocityLow, 64);
    EXPECT_FALSE(b.loopOn);
}

TEST(SoundFontBankLookup, FindsThePresetOfAnAddress)
{
    // Instrument 0 answers on keys 60-72 only and instrument 1 on all keys. Kit5 uses the narrow
    // one, so key 64 finds it and key 30 does not.
    RawFont font = oneZoneFont({{43, range(60, 72)}});
    font.instruments.push_back({{{43, range(0, 127)}, {53, 0}}});
    // After the name come the program and the bank. Bank 128 holds the drum kits, and three
    // melodic presets share program 3 in different banks.
    font.presets = {RawPreset{"Bank0", 3, 0, {{{41, 1}}}}, RawPreset{"Msb8", 3, 8, {{{41, 1}}}},
                    RawPreset{"Lsb2", 3, 2, {{{41, 1}}}}, RawPreset{"Kit5", 5, 128, {{{41, 0}}}},
                    RawPreset{"Kit0", 0, 128, {{{41, 1}}, {{41, 1}}}}};
    const auto bank = parse(assemble(font.chunks()));
    const auto layers = [&](int msb, int lsb, int program, int key, bool drum) {
        return bank->zonesFor(msb, lsb, program, key, 100, drum).size();
    };
    // Each preset tells itself apart by its number of zones: Kit0 has two layers.
    EXPECT_EQ(layers(8, 2, 3, 60, false), 1u);
    EXPECT_EQ(layers(9, 9, 4, 60, false), 0u);
    EXPECT_EQ(layers(0, 0, 5, 64, true), 1u);  // kit 5 holds the key
    EXPECT_EQ(layers(0, 0, 5, 30, true), 2u);  // kit 5 lacks it: kit 0
    EXPECT_EQ(layers(0, 0, 77, 30, true), 2u); // no kit 77: kit 0

    const auto zonesOf = [&](int msb, int lsb) { return bank->zonesFor(msb, lsb, 3, 60, 100, false).at(0); };
    EXPECT_EQ(bank->presetAt(2, 3)->name, "Lsb2");
    // The zone refers to the bank's sample data and does not carry a copy.
    EXPECT_EQ(zonesOf(8, 2)->sampleData, bank->sampleData());
    EXPECT_EQ(bank->zonesOfPreset(nullptr, 60, 100).size(), 0u);
    // Kit5 ends at key 72. zonesOfPreset() stays with the preset it is given, so it finds nothing
    // at key 80, where zonesFor() on a drum part would go on to kit 0.
    EXPECT_EQ(bank->zonesOfPreset(bank->presetAt(128, 5), 80, 100).size(), 0u);
}

TEST(SoundFontBankLookup, ListsItsPresetsForTheSoundMap)
{
    RawFont font = oneZoneFont({{43, range(0, 127)}});
    font.presets = {RawPreset{"Piano", 3, 2, {{{41, 0}}}}, RawPreset{"Kit", 5, 128, {{{41, 0}}}}};
    // Held by its SoundSource type on purpose, so the cast below has to find the listing interface
    // at run time.
    const std::shared_ptr<const synth_engine::SoundSource> source = parse(assemble(font.chunks()));
    // The Sound Map asks each loaded bank whether it can list its presets.
    const auto* listing = dynamic_cast<const LibraryPresetList*>(source.get());
    ASSERT_NE(listing, nullptr);
    auto listed = listing->libraryPresetList();
    // Sorted so that the check does not depend on the order in which the bank lists its presets.
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.bank < b.bank; });
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(std::tie(listed[0].bank, listed[0].program, listed[0].name), std::make_tuple(2, 3, std::string("Piano")));
    EXPECT_EQ(std::tie(listed[1].bank, listed[1].program, listed[1].name), std::make_tuple(128, 5, std::string("Kit")));
}

TEST(SoundFontBankLookup, ZonesCarryTheBankValuesAndNeutralRest)
{
    const auto bank = parse(assemble(oneZoneFont({{48, 60}, {17, -500 & 0xFFFF}, {54, 1}, {8, 6000}}).chunks()));
    const auto zones = bank->zonesOfPreset(bank->presetAt(0, 0), 60, 100);
    ASSERT_EQ(zones.size(), 1u);
    const auto& z = *zones[0];
    // 60 * 0.4 is 24 centibels, and 10^(-24 / 200) is a gain of about 0.76.
    EXPECT_NEAR(z.gain, std::pow(10.0, -0.4 * 60 / 200), 0.001); // 0.4 of the generator's 60 cB
    EXPECT_DOUBLE_EQ(z.pan, -1.0);
    EXPECT_EQ(z.end, 100);
    EXPECT_EQ(z.loopStart, 10);
    EXPECT_TRUE(z.loopOn);
    // 6000 cents, whatever the velocity: the standard's velocity-to-cutoff default is not applied.
    EXPECT_NEAR(z.cutoffHz, 8.176 * std::exp2(6000 / 1200.0), 0.01);
    // The file gives no filter envelope, so the attack stays unset instead of carrying a time.
    EXPECT_FALSE(z.filterAttack.has_value());
    EXPECT_EQ(z.role, "main");
    EXPECT_EQ(z.effectKind, "none");
    EXPECT_TRUE(z.playable());
}

TEST(SoundFontBankLookup, VelocityLeavesTheCutoffAndTheSendsComeFromTheirGenerators)
{
    // The standard's default velocity-to-cutoff modulator is not applied (banks are voiced without it): the cutoff
    // is the generator's at every velocity, held to its range, whose top is no filter.
    const auto hz = [](double cents) { return 8.176 * std::exp2(cents / 1200); };
    const struct {
        int cutoffCents; // 0: the generator absent
        int velocity;
        double expected; // Hz; 0 no filter
    } cases[] = {
        {6000, 127, hz(6000)}, {6000, 64, hz(6000)}, {6000, 1, hz(6000)}, {0, 127, 0}, {0, 1, 0},
        {1400, 1, hz(1500)}, // held at the range's foot
        {20000, 64, 0},      // above the range: its top
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cutoffCents << " cents at velocity " << c.velocity);
        test::GeneratorList generators{{54, 1}};
        // Leaving the generator out is a case of its own: the cutoff then takes its default, the
        // top of the range, and no filter is expected at either velocity.
        if (c.cutoffCents != 0)
            generators.push_back({8, c.cutoffCents & 0xFFFF});
        const auto bank = parse(assemble(oneZoneFont(generators).chunks()));
        const auto zones = bank->zonesOfPreset(bank->presetAt(0, 0), 60, c.velocity);
        ASSERT_EQ(zones.size(), 1u);
        // The tolerance follows the size of the value; the small constant keeps it above zero
        // where no filter is expected.
        EXPECT_NEAR(zones[0]->cutoffHz, c.expected, c.expected * 1e-9 + 1e-12);
    }
    // reverbEffectsSend (16) and chorusEffectsSend (15) in tenths of a percent, the preset's added, the sum held
    // to 100 %; the part's CC91 and CC93 then send by the banks' curve.
    const auto bank = parse(assemble(oneZoneFont({{54, 1}, {16, 250}, {15, 900}}, {{15, 400}}).chunks()));
    const auto zones = bank->zonesOfPreset(bank->presetAt(0, 0), 60, 100);
    ASSERT_EQ(zones.size(), 1u);
    // The sends count 1000 as the whole: 250 is 0.25, and 900 + 400 is held to 1000, which is 1.0.
    EXPECT_DOUBLE_EQ(zones[0]->reverbSend, 0.25);
    EXPECT_DOUBLE_EQ(zones[0]->chorusSend, 1.0);
    EXPECT_TRUE(zones[0]->bankControllerSends);
}

TEST(SoundFontBankLookup, AZonesReverbSendFeedsTheEnginesReverb)
{
    // The same note with reverbEffectsSend at 0 and at 50 %, the part's CC91 at 0: only the second reaches the
    // reverb's bus, at half the note's level.
    const auto reverbBusPeak = [](int send) {
        const auto bank = parse(assemble(oneZoneFont({{54, 1}, {16, send}}).chunks()));
        synth_engine::SynthEngine engine(synth_engine::SoundSourceList{bank}, 48000);
        // Sent before the note, so the part's own reverb send is 0 and what reaches the bus comes
        // from the zone's generator.
        engine.handleMidi({0xB0, 91, 0});
        engine.handleMidi({0x90, 60, 127});
        std::vector<std::int16_t> out(1024);
        engine.render(out.data(), out.size());
        double bus = 0;
        // The bus has to be read after render(), which is what plays the note into it. The largest
        // absolute value stands for the level.
        for (const double v : engine.sendBus(0, 0))
            bus = std::max(bus, std::abs(v));
        return bus;
    };
    EXPECT_EQ(reverbBusPeak(0), 0);
    const double half = reverbBusPeak(500);
    // Makes sure there is a real signal before the next line divides by it; a ratio of two
    // near-zero levels would say nothing.
    EXPECT_GT(half, 100);
    // 1000 is a send of 100 % and 500 of 50 %, so the level should double if the send is linear.
    EXPECT_NEAR(reverbBusPeak(1000) / half, 2, 0.01);
}

TEST(SoundFontBankLookup, TheKeptRecordsStartVoicesWithTheValuesOfTheNotesOwnZones)
{
    // Hold and decay of both envelopes by key number, the cutoff by velocity and the modulation envelope's pitch
    // depth: a note gets the bank's one record, and its voice works out what the note's own zone carries.
    const auto bank = parse(assemble(oneZoneFont({{54, 1},
                                                  {8, 7000},
                                                  {11, 1200},
                                                  {35, -2400 & 0xFFFF},
                                                  {36, -1200 & 0xFFFF},
                                                  {39, 100},
                                                  {40, -50 & 0xFFFF},
                                                  {27, -2400 & 0xFFFF},
                                                  {28, -1200 & 0xFFFF},
                                                  {31, 20},
                                                  {32, 30},
                                                  {7, 600}},
                                                 {{7, 300}})
                                         .chunks()));
    // appendZones() adds to the list without clearing it, so both notes' records end up side by
    // side for the comparison.
    synth_engine::ZoneList kept;
    bank->appendZones(0, 0, 0, 36, 64, false, kept);
    bank->appendZones(0, 0, 0, 84, 127, false, kept);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], kept[1]) << "one record for every note";
    // Generator 7 is given at both levels: 600 cents in the instrument and 300 in the preset.
    EXPECT_DOUBLE_EQ(kept[0]->filterEnvPitch, 900) << "the preset's depth adds to the instrument's";

    // Key 60 is where the key slopes change nothing. The other keys lie on both sides of it, so a
    // slope with the wrong sign would show.
    const struct {
        int key, velocity;
    } notes[] = {{36, 64}, {60, 1}, {84, 127}, {100, 30}};
    for (const auto& n : notes) {
        SCOPED_TRACE(::testing::Message() << "key " << n.key << " velocity " << n.velocity);
        // The other way to the same numbers: zonesFor() returns a record in which key and velocity
        // are already worked out, so no note rules may be left in it. The voice starts from the
        // shared record and must reach equal values.
        const auto own = bank->zonesFor(0, 0, 0, n.key, n.velocity, false);
        ASSERT_EQ(own.size(), 1u);
        EXPECT_FALSE(synth_engine::hasNoteRules(*own[0]));
        // A new engine for each note, so voices[0] can only be the voice of this note.
        synth_engine::SynthEngine engine(synth_engine::SoundSourceList{bank}, 48000);
        engine.handleMidi({0x90, static_cast<std::uint8_t>(n.key), static_cast<std::uint8_t>(n.velocity)});
        ASSERT_EQ(engine.voices.size(), 1u);
        const synth_engine::SynthVoice& v = engine.voices[0];
        // Compares pointers: the voice plays from the shared record and keeps its own numbers in
        // noteValues.
        EXPECT_EQ(v.zone, kept[0]);
        EXPECT_DOUBLE_EQ(v.noteValues.cutoffHz, own[0]->cutoffHz);
        EXPECT_DOUBLE_EQ(v.noteValues.hold, own[0]->hold);
        EXPECT_DOUBLE_EQ(v.noteValues.decay, own[0]->decay);
        EXPECT_DOUBLE_EQ(v.noteValues.filterHold, own[0]->filterHold);
        // Both optionals must be set before the next line dereferences them.
        ASSERT_TRUE(v.noteValues.filterDecay && own[0]->filterDecay);
        EXPECT_DOUBLE_EQ(*v.noteValues.filterDecay, *own[0]->filterDecay);
        if (n.key == 36) {
            // 24 keys below 60: hold 2^-2 s grows by 2400 cents, decay 2^-1 s shrinks by 1200, the filter's
            // hold and decay grow by 480 and 720; the cutoff stays at 7000 cents, the velocity leaving it.
            EXPECT_DOUBLE_EQ(v.noteValues.hold, 1.0);
            EXPECT_DOUBLE_EQ(v.noteValues.decay, 0.25);
            EXPECT_NEAR(v.noteValues.filterHold, 0.25 * std::exp2(0.4), 1e-12);
            EXPECT_NEAR(*v.noteValues.filterDecay, 0.5 * std::exp2(0.6), 1e-12);
            EXPECT_NEAR(v.noteValues.cutoffHz, 8.176 * std::exp2(7000 / 1200.0), 1e-9);
        }
    }

    // The depth is held to the generator's range, as its other sums are.
    EXPECT_EQ(onlyZone(oneZoneFont({{7, 12000}}, {{7, 5000}})).modEnvPitchCents, 12000);
    // The two levels add up to -18000 cents and are held to the lower end, -12000.
    EXPECT_EQ(onlyZone(oneZoneFont({{7, -9000 & 0xFFFF}}, {{7, -9000 & 0xFFFF}})).modEnvPitchCents, -12000);
    EXPECT_EQ(onlyZone(oneZoneFont({}, {})).modEnvPitchCents, 0);
}

TEST(SoundFontReader, NoteModulatorsFollowTheStandardsRulesOfLevels)
{
    using test::RawModulator;
    using Modulator = synth_engine::NoteModulator;
    using Target = Modulator::Target;
    // These are the readable forms of the source codes in the table. In 0x0502 the low seven bits
    // give velocity, bit 8 a falling direction, bit 9 (clear) one-sided values, and the bits from
    // 10 up the concave curve. 0x0102 is the same falling source with a straight line, and 0x0C02
    // a switch.
    const Modulator::Source velocityConcaveDown{Modulator::Input::Velocity, Modulator::Curve::Concave, false, true};
    const Modulator::Source velocity{Modulator::Input::Velocity};
    const Modulator::Source velocityDown{Modulator::Input::Velocity, Modulator::Curve::Linear, false, true};
    const Modulator::Source key{Modulator::Input::Key};
    const struct {
        const char* what;
        // A record gives source, target generator, amount, amount source and transform. Two
        // records are twins when source, target, amount source and transform agree, though a
        // switch-off of amount 0 counts whatever its amount source. Global, local and preset lists
        // are separate because a local twin replaces the global one, while the preset's records
        // add.
        std::vector<RawModulator> instrumentGlobal, instrumentLocal, preset;
        // For the velocity's default attenuation of 960 the zone lists only what differs from it:
        // a twin of 480 leaves -480, amount 0 leaves -960, and 960 leaves nothing. A preset twin
        // replaces nothing, so its 100 stands as it is.
        std::vector<Modulator> expected;
    } cases[] = {
        {"the default's identical twin replaces it: what it adds is the difference",
         {},
         {{0x0502, 48, 480}},
         {},
         {{velocityConcaveDown, {}, Target::Attenuation, -480}}},
        {"a twin with the default's amount changes nothing", {}, {{0x0502, 48, 960}}, {}, {}},
        {"amount 0 switches a default off, whatever its amount source",
         {},
         {{0x0502, 48, 0, 0x0081}},
         {},
         {{velocityConcaveDown, {}, Target::Attenuation, -960}}},
        {"velocity to the cutoff is the bank's own, in full: the standard's default is not applied",
         {},
         {{0x0102, 8, -2400 & 0xFFFF}},
         {},
         {{velocityDown, {}, Target::Cutoff, -2400}}},
        {"a velocity-to-cutoff switch-off leaves nothing", {}, {{0x0102, 8, 0, 0x0081}}, {}, {}},
        {"the zone's own replaces the global zone's twin",
         {{0x0002, 38, -1200 & 0xFFFF}},
         {{0x0002, 38, -600 & 0xFFFF}},
         {},
         {{velocity, {}, Target::Release, -600}}},
        {"others add, the preset's too, even a default's twin",
         {{0x0002, 38, -1200 & 0xFFFF}},
         {{0x0003, 38, -600 & 0xFFFF, 0x0C02, 2}},
         {{0x0502, 48, 100}},
         {{velocity, {}, Target::Release, -1200},
          {key, {Modulator::Input::Velocity, Modulator::Curve::Switch}, Target::Release, -600, true},
          {velocityConcaveDown, {}, Target::Attenuation, 100}}},
        {"controllers, generators the note start does not move and unknown transforms are left out",
         {},
         {{0x0082, 48, 100}, {0x0002, 51, 100}, {0x0002, 48, 100, 0, 1}, {0x0000, 48, 100}, {0x0002, 48, 100, 0x0081}},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawFont font = oneZoneFont();
        // Puts a zone without a sample in front, so the instrument has a global zone and then its
        // own. The modulator lists set next follow that order.
        font.instruments[0].insert(font.instruments[0].begin(), test::GeneratorList{{48, 10}});
        font.instrumentModulators = {{c.instrumentGlobal, c.instrumentLocal}};
        font.presets[0].modulators = {c.preset};
        const SoundFontZone zone = onlyZone(font);
        EXPECT_EQ(zone.attenuationDb, 10 * soundFontAttenuationScale / 10)
            << "the global zone still lends its generators";
        EXPECT_EQ(zone.noteModulators, c.expected);
    }

    // A list number past the modulators leaves the zone without any; the bank reads on.
    RawFont font = oneZoneFont();
    font.instrumentModulators = {{{{0x0002, 38, 100}}}};
    auto chunks = font.chunks();
    // A bag record is four bytes, a generator index and then a modulator index. Offset 4 + 2 is
    // the modulator index of the second record, which ends the first zone's list, so that list now
    // claims to run up to 200.
    std::ranges::find(chunks, std::string("ibag"), &std::pair<std::string, Bytes>::first)->second[4 + 2] = 200;
    const auto bank = parse(assemble(chunks));
    // The zone must stay: a bad generator index makes the whole file damaged, but a bad modulator
    // index costs only the modulators.
    ASSERT_EQ(bank->presets().at(0).zones.size(), 1u);
    EXPECT_TRUE(bank->presets()[0].zones[0].noteModulators.empty());
}

TEST(SoundFontReader, LiveModulatorsTakeTheDefaultsTheBanksTwinsAndTheirOwn)
{
    using test::RawModulator;
    using Modulator = synth_engine::NoteModulator;
    using Input = Modulator::Input;
    using Curve = Modulator::Curve;
    using Target = Modulator::Target;
    // Builds a source that follows a MIDI controller. In the raw records such a source has bit 7
    // set, so 0x0081 is controller 1 and 0x00CA controller 74.
    const auto cc = [](int n, Curve curve = Curve::Linear, bool bipolar = false, bool negative = false) {
        return Modulator::Source{Input::Controller, curve, bipolar, negative, static_cast<std::uint8_t>(n)};
    };
    // The two defaults that a zone lists outright, 50 cents of vibrato from channel pressure and
    // from the wheel. They open the expected list unless the instrument has a twin for them.
    const Modulator pressureVibrato{{Input::ChannelPressure}, {}, Target::VibLfoPitch, 50};
    const Modulator wheelVibrato{cc(1), {}, Target::VibLfoPitch, 50};
    const struct {
        const char* what;
        std::vector<RawModulator> instrument, preset;
        // The defaults for volume, pitch wheel, pan and sends do not appear in the list, so a twin
        // shows only its difference: 480 - 960 = -480 for the volume, and nothing when the amounts
        // agree. The comparison also fixes the order, with defaults first and the bank's own
        // records after them.
        std::vector<Modulator> expected;
    } cases[] = {
        {"none of its own: the two default vibratos", {}, {}, {pressureVibrato, wheelVibrato}},
        {"a twin of the wheel's vibrato replaces it",
         {{0x0081, 6, 200}},
         {},
         {pressureVibrato, {cc(1), {}, Target::VibLfoPitch, 200}}},
        {"a twin of amount 0 takes it away", {{0x000D, 6, 0}}, {}, {wheelVibrato}},
        {"a twin of the volume's default adds the difference",
         {{0x0587, 48, 480}},
         {},
         {pressureVibrato, wheelVibrato, {cc(7, Curve::Concave, false, true), {}, Target::Attenuation, -480}}},
        {"a twin of the pitch wheel's default over its range",
         {{0x020E, 52, 200, 0x0010}},
         {},
         {pressureVibrato,
          wheelVibrato,
          {{Input::PitchWheel, Curve::Linear, true}, {Input::BendRange}, Target::FineTune, 200 - 12700}}},
        {"twins of the pan's and the sends' defaults with their amounts change nothing",
         {{0x028A, 17, 1000}, {0x00DB, 16, 200}, {0x00DD, 15, 200}, {0x058B, 48, 960}},
         {},
         {pressureVibrato, wheelVibrato}},
        {"the bank's own of every source, curve and polarity",
         {{0x00CA, 8, -2400 & 0xFFFF},
          {0x0A82, 17, 300, 0x0000, 2},
          {0x000A, 13, 60},
          {0x0003, 52, 50},
          {0x058B, 9, 100, 0x0081}},
         {},
         {pressureVibrato,
          wheelVibrato,
          {cc(74), {}, Target::Cutoff, -2400},
          {cc(2, Curve::Convex, true), {}, Target::Pan, 300, true},
          {{Input::PolyPressure}, {}, Target::ModLfoVolume, 60},
          {{Input::Key}, {}, Target::FineTune, 50},
          {cc(11, Curve::Concave, false, true), cc(1), Target::Resonance, 100}}},
        {"the preset's add, even a default's twin",
         {},
         {{0x0081, 6, 25}, {0x00DB, 16, 100}},
         {pressureVibrato, wheelVibrato, {cc(1), {}, Target::VibLfoPitch, 25}, {cc(91), {}, Target::ReverbSend, 100}}},
        {"records the engine cannot read are passed over",
         {{0x007F, 48, 100},         // a link's output as the source
          {0x0081, 0x8000, 100},     // a link into another modulator
          {0x0080, 48, 100},         // bank select
          {0x00F9, 48, 100},         // reset all controllers
          {0x0005, 48, 100},         // no source of the standard
          {0x1081, 48, 100},         // no curve of the standard
          {0x0081, 51, 100},         // a generator the engine does not modulate
          {0x0081, 48, 100, 0x00A6}, // data entry as the amount's source
          {0x0081, 48, 100, 0, 1},   // no transform of the standard
          {0x0081, 34, 100}},        // the attack by a controller
         {},
         {pressureVibrato, wheelVibrato}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawFont font = oneZoneFont();
        // A single list, because the instrument here has one zone and no global one; it belongs to
        // the zone that carries the sample.
        font.instrumentModulators = {{c.instrument}};
        font.presets[0].modulators = {c.preset};
        const SoundFontZone zone = onlyZone(font);
        EXPECT_EQ(zone.liveModulators, c.expected);
        // None of these records may land in the list for the note start as well, not even the one
        // from the key number to the fine tuning, which the live list holds.
        EXPECT_TRUE(zone.noteModulators.empty());
    }

    // Modulator lists whose counts run backwards or past the records leave the zone with the defaults alone.
    for (const int first : {200, 1}) {
        SCOPED_TRACE(first);
        RawFont font = oneZoneFont();
        font.instrumentModulators = {{{{0x00CA, 8, 100}, {0x00CA, 9, 100}}}};
        auto chunks = font.chunks();
        // Has to be a reference: the edits below must change the chunk inside the list that is
        // assembled afterwards.
        auto& ibag = std::ranges::find(chunks, std::string("ibag"), &std::pair<std::string, Bytes>::first)->second;
        // The low byte of the first zone's modulator index. With 200 the list starts far past the
        // two records; with 1 it needs the next zone's index set to 0 to run backwards.
        ibag[2] = static_cast<std::uint8_t>(first);
        if (first == 1)
            ibag[4 + 2] = 0; // the next zone's list starts before this one's
        const auto bank = parse(assemble(chunks));
        ASSERT_EQ(bank->presets().at(0).zones.size(), 1u);
        // The two good records are dropped along with the broken counts, and the zone keeps the
        // default vibratos, so the note still answers to the wheel and to pressure.
        EXPECT_EQ(bank->presets()[0].zones[0].liveModulators, (std::vector<Modulator>{pressureVibrato, wheelVibrato}));
    }
}

} // namespace
} // namespace brovane::synth_model
