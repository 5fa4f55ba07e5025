/*
 * Tests reading PCM banks: listing the samples, decoding their bodies and checking them against
 * the sample map. Fixtures are written in the Pa4X and Pa5X layouts, listed into PcmSampleRef
 * values and decoded, and the audio is compared with what went in. Damaged bodies and banks must
 * give exact error texts. The listing that reads only chunk heads from a file is held to the
 * result of the whole-file listing, errors included. The disk tests work in a temporary folder of
 * their own and remove it at the end.
 */
#include "app/formats/pcm_bank.h"

#include "app/formats/hashing.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korg_format_exception.h"
#include "testing/pa4x_resource_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace brovane::formats {
namespace {

using testing::ResourceLayout;

// Lists bank 0 and then bank 1 into one vector; callers compare it with r.samples by index, so the
// order matters. The SharedBytes made here is gone when the refs are decoded later, so each ref
// has to keep hold of its bytes itself.
std::vector<PcmSampleRef> samplesOf(const testing::FixtureResources& r)
{
    std::vector<PcmSampleRef> all;
    for (std::uint8_t bank = 0; bank < 2; ++bank) {
        const std::string path = "PCM/RAM0" + std::to_string(bank + 1) + ".PCM";
        for (auto& s : listPcmSamples(SharedBytes(testing::pcmBank(r, bank).bytes), path)) {
            all.push_back(std::move(s));
        }
    }
    return all;
}

TEST(PcmBank, DecodedAudioEqualsWhatWasWrittenInBothLayouts)
{
    for (const auto layout : {ResourceLayout::Pa4X, ResourceLayout::Pa5X}) {
        const bool pa5x = layout == ResourceLayout::Pa5X;
        SCOPED_TRACE(pa5x ? "Pa5X" : "Pa4X");
        const auto r = testing::sampleFixtureResources(layout);
        const auto kmp = parseKmpFileChecked(testing::kmpPayload(r));
        const auto samples = samplesOf(r);
        ASSERT_EQ(samples.size(), r.samples.size());
        EXPECT_NO_THROW(checkSampleConsistency(kmp, samples));
        const auto pairs = kmp.sampleCoefficientsById();
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const auto& fixture = r.samples[i];
            const auto& ref = samples[i];
            EXPECT_EQ(ref.name, fixture.name);
            EXPECT_EQ(ref.idHex(), hexOfBytes(fixture.id));
            EXPECT_EQ(ref.prefixLength(), pa5x ? 8u : 0u);
            const ByteVector body = testing::pcmSampleBody(layout, fixture);
            EXPECT_EQ(ref.size, body.size());
            // The key is taken from behind the prefix and the 8 id bytes, so two samples that
            // differ only in their id share a key.
            EXPECT_EQ(ref.contentKey, contentKey(ByteView(body).subspan(ref.prefixLength() + 8)));
            // Coefficients are looked up by the sample's id. A sample without a pair is decoded
            // with none given, and the expected audio below then uses kDefaultPredictor.
            const auto pair = pairs.contains(ref.idHex()) ? std::optional(pairs.at(ref.idHex())) : std::nullopt;
            const auto decoded = decodePcmSample(ref, pair);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->sampleRate, 44100u);
            EXPECT_EQ(decoded->channels, fixture.channels);
            // The loop end is the index of the last frame, not one past it: 4 frames would give 3.
            EXPECT_EQ(decoded->loopEnd, fixture.frames() - 1);
            const auto expected = fixture.compressed ? decodePredictive8(fixture.codes, fixture.frames(),
                                                                         pair.value_or(kDefaultPredictor))
                                                     : fixture.audio;
            EXPECT_EQ(decoded->samples, expected) << fixture.name;
        }
    }
}

