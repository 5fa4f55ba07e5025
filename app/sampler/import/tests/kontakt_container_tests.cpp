// The 5-7 chunk container and its verdicts, and the 5-7 monolith read by checked ranges of an open file.
#include "app/sampler/import/kontakt/fastlz.h"
#include "app/sampler/import/kontakt/kontakt_container.h"
#include "app/sampler/import/tests/format_message.h"
#include "app/sampler/import/tests/kontakt_memory_file.h"
#include "testing/kontakt_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace brovane::sampler {
namespace {

using formats::ByteVector;
using test::formatMessageOf;
using test::memoryFile;
using namespace brovane::testing::kontakt;

// Runs a whole container through finishNiContainer, drops the instrument and keeps only the text
// of the format error, so a case can compare verdicts as plain strings.
std::string finishMessage(const ByteVector& bytes)
{
    return formatMessageOf([&] { finishNiContainer(bytes); });
}

// The same kind of preset is placed at several spots: a frame of the outer item, a child item two
// levels down, a plain subtree frame and a compressed one. Each must end in the same
// KontaktInstrument, so the search may not depend on how the preset is wrapped.
TEST(KontaktContainer, FindsThePresetInNestedAndCompressedSubtrees)
{
    const ByteVector preset = onePianoPreset("Piano", "a.wav");
    const KontaktInstrument plain = finishNiContainer(niItem({appIdFrame(2), presetFrame(preset)}));
    EXPECT_EQ(plain.version, "5-7");
    ASSERT_EQ(plain.programs.size(), 1u);
    EXPECT_EQ(plain.programs[0].name, "Piano");
    EXPECT_EQ(plain.programs[0].zones.at(0).samplePath, "Samples/a.wav");

    const ByteVector inner = niItem({presetFrame(onePianoPreset("Inner", "b.wav"))});
    // The outer item holds only an application id, and the preset sits two child levels below it.
    // The walk has to pass through the empty middle item to reach it.
    const KontaktInstrument child = finishNiContainer(niItem({appIdFrame(9)}, {niItem({}, {inner})}));
    EXPECT_EQ(child.programs.at(0).name, "Inner");
    const KontaktInstrument nested = finishNiContainer(niItem({subtreeFrame(inner)}));
    EXPECT_EQ(nested.programs.at(0).name, "Inner");
    // Both FastLZ levels are decoded, since the encoded block and not the caller decides which one
    // applies. The frame also states the unpacked size, taken here from the inner item itself.
    for (const int level : {1, 2}) {
        const KontaktInstrument compressed = finishNiContainer(
            niItem({compressedSubtreeFrame(encodeFastLz(inner, level), static_cast<std::uint32_t>(inner.size()))}));
        EXPECT_EQ(compressed.programs.at(0).name, "Inner");
    }
    // The first preset found is the instrument.
    const KontaktInstrument first =
        finishNiContainer(niItem({presetFrame(preset), presetFrame(onePianoPreset("Second", "c.wav"))}));
    EXPECT_EQ(first.programs.at(0).name, "Piano");
}

// Separates the verdicts from one another. A marker frame of type 116, a list of library names or
// a subtree that cannot be unpacked means protected; an item with none of these merely has no
// readable instrument; broken structure means damaged.
TEST(KontaktContainer, VerdictsOnContainersWithoutAReadablePreset)
{
    const ByteVector preset = onePianoPreset("Piano", "a.wav");
    // At 40 bytes this is longer than the 31-byte case in the table, so it is refused for its
    // content and not for being too little data.
    const ByteVector notAContainer(40, 7);
    const std::string protectedPlain = kontaktProtectedMessage({});
    // The cases below compare against the same function that builds the text, so this line ties it
    // to literal words once.
    EXPECT_NE(protectedPlain.find("Kontakt-it: nuk hapet"), std::string::npos);
    // The library names case shows how the list is cleaned: " A " is trimmed, the empty name is
    // dropped and the list stops after three, so five entries come out as "A, B, C". Among the
    // short payloads, type 109 makes the whole container damaged, while types 101, 106 and 115
    // only leave it without a readable instrument.
    const struct {
        ByteVector bytes;
        std::string message;
    } cases[] = {
        {niItem({appIdFrame(5), presetFrame(preset)}), kontaktOtherApplicationText},
        {niItem({}), kontaktNoReadableInstrumentText},
        {niItem({{116, {}}}), protectedPlain},
        {niItem({libraryNamesFrame({" A ", "B", "", "C", "D"})}),
         "Ky instrument është i një librarie të mbrojtur të Kontakt-it (A, B, C): nuk hapet dhe nuk deshifrohet. "
         "Hape te Kontakt-i yt dhe kampionoje nga Sampler → Kampiono plugin."},
        // Subtrees that do not decompress, decompress to too little, or to something that is not a container.
        {niItem({compressedSubtreeFrame({0x00}, 100)}), protectedPlain},
        {niItem({compressedSubtreeFrame(encodeFastLz(ByteVector(31, 1), 1), 31)}), protectedPlain},
        {niItem({compressedSubtreeFrame(encodeFastLz(notAContainer, 1), 40)}), protectedPlain},
        {niItem({presetFrame(chunk(7, {1, 2}))}), kontaktNoInstrumentText},
        {niItem({presetFrame(ByteVector{1, 2, 3, 4, 5, 6, 7})}), kontaktDamagedText},
        {ByteVector(39, 0), kontaktDamagedText},
        // Payloads shorter than the fields their frame type reads from a fixed start.
        {niItem({{109, ByteVector(3, 0xFF)}}), kontaktDamagedText},
        {niItem({{109, ByteVector(12, 0xFF)}}), kontaktDamagedText},
        {niItem({{101, ByteVector(2, 0xFF)}}), kontaktNoReadableInstrumentText},
        {niItem({{106, ByteVector(1, 0xFF)}}), kontaktNoReadableInstrumentText},
        {niItem({{115, ByteVector(3, 0xFF)}}), kontaktNoReadableInstrumentText},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(finishMessage(c.bytes), c.message);
    }
    // A marker beside a readable preset does not refuse it.
    EXPECT_EQ(finishNiContainer(niItem({{116, {}}, presetFrame(preset)})).programs.size(), 1u);
}

TEST(KontaktContainer, WalkDepthIsBoundedExceptWhereASubtreeFrameStartedIt)
{
    // Puts the protection marker in the innermost item and wraps it in the given number of
    // parents. The verdict then tells whether the walk got all the way down: protected if it saw
    // the marker, damaged if it gave up before.
    const auto nestedChildren = [](int levels) {
        ByteVector item = niItem({{116, {}}});
        for (int i = 0; i < levels; ++i) {
            item = niItem({}, {item});
        }
        return item;
    };
    // 64 levels below the outer item is the deepest walk accepted, and one more is refused, so the
    // two lines pin the limit from both sides.
    EXPECT_EQ(finishMessage(nestedChildren(64)), kontaktProtectedMessage({}));
    EXPECT_EQ(finishMessage(nestedChildren(65)), kontaktDamagedText);
    // The too-deep walk inside a subtree frame costs only that frame.
    EXPECT_EQ(finishMessage(niItem({subtreeFrame(nestedChildren(65))})), kontaktNoReadableInstrumentText);
}

TEST(KontaktContainer, EveryCutAndFlipIsReadOrRefused)
{
    const ByteVector inner = niItem({presetFrame(onePianoPreset("Inner", "b.wav"))});
    // Mixes an application id, library names, a compressed subtree and a marked child, so that
    // cuts and flips land in many kinds of structure, including the packed bytes.
    const ByteVector bytes =
        niItem({appIdFrame(2), libraryNamesFrame({"Lib"}),
                compressedSubtreeFrame(encodeFastLz(inner, 2), static_cast<std::uint32_t>(inner.size()))},
               {niItem({{116, {}}})});
    // The untouched bytes must read first; otherwise the loops below could pass by refusing
    // everything.
    ASSERT_EQ(finishNiContainer(bytes).programs.size(), 1u);
    // Two outcomes are allowed: an instrument with at least one program, or a KorgFormatException
    // with a text. Another exception type is not caught here and fails the test.
    const auto readOrRefuse = [](const ByteVector& candidate) {
        try {
            EXPECT_FALSE(finishNiContainer(candidate).programs.empty());
        }
        catch (const formats::KorgFormatException& error) {
            EXPECT_FALSE(error.message().empty());
        }
    };
    // Tries each proper prefix, from the empty vector up to one byte short of the whole.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        readOrRefuse(ByteVector(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        ByteVector flipped = bytes;
        // XOR with 0x5A turns four bits, for example 0x00 into 0x5A, so the byte always differs
        // from the original.
        flipped[at] ^= 0x5A;
        readOrRefuse(flipped);
    }
}

