// The keyboard-written files: every container reads and writes back byte for byte, its records and index check out,
// and every OC31 block decodes and re-encodes.
#include "app/formats/tests/korg_corpus.h"

#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/oc31.h"
#include "app/formats/pcm_bank.h"
#include "app/formats/predictive8.h"

#include <array>
#include <cmath>
#include <map>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>

namespace brovane::formats {
namespace {

using test::corpusName;
using test::korgContainerFiles;

// Picks the files in two independent ways and compares them: korgContainerFiles goes by the header
// bytes, the loop by the extension. A bank file with a damaged header drops out of the first list,
// and the loop then names it, which the count of 70 alone could not do.
TEST(KorgCorpus, HoldsTheExpectedFiles)
{
    BROVANE_REQUIRE_KORG_CORPUS();
    const auto containers = korgContainerFiles();
    EXPECT_EQ(containers.size(), 70u);
    // Every file in a bank folder is a container.
    for (const auto& e : std::filesystem::recursive_directory_iterator(test::korgCorpusRoot())) {
        const auto ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".STY" || ext == ".PCG" || ext == ".KMP" || ext == ".PCM")) {
            // Both lists come from an iterator over the same root, so one file has the same path
            // in each. The extensions match in upper case only, so a file ending in .pcm is not
            // looked up here.
            EXPECT_NE(std::find(containers.begin(), containers.end(), e.path()), containers.end())
                << corpusName(e.path());
        }
    }
}

// Goes back to bytes by two routes, encode and encodeRebuilt, then sets the item tree against the
// flat listing of the same bytes, so that the two readers cannot drift apart unnoticed.
TEST(KorgCorpus, EveryContainerReadsAndEncodesToItsOwnBytes)
{
    BROVANE_REQUIRE_KORG_CORPUS();
    for (const auto& path : korgContainerFiles()) {
        SCOPED_TRACE(corpusName(path));
        const SharedBytes bytes = readFileBytes(path);
        KorfContainer container;
        ASSERT_NO_THROW(container = readKorfContainer(bytes));
        EXPECT_TRUE(bytesEqual(container.encode(), bytes));
        // Rebuilding from the parsed fields gives the same bytes too: nothing of these files is lost in reading.
        EXPECT_TRUE(bytesEqual(container.encodeRebuilt(), bytes));
        // The listing sees the same entries.
        const KorfListing listing = readKorfListing(bytes);
        std::size_t entries = 0;
        for (const auto& item : container.items) {
            entries += item.entries.size();
            for (const auto& e : item.entries) {
                // An item stands for one slot, so a record filed under it has to give that same
                // slot.
                EXPECT_EQ(korfRecordSlot(e.record), item.slot());
            }
        }
        EXPECT_EQ(entries, listing.entries.size());
        EXPECT_EQ(container.fromCompactDirectory, listing.directoryKind == kCompactDirectory);
    }
}

// Records of a compact directory are checked for having no check word and then skipped. Long
// records are verified against their checksum and resealed, which must give back the bytes they
// had.
TEST(KorgCorpus, EveryLongRecordCheckWordVerifies)
{
    BROVANE_REQUIRE_KORG_CORPUS();
    int longRecords = 0;
    for (const auto& path : korgContainerFiles()) {
        SCOPED_TRACE(corpusName(path));
        const KorfListing listing = readKorfListing(readFileBytes(path));
        for (const auto& entry : listing.entries) {
            const ByteView record = entry.record;
            if (listing.directoryKind == kCompactDirectory) {
                EXPECT_TRUE(isCompactKorfRecord(record));
                EXPECT_FALSE(hasKorfCheckWord(record));
                continue;
            }
            // Counted after the compact records have left the loop, so the floor of 25 below fails
            // when no long record reaches the checks.
            ++longRecords;
            ASSERT_TRUE(hasKorfCheckWord(record));
            EXPECT_TRUE(korfRecordCheckWordMatches(record));
            EXPECT_EQ(korfRecordCheckWord(record), korfRecordChecksum(record)) << "the low 5 bits are 0 as written";
            EXPECT_TRUE(bytesEqual(resealKorfRecord(record), record));
            if (korfRecordKind(record) != 5) { // the Pa1000 leaves its multisample record unnamed
                EXPECT_FALSE(korfEntryName(record).empty());
            }
        }
    }
    EXPECT_GE(longRecords, 25);
}