// A second reader, from the layout alone: chunk offsets of the builder, then plain byte arithmetic.
TEST(PcmBank, AnIndependentReaderOfTheBankAgrees)
{
    const auto r = testing::sampleFixtureResources(ResourceLayout::Pa5X);
    const auto built = testing::pcmBank(r, 1);
    const auto samples = listPcmSamples(SharedBytes(built.bytes), "PCM/RAM02.PCM");
    ASSERT_EQ(samples.size(), built.chunkOffsets.size());
    const auto& b = built.bytes;
    auto be32 = [&b](std::size_t at) {
        // Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 would
        // not fit a signed int.
        return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
               b[at + 3];
    };
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The chunk starts with 8 bytes of tag and length, and the Pa5X body with 8 bytes of
        // prefix. Counted from behind the prefix, the channel count is at 8, the rate at 10 and
        // the frame count at 14; the audio begins at body + 82.
        const std::size_t body = built.chunkOffsets[i] + 8;
        const std::uint32_t frames = be32(body + 8 + 14);
        const int channels = b[body + 8 + 8];
        std::vector<std::int16_t> data;
        for (std::size_t k = 0; k < std::size_t{frames} * static_cast<std::size_t>(channels); ++k) {
            // The header numbers are stored high byte first but the samples low byte first, so the
            // byte at 83 + 2k is the upper half. k runs over frames times channels, as the
            // channels are interleaved.
            data.push_back(static_cast<std::int16_t>(b[body + 82 + 2 * k] | (b[body + 83 + 2 * k] << 8)));
        }
        const auto decoded = decodePcmSample(samples[i]);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->sampleRate, be32(body + 8 + 10));
        EXPECT_EQ(decoded->channels, channels);
        EXPECT_EQ(decoded->samples, data);
    }
}

TEST(PcmBank, PrefixAndHeaderLengthFollowTheBodysFirstBytes)
{
    // The prefix counts only when these 8 bytes match and the body has at least 16 bytes. The
    // cases miss each condition by the smallest step: 15 bytes, and 0x41 in place of 0x42. With
    // the prefix the header takes 82 bytes, otherwise 66.
    const ByteVector prefix{0, 0, 0, 8, 0, 0, 0, 0x42};
    ByteVector sixteen = prefix;
    sixteen.resize(16);
    ByteVector fifteen = prefix;
    fifteen.resize(15);
    ByteVector other = sixteen;
    other[7] = 0x41;
    EXPECT_EQ(pcmBodyPrefixLength(sixteen), 8u);
    EXPECT_EQ(pcmHeaderLength(sixteen), 82u);
    EXPECT_EQ(pcmBodyPrefixLength(fifteen), 0u);
    EXPECT_EQ(pcmHeaderLength(other), 66u);
}

TEST(PcmBank, DamagedBodiesAreRefusedBeforeAnythingIsSizedFromThem)
{
    testing::FixtureSample s{"S", testing::fixtureId(1, 2, 3)};
    s.audio = {1, 2, 3, 4};
    for (const auto layout : {ResourceLayout::Pa4X, ResourceLayout::Pa5X}) {
        const ByteVector good = testing::pcmSampleBody(layout, s);
        const std::size_t p = layout == ResourceLayout::Pa5X ? 8 : 0;
        struct Case {
            const char* what;
            ByteVector body;
            std::string error;
        };
        // 60 bytes after the prefix is short of the header in both layouts: 60 of 66 for Pa4X and
        // 68 of 82 for Pa5X.
        ByteVector truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(p + 60));
        ByteVector hugeFrames = good;
        // This is the top byte of the frame count, so 4 frames become 0xFF000004. The error has to
        // come from comparing the count with the 8 data bytes, before a buffer of that size is
        // asked for.
        hugeFrames[p + 14] = 0xFF; // about 4 billion frames over 8 data bytes
        const ByteVector oneShort(good.begin(), good.end() - 1);
        ByteVector codesShort = good;
        // In this format a frame takes one byte instead of two, so the same 8 data bytes cover 8
        // frames and a count of 9 is one too many.
        codesShort[p + 9] = 0x80;
        codesShort[p + 17] = 9; // 9 codes promised, 8 there
        for (const auto& c :
             {Case{"header cut", truncated, "PCM sample header truncated"},
              Case{"frame count of gigabytes", hugeFrames, "PCM sample data shorter than its frame count"},
              Case{"last byte missing", oneShort, "PCM sample data shorter than its frame count"},
              Case{"codes missing", codesShort, "PCM sample data shorter than its frame count"}}) {
            try {
                decodePcmSampleBody(c.body);
                ADD_FAILURE() << c.what << ": no error";
            }
            catch (const KorgFormatException& e) {
                EXPECT_EQ(e.message(), c.error) << c.what;
            }
        }
        ByteVector unknownFormat = good;
        // A format byte that is not known is no damage: the result is empty and nothing is thrown.
        unknownFormat[p + 9] = 0x18;
        EXPECT_FALSE(decodePcmSampleBody(unknownFormat));
    }
}