TEST(KontaktMonolith, PlacesFilesBySortedOrderAndReadsSamplesOnDemand)
{
    const ByteVector instrument = niItem({appIdFrame(2), presetFrame(onePianoPreset("Piano", "a.wav"))});
    // The entries are listed as 3, 1, 2, 4, 5, out of number order. The content checks below hold
    // only if each byte range is matched to its own entry and not to its place in this list.
    const ByteVector bytes = monolith57({{3, "Samples\\B.WAV", {3, 3, 3}},
                                         {1, "Piano.nki", instrument},
                                         {2, "a.wav", {1, 2}},
                                         {4, "notes.txt", {9}},
                                         {5, "a.wav", {4, 5, 6, 7}}});
    const auto file = memoryFile(bytes);
    const KontaktInstrument read = readKontaktMonolith(file);
    EXPECT_EQ(read.version, "5-7 monolith");
    ASSERT_EQ(read.programs.size(), 1u);
    // Three .wav entries give two samples because both a.wav entries share one key; the instrument
    // and notes.txt are not samples.
    ASSERT_EQ(read.embeddedSamples.size(), 2u);
    const std::int64_t beforeSamples = file->bytesRead();
    // The key is the file name without its folder and in lower case, so "Samples\\B.WAV" is found
    // as "b.wav". The value is a function, and calling it does the reading.
    EXPECT_EQ(read.embeddedSamples.at("b.wav")(), (ByteVector{3, 3, 3}));
    // The later of two files with one name wins.
    EXPECT_EQ(read.embeddedSamples.at("a.wav")(), (ByteVector{4, 5, 6, 7}));
    // 3 bytes of b.wav and 4 of the winning a.wav make 7, which shows that the samples were not
    // loaded beforehand and that nothing around them is read.
    EXPECT_EQ(file->bytesRead() - beforeSamples, 7);
}

