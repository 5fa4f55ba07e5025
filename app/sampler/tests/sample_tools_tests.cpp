/*
 * Checks the helpers that turn audio into playable sampler zones: reading notes from file names,
 * hearing pitch, shifting odd numbering, trimming, normalising, looping and laying zones over keys
 * and velocities. The cases on single helpers build frames or zones in memory and compare the
 * results, while the background reading case writes WAV files and follows them from bytes to
 * finished zones. The rootKey and rootSource fields link these steps, since a note shift moves
 * roots taken from names and leaves those found by pitch.
 */
#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/audio_readers.h"
#include "app/sampler/sample_tools.h"
#include "app/sampler/tests/sampler_test_tones.h"
#include "testing/sampler_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::sampler {
namespace {

// Writes mono 16-bit PCM. The rate goes into the header and nothing is resampled, so frames must
// be generated at that same rate or their pitch will be heard wrongly.
void writeWav(const std::filesystem::path& path, const synth_engine::SampleFrames& frames, int rate = 48000)
{
    std::vector<int> values(frames.begin(), frames.end());
    const formats::ByteVector bytes =
        testing::wavFile({testing::fmtChunk(1, 1, rate, 16, 2), testing::wavChunk("data", testing::le16Bytes(values))});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(SampleTools, FileNamesGiveTheirNotes)
{
    // Octaves count from C-1 = 0, so C3 is 12 * (3 + 1) = 48. A later candidate wins, as 064 does
    // over C4 and f2 over a3, yet the 2 of "take 2" does not displace 72. The padded 001 is a note
    // while a bare 7 or 11 mid-name is not.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"Saz C3.wav", 48},
        {"Saz C#3.wav", 49},
        {"Saz Cs3.wav", 49},
        {"Saz Db3.wav", 49},
        {"Horn A-1.wav", 9},
        {"Bass E1.wav", 28},
        {"Piano C4 064.wav", 64},
        {"Piano 128.wav", {}},
        {"Vln 60.wav", 60},
        {"Flute 72 take 2.wav", 72},
        {"Flute 7 take 2.wav", {}},
        {"Pad a3 f2.wav", 41},
        {"  Bell G8 .wav", 115},
        {"Bell G9.wav", {}},
        {"001.wav", 1},
        {"Kick.wav", {}},
        {"Strings 125.wav", 125},
        {"Tom 130 x.wav", {}},
        {"Take 11 x.wav", {}},
    };
    for (const auto& [name, note] : cases) {
        EXPECT_EQ(noteFromFileName(name), note) << name;
    }
}

TEST(SampleTools, PitchIsHeardWithinAFewCentsAndNotFromTooLittleSound)
{
    for (const double note : {36.0, 57.0, 60.3, 69.0, 84.0, 95.0}) {
        const auto pitch = detectPitch(sineFrames(noteHz(note), 24000), 48000);
        ASSERT_TRUE(pitch) << note;
        EXPECT_NEAR(*pitch, note, 0.05) << note;
    }
    // 2048 frames are the least that give a pitch; one fewer gives an empty result however clear
    // the tone.
    EXPECT_FALSE(detectPitch(sineFrames(440, 2047), 48000));
    EXPECT_TRUE(detectPitch(sineFrames(440, 2048), 48000));
    EXPECT_FALSE(detectPitch(synth_engine::SampleFrames(48000, 0), 48000));
}

// The first number of a pair becomes the root as if read from a name, the second is the note that
// really sounds. Fractions are allowed: 40.2 sounds 20 cents above key 40.
std::vector<SamplerZone> namedZones(const std::vector<std::pair<int, double>>& nameAndSound)
{
    std::vector<SamplerZone> zones;
    for (const auto& [nameNote, soundNote] : nameAndSound) {
        SamplerZone zone = zoneOf(sineFrames(noteHz(soundNote), 12000));
        zone.rootKey = nameNote;
        zone.rootSource = "name";
        zones.push_back(zone);
    }
    return zones;
}

TEST(SampleTools, AFolderNumberedInAnotherSchemeIsShiftedOntoTheNotesHeard)
{
    // Sound minus name is 35 four times and 35.2 once, so the shift is +35 and the odd 0.2 is left
    // for the tuning.
    std::vector<SamplerZone> zones = namedZones({{1, 36}, {2, 37}, {3, 38}, {4, 39}, {5, 40.2}});
    SamplerZone fromPitch = zoneOf(sineFrames(noteHz(70), 12000));
    fromPitch.rootKey = 70;
    fromPitch.rootSource = "pitch";
    zones.push_back(fromPitch);
    const std::optional<int> shift = findNoteShift(zones);
    ASSERT_EQ(shift, 35);
    applyNoteShift(zones, *shift);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(zones[static_cast<std::size_t>(i)].rootKey, 36 + i);
        EXPECT_EQ(zones[static_cast<std::size_t>(i)].rootSource, "shift");
    }
    // The root becomes 5 + 35 = 40 while 40.2 sounds, so the zone is tuned 20 cents down to meet
    // its key.
    EXPECT_NEAR(zones[4].tuneCents, -20, 2);
    // A root found by pitch is already the note heard; the shift would wrongly move it to 105.
    EXPECT_EQ(zones[5].rootKey, 70);
    EXPECT_EQ(zones[5].rootSource, "pitch");
}

