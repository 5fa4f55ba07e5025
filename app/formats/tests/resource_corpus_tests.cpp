// The keyboard-written sounds, multisamples and samples of the corpus, and the Pa1000 samples against the WAV files
// they were made from.
#include "app/formats/hashing.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/pcg_sounds.h"
#include "app/formats/pcm_bank.h"
#include "app/formats/tests/korg_corpus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

namespace brovane::formats {
namespace {

namespace fs = std::filesystem;
using test::corpusName;
using test::korgCorpusRoot;

// The extension includes the dot and is compared case-sensitively, so ".PCG" does not match
// ".pcg".
std::vector<fs::path> corpusFiles(const std::string& extension)
{
    std::vector<fs::path> files;
    for (const auto& p : test::korgContainerFiles()) {
        if (p.extension() == extension) {
            files.push_back(p);
        }
    }
    return files;
}

// 16-bit mono PCM data of a RIFF WAV file; fails the test for anything else.
std::vector<std::int16_t> readWav16(const fs::path& path)
{
    const SharedBytes b = readFileBytes(path);
    std::vector<std::int16_t> samples;
    // The length test comes first so that neither memcmp reads past the end of a short file.
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        ADD_FAILURE() << path << " is no WAV file";
        return samples;
    }
    // Walks the chunks after the 12-byte RIFF header, each with a 4-byte id and a little-endian
    // 4-byte size before its body.
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::uint32_t size = readLe32(b.data() + at + 4);
        // A chunk that claims more bytes than remain ends the walk, and the samples read so far
        // are returned. The loop condition keeps this subtraction from going below zero.
        if (size > b.size() - at - 8) {
            break;
        }
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0) {
            // Within the fmt body, offset 2 holds the channel count and offset 14 the bits per
            // sample; the low bytes are enough for the expected 1 and 16.
            EXPECT_EQ(b[at + 8 + 2], 1) << path << ": mono expected";
            EXPECT_EQ(b[at + 8 + 14], 16) << path << ": 16 bits expected";
        }
        else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            // The bound drops an odd last byte. Samples are little-endian and become signed by the
            // cast: FF FF is 65535, then -1.
            for (std::size_t i = 0; i + 1 < size; i += 2) {
                samples.push_back(static_cast<std::int16_t>(b[at + 8 + i] | (b[at + 9 + i] << 8)));
            }
        }
        // RIFF pads chunks to an even length without counting the pad byte: a body of 5 bytes
        // moves the position by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return samples;
}