TEST(KontaktMonolith, RefusesDamagedTablesAndMonolithsWithoutAnInstrument)
{
    const ByteVector good = monolith57({{1, "x.wav", {1}}});
    EXPECT_EQ(formatMessageOf([&] { readKontaktMonolith(memoryFile(good)); }), kontaktMonolithWithoutInstrumentText);
    ByteVector zeroEntries = good;
    // The entry count is stored low byte first from offset 272. Zero entries are refused, as is
    // 0x030D41 below, which is 200,001.
    zeroEntries[272] = 0;
    ByteVector tooMany = good;
    tooMany[272] = 0x41;
    tooMany[273] = 0x0D;
    tooMany[274] = 0x03; // 200,001
    ByteVector pastTheEnd = good;
    // Entries start at 904, and the end offset of an entry's content sits 632 bytes into it. The
    // single file holds one byte, so an end of 2 points past the data.
    pastTheEnd[904 + 632] = 2;
    ByteVector backwards = monolith57({{1, "a.wav", {1, 2}}, {2, "b.nki", {3}}});
    backwards[904 + 640 + 632] = 1; // ends before the previous file's end
    // The first cut stops one byte before the first entry at 904. The cut at 2000 falls short of
    // the content, which starts at 1536 + 640 = 2176 for one entry.
    for (const ByteVector& bytes : {ByteVector(good.begin(), good.begin() + 903), zeroEntries, tooMany,
                                    ByteVector(good.begin(), good.begin() + 2000), pastTheEnd, backwards}) {
        EXPECT_EQ(formatMessageOf([&] { readKontaktMonolith(memoryFile(bytes)); }), kontaktDamagedText);
    }
}

