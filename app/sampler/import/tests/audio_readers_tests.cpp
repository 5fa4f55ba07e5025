// The WAV and AIFF readers against libsndfile's read of the same files, then their chunk rules on files built
// chunk by chunk, and every refusal.
#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/audio_readers.h"
#include "app/sampler/import/tests/format_message.h"
#include "app/sampler/import/tests/sndfile_tone.h"
#include "testing/sampler_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brovane::sampler {
namespace {

using formats::ByteVector;
using namespace brovane::testing;

// One libsndfile format word with the depth the reader must report. The depth is that of the
// stored sample, so A-law and mu-law count as 8 bits although they decode to wider values.
struct SndfileCase {
    const char* name;
    int format;
    int bitDepth;
};

// Each file is written by libsndfile, read back by libsndfile as doubles, and then compared frame
// by frame with this program's own reading. A new format needs only a row in the table, provided
// its depth picks the right rounding below.
TEST(AudioReaders, EveryFormatLibsndfileWritesReadsAsItsOwnReadMixedToMono)
{
    const SndfileCase cases[] = {
        {"wav_u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8},
        {"wav_16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16},
        {"wav_24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24},
        {"wav_32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32},
        {"wav_float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 32},
        {"wav_double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 64},
        {"wav_alaw", SF_FORMAT_WAV | SF_FORMAT_ALAW, 8},
        {"wav_ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8},
        {"wavex_16", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 16},
        {"wavex_float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 32},
        {"rf64_24", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 24},
        {"aiff_s8", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 8},
        {"aiff_16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16},
        {"aiff_24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 24},
        {"aiff_32", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, 32},
        {"aifc_sowt", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 16},
        {"aifc_fl32", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 32},
        {"aifc_fl64", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE, 64},
    };
    const ScratchFolder folder;
    for (const SndfileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The type mask strips the sub-format and byte order bits, so the little-endian AIFF row
        // still gets .aiff and every other container here gets .wav. The reader is handed bytes
        // alone, so the extension has no part in the result.
        const auto path =
            folder / (std::string(c.name) + ((c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF ? ".aiff" : ".wav"));
        test::writeTone(path, c.format);
        int channels = 0;
        const std::vector<double> reference = test::readWithSndfile(path, channels);
        const formats::SharedBytes bytes = formats::readFileBytes(path);
        const DecodedSample sample = decodeSampleBytes(bytes);
        // The tone is stereo, so the reference holds two values per frame. This has to be an
        // ASSERT, because the loop below indexes the reference by the reader's own frame count.
        ASSERT_EQ(sample.samples.size(), reference.size() / 2);
        EXPECT_EQ(sample.sampleRate, 44100);
        EXPECT_EQ(sample.bitDepth, c.bitDepth);
        // 16-bit PCM keeps its integers (the mean of the two channels rounded half away from zero); other
        // depths are scaled to full scale.
        const bool pcm16 = c.bitDepth == 16;
        for (std::size_t i = 0; i < sample.samples.size(); ++i) {
            const double mean = (reference[2 * i] + reference[2 * i + 1]) / 2.0;
            // The two scales differ on purpose. For 16 bits, 3 and 4 come back as 3/32768 and
            // 4/32768, and their mean times 32768 is 3.5, which rounds to 4. At the other depths a
            // mean of 0.5 becomes 16384, from 0.5 x 32767.
            const std::int16_t expected =
                pcm16 ? static_cast<std::int16_t>(std::round(mean * 32768.0)) : fullScaleToInt16(mean);
            ASSERT_EQ(sample.samples[i], expected) << "frame " << i;
        }
    }
}

// The block align of 4 is two channels of 2 bytes, so the list must hold left and right in turn
// and have an even length to make whole frames.
ByteVector stereo16(const std::vector<int>& interleaved)
{
    return wavFile({fmtChunk(1, 2, 44100, 16, 4), wavChunk("data", le16Bytes(interleaved))});
}

// Covers what the mean does at its edges: channels that cancel, full scale, halves of either sign,
// and samples whose container is wider than their stated depth.
TEST(AudioReaders, WavFramesAreTheRoundedMeanOfTheirChannels)
{
    EXPECT_EQ(readWav(stereo16({16384, -16384, 16384, -16384})).samples, (std::vector<std::int16_t>{0, 0}));
    // 16-bit frames keep their integers: full scale either way stays full scale, a half rounds away from zero.
    EXPECT_EQ(readWav(stereo16({32767, 32767, -32768, -32768, 3, 4, -3, -4})).samples,
              (std::vector<std::int16_t>{32767, -32768, 4, -4}));

    // 24 bits in 4-byte containers: the block align decides, so the samples are 32-bit.
    ByteVector data = {0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x40};
    // A block align of 8 over two channels gives 4 bytes a sample, and 0x40000000 out of 2^31 is
    // 0.5. Taking 3 bytes a sample from the stated 24 bits would misplace every sample after the
    // first.
    const DecodedSample wide = readWav(wavFile({fmtChunk(1, 2, 48000, 24, 8), wavChunk("data", data)}));
    EXPECT_EQ(wide.samples, (std::vector<std::int16_t>{16384})); // 0.5 x 32767 rounded half away
    // The reported depth is the one the fmt chunk states, not the width of the container.
    EXPECT_EQ(wide.bitDepth, 24);

    // 8-bit WAV is unsigned (0x80 silence); a WAVE_FORMAT_EXTENSIBLE tag takes its sub-format's.
    const DecodedSample u8 = readWav(wavFile({fmtChunk(1, 1, 8000, 8, 1), wavChunk("data", {0x80, 0xFF, 0x00})}));
    // 0xFF is 127/128 of full scale, and 127/128 x 32767 rounds to 32511. 0x00 is exactly -1 and
    // gives -32767, so -32768 does not arise on this path.
    EXPECT_EQ(u8.samples, (std::vector<std::int16_t>{0, 32511, -32767}));
}

// The size of the data is taken from the chunk head, from ds64 when the head holds 0xFFFFFFFF, or
// from what is left of the file when neither fits.
TEST(AudioReaders, WavDataSizeFallsBackToDs64ThenToTheFileEnd)
{
    // The ds64 body is the 8-byte RIFF size, the 8-byte data size at offset 8, the 8-byte sample
    // count and a 4-byte table length, 28 bytes in all, low byte first.
    ByteVector ds64(28, 0);
    ds64[8] = 4; // data size 4 bytes: two mono frames
    const ByteVector frames = le16Bytes({1000, 2000, 3000});
    // Three frames are present but ds64 declares 4 bytes, so a count of 2 proves that its size was
    // used rather than the file's end.
    const auto withDs64 = readWav(
        wavFile({wavChunk("ds64", ds64), fmtChunk(1, 1, 44100, 16, 2), wavChunk("data", frames, 0xFFFFFFFF)}, "RF64"));
    EXPECT_EQ(withDs64.samples.size(), 2u);

    // A ds64 size beyond the file is not trusted: the data run to the end, also for sizes whose sum with the
    // chunk's start would wrap past 2^64.
    for (const std::uint64_t declared : {std::uint64_t{1} << 32, ~std::uint64_t{0}, ~std::uint64_t{0} - 40}) {
        ByteVector hugeDs64(28, 0);
        for (int b = 0; b < 8; ++b) {
            // The last declared size is 2^64 - 41. Added to any chunk start above 40 it wraps to a
            // small number, which a check of the form start + size <= end would accept.
            hugeDs64[8 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(declared >> (8 * b));
        }
        const auto pastFile = readWav(
            wavFile({wavChunk("ds64", hugeDs64), fmtChunk(1, 1, 44100, 16, 2), wavChunk("data", frames, 0xFFFFFFFF)}));
        EXPECT_EQ(pastFile.samples.size(), 3u) << declared;
    }

    // 0xFFFFFFF0 is not the marker that points to ds64, merely a size larger than the file, and it
    // too ends at the last byte present.
    const auto noDs64 = readWav(wavFile({fmtChunk(1, 1, 44100, 16, 2), wavChunk("data", frames, 0xFFFFFFF0)}));
    EXPECT_EQ(noDs64.samples.size(), 3u);

    // A truncated data chunk reads to the end; a truncated chunk before it ends the walk without data.
    ByteVector cut = wavFile({fmtChunk(1, 1, 44100, 16, 2), wavChunk("data", frames, 600)});
    EXPECT_EQ(readWav(cut).samples.size(), 3u);
    // The LIST chunk claims almost 4 GiB, so there is no telling where the next chunk starts. The
    // data chunk behind it is well formed but must not be found.
    EXPECT_EQ(test::formatMessageOf([] {
                  readWav(wavFile({fmtChunk(1, 1, 44100, 16, 2), wavChunk("LIST", {1, 2}, 0xFFFFFFF0),
                                   wavChunk("data", le16Bytes({1}))}));
              }),
              "WAV pa të dhëna");
}

// Builds a smpl chunk from the fields the reader uses, leaving the rest zero. The full body is a
// 36-byte header and one 24-byte loop record, 60 bytes; a smaller size cuts the record short while
// the loop count still announces it.
ByteVector smplChunk(std::uint32_t unity, std::uint32_t fraction, int loops, std::uint32_t start, std::uint32_t end,
                     std::size_t size = 60)
{
    ByteVector body(size, 0);
    // Writes low byte first and skips a field that does not fit whole. With a size of 40 the note,
    // fraction and loop count are written, but the loop's start at 44 and end at 48 are not.
    const auto put = [&](std::size_t at, std::uint32_t v) {
        if (at + 4 <= body.size()) {
            for (int i = 0; i < 4; ++i) {
                body[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
            }
        }
    };
    put(12, unity);
    put(16, fraction);
    put(28, static_cast<std::uint32_t>(loops));
    put(44, start);
    put(48, end);
    return wavChunk("smpl", body);
}

// The expected tuning has the opposite sign to the smpl pitch fraction, because a sample recorded
// sharp must be played lower. The inst fine tune is already a correction and keeps its sign.
TEST(AudioReaders, WavSmplAndInstGiveRootTuningAndLoop)
{
    const ByteVector fmt = fmtChunk(1, 1, 44100, 16, 2);
    const ByteVector data = wavChunk("data", le16Bytes(std::vector<int>(100, 5)));
    const ByteVector inst = wavChunk("inst", {60, static_cast<std::uint8_t>(-12), 0, 0, 127, 1, 127});

    // 0x80000000 is half of 2^32, thus half a semitone or 50 cents. The loop end of 49 is
    // inclusive in the file and becomes 50, one past the last frame, in the result.
    const auto smpl = readWav(wavFile({fmt, smplChunk(72, 0x80000000u, 1, 10, 49), data}));
    EXPECT_EQ(smpl.rootKey, 72);
    EXPECT_EQ(smpl.tuneCents, -50);
    EXPECT_EQ(smpl.loop, (std::pair{10, 50}));

    // A root of 200 is limited to 127. The 40-byte body has only 4 bytes of the announced loop
    // record, so the loop is dropped while the root is kept.
    const auto shortSmpl = readWav(wavFile({fmt, smplChunk(200, 0, 1, 10, 49, 40), data}));
    EXPECT_EQ(shortSmpl.rootKey, 127);
    EXPECT_FALSE(shortSmpl.loop);

    // A loop ending past the frames, or empty, is dropped.
    EXPECT_FALSE(readWav(wavFile({fmt, smplChunk(60, 0, 1, 10, 100), data})).loop);
    // Making this end exclusive in 32 bits would wrap it to 0, so the addition has to be done in a
    // wider type or checked first.
    EXPECT_FALSE(readWav(wavFile({fmt, smplChunk(60, 0, 1, 0xFFFFFFFF, 0xFFFFFFFF), data})).loop);

    const auto instAlone = readWav(wavFile({fmt, inst, data}));
    EXPECT_EQ(instAlone.rootKey, 60);
    EXPECT_EQ(instAlone.tuneCents, -12);
    // The smpl root wins although inst comes first in the file, and it does so even when smpl
    // carries no loop.
    EXPECT_EQ(readWav(wavFile({fmt, inst, smplChunk(72, 0, 0, 0, 0), data})).rootKey, 72);

    const auto none = readWav(wavFile({fmt, data}));
    // An absent root is an empty optional, distinct from key 0, whereas absent tuning is simply 0.
    EXPECT_FALSE(none.rootKey);
    EXPECT_EQ(none.tuneCents, 0);
}

// AIFF numbers are big-endian. The sustain loop sits at offset 8 as play mode, begin marker and
// end marker; the loop points are marker ids, not frame positions, so the chunk means nothing
// without a matching MARK. The release loop stays zero.
ByteVector instChunk(int baseNote, int detune, int playMode, int beginId, int endId)
{
    ByteVector body(20, 0);
    body[0] = static_cast<std::uint8_t>(baseNote);
    body[1] = static_cast<std::uint8_t>(detune);
    formats::writeBe16(body.data() + 8, static_cast<std::uint16_t>(playMode));
    formats::writeBe16(body.data() + 10, static_cast<std::uint16_t>(beginId));
    formats::writeBe16(body.data() + 12, static_cast<std::uint16_t>(endId));
    return aiffChunk("INST", body);
}

// Each marker is a 2-byte id, a 4-byte frame position and a name led by its length byte. A reader
// must step over the name to reach the next marker, which is why the names are not left empty.
ByteVector markChunk(const std::vector<std::pair<int, std::uint32_t>>& markers)
{
    ByteVector body;
    formats::appendBe16(body, static_cast<std::uint16_t>(markers.size()));
    for (const auto& [id, position] : markers) {
        formats::appendBe16(body, static_cast<std::uint16_t>(id));
        formats::appendBe32(body, position);
        body.push_back(3);
        formats::appendText(body, "abc"); // 1 + 3 bytes: even, no pad
    }
    return aiffChunk("MARK", body);
}

TEST(AudioReaders, AiffReadsItsDataMarkersAndSustainLoop)
{
    const ByteVector sound(200, 0); // 100 mono 16-bit frames of silence
    const ByteVector comm = commChunk(1, 16, 22050);
    // A base note of -5 is raised to 0 and the detune of -20 is kept as cents. Ids 1 and 2 lead to
    // positions 10 and 90, and 90 is kept as it stands: a marker lies between frames, so no 1 is
    // added as for smpl.
    const auto looped =
        readAiff(aiffFile({comm, markChunk({{1, 10}, {2, 90}}), instChunk(-5, -20, 1, 1, 2), ssndChunk(sound)}));
    EXPECT_EQ(looped.sampleRate, 22050);
    EXPECT_EQ(looped.samples.size(), 100u);
    EXPECT_EQ(looped.loop, (std::pair{10, 90}));
    EXPECT_EQ(looped.rootKey, 0);
    EXPECT_EQ(looped.tuneCents, -20);

    // Marker 2 does not exist here, and in the next check the markers exist but the play mode is
    // 0. Either one is enough to leave the sample without a loop.
    EXPECT_FALSE(readAiff(aiffFile({comm, markChunk({{1, 10}}), instChunk(60, 0, 1, 1, 2), ssndChunk(sound)})).loop);
    EXPECT_FALSE(
        readAiff(aiffFile({comm, markChunk({{1, 10}, {2, 90}}), instChunk(60, 0, 0, 1, 2), ssndChunk(sound)})).loop);
    EXPECT_FALSE(readAiff(aiffFile({comm, ssndChunk(sound)})).rootKey);

    // 8-bit AIFF data is signed (0x00 silence); sowt is little-endian; other compressions are refused by name.
    EXPECT_EQ(readAiff(aiffFile({commChunk(1, 8, 8000), ssndChunk({0x00, 0x40, 0x80})})).samples,
              (std::vector<std::int16_t>{0, 16384, -32767}));
    // Low byte first, 00 40 is 0x4000 or 16384; read in AIFF's usual order it would be 64.
    EXPECT_EQ(readAiff(aiffFile({commChunk(1, 16, 8000, "sowt"), ssndChunk({0x00, 0x40})}, "AIFC")).samples,
              (std::vector<std::int16_t>{16384}));
    EXPECT_EQ(test::formatMessageOf([] {
                  readAiff(aiffFile({commChunk(1, 16, 8000, "ima4"), ssndChunk({0, 0})}, "AIFC"));
              }),
              "AIFF i ngjeshur (ima4) nuk mbështetet");
}

// Header damage ends in the general message for a file without data, while a compression or depth
// the reader does not handle is named with its number. The rows keep these two kinds of refusal
// apart.
TEST(AudioReaders, DamagedOrForeignBytesAreRefusedWithTheirMessage)
{
    const ByteVector data = wavChunk("data", le16Bytes({1, 2}));
    const ByteVector sound = ssndChunk({0, 1, 0, 2});
    // The AIFF rate is an 80-bit float: exponent 0x7FFF means infinity or not-a-number depending
    // on the mantissa, and 1e12 is finite but too large for an int. Each has to be refused before
    // it is converted to an integer.
    const struct {
        const char* name;
        ByteVector bytes;
        const char* message;
    } cases[] = {
        {"empty", {}, "Sample-i nuk është WAV, AIFF ose NCW"},
        {"wave without chunks", wavFile({}), "WAV pa të dhëna"},
        {"no data", wavFile({fmtChunk(1, 1, 44100, 16, 2)}), "WAV pa të dhëna"},
        {"no fmt", wavFile({data}), "WAV pa të dhëna"},
        {"fmt under 16 bytes", wavFile({wavChunk("fmt ", {1, 0, 1, 0, 0x44, 0xAC}), data}), "WAV pa të dhëna"},
        {"rate 0", wavFile({fmtChunk(1, 1, 0, 16, 2), data}), "WAV pa të dhëna"},
        {"adpcm", wavFile({fmtChunk(2, 1, 44100, 4, 1), data}), "Ky WAV është i ngjeshur (format 2)"},
        {"pcm 40 bit", wavFile({fmtChunk(1, 1, 44100, 40, 5), data}), "WAV me 40 bit nuk mbështetet"},
        {"float 16 bit", wavFile({fmtChunk(3, 1, 44100, 16, 2), data}), "WAV me 16 bit nuk mbështetet"},
        {"chunk near 4 GiB", wavFile({wavChunk("junk", {}, 0xFFFFFFF8), data}), "WAV pa të dhëna"},
        {"aiff no sound", aiffFile({commChunk(1, 16, 44100)}), "AIFF pa të dhëna"},
        {"aiff no comm", aiffFile({sound}), "AIFF pa të dhëna"},
        {"aiff rate inf", aiffFile({commChunkRaw(1, 16, 0x7FFF, 0), sound}), "AIFF pa të dhëna"},
        {"aiff rate nan", aiffFile({commChunkRaw(1, 16, 0x7FFF, 0xC000000000000000ull), sound}), "AIFF pa të dhëna"},
        {"aiff rate huge", aiffFile({commChunk(1, 16, 1e12), sound}), "AIFF pa të dhëna"},
        {"aiff rate 0", aiffFile({commChunkRaw(1, 16, 0, 0), sound}), "AIFF pa të dhëna"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::formatMessageOf([&] { decodeSampleBytes(c.bytes); }), c.message);
    }
    // Called directly, readWav checks the file's head itself and does not rely on
    // decodeSampleBytes having chosen it.
    EXPECT_EQ(test::formatMessageOf([] { readWav(aiffFile({})); }), "Skedari nuk është WAV");
}

TEST(AudioReaders, EngineAudioMixesToOneChannelWithoutClampingBeforeTheMean)
{
    const auto mono = [](int channels, std::vector<float> samples) {
        return monoOfDecodedAudio(
            DecodedAudio{.sampleRate = 32000, .channels = channels, .samples = std::move(samples)});
    };
    // The means are 0, 1 and -1, scaled by 32767.
    EXPECT_EQ(mono(2, {1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f}).samples, (std::vector<std::int16_t>{0, 32767, -32767}));
    // (3 - 1) / 2 is 1.0 and gives 32767. Clamping each channel first would make it (1 - 1) / 2,
    // which is silence.
    EXPECT_EQ(mono(2, {3.0f, -1.0f, 4.0f}).samples, (std::vector<std::int16_t>{32767})); // half frame dropped
    // A channel count of 0 is taken as one channel, which also avoids dividing by zero.
    EXPECT_EQ(mono(0, {0.5f}).samples, (std::vector<std::int16_t>{16384}));
    // No samples is a valid result that keeps its rate, not a refusal.
    const DecodedSample empty = mono(2, {});
    EXPECT_TRUE(empty.samples.empty());
    EXPECT_EQ(empty.sampleRate, 32000);
    EXPECT_EQ(empty.bitDepth, 0);
}

} // namespace
} // namespace brovane::sampler