TEST(PcmBank, StereoIsMixedByTruncatedMeanAndOnlyThePrefixedFormHasTwoChannels)
{
    DecodedSample stereo;
    stereo.channels = 2;
    // The mean is cut toward zero: 3 and 0 give 1, -3 and 0 give -1, and -1 and -2 give -1 where a
    // shift would give -2. The pair of 32767 needs a sum wider than 16 bits.
    stereo.samples = {3, 0, -3, 0, 32767, 32767, -1, -2};
    EXPECT_EQ(mixToMono(stereo), (std::vector<std::int16_t>{1, -1, 32767, -1}));
    testing::FixtureSample s{"S", testing::fixtureId(1, 2, 3)};
    s.channels = 2;
    s.audio = {1, 2, 3, 4};
    ByteVector pa4xBody = testing::pcmSampleBody(ResourceLayout::Pa4X, s);
    // Without the prefix the channel byte says 2 but the data are read as one channel.
    EXPECT_EQ(readPcmSampleHeader(pa4xBody).channelCount(), 1);
    // Four values over two channels are 2 frames. Read as one channel, those 2 frames cover only
    // the first two values.
    EXPECT_EQ(decodePcmSampleBody(pa4xBody)->samples, (std::vector<std::int16_t>{1, 2}));
}

TEST(PcmBank, SampleIdsThatCollideAndBanksOfTheOtherLayoutAreRefused)
{
    auto r = testing::sampleFixtureResources(ResourceLayout::Pa4X);
    // The sample map is read from the unchanged fixtures, so in both cases below only the banks
    // are altered and the map stays in the Pa4X form.
    const auto kmp = parseKmpFileChecked(testing::kmpPayload(r));
    auto twice = r;
    twice.samples[3].id = twice.samples[0].id;
    try {
        checkSampleConsistency(kmp, samplesOf(twice));
        ADD_FAILURE() << "no error";
    }
    catch (const KorgFormatException& e) {
        EXPECT_EQ(e.message(), "Sample id 452b102000000001 appears twice");
    }
    auto otherForm = r;
    otherForm.layout = ResourceLayout::Pa5X;
    otherForm.samples[2].channels = 1;
    try {
        checkSampleConsistency(kmp, samplesOf(otherForm));
        ADD_FAILURE() << "no error";
    }
    catch (const KorgFormatException& e) {
        EXPECT_EQ(e.message(), "PCM bank PCM/RAM01.PCM is not in the Pa4X form of RAM.KMP");
    }
}

TEST(PcmBank, MemoryUsageSumsBodySizes)
{
    const auto samples = samplesOf(testing::sampleFixtureResources(ResourceLayout::Pa4X));
    std::int64_t total = 0;
    for (const auto& s : samples) {
        total += static_cast<std::int64_t>(s.size);
    }
    // The used bytes are the whole body sizes, headers included. The capacity is passed through
    // and does not limit them, and a null list counts as no samples.
    const auto usage = SampleMemoryUsage::of(&samples, 1024);
    EXPECT_EQ(usage.usedBytes, total);
    EXPECT_EQ(usage.capacityBytes, 1024);
    EXPECT_EQ(SampleMemoryUsage::of(nullptr, std::nullopt).usedBytes, 0);
}