TEST(SampleTools, NoShiftWhenNamesAgreeOrTheEvidenceIsThin)
{
    EXPECT_FALSE(findNoteShift(namedZones({{48, 48}, {50, 50}, {52, 52}})));
    EXPECT_FALSE(findNoteShift(namedZones({{1, 36}, {2, 37}})));
    // Two of four agree on +35: under 60 %.
    EXPECT_FALSE(findNoteShift(namedZones({{1, 36}, {2, 37}, {3, 50}, {4, 70}})));
    std::vector<SamplerZone> silent = namedZones({{1, 36}, {2, 37}, {3, 38}});
    // Silence has no pitch to compare with the name, which leaves two usable zones, as few as in
    // the second check.
    silent[2].setFrames(synth_engine::SampleFrames(12000, 0));
    EXPECT_FALSE(findNoteShift(silent));
}

TEST(SampleTools, LeadingSilenceIsCutToThirtyTwoFramesBeforeTheOnset)
{
    // A level of 130 passes as silence and the single -131 is the onset, whatever its sign. The
    // cut is the onset minus 32: 40 gives 8, while 32 and 10 give 0. Onset 900 leaves 132 frames
    // and is trimmed; 970 would leave 62, and the zone stays whole. With -1 no onset is planted.
    struct Case {
        int onset, frames, cut;
    } const cases[] = {{40, 1000, 8},    {32, 1000, 0},  {10, 1000, 0}, {500, 1000, 468},
                       {900, 1000, 868}, {970, 1000, 0}, {-1, 1000, 0}};
    for (const Case& c : cases) {
        synth_engine::SampleFrames frames(static_cast<std::size_t>(c.frames), 130);
        if (c.onset >= 0) {
            frames[static_cast<std::size_t>(c.onset)] = -131;
        }
        SamplerZone zone = zoneOf(frames);
        zone.loopStart = 100;
        zone.loopEnd = 1000;
        EXPECT_EQ(trimLeadingSilence(zone), c.cut) << c.onset;
        EXPECT_EQ(zone.frameCount(), c.frames - c.cut);
        // Loop points move with the audio, and a start inside the removed part is held at 0: with
        // a cut of 468, 100 - 468 would be negative.
        EXPECT_EQ(zone.loopStart, std::max(0, 100 - c.cut));
        EXPECT_EQ(zone.loopEnd, 1000 - c.cut);
        if (c.cut > 0) {
            EXPECT_EQ(zone.frames()[32], -131);
        }
    }
}

