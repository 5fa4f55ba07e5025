// Which reader a file reaches, with no engine library loaded (the test program sets none): WAV, RF64, AIFF and NCW
// are read by the program, everything else would need the engine and says which kind of file it was.
#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/audio_probe.h"
#include "app/sampler/import/tests/format_message.h"
#include "testing/sampler_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::sampler {
namespace {

using formats::ByteVector;
using namespace brovane::testing;

std::filesystem::path writeBytes(const ScratchFolder& folder, const std::string& name, const ByteVector& bytes)
{
    const auto path = folder / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(AudioProbe, OwnReadersTakeWavRf64AiffAndNcw)
{
    const ScratchFolder folder;
    const ByteVector fmt = fmtChunk(1, 1, 44100, 16, 2);
    const ByteVector data = wavChunk("data", le16Bytes({100, 200, 300}));
    for (const std::string magic : {"RIFF", "RF64", "BW64"}) {
        SCOPED_TRACE(magic);
        const DecodedSample sample = readAudioSample(writeBytes(folder, "a.bin", wavFile({fmt, data}, magic)));
        EXPECT_EQ(sample.samples, (std::vector<std::int16_t>{100, 200, 300}));
    }
    const DecodedSample aiff =
        readAudioSample(writeBytes(folder, "b", aiffFile({commChunk(1, 16, 48000), ssndChunk({0x01, 0x00})})));
    EXPECT_EQ(aiff.samples, (std::vector<std::int16_t>{256}));
    EXPECT_EQ(aiff.sampleRate, 48000);

    const DecodedSample ncw =
        readAudioSample(writeBytes(folder, "c.ncw", encodeNcw({{7, 8, 9}}, NcwSpec{.sampleRate = 22050})));
    EXPECT_EQ(ncw.samples, (std::vector<std::int16_t>{7, 8, 9}));
    EXPECT_EQ(ncw.sampleRate, 22050);
}

TEST(AudioProbe, WithoutTheEngineOtherFilesNameTheirExtension)
{
    const ScratchFolder folder;
    ByteVector midi;
    formats::appendText(midi, "RIFF\x04\x00\x00\x00RMIDdata");
    const struct {
        const char* name;
        ByteVector bytes;
        const char* message;
    } cases[] = {
        {"short.wav", {'R', 'I', 'F'}, "Ky lloj audio (.wav) nuk u lexua: mungon dekoderi i Windows-it."},
        {"song.rmi", midi, "Ky lloj audio (.rmi) nuk u lexua: mungon dekoderi i Windows-it."},
        {"tone.mp3", {0xFF, 0xFB, 0x90, 0x00}, "Ky lloj audio (.mp3) nuk u lexua: mungon dekoderi i Windows-it."},
        {"TONE.FLAC", {'f', 'L', 'a', 'C'}, "Ky lloj audio (.FLAC) nuk u lexua: mungon dekoderi i Windows-it."},
        {"noextension", {1, 2, 3, 4, 5}, "Ky lloj audio () nuk u lexua: mungon dekoderi i Windows-it."},
        // Refusals of the own readers: a WAV falls back to its own message without the engine, an AIFF never
        // goes to the engine, and NCW reports its decoder.
        {"empty.wav", wavFile({fmtChunk(1, 1, 44100, 16, 2)}), "WAV pa të dhëna"},
        {"packed.aifc", aiffFile({commChunk(1, 16, 8000, "ima4"), ssndChunk({0, 0})}, "AIFC"),
         "AIFF i ngjeshur (ima4) nuk mbështetet"},
        {"cut.ncw", {0x01, 0xA8, 0x9E, 0xD6, 0, 0}, "NCW nuk u lexua: kokë e prerë (6 bajt)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::formatMessageOf([&] { readAudioSample(writeBytes(folder, c.name, c.bytes)); }), c.message);
    }
    EXPECT_FALSE(decodeAudioFile(folder / "tone.mp3"));
}

TEST(AudioProbe, AMissingFileIsTheFileSystemsError)
{
    EXPECT_THROW(readAudioSample("/nonexistent/brovane/tone.wav"), std::filesystem::filesystem_error);
}

} // namespace
} // namespace brovane::sampler