// The listing from disk reads the heads of the chunks only, and agrees with the listing of the whole file.
TEST(PcmBank, ListingFromDiskHoldsTheHeadersOfTheSameSamples)
{
    // The process id in the name keeps test runs at the same time out of each other's files.
    const auto folder = std::filesystem::temp_directory_path() / ("brovane_pcm_list_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // A long sample, so that the chunk's head is a small part of it, placed after a short one; at these lengths the
    // next head lies inside the window read, across its end, and well beyond it.
    for (const auto& [layout, longFrames] :
         {std::pair{ResourceLayout::Pa4X, 20000}, std::pair{ResourceLayout::Pa5X, 20000},
          std::pair{ResourceLayout::Pa4X, 32740}, std::pair{ResourceLayout::Pa4X, 70000}}) {
        SCOPED_TRACE(layout == ResourceLayout::Pa5X ? "Pa5X" : "Pa4X");
        SCOPED_TRACE(longFrames);
        auto r = testing::sampleFixtureResources(layout);
        r.samples[3].audio.assign(static_cast<std::size_t>(longFrames), 1234);
        for (std::uint8_t bank = 0; bank < 2; ++bank) {
            const auto bytes = testing::pcmBank(r, bank).bytes;
            const auto file = folder / ("RAM0" + std::to_string(bank + 1) + ".PCM");
            writeFileBytes(file, bytes);
            const auto whole = listPcmSamples(SharedBytes(bytes), "PCM/X.PCM");
            const auto heads = listPcmSampleHeaders(file, "PCM/X.PCM");
            ASSERT_EQ(heads.size(), whole.size());
            for (std::size_t i = 0; i < heads.size(); ++i) {
                EXPECT_EQ(heads[i].name, whole[i].name);
                EXPECT_EQ(heads[i].idHex(), whole[i].idHex());
                EXPECT_EQ(heads[i].size, whole[i].size);
                EXPECT_EQ(heads[i].path, "PCM/X.PCM");
                // The content key needs the audio, which this listing does not load, so it stays
                // empty. The chunk held is at most the 8 bytes of chunk head and the longer header
                // of 82.
                EXPECT_TRUE(heads[i].contentKey.empty());
                EXPECT_TRUE(bytesEqual(heads[i].entry.record, whole[i].entry.record));
                EXPECT_LE(heads[i].entry.chunk.size(), 8u + 82u);
                EXPECT_EQ(heads[i].chunkOffset, whole[i].chunkOffset);
                // Both find the sample's whole chunk at that place in the file without listing it again.
                const auto found = pcmSampleChunkAt(SharedBytes(bytes), heads[i]);
                ASSERT_TRUE(found);
                EXPECT_EQ(*found, whole[i].entry.chunk);
                const PcmSampleHeader h = heads[i].header();
                const PcmSampleHeader w = whole[i].header();
                EXPECT_EQ(h.idHex(), w.idHex());
                EXPECT_EQ(h.formatByte, w.formatByte);
                EXPECT_EQ(h.channelCount(), w.channelCount());
                EXPECT_EQ(h.sampleRate, w.sampleRate);
                EXPECT_EQ(h.frameCount, w.frameCount);
                EXPECT_EQ(h.loopEnd, w.loopEnd);
            }
            // Damaged files give the texts of the whole-file reader.
            for (const std::size_t cut : {bytes.size() - 1, std::size_t{40}, std::size_t{10}}) {
                SCOPED_TRACE(cut);
                auto damaged = bytes;
                damaged.resize(cut);
                // The length in the file's outer head is set to match the cut, leaving out the
                // head's own 8 bytes. The readers therefore cannot refuse the file on that length
                // and must meet the damage further in.
                writeBe32(damaged.data() + 4, static_cast<std::uint32_t>(cut - 8));
                writeFileBytes(file, damaged);
                std::string wholeText;
                try {
                    (void)listPcmSamples(SharedBytes(damaged), "x");
                }
                catch (const KorgFormatException& e) {
                    wholeText = e.what();
                }
                // Without this an undamaged reading would leave the text empty, and the comparison
                // below would have no error to stand on.
                ASSERT_FALSE(wholeText.empty());
                try {
                    (void)listPcmSampleHeaders(file, "x");
                    ADD_FAILURE() << "no error";
                }
                catch (const KorgFormatException& e) {
                    EXPECT_EQ(std::string(e.what()), wholeText);
                }
            }
        }
    }
    // A missing file is a matter of the file system, so it is not reported as a format error.
    EXPECT_THROW((void)listPcmSampleHeaders(folder / "missing.PCM", "x"), std::filesystem::filesystem_error);
    std::filesystem::remove_all(folder);
}

// What a listing gives: each sample's name, id, size and place, or the error's text.
template <class List> std::string listingOutcome(List&& list)
{
    // Success and failure both become one string, so two listings can be compared in a single
    // step. The callable runs inside the try; exceptions of other types pass through and fail the
    // test.
    try {
        std::string text;
        for (const PcmSampleRef& sample : list())
            text += sample.name + " " + sample.idHex() + " " + std::to_string(sample.size) + " @" +
                    std::to_string(sample.chunkOffset) + "\n";
        return text;
    }
    catch (const KorgFormatException& e) {
        return std::string("error: ") + e.what();
    }
}

// The listing from disk finds the chunks through the file's closing index; an index that disagrees with the
// chunks in any way is passed over, and the listing is that of the whole file: the same samples, or the same error.
TEST(PcmBank, ListingFromDiskAgreesWithTheWholeFileWhateverTheIndexSays)
{
    const auto folder = std::filesystem::temp_directory_path() / ("brovane_pcm_index_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto r = testing::sampleFixtureResources(ResourceLayout::Pa4X);
    r.samples[3].audio.assign(70000, 1234);
    const auto built = testing::pcmBank(r, 0);
    const ByteVector& bytes = built.bytes;
    // Two chunks are needed: the cases swap the first two sample offsets and change the length of
    // the second chunk.
    ASSERT_GE(built.chunkOffsets.size(), 2u);
    const std::size_t size = bytes.size();
    const std::size_t count = readBe32(bytes.data() + size - 4);
    // The index ends the file: 8 bytes of chunk head, KBEG, the offsets, KEND and the count, 20
    // bytes besides the offsets. The count includes the directory's offset, which comes first at
    // index + 12, so the samples' offsets start at index + 16. A count of 3 gives an index of 32
    // bytes.
    const std::size_t index = size - 20 - 4 * count;
    const std::size_t second = built.chunkOffsets[1];
    // Each case changes one thing in a fresh copy. The first ones touch only the index, the last
    // three only the length of the second chunk, which leaves the index as written but no longer
    // true of the chunks.
    const std::vector<std::pair<std::string, std::function<void(ByteVector&)>>> cases{
        {"as written", [](ByteVector&) {}},
        {"an offset one byte off",
         [&](ByteVector& b) { writeBe32(b.data() + index + 16, readBe32(b.data() + index + 16) + 1); }},
        {"offsets swapped",
         [&](ByteVector& b) {
             const auto first = readBe32(b.data() + index + 16);
             writeBe32(b.data() + index + 16, readBe32(b.data() + index + 20));
             writeBe32(b.data() + index + 20, first);
         }},
        {"the directory's offset wrong", [&](ByteVector& b) { writeBe32(b.data() + index + 12, 0); }},
        {"a count too large", [&](ByteVector& b) { writeBe32(b.data() + size - 4, 1000000); }},
        {"a count of none", [&](ByteVector& b) { writeBe32(b.data() + size - 4, 0); }},
        {"no KEND", [&](ByteVector& b) { b[size - 8] = 'X'; }},
        {"no KBEG", [&](ByteVector& b) { b[index + 8] = 'X'; }},
        {"a chunk longer than its place",
         [&](ByteVector& b) { writeBe32(b.data() + second + 4, readBe32(b.data() + second + 4) + 4); }},
        {"a chunk shorter than its place",
         [&](ByteVector& b) { writeBe32(b.data() + second + 4, readBe32(b.data() + second + 4) - 4); }},
        {"a chunk past the end", [&](ByteVector& b) { writeBe32(b.data() + second + 4, 0x7FFFFFFF); }},
    };
    const auto file = folder / "RAM01.PCM";
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        ByteVector damaged = bytes;
        change(damaged);
        writeFileBytes(file, damaged);
        // The expected outcome is not written down for each case. What the whole-file listing says
        // about the same damaged bytes is the measure, be it samples or an error.
        const std::string whole = listingOutcome([&] { return listPcmSamples(SharedBytes(damaged), "PCM/X.PCM"); });
        EXPECT_EQ(listingOutcome([&] { return listPcmSampleHeaders(file, "PCM/X.PCM"); }), whole);
        // Two equal errors would pass the comparison above, so the untouched file must also give
        // one line for each chunk built.
        if (name == "as written") {
            EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'),
                      static_cast<std::ptrdiff_t>(built.chunkOffsets.size()));
        }
    }
    std::filesystem::remove_all(folder);
}