TEST(SampleTools, NormalisingPutsThePeakAtMinusOneDecibelAndLeavesSilenceAlone)
{
    SamplerZone zone = zoneOf({0, 16384, -8192, 100});
    // These frames may be shared, so normalising must give the zone new ones: the copy held here
    // still reads 16384 afterwards.
    const SharedFrames before = zone.samples;
    normalizeZone(zone);
    EXPECT_NE(zone.samples, before);
    // The target is 32767 * 0.8913 = 29204, a factor of about 1.7825 on the peak of 16384. The
    // other frames take the same factor and are rounded, so 100 becomes 178.
    EXPECT_EQ(zone.frames()[1], 29204);
    EXPECT_EQ(zone.frames()[2], -14602);
    EXPECT_EQ(zone.frames()[3], 178);
    EXPECT_EQ((*before)[1], 16384);

    SamplerZone silent = zoneOf(synth_engine::SampleFrames(100, 0));
    const SharedFrames silentBefore = silent.samples;
    normalizeZone(silent);
    EXPECT_EQ(silent.samples, silentBefore);
    EXPECT_EQ(zonePeak(silent), 0);
    // The magnitude of -32768 does not fit in 16 bits, so the peak needs a wider type.
    EXPECT_EQ(zonePeak(zoneOf({-32768, 5})), 32768);
    EXPECT_TRUE(zoneIsSilent(silent));
    EXPECT_TRUE(zoneIsSilent(zoneOf({})));
    EXPECT_FALSE(zoneIsSilent(zoneOf({0, 0, -1})));
}

TEST(SampleTools, RisingZeroCrossingsAreSpreadByTheSkip)
{
    const synth_engine::SampleFrames s = {-1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1};
    // A crossing is reported at the frame that completes the rise, here the odd indexes. With 10
    // as the last argument all seven come back, with 1 just the first.
    EXPECT_EQ(risingZeroCrossings(s, 0, 14, 10), (std::vector<int>{1, 3, 5, 7, 9, 11, 13}));
    EXPECT_EQ(risingZeroCrossings(s, 0, 14, 1), (std::vector<int>{1}));
    EXPECT_EQ(risingZeroCrossings(s, 4, 8, 10), (std::vector<int>{5, 7}));
    EXPECT_TRUE(risingZeroCrossings(s, 8, 4, 10).empty());
}

TEST(SampleTools, ASteadyToneGetsAClickFreeLoopAndAShortOneNone)
{
    const int rate = 48000;
    const synth_engine::SampleFrames tone = sineFrames(noteHz(57), rate * 2);
    const auto loop = findSampleLoop(tone, rate, 57);
    ASSERT_TRUE(loop);
    const auto [start, end] = *loop;
    EXPECT_GE(end - start, rate / 10);
    EXPECT_GE(end, static_cast<int>(0.55 * tone.size()));
    EXPECT_LT(start, end);
    // Both points sit on rising zero crossings. The end is exclusive: playback goes from end - 1
    // to start, so the frame at start must carry on as the one at end would have.
    EXPECT_LT(tone[static_cast<std::size_t>(start - 1)], 0);
    EXPECT_GE(tone[static_cast<std::size_t>(start)], 0);
    EXPECT_LT(tone[static_cast<std::size_t>(end - 1)], 0);
    EXPECT_GE(tone[static_cast<std::size_t>(end)], 0);
    // The loop joins without a jump: the frames before the end match those before the start.
    for (int l = 1; l < 50; ++l) {
        EXPECT_NEAR(tone[static_cast<std::size_t>(end - l)], tone[static_cast<std::size_t>(start - l)], 3000);
    }
    EXPECT_FALSE(findSampleLoop(sineFrames(440, rate / 5), rate, 69));
    EXPECT_FALSE(findSampleLoop(synth_engine::SampleFrames(rate, 0), rate, 69));

    // Results keep the order of the jobs, with an empty entry where no loop was found, so callers
    // can match them by index.
    const auto inBackground =
        findLoopsInBackground({{std::make_shared<const synth_engine::SampleFrames>(tone), rate, 57},
                               {std::make_shared<const synth_engine::SampleFrames>(rate / 5, 0), rate, {}}});
    ASSERT_EQ(inBackground.size(), 2u);
    EXPECT_EQ(inBackground[0], loop);
    EXPECT_FALSE(inBackground[1]);
}