TEST(KorgCorpus, EveryIndexListsItsChunks)
{
    BROVANE_REQUIRE_KORG_CORPUS();
    for (const auto& path : korgContainerFiles()) {
        SCOPED_TRACE(corpusName(path));
        const KorfListing listing = readKorfListing(readFileBytes(path));
        // Tested apart from indexMatches so that a container without an index is told from one
        // whose index is wrong.
        EXPECT_TRUE(listing.hasIndex);
        EXPECT_TRUE(listing.indexMatches);
    }
}

TEST(KorgCorpus, RecordsAgreeWithTheirChunks)
{
    BROVANE_REQUIRE_KORG_CORPUS();
    for (const auto& path : korgContainerFiles()) {
        SCOPED_TRACE(corpusName(path));
        const KorfListing listing = readKorfListing(readFileBytes(path));
        for (const auto& entry : listing.entries) {
            // Flag 0x20 of the chunk head marks exactly the OC31 bodies.
            EXPECT_EQ((entry.chunk[3] & kChunkFlagCompressed) != 0, isCompressedKorfEntry(entry));
            // A kind of 0 or a negative bank fails here: kinds count from 1, banks from 0.
            EXPECT_GE(korfRecordKind(entry.record), 1);
            EXPECT_GE(korfRecordBank(entry.record), 0);
        }
    }
}

// Our encoder need not produce the keyboard's bytes, so the test compares what the blocks decode
// to and puts a limit on the size of ours.
TEST(KorgCorpus, EveryOc31BlockDecodesAndReencodesCloseToTheKeyboardSize)
{
    BROVANE_REQUIRE_KORG_CORPUS();
    int blocks = 0;
    std::size_t keyboardTotal = 0;
    std::size_t oursTotal = 0;
    for (const auto& path : korgContainerFiles()) {
        SCOPED_TRACE(corpusName(path));
        const KorfListing listing = readKorfListing(readFileBytes(path));
        for (const auto& entry : listing.entries) {
            const SharedBytes body = storedChunkBody(entry);
            if (!isOc31Block(body)) {
                continue;
            }
            ++blocks;
            ByteVector decoded;
            ASSERT_NO_THROW(decoded = decodeOc31(body));
            // The decoded length stands little-endian at offset 4 of the block, while the sample
            // headers and multisample rows further down are read big-endian.
            EXPECT_EQ(decoded.size(), readLe32(body.data() + 4));
            const ByteVector ours = encodeOc31(decoded);
            EXPECT_EQ(decodeOc31(ours), decoded);
            // Whole-number arithmetic rounds the limit down: a 1000-byte block allows 1100 bytes,
            // a 15-byte block allows 16.
            EXPECT_LE(ours.size(), body.size() * 110 / 100) << "keyboard " << body.size() << ", ours " << ours.size();
            keyboardTotal += body.size();
            oursTotal += ours.size();
        }
    }
    EXPECT_GE(blocks, 50);
    // The totals go into the test report as properties, so a change in compression can be followed
    // even while every block stays within its limit.
    RecordProperty("keyboard_bytes", static_cast<int>(keyboardTotal));
    RecordProperty("encoder_bytes", static_cast<int>(oursTotal));
    std::cout << "OC31 corpus: " << blocks << " blocks, keyboard " << keyboardTotal << " bytes, encoder " << oursTotal
              << " bytes\n";
}

// ---------------------------------------------------------------------------------------------------------------
// 8-bit predictive samples: the Pa1000 saved the same WAV files linear and compressed.

struct SampleRow {
    // Holds at most 16 characters, so a longer wave name arrives cut; sourceWav allows for that.
    std::string name;
    PredictorCoefficients coefficients;
};

// Sample id (hex) -> the multisample row's name and coefficients, from the RAM.KMP of a set folder.
std::map<std::string, SampleRow> sampleRows(const std::filesystem::path& kmpPath)
{
    std::map<std::string, SampleRow> rows;
    const KorfListing kmp = readKorfListing(readFileBytes(kmpPath));
    const ByteVector payload = chunkPayload(kmp.entries.at(0));
    const std::size_t count = readBe16(payload.data() + 2);
    // Rows start at offset 10 and lie 111 bytes apart, so row 2 starts at 10 + 2 * 111 = 232.
    // Within a row the coefficients are at 60 and 62, the name at 80 and the sample id at 96.
    constexpr std::size_t kRow = 111;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* row = payload.data() + 10 + i * kRow;
        SampleRow r;
        r.name = std::string(reinterpret_cast<const char*>(row + 80), 16);
        // A short name ends at its first NUL. A name that fills all 16 bytes has none; find then
        // gives npos and substr keeps the whole field.
        r.name = r.name.substr(0, r.name.find('\0'));
        // The cast brings back the sign: a stored 0xFFFF becomes -1.
        r.coefficients = {static_cast<std::int16_t>(readBe16(row + 60)), static_cast<std::int16_t>(readBe16(row + 62))};
        // If an id occurs twice, the later row replaces the earlier one.
        rows[std::string(reinterpret_cast<const char*>(row + 96), 8)] = r;
    }
    return rows;
}