// Compressed Pa4X data swap the codes of each pair of frames; a last odd code stays in place; Pa5X data do not swap.
// A file written again since it was listed: a sample is taken at its recorded place only while the chunk there is
// still its own.
TEST(PcmBank, ASampleIsFoundAtItsPlaceOnlyWhileItIsStillThere)
{
    auto r = testing::sampleFixtureResources(ResourceLayout::Pa4X);
    const ByteVector bytes = testing::pcmBank(r, 0).bytes;
    const auto listed = listPcmSamples(SharedBytes(bytes), "PCM/RAM01.PCM");
    ASSERT_GE(listed.size(), 2u);
    const PcmSampleRef& second = listed[1];
    ASSERT_TRUE(pcmSampleChunkAt(SharedBytes(bytes), second));

    // The first sample of the file grew, so every later chunk moved.
    const auto first = std::find_if(r.samples.begin(), r.samples.end(),
                                    [&](const auto& sample) { return sample.name == listed[0].name; });
    ASSERT_NE(first, r.samples.end());
    if (first->compressed)
        first->codes.insert(first->codes.end(), {1, 2});
    else
        first->audio.push_back(7);
    const ByteVector moved = testing::pcmBank(r, 0).bytes;
    EXPECT_FALSE(pcmSampleChunkAt(SharedBytes(moved), second));
    // The same place and length, another id.
    ByteVector otherId = bytes;
    // The id stands at the start of the body, behind the 8 bytes of chunk head and the prefix if
    // there is one. Flipping its first byte leaves the offset and the length as they were, so only
    // the id can tell the difference.
    otherId[second.chunkOffset + 8 + second.prefixLength()] ^= 0xFF;
    EXPECT_FALSE(pcmSampleChunkAt(SharedBytes(otherId), second));
    // Cut short before the sample's end.
    ByteVector cut = bytes;
    // The chunk ends at its offset + 8 + size; one byte less is already enough to refuse it.
    cut.resize(static_cast<std::size_t>(second.chunkOffset) + 8 + second.size - 1);
    EXPECT_FALSE(pcmSampleChunkAt(SharedBytes(cut), second));
}