TEST(SampleTools, LayoutSplitsKeysBetweenRootsAndVelocitiesByLoudness)
{
    // Zones 0 and 2 share root 60 and divide the velocities: the louder one takes 64 to 127,
    // though it comes first in the list. The key border lies halfway between the roots, and (60 +
    // 64) / 2 = 62 itself goes to the lower one.
    std::vector<SamplerZone> zones = {zoneOf(sineFrames(262, 4000, 48000, 20000)),
                                      zoneOf(sineFrames(330, 4000, 48000, 8000)),
                                      zoneOf(sineFrames(262, 4000, 48000, 5000))};
    zones[0].rootKey = 60;
    zones[1].rootKey = 64;
    zones[2].rootKey = 60;
    autoLayoutZones(zones);
    const int expected[3][4] = {{0, 62, 64, 127}, {63, 127, 0, 127}, {0, 62, 0, 63}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(zones[i].lowKey, expected[i][0]) << i;
        EXPECT_EQ(zones[i].highKey, expected[i][1]) << i;
        EXPECT_EQ(zones[i].lowVelocity, expected[i][2]) << i;
        EXPECT_EQ(zones[i].highVelocity, expected[i][3]) << i;
    }

    std::vector<SamplerZone> three;
    // Halves fall to the lower zone: (48 + 55) / 2 = 51.5 ends it at 51 and the next begins at 52.
    // Root 30, appended later, still sets the lower border of 48 at 40.
    for (const int root : {48, 55, 60}) {
        three.push_back(zoneOf(sineFrames(noteHz(root), 1000)));
        three.back().rootKey = root;
    }
    // Three layers on one root end at 127 / 3 and 254 / 3 cut down, 42 and 84, and then 127,
    // without gap or overlap.
    for (int amp : {100, 200, 300}) {
        three.push_back(zoneOf(sineFrames(100, 1000, 48000, amp)));
        three.back().rootKey = 30;
    }
    autoLayoutZones(three);
    EXPECT_EQ(three[0].lowKey, 40);
    EXPECT_EQ(three[0].highKey, 51);
    EXPECT_EQ(three[1].lowKey, 52);
    EXPECT_EQ(three[1].highKey, 57);
    EXPECT_EQ(three[2].highKey, 127);
    EXPECT_EQ(three[3].lowKey, 0);
    EXPECT_EQ(std::make_pair(three[3].lowVelocity, three[3].highVelocity), std::make_pair(0, 42));
    EXPECT_EQ(std::make_pair(three[4].lowVelocity, three[4].highVelocity), std::make_pair(43, 84));
    EXPECT_EQ(std::make_pair(three[5].lowVelocity, three[5].highVelocity), std::make_pair(85, 127));
}

TEST(SampleTools, RmsSamplesTheZone)
{
    EXPECT_DOUBLE_EQ(zoneRms(zoneOf({})), 0.0);
    EXPECT_DOUBLE_EQ(zoneRms(zoneOf({3, -4, 3, -4})), std::sqrt(12.5));
    EXPECT_NEAR(zoneRms(zoneOf(sineFrames(441, 480000, 48000, 10000))), 10000 / std::sqrt(2.0), 50);
}