// The 16-bit mono samples of the source WAV whose name the row's (cut) name begins.
std::vector<std::int16_t> sourceWav(const std::string& rowName)
{
    const auto folder = test::korgCorpusRoot() / "samples" / "pa1000" / "source-pcms16";
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string stem = e.path().stem().string();
        // Only a name that fills the 16-byte field may be a cut one, so only then is a matching
        // beginning enough. Without the second condition "sine" would also accept "sine1000", and
        // the directory order would decide which file is read.
        if (stem.rfind(rowName, 0) != 0 || (rowName.size() < 16 && stem != rowName)) {
            continue;
        }
        const SharedBytes wav = readFileBytes(e.path());
        // Walks the RIFF chunks, starting after the 12-byte file header; each chunk has a 4-byte
        // id and a little-endian size before its data. The format chunk is not looked at, so the
        // files must be 16-bit mono.
        for (std::size_t at = 12; at + 8 <= wav.size();) {
            const std::uint32_t size = readLe32(wav.data() + at + 4);
            if (std::memcmp(wav.data() + at, "data", 4) == 0) {
                std::vector<std::int16_t> samples(size / 2);
                for (std::size_t i = 0; i < samples.size(); ++i) {
                    samples[i] = static_cast<std::int16_t>(wav[at + 8 + 2 * i] | (wav[at + 9 + 2 * i] << 8));
                }
                return samples;
            }
            // Chunks are padded to an even length: one of 5 bytes moves the position on by 8 + 5 +
            // 1 = 14.
            at += 8 + size + (size & 1);
        }
    }
    // Empty means that no file matched or that no match had a data chunk; callers notice it
    // through their checks on size or on an empty result.
    return {};
}

// Sums over the shorter of the two signals, so a difference in length does not lower the result. A
// signal energy of 10000 against an error energy of 1 gives 40 dB.
double snrDb(const std::vector<std::int16_t>& reference, const std::vector<std::int16_t>& test)
{
    double signal = 0;
    double error = 0;
    for (std::size_t i = 0; i < reference.size() && i < test.size(); ++i) {
        signal += double(reference[i]) * reference[i];
        error += (double(reference[i]) - test[i]) * (double(reference[i]) - test[i]);
    }
    // Identical signals would divide by zero; 200 stands for a perfect match, and two empty
    // signals give it too.
    return error == 0 ? 200.0 : 10 * std::log10(signal / error);
}

struct CorpusSample {
    std::string file;
    // Byte 9 of the sample body; the tests below expect 0x10 for linear and 0x80 for compressed
    // data.
    int format = 0;
    std::vector<std::uint8_t> data; // after the 66-byte header
    std::size_t frames = 0;
    SampleRow row;
};

// Joins the two halves of a sample: the PCM folder has the sound, RAM.KMP has its name and
// coefficients. The 8 bytes at the start of a sample body are the key that sampleRows files its
// rows under.
std::vector<CorpusSample> corpusSamples(const std::string& setName)
{
    const auto set = test::korgCorpusRoot() / "samples" / "pa1000" / setName;
    const auto rows = sampleRows(test::pa1000MultisampleBank(setName));
    std::vector<CorpusSample> out;
    for (const auto& e : std::filesystem::directory_iterator(set / "PCM")) {
        const KorfListing listing = readKorfListing(readFileBytes(e.path()));
        for (const auto& entry : listing.entries) {
            const SharedBytes body = storedChunkBody(entry);
            CorpusSample s;
            s.file = e.path().filename().string();
            s.format = body[9];
            s.frames = readBe32(body.data() + 14);
            s.data.assign(body.begin() + 66, body.end());
            const auto row = rows.find(std::string(reinterpret_cast<const char*>(body.data()), 8));
            if (row != rows.end()) {
                s.row = row->second;
            }
            else {
                // ADD_FAILURE is not fatal, so it can be used in a function that returns a value.
                // The sample is still added, with an empty row, and the count in the caller stays
                // right.
                ADD_FAILURE() << s.file << ": no multisample row names sample " << korfRecordName(entry.record);
            }
            out.push_back(std::move(s));
        }
    }
    return out;
}