// Takes the corpus by file type: sounds, then samples, then multisamples. Each container must
// encode back to its exact bytes, and the totals at the end keep the test from passing when a
// listing comes back empty.
TEST(ResourceCorpus, EverySoundMultisampleAndSampleReadsAndWritesBack)
{
    BROVANE_REQUIRE_KORG_CORPUS();
    int sounds = 0;
    int samples = 0;
    for (const auto& path : corpusFiles(".PCG")) {
        const SharedBytes bytes = readFileBytes(path);
        for (const auto& sound : listSoundEntries(bytes, corpusName(path))) {
            EXPECT_FALSE(sound.data.empty()) << corpusName(path);
            ++sounds;
        }
        EXPECT_EQ(readKorfContainer(bytes).encode(), bytes.toVector()) << corpusName(path);
    }
    for (const auto& path : corpusFiles(".PCM")) {
        const SharedBytes bytes = readFileBytes(path);
        for (const auto& sample : listPcmSamples(bytes, corpusName(path))) {
            const PcmSampleHeader h = sample.header();
            EXPECT_TRUE(h.canDecode()) << sample.name;
            const auto decoded = decodePcmSample(sample);
            // Stops here on failure, since the lines below dereference the result.
            ASSERT_TRUE(decoded) << sample.name;
            EXPECT_EQ(decoded->samples.size(), h.frameCount);
            if (h.is16Bit()) {
                // Linear data written back from the decoded samples give the body's own bytes.
                const SharedBytes body = storedChunkBody(sample.entry);
                for (std::size_t i = 0; i < decoded->samples.size(); ++i) {
                    // The sample data start 66 bytes into the body, high byte first. Going through
                    // uint16_t keeps the shift free of sign bits: -2 is FFFE and must be stored as
                    // FF FE.
                    const auto v = static_cast<std::uint16_t>(decoded->samples[i]);
                    ASSERT_EQ(body[66 + 2 * i], v >> 8);
                    ASSERT_EQ(body[67 + 2 * i], v & 0xFF);
                }
            }
            ++samples;
        }
        EXPECT_EQ(readKorfContainer(bytes).encode(), bytes.toVector()) << corpusName(path);
    }
    int multisampleFiles = 0;
    int pa600Files = 0;
    for (const auto& path : corpusFiles(".KMP")) {
        SCOPED_TRACE(corpusName(path));
        const SharedBytes bytes = readFileBytes(path);
        const KorfContainer container = readKorfContainer(bytes);
        // at() throws on a container without items or entries, which fails the test instead of
        // reading out of range.
        const KorfEntry& entry = container.items.at(0).entries.at(0);
        const ByteVector payload = chunkPayload(entry);
        EXPECT_EQ(container.encode(), bytes.toVector());
        const KmpFile kmp = parseKmpEntryChecked(entry);
        // The multisample parser must reproduce the chunk's payload; the container check above
        // covers the bytes around it.
        EXPECT_EQ(kmp.toBytes(), payload);
        if (corpusName(path).find("pa1000") != std::string::npos) {
            // Layouts are compared by address, so the parser has to point at the shared layout
            // object and not at an equal copy.
            EXPECT_EQ(kmp.layout, &pa4xKmpLayout());
            EXPECT_EQ(kmp.sampleRows.size(), 11u);
            EXPECT_EQ(kmp.drumSamples.size(), 11u);
            ++multisampleFiles;
            continue;
        }
        // The Pa600 writes its sample rows 99 bytes long, under chunk version 11 03.
        EXPECT_EQ(entry.chunkId(), kKmpChunkIdShortSampleRows);
        ASSERT_EQ(kmp.layout, &pa600KmpLayout());
        ASSERT_FALSE(kmp.sampleRows.empty());
        // Every row names a sample of the set's own PCM files by its id, with that sample's name and rate.
        std::map<std::string, std::tuple<std::string, std::uint32_t, std::string>> pcmSamples;
        // The PCM folder is a sibling of the folder that holds the multisample file. Samples are
        // keyed by id, so an id found in two files would keep the entry read last and lower the
        // count compared below.
        for (const auto& pcm : fs::directory_iterator(path.parent_path().parent_path() / "PCM"))
            for (const auto& sample : listPcmSamples(readFileBytes(pcm.path()), pcm.path().filename().string()))
                pcmSamples[sample.idHex()] = {sample.name, sample.header().sampleRate, pcm.path().filename().string()};
        EXPECT_EQ(kmp.sampleIdSet.size(), pcmSamples.size());
        for (const ByteVector& row : kmp.sampleRows) {
            EXPECT_EQ(row.size(), 99u);
            const auto found = pcmSamples.find(kmpSampleRowIdHex(*kmp.layout, row));
            ASSERT_NE(found, pcmSamples.end()) << hexOfBytes(row);
            EXPECT_EQ(readName16(row, kmp.layout->sampleNameOffset), std::get<0>(found->second));
            EXPECT_EQ(kmp.layout->sampleRate(row), std::get<1>(found->second));
            // The row counts banks from 0 and the file names from 1, with two digits: 0 is
            // RAM01.PCM and 9 is RAM10.PCM.
            const int bank = row[kmp.layout->samplePcmBankOffset] + 1;
            EXPECT_EQ(std::get<2>(found->second),
                      std::string("RAM") + (bank < 10 ? "0" : "") + std::to_string(bank) + ".PCM");
        }
        // Widened to the Pa4X rows and read back, every field stands where the Pa4X layout reads it.
        const KmpFile wide = kmpFileInPa4xRows(kmp);
        // The loop indexes both row lists with one counter, so a difference in size has to stop
        // the test.
        ASSERT_EQ(wide.sampleRows.size(), kmp.sampleRows.size());
        for (std::size_t i = 0; i < kmp.sampleRows.size(); ++i) {
            EXPECT_EQ(kmpSampleRowIdHex(*wide.layout, wide.sampleRows[i]),
                      kmpSampleRowIdHex(*kmp.layout, kmp.sampleRows[i]));
            EXPECT_EQ(wide.layout->sampleRate(wide.sampleRows[i]), kmp.layout->sampleRate(kmp.sampleRows[i]));
            EXPECT_EQ(readName16(wide.sampleRows[i], wide.layout->sampleNameOffset),
                      readName16(kmp.sampleRows[i], kmp.layout->sampleNameOffset));
            // Widened rows carry a zero pair, which predictorForRow turns into the default
            // predictor.
            EXPECT_EQ(kmpSampleRowCoefficients(*wide.layout, wide.sampleRows[i]), (PredictorCoefficients{0, 0}));
        }
        EXPECT_EQ(wide.multisamples.size(), kmp.multisamples.size());
        EXPECT_EQ(wide.drumSamples.size(), kmp.drumSamples.size());
        ++pa600Files;
    }
    // Exact totals depend on the corpus: adding or removing sound or multisample files means
    // changing these numbers.
    EXPECT_EQ(sounds, 12);
    EXPECT_GT(samples, 30);
    EXPECT_EQ(multisampleFiles, 2); // one in each Pa1000 sample set
    EXPECT_EQ(pa600Files, 3);
}