TEST(SampleTools, FilesReadInTheBackgroundSkipWhatCannotBeRead)
{
    testing::ScratchFolder folder;
    writeWav(folder / "Saz C3.wav", sineFrames(noteHz(48), 9600));
    writeWav(folder / "tone.wav", sineFrames(noteHz(62.25), 9600, 44100), 44100);
    writeWav(folder / "Silent.wav", synth_engine::SampleFrames(4800, 0));
    std::ofstream(folder / "broken.wav") << "not audio at all";
    writeWav(folder / "header only.wav", synth_engine::SampleFrames{});
    // Three of the six paths yield no zone: bytes that are not audio, a header without frames and
    // a file that was never written. The remaining zones keep the order of the list.
    const ReadAudioFilesResult result =
        readAudioFilesInBackground({folder / "Saz C3.wav", folder / "broken.wav", folder / "tone.wav",
                                    folder / "header only.wav", folder / "Silent.wav", folder / "gone.wav"});
    ASSERT_EQ(result.zones.size(), 3u);
    EXPECT_FALSE(result.shift);
    const SamplerZone& named = result.zones[0];
    EXPECT_EQ(named.name, (folder / "Saz C3.wav").string());
    EXPECT_EQ(named.rootKey, 48);
    EXPECT_EQ(named.rootSource, "name");
    EXPECT_EQ(named.frameCount(), 9600);
    EXPECT_EQ(named.loopEnd, 9600);
    EXPECT_FALSE(named.loop);
    const SamplerZone& heard = result.zones[1];
    EXPECT_EQ(heard.rootSource, "pitch");
    EXPECT_EQ(heard.rootKey, 62);
    EXPECT_EQ(heard.sampleRate, 44100);
    EXPECT_NEAR(heard.tuneCents, -25, 3);
    const SamplerZone& silent = result.zones[2];
    // With no note in the name and no pitch to hear, the zone is still kept and falls back to root
    // 60.
    EXPECT_EQ(silent.rootKey, 60);
    EXPECT_EQ(silent.rootSource, "");
    // Read on its own, the same file throws; in the background reader it costs one entry and the
    // other files still arrive.
    EXPECT_THROW(zoneFromAudioFile(folder / "broken.wav"), std::exception);
    // A WAV with its header and no frames is no sample of no length: it is refused, by its name.
    try {
        zoneFromAudioFile(folder / "header only.wav");
        // Reached when nothing was thrown, which would otherwise pass unnoticed.
        ADD_FAILURE() << "a WAV without frames was taken";
    }
    catch (const formats::KorgFormatException& error) {
        EXPECT_EQ(error.message(),
                  "Sample-i header only.wav ka vetëm kokën e WAV-it, asnjë kampion audio: nuk merret si sample");
    }
}

} // namespace
} // namespace brovane::sampler

namespace brovane::sampler {
namespace {

// Mono 16-bit WAV data takes a path of its own; every value must come out as the general path (here through two
// equal channels, whose mean is the value itself) gives it.
TEST(SampleTools, MonoSixteenBitFramesReadAsEveryOtherLayoutReadsThem)
{
    std::vector<int> mono;
    std::vector<int> stereo;
    for (int v = -32768; v <= 32767; ++v) {
        mono.push_back(v);
        stereo.insert(stereo.end(), {v, v});
    }
    const auto fast = decodeWavFrames(testing::le16Bytes(mono), 1, 1, 16, 2);
    const auto general = decodeWavFrames(testing::le16Bytes(stereo), 1, 2, 16, 4);
    ASSERT_EQ(fast.size(), 65536u);
    EXPECT_EQ(fast, general);
    // Every 16-bit value passes through as it is.
    for (std::size_t i = 0; i < fast.size(); ++i) {
        // Two paths could agree and both be wrong, so each frame is also held against its known
        // value: frame 0 is -32768, frame 32768 is 0. ASSERT stops at the first mismatch instead
        // of reporting thousands.
        ASSERT_EQ(fast[i], static_cast<int>(i) - 32768) << "frame " << i;
    }
}

} // namespace
} // namespace brovane::sampler