TEST(KorgCorpus, LinearSamplesAreTheSourceWavesBigEndian)
{
    BROVANE_REQUIRE_KORG_CORPUS();
    const auto samples = corpusSamples("uncompressed.SET");
    ASSERT_EQ(samples.size(), 11u);
    for (const auto& s : samples) {
        SCOPED_TRACE(s.file + " " + s.row.name);
        EXPECT_EQ(s.format, 0x10);
        EXPECT_EQ(s.row.coefficients, PredictorCoefficients{}) << "linear rows carry no coefficients";
        const auto wav = sourceWav(s.row.name);
        // Fatal, because the loop below indexes wav by the sample's own frame count.
        ASSERT_EQ(wav.size(), s.frames);
        for (std::size_t i = 0; i < s.frames; ++i) {
            // The high byte comes first: 0x12 0x34 reads as 0x1234. The first wrong frame ends the
            // test, which spares a message for each of the thousands after it.
            ASSERT_EQ(static_cast<std::int16_t>((s.data[2 * i] << 8) | s.data[2 * i + 1]), wav[i]) << i;
        }
    }
}

TEST(KorgCorpus, CompressedSamplesDecodeWithTheirRowCoefficients)
{
    BROVANE_REQUIRE_KORG_CORPUS();
    const auto samples = corpusSamples("compressed.SET");
    int compressed = 0;
    for (const auto& s : samples) {
        SCOPED_TRACE(s.file + " " + s.row.name);
        if (s.format != 0x80) {
            EXPECT_EQ(s.format, 0x10) << "tiny samples stay linear";
            continue;
        }
        ++compressed;
        // The codes take one byte per frame, so there must be at least as many bytes as frames.
        ASSERT_GE(s.data.size(), s.frames);
        const PredictorCoefficients k = predictorForRow(s.row.coefficients.c1, s.row.coefficients.c2);
        EXPECT_NE(k, kDefaultPredictor) << "the keyboard writes its coefficients";
        const auto decoded = decodePredictive8(s.data, s.frames, k);
        ASSERT_EQ(decoded.size(), s.frames);
        if (s.row.name == "sine") {
            const auto wav = sourceWav("sine");
            ASSERT_EQ(wav.size(), 44100u);
            const double own = snrDb(wav, decoded);
            // Decodes the same codes with the wrong coefficients on purpose. The low limit on this
            // result shows that the row's pair is what makes the sound come out right, not just
            // any predictor.
            const double fixed = snrDb(wav, decodePredictive8(s.data, s.frames, kDefaultPredictor));
            std::cout << "sine: " << own << " dB with the row's coefficients, " << fixed << " dB with the fixed pair\n";
            EXPECT_GT(own, 40.0);
            EXPECT_LT(fixed, 10.0);
            // Our encoder on the same source does at least as well as the keyboard's.
            const Predictive8Encoding ours = encodePredictive8(wav);
            EXPECT_GE(snrDb(wav, decodePredictive8(ours.codes, ours.codes.size(), ours.coefficients)), own);
        }
        if (s.row.name == "sine1000") {
            EXPECT_GT(snrDb(sourceWav("sine1000"), decoded), 35.0);
        }
    }
    EXPECT_EQ(compressed, 9);
}

// The share of a signal's energy above a quarter of its sample rate, in dB: blocks of up to 1024 frames, each
// with its straight-line trend taken out (a ramp's jump from its end back to its start would fill every band),
// transformed one bin at a time. Neighbouring codes decoded in the wrong order put their differences there.
double highBandDb(const std::vector<std::int16_t>& x)
{
    constexpr std::size_t kBlock = 1024;
    double high = 0;
    double all = 0;
    for (std::size_t at = 0; at < x.size(); at += kBlock) {
        // The last block may be shorter: 2500 frames split into 1024, 1024 and 452. A rest of
        // fewer than 4 frames is dropped.
        const std::size_t n = std::min(kBlock, x.size() - at);
        if (n < 4)
            break;
        // Least-squares line through the block.
        double st = 0, sy = 0, stt = 0, sty = 0;
        for (std::size_t i = 0; i < n; ++i) {
            st += double(i);
            sy += x[at + i];
            stt += double(i) * i;
            sty += double(i) * x[at + i];
        }
        // The divisor is not zero for two or more frames; with n = 4 it is 4 * 14 - 6 * 6 = 20.
        const double slope = (n * sty - st * sy) / (n * stt - st * st);
        const double offset = (sy - slope * st) / n;
        std::vector<double> r(n);
        for (std::size_t i = 0; i < n; ++i)
            r[i] = x[at + i] - (offset + slope * i);
        for (std::size_t k = 0; k <= n / 2; ++k) {
            double re = 0, im = 0;
            for (std::size_t i = 0; i < n; ++i) {
                // Taking k * i modulo n leaves the angle the same but keeps it below one full
                // turn, where sine and cosine lose less precision. For k = 512, i = 1023 and n =
                // 1024 the remainder is 512, half a turn.
                const double phase = 2 * M_PI * double((k * i) % n) / n;
                re += r[i] * std::cos(phase);
                im -= r[i] * std::sin(phase);
            }
            // The sum runs over half the spectrum. For real input the other bins mirror these and
            // are counted by doubling, except bin 0 and bin n / 2, which have no mirror.
            const double power = (re * re + im * im) * (k == 0 || 2 * k == n ? 1 : 2);
            all += power;
            // Bin k lies at k / n of the sample rate, so with n = 1024 the high band starts at bin
            // 256.
            if (4 * k >= n)
                high += power;
        }
    }
    // Silence, or nothing in the high band, would lead to a division by zero or the logarithm of
    // zero; -200 stands for both.
    return all == 0 || high == 0 ? -200.0 : 10 * std::log10(high / all);
}