TEST(PcmBank, CompressedPa4xDataHoldTheirCodesInSwappedPairs)
{
    // With 4 frames the pairs 10 20 and F0 08 are read as 20 10 and 08 F0; with 5 the single 33
    // has no partner and stays last.
    const ByteVector stored{0x10, 0x20, 0xF0, 0x08, 0x33};
    struct Case {
        std::size_t frames;
        ByteVector inFrameOrder;
    };
    for (const Case& c :
         {Case{5, {0x20, 0x10, 0x08, 0xF0, 0x33}}, Case{4, {0x20, 0x10, 0x08, 0xF0}}, Case{1, {0x20}}}) {
        SCOPED_TRACE(c.frames);
        // A zeroed header of 66 bytes is enough for the Pa4X form: the zeros do not match the
        // prefix, and only the channel count, the format and the frame count are filled in.
        ByteVector body(66, 0);
        body[8] = 1;
        body[9] = kPcmFormatPredictive8;
        writeBe32(body.data() + 14, static_cast<std::uint32_t>(c.frames));
        // A single frame still gets its whole pair stored, 10 20, and its code is then the second
        // byte, 20. The swap must therefore come before the cut to the frame count; cutting first
        // would yield 10.
        appendBytes(body, ByteView(stored).first(c.frames == 1 ? 2 : c.frames));
        const auto decoded = decodePcmSampleBody(body, PredictorCoefficients{31066, -14785});
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->samples, decodePredictive8(c.inFrameOrder, c.frames, {31066, -14785}));
    }
    // Swapping is its own inverse, also for an odd length, so one function serves reading and
    // writing.
    EXPECT_EQ(swapPa4xCodePairs(swapPa4xCodePairs(stored)), stored);
    testing::FixtureSample stereo{"St", testing::fixtureId(1, 2, 3)};
    stereo.channels = 2;
    stereo.compressed = true;
    stereo.codes = {0x10, 0x20, 0x30, 0x40};
    const auto decoded = decodePcmSampleBody(testing::pcmSampleBody(ResourceLayout::Pa5X, stereo), kDefaultPredictor);
    ASSERT_TRUE(decoded);
    // Stereo codes alternate left and right, and each channel is decoded as a run of its own: 10
    // 30 and 20 40. One run over all four codes would let each channel disturb the other's
    // prediction.
    const auto left = decodePredictive8(ByteVector{0x10, 0x30}, 2);
    const auto right = decodePredictive8(ByteVector{0x20, 0x40}, 2);
    EXPECT_EQ(decoded->samples, (std::vector<std::int16_t>{left[0], right[0], left[1], right[1]}));
}

} // namespace
} // namespace brovane::formats