TEST(KontaktMonolith, FileRangesAreCheckedBeforeTheyAreRead)
{
    const auto file = memoryFile(ByteVector(10, 1));
    // Ends exactly at the tenth byte, the last range that still fits.
    EXPECT_EQ(file->readFileRange(8, 2).size(), 2u);
    for (const auto& [offset, length] :
         std::vector<std::pair<std::int64_t, std::int64_t>>{{-1, 1}, {0, -1}, {9, 2}, {11, 0}, {INT64_MAX, 1}}) {
        // The pairs cover negative values, a range one byte too long, an empty range beyond the
        // end, and INT64_MAX with 1, where adding offset and length would overflow. The bindings
        // are copied into o and l because a C++17 lambda cannot capture structured bindings
        // directly.
        EXPECT_EQ(formatMessageOf([&, o = offset, l = length] { file->readFileRange(o, l); }), kontaktDamagedText);
    }
    // A stream shorter than its stated length is a damaged file, not a short result.
    const auto shortStream = std::make_shared<KontaktFile>(std::make_unique<std::istringstream>("abc"), 10);
    EXPECT_EQ(formatMessageOf([&] { shortStream->readFileRange(0, 5); }), kontaktDamagedText);
    // Only the 2 bytes of the successful read are counted, so the refused ranges read nothing.
    EXPECT_EQ(file->bytesRead(), 2);
}

TEST(KontaktMonolith, OpeningATwoGigabyteMonolithReadsOnlyItsTableAndInstrument)
{
    const ByteVector instrument = niItem({appIdFrame(2), presetFrame(onePianoPreset("Piano", "big.wav"))});
    ByteVector bytes = monolith57({{1, "Piano.nki", instrument}, {2, "Samples/big.wav", {0}}});
    // The content end runs on from the instrument's size. Adding 2^31 takes it beyond a signed
    // 32-bit value, so the offsets must be handled in 64 bits.
    const std::uint64_t bigEnd = instrument.size() + (std::uint64_t{1} << 31);
    for (int k = 0; k < 8; ++k) {
        // Overwrites the second entry's end offset, all eight bytes with the lowest first: 904 is
        // the table start, 640 skips the first entry and 632 is the field.
        bytes[904 + 640 + 632 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(bigEnd >> (8 * k));
    }
    const testing::ScratchFolder folder;
    const std::filesystem::path path = folder / "Big.nki";
    {
        // The inner scope closes the stream, so its buffered bytes are on disk before the file is
        // resized.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The sample's two gigabytes are a hole in the file: nothing is written to the disk for them.
    std::filesystem::resize_file(path, 1536 + 2 * 640 + bigEnd);
    const auto file = std::make_shared<KontaktFile>(path);
    const KontaktInstrument read = readKontaktMonolith(file);
    EXPECT_EQ(read.programs.size(), 1u);
    EXPECT_EQ(read.embeddedSamples.count("big.wav"), 1u);
    // The limit is 1 MiB, far below the sample's 2 GiB, so listing big.wav above cannot have read
    // its content.
    EXPECT_LT(file->bytesRead(), 1 << 20);
}

} // namespace
} // namespace brovane::sampler