// Decodes both twins of the Pa1000 set and measures each sample against its source WAV as 10 *
// log10(signal / error). 40 dB means that the error energy is at most a ten-thousandth of the
// signal's.
TEST(ResourceCorpus, Pa1000SamplesDecodeWithin40DbOfTheirSourceWavs)
{
    BROVANE_REQUIRE_KORG_CORPUS();
    const fs::path root = korgCorpusRoot() / "samples" / "pa1000";
    for (const char* set : {"compressed.SET", "uncompressed.SET"}) {
        SCOPED_TRACE(set);
        const SharedBytes kmpBytes = readFileBytes(test::pa1000MultisampleBank(set));
        const KmpFile kmp = parseKmpFileChecked(chunkPayload(readKorfListing(kmpBytes).entries.at(0)));
        // Coefficients are stored in the multisample's rows, not passed along with the PCM sample,
        // so they are looked up by sample id.
        const auto pairs = kmp.sampleCoefficientsById();
        int compared = 0;
        int compressed = 0;
        for (const auto& e : fs::directory_iterator(root / set / "PCM")) {
            for (const auto& sample : listPcmSamples(readFileBytes(e.path()), e.path().filename().string())) {
                // Long names are cut in the record: the source is the shortest WAV whose name starts with it.
                fs::path wav;
                for (const auto& w : fs::directory_iterator(root / "source-pcms16")) {
                    const std::string stem = w.path().stem().string();
                    // An exact name wins over longer ones, as no shorter stem can start with it.
                    // Between stems of equal length the first one visited stays.
                    if (stem.starts_with(sample.name) && (wav.empty() || stem.size() < wav.stem().string().size())) {
                        wav = w.path();
                    }
                }
                ASSERT_FALSE(wav.empty()) << sample.name;
                const auto source = readWav16(wav);
                ASSERT_FALSE(source.empty()) << sample.name;
                // Rows of the compressed twin (see korg_corpus.h) carry other ids; linear data needs no coefficients.
                const auto pair = pairs.find(sample.idHex());
                // A compressed sample must have its pair. The call without coefficients below is
                // therefore reached by linear samples alone.
                ASSERT_TRUE(pair != pairs.end() || !sample.header().isCompressed()) << sample.name;
                const auto decoded =
                    pair != pairs.end() ? decodePcmSample(sample, pair->second) : decodePcmSample(sample);
                ASSERT_TRUE(decoded);
                // Decoded data may be longer than the source, as with 5 frames padded to 6. The
                // sums cover the source's frames, so a shorter result would be read past its end.
                ASSERT_GE(decoded->samples.size(), source.size()) << sample.name;
                double signal = 0;
                double error = 0;
                for (std::size_t i = 0; i < source.size(); ++i) {
                    const double d = double(source[i]) - decoded->samples[i];
                    signal += double(source[i]) * source[i];
                    error += d * d;
                }
                const bool isCompressed = sample.header().isCompressed();
                // Every sample reaches 40 dB but two kinds the keyboard itself compressed poorly: the jump of 4000
                // in one frame (no pair of coefficients decodes its codes above 32 dB), and the 5-frame samples,
                // padded to 6, whose rows hold unstable pairs such as (-29140, -31445).
                const double least = !isCompressed                       ? 40.0
                                     : sample.name == "linear10firstdow" ? 30.0
                                     : source.size() < 6                 ? 15.0
                                                                         : 40.0;
                // An exact match has no error to divide by and passes without a ratio.
                if (error > 0) {
                    EXPECT_GE(10 * std::log10(signal / error), least) << sample.name;
                }
                compressed += isCompressed ? 1 : 0;
                ++compared;
            }
        }
        // A fixed count per set catches samples that the listing drops, which the comparisons
        // above would not notice.
        EXPECT_EQ(compared, 11);
        // The std::string makes this a comparison of text; two char pointers would be compared by
        // address. The count shows that the compressed path was really exercised.
        if (std::string(set) == "compressed.SET") {
            EXPECT_GT(compressed, 5);
        }
    }
}

} // namespace
} // namespace brovane::formats