// Which order the Pa4X family keeps its 8-bit predictive codes in: every keyboard-written compressed mono sample
// decoded with its pairs swapped (the formats library's reading) and in frame order. The signal-to-noise ratio
// against the WAV the sample was made from decides, and the swapped pairs must win it on every file by 3 dB or more.
// The share above a quarter of the sample rate is printed beside it: it does not tell the two orders apart here.
TEST(KorgCorpus, PredictiveCodesOfTheSetFamilyStandInSwappedPairsOnEveryKeyboardWrittenSample)
{
    BROVANE_REQUIRE_KORG_CORPUS();
    constexpr double kClearMarginDb = 3.0;
    int measured = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(test::korgCorpusRoot())) {
        if (!e.is_regular_file() || e.path().extension() != ".PCM")
            continue;
        // The files lie at set/PCM/name.PCM, so two steps up give the set folder.
        const auto set = e.path().parent_path().parent_path();
        const bool pa1000 = set.parent_path().filename() == "pa1000";
        const auto kmp = pa1000 ? test::pa1000MultisampleBank(set.filename().string()) : set / "MULTISMP" / "RAM.KMP";
        // A set without a RAM.KMP gets an empty map. That does no harm while its samples are
        // skipped below, but a compressed mono one then fails for want of a row.
        const auto rows = std::filesystem::exists(kmp) ? sampleRows(kmp) : std::map<std::string, SampleRow>{};
        for (const auto& entry : readKorfListing(readFileBytes(e.path())).entries) {
            const SharedBytes body = storedChunkBody(entry);
            const PcmSampleHeader h = readPcmSampleHeader(body);
            if (!h.isCompressed() || h.channelCount() != 1 || h.prefixLength != 0)
                continue;
            const auto row = rows.find(std::string(reinterpret_cast<const char*>(body.data()), 8));
            ASSERT_NE(row, rows.end()) << test::corpusName(e.path()) << ": no multisample row";
            SCOPED_TRACE(test::corpusName(e.path()) + " " + row->second.name);
            const PredictorCoefficients k = predictorForRow(row->second.coefficients.c1, row->second.coefficients.c2);
            const ByteView data = body.view().subspan(h.dataOffset);
            // Both decodes share the coefficients and the frame count, so the order of the codes
            // is the only thing that differs between the two ratios.
            const auto swapped = decodePredictive8(swapPa4xCodePairs(data), h.frameCount, k);
            const auto inOrder = decodePredictive8(data, h.frameCount, k);
            const auto wav = pa1000 ? sourceWav(row->second.name) : std::vector<std::int16_t>{};
            // Source waves are looked up for pa1000 sets alone, so a compressed mono sample in
            // another folder stops the test here.
            ASSERT_FALSE(wav.empty()) << "no source WAV to measure against";
            const double snrSwapped = snrDb(wav, swapped);
            const double snrInOrder = snrDb(wav, inOrder);
            std::cout << test::corpusName(e.path()) << " " << row->second.name << " (" << h.frameCount
                      << " frames): SNR " << snrSwapped << " dB swapped, " << snrInOrder
                      << " dB in frame order; above fs/4 " << highBandDb(swapped) << " dB swapped, "
                      << highBandDb(inOrder) << " dB in frame order, " << highBandDb(wav) << " dB in the WAV\n";
            EXPECT_GE(snrSwapped - snrInOrder, kClearMarginDb);
            ++measured;
        }
    }
    // Without this count the test would pass if the filters above let no sample through.
    EXPECT_EQ(measured, 9);
}

} // namespace
} // namespace brovane::formats
