// Instruments of each generation recognised by their first bytes: the XML eras through zlib, the 4.2 FastLZ preset,
// the 5-7 container and monolith, and every refusal of the recognition.
#include "app/sampler/import/kontakt/kontakt_instrument.h"
#include "app/sampler/import/kontakt/kontakt_xml.h"
#include "app/sampler/import/tests/format_message.h"
#include "app/sampler/import/tests/kontakt_memory_file.h"
#include "testing/kontakt_fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sstream>

namespace brovane::sampler {
namespace {

using formats::ByteVector;
using test::formatMessageOf;
using test::memoryFile;
using namespace brovane::testing::kontakt;

// Builds instrument files of several generations in memory and checks which version, programs and
// samples the reader finds, or which message it refuses with. Payloads are compressed or packed by
// the helpers, put behind a hand-filled header and passed to readKontaktInstrument, which chooses
// the format from the leading bytes. The XML parser and the inflating step are also tested on
// their own. Monoliths of the second generation are put together block by block by a small writer
// whose byte order is set once, before the first write.
ByteVector zlibOf(std::string_view text)
{
    // compressBound gives the worst-case size for the buffer. compress then replaces size with the
    // length it really wrote, and the resize below drops the unused tail.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    ByteVector out(size);
    compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()));
    out.resize(size);
    return out;
}

// The markup holds items that must not come through: a group without an index and a zone with an
// empty file name. The one-shot loop stands before the usable one, so a reader that took the first
// loop would give an end of 50 instead of 1000. The inner program has an older version, so both
// tune rules are met in one text.
constexpr std::string_view k2Xml = R"(<K2_Container><K2_Program name="Strings" version="0.8">
<Parameters><V name="volume" value="0.5"/><V name="tune" value="1"/></Parameters>
<Groups><K2_Group index="0" name="Legato"><Parameters><V name="tune" value="1"/><V name="releaseTrigger" value="no"/></Parameters>
<GroupStart><StartCriteria><V name="mode" value="on_key"/><V name="key_min" value="24"/></StartCriteria></GroupStart>
<IntModulators><K2_IntMod><V name="target" value="volume"/>
<Envelope type="ahd"><V name="attack" value="10"/><V name="decay" value="500"/></Envelope></K2_IntMod></IntModulators>
</K2_Group><K2_Group name="no index"/></Groups>
<Zones><K2_Zone groupIdx="0"><Parameters><V name="rootKey" value="62"/><V name="lowKey" value="60"/><V name="highKey" value="64"/></Parameters>
<Sample><V name="file" value="Samples\c.wav"/></Sample>
<Loops><Loop><V name="mode" value="oneshot"/><V name="loopStart" value="0"/><V name="loopLength" value="50"/></Loop>
<Loop><V name="mode" value="until_end"/><V name="loopStart" value="0"/><V name="loopLength" value="1000"/></Loop></Loops></K2_Zone>
<K2_Zone><Sample><V name="file" value=""/></Sample></K2_Zone></Zones>
<K2_Program name="Inner" version="0.7"><Parameters><V name="tune" value="1"/></Parameters></K2_Program>
</K2_Program></K2_Container>)";

ByteVector withHeader(const ByteVector& header, const ByteVector& payload)
{
    return joined({header, payload});
}

// Fills in the magic, the declared length at offset 4 and the kind at offset 8; the rest stays
// zero for the caller to patch. The size must be at least 10, since those fields are written
// without a check.
ByteVector k2Header(std::size_t size, bool littleEndian, std::uint16_t kind, std::uint32_t declared)
{
    ByteVector header(size, 0);
    // The magic is listed in the order it has in a little-endian file; a big-endian file starts
    // with 7F A8 90 12.
    const std::uint8_t magic[] = {0x12, 0x90, 0xA8, 0x7F};
    for (std::size_t i = 0; i < 4; ++i) {
        header[i] = littleEndian ? magic[i] : magic[3 - i];
    }
    // A declared length of 36 is written as 24 00 00 00 here and as 00 00 00 24 in the other
    // branch.
    if (littleEndian) {
        header[4] = static_cast<std::uint8_t>(declared & 255);
        header[5] = static_cast<std::uint8_t>((declared >> 8) & 255);
        header[6] = static_cast<std::uint8_t>((declared >> 16) & 255);
        header[7] = static_cast<std::uint8_t>(declared >> 24);
        header[8] = static_cast<std::uint8_t>(kind & 255);
        header[9] = static_cast<std::uint8_t>(kind >> 8);
    }
    else {
        formats::writeBe32(header.data() + 4, declared);
        formats::writeBe16(header.data() + 8, kind);
    }
    return header;
}

TEST(KontaktInstrument, XmlErasReadTheirPrograms)
{
    const KontaktInstrument k2 = parseKontaktXml("2-4.1", ByteVector(k2Xml.begin(), k2Xml.end()));
    ASSERT_EQ(k2.programs.size(), 2u);
    const KontaktProgram& strings = k2.programs[0];
    EXPECT_EQ(strings.name, "Strings");
    EXPECT_EQ(strings.volume, 0.5);
    // The stored tune of 1 becomes 2.0 for version 0.8, while the same 1 in the inner program of
    // version 0.7 stays 1.0.
    EXPECT_EQ(strings.tune, 2.0);
    ASSERT_EQ(strings.groups.size(), 1u);
    const KontaktGroup& legato = strings.groups.at(0);
    EXPECT_EQ(legato.tune, 2.0);
    // The keyswitch is taken from key_min of the start criterion whose mode is on_key.
    EXPECT_EQ(legato.keyswitch, 24);
    // The ahd envelope states only attack and decay, in milliseconds: 10 becomes 0.01 s. Sustain
    // is then 0 and the decay of 500 serves as the release of 0.5 s.
    ASSERT_TRUE(legato.attack.has_value());
    EXPECT_NEAR(*legato.attack, 0.01, 1e-9);
    EXPECT_EQ(*legato.sustain, 0.0);
    EXPECT_NEAR(*legato.release, 0.5, 1e-9);
    ASSERT_EQ(strings.zones.size(), 1u);
    EXPECT_EQ(strings.zones[0].samplePath, "Samples/c.wav");
    EXPECT_EQ(strings.zones[0].rootKey, 62);
    // The zone states no velocity, so this is the default lower bound.
    EXPECT_EQ(strings.zones[0].lowVelocity, 1);
    // The pair holds start and end, not start and length: 0 and 0 + 1000, from the until_end loop.
    EXPECT_EQ(strings.zones[0].loop, std::make_pair(std::int64_t{0}, std::int64_t{1000}));
    // Version 0.7 keeps tunes as ratios.
    EXPECT_EQ(k2.programs[1].name, "Inner");
    EXPECT_EQ(k2.programs[1].tune, 1.0);

    // In the second zone file_ex2 and file disagree, which shows that file_ex2 wins. That zone has
    // no pan either, so it must get 0.0 rather than the pan of its neighbour or its program.
    const std::string niss = R"(<NiSS_Program name="Old"><Parameters><V name="masterPan" value="1.0"/></Parameters>
<Zones><NiSS_Zone><Parameters><V name="zonePan" value="1.0"/></Parameters><Sample><V name="file" value="a.wav"/></Sample></NiSS_Zone>
<NiSS_Zone><Sample><V name="file_ex2" value="b.wav"/><V name="file" value="x.wav"/></Sample></NiSS_Zone></Zones></NiSS_Program>)";
    const KontaktInstrument old = parseKontaktXml("1", ByteVector(niss.begin(), niss.end()));
    ASSERT_EQ(old.programs.size(), 1u);
    EXPECT_EQ(old.programs[0].pan, 1.0);
    ASSERT_EQ(old.programs[0].zones.size(), 2u);
    EXPECT_EQ(old.programs[0].zones[0].pan, 1.0);
    EXPECT_EQ(old.programs[0].zones[1].pan, 0.0);
    EXPECT_EQ(old.programs[0].zones[1].samplePath, "b.wav");

    EXPECT_EQ(formatMessageOf([] {
                  // This markup is well formed but holds no program, which gives a different
                  // message from the unclosed comment below, which cannot be parsed at all.
                  parseKontaktXml("1", ByteVector{'<', 'x', '/', '>'});
              }),
              kontaktXmlNoInstrumentText);
    EXPECT_EQ(formatMessageOf([] { parseKontaktXml("1", ByteVector{'<', '!', '-', '-'}); }), kontaktXmlUnreadableText);
}

TEST(KontaktInstrument, InflateKeepsWhatDecodedBeforeTheDamage)
{
    const std::string text(20000, 'k');
    const ByteVector whole = zlibOf(text);
    EXPECT_EQ(inflateInstrumentData(whole).size(), text.size());
    // Half of the stream lacks its end and its checksum. The bytes decoded up to the cut are
    // returned, so the result must be neither empty nor complete.
    const ByteVector cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    const ByteVector partial = inflateInstrumentData(cut);
    EXPECT_FALSE(partial.empty());
    EXPECT_LT(partial.size(), text.size());
    EXPECT_EQ(formatMessageOf([] { inflateInstrumentData({}); }), kontaktXmlUnreadableText);
    // A zlib stream has 8 in the low four bits of its first byte; 0xAB has 11, so nothing decodes
    // and the data is refused instead of giving an empty result.
    EXPECT_EQ(formatMessageOf([] { inflateInstrumentData(ByteVector(40, 0xAB)); }), kontaktXmlUnreadableText);
}

TEST(KontaktInstrument, RecognisesEachGenerationByItsFirstBytes)
{
    const ByteVector xml = zlibOf(k2Xml);
    ByteVector k1Header(36, 0);
    k1Header[0] = 0xB3; // the first magic reversed
    k1Header[1] = 0x6E;
    k1Header[2] = 0xE5;
    k1Header[3] = 0x5E;
    // Blanks after the description, so that a cut near the end of the stream leaves whole markup.
    const ByteVector padded = zlibOf(std::string(k2Xml) + std::string(5000, ' '));
    // The last four bytes of a zlib stream are its checksum, so taking off six also removes the
    // last two bytes of the compressed data.
    const ByteVector cut(padded.begin(), padded.end() - 6);
    const ByteVector preset = onePianoPreset("Piano", "a.wav");
    ByteVector header42 = k2Header(222, true, 0x0110, 0);
    const ByteVector packed = encodeFastLz(preset, 1);
    // The packed length goes to offset 4 and the unpacked length to offset 186, low byte first.
    // Only two bytes of each are filled, so the preset and its packed form must stay below 65,536
    // bytes.
    header42[4] = static_cast<std::uint8_t>(packed.size() & 255);
    header42[5] = static_cast<std::uint8_t>(packed.size() >> 8);
    header42[186] = static_cast<std::uint8_t>(preset.size() & 255);
    header42[187] = static_cast<std::uint8_t>(preset.size() >> 8);
    const ByteVector container = niItem({appIdFrame(2), presetFrame(preset)});
    // The same container is used bare and wrapped, so the two last cases differ only in the
    // monolith around it.
    const ByteVector monolith = monolith57({{1, "Piano.nki", container}});
    const struct {
        ByteVector bytes;
        const char* version;
    } cases[] = {
        {withHeader(k1Header, xml), "1"},
        {withHeader(k2Header(36, false, 0, 36), xml), "1.5"},
        {withHeader(k2Header(170, true, 0x0100, 0), xml), "2-4.1"},
        // A stated length that does not inflate falls back to the rest of the file.
        {withHeader(k2Header(170, false, 0x0100, 5), xml), "2-4.1"},
        {withHeader(header42, packed), "4.2"},
        {container, "5-7"},
        {monolith, "5-7 monolith"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const KontaktInstrument instrument = readKontaktInstrument(memoryFile(c.bytes));
        EXPECT_EQ(instrument.version, c.version);
        EXPECT_FALSE(instrument.programs.empty()) << c.version;
    }
    // A cut zlib stream still gives the programs before the cut.
    EXPECT_EQ(readKontaktInstrument(memoryFile(withHeader(k1Header, cut))).programs.size(), 2u);
}

TEST(KontaktInstrument, RefusalsOfTheRecognition)
{
    // The declared 4 matches the four payload bytes added in the table. The first of them, 0xE0,
    // names a FastLZ level that does not exist, and a payload that fails to unpack is reported as
    // protected, not as damaged.
    ByteVector header42 = k2Header(222, true, 0x0110, 4);
    header42[186] = 100;
    ByteVector tooLarge42 = k2Header(222, true, 0x0110, 4);
    // Offset 189 is the top byte of the unpacked length that starts at 186.
    tooLarge42[189] = 0x21; // 553,648,128 bytes
    ByteVector k1Empty(36, 0);
    k1Empty[0] = 0x5A;
    k1Empty[1] = 0xE5;
    k1Empty[2] = 0xD6;
    k1Empty[3] = 0xA4;
    ByteVector unknown(40, 0);
    // The message for an unknown start quotes the first eight bytes. A nonzero value at index 7
    // shows that the quote reaches that far.
    unknown[0] = 0xCA;
    unknown[7] = 0x0F;
    ByteVector monolith2 = k2Header(170, true, 0x0100, 0);
    // A 1 at offset 42 marks a monolith. The file ends with its header, so no block follows and no
    // instrument is found.
    monolith2[42] = 1;
    const struct {
        ByteVector bytes;
        std::string message;
    } cases[] = {
        {ByteVector(35, 0), notKontaktText},
        {unknown, std::string(notKontaktText) + ": fillon me ca 00 00 00 00 00 00 0f"},
        {k1Empty, kontaktXmlUnreadableText},
        {withHeader(header42, {0xE0, 1, 2, 3}), kontaktProtectedMessage({})},
        {withHeader(tooLarge42, {0, 1, 2, 3}), kontaktDamagedText},
        {k2Header(100, true, 0x0110, 0), kontaktDamagedText},
        {k2Header(200, true, 0x0120, 0), kontaktDamagedText},
        {monolith2, kontakt2MonolithNoInstrumentText},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatMessageOf([&] { readKontaktInstrument(memoryFile(c.bytes)); }), c.message);
    }
}

// Writes a Kontakt 2 monolith's blocks in either byte order.
struct Kontakt2Writer {
    // Must be set before the first write, because the header, tags and fields all follow it and a
    // file with mixed orders could not be read.
    bool littleEndian = true;
    ByteVector bytes;

    // Overwrites bytes that must already exist; it never grows the buffer. The comma expression is
    // cast to void so that both branches of the conditional have the same type.
    void u16(std::size_t at, std::uint16_t value)
    {
        littleEndian ? (void)(bytes[at] = static_cast<std::uint8_t>(value & 255),
                              bytes[at + 1] = static_cast<std::uint8_t>(value >> 8))
                     : formats::writeBe16(bytes.data() + at, value);
    }
    // The little-endian branch writes the low half first, so 0x5E70AC54 is stored as 54 AC 70 5E.
    void u32(std::size_t at, std::uint32_t value)
    {
        if (littleEndian) {
            u16(at, static_cast<std::uint16_t>(value & 0xFFFF));
            u16(at + 2, static_cast<std::uint16_t>(value >> 16));
        }
        else {
            formats::writeBe32(bytes.data() + at, value);
        }
    }
    // Appends a zero-filled block with its tag in front and returns its offset. Callers patch
    // fields relative to that offset, which stays valid when later blocks make the buffer move.
    std::size_t block(std::uint32_t tag, std::size_t size)
    {
        const std::size_t at = bytes.size();
        bytes.resize(at + size, 0);
        u32(at, tag);
        return at;
    }
    // Replaces the whole buffer, so it must come before any block.
    void header()
    {
        bytes = k2Header(170, littleEndian, 0x0100, 0);
        u32(42, 1);
    }
    struct Entry {
        std::int32_t target;
        std::int16_t kind;
        std::string name;
    };
    // Each entry is a 2-byte record length, a 4-byte target, a 2-byte kind and a zero-terminated
    // name of 2-byte characters. The length counts itself: "B.NCW" gives 8 + 10 + 2 = 20. The
    // returned offset serves as the target of a folder entry in another directory.
    std::size_t directory(const std::vector<Entry>& entries)
    {
        const std::size_t at = block(0x5E70AC54, 22);
        u32(at + 14, static_cast<std::uint32_t>(entries.size()));
        for (const Entry& entry : entries) {
            const std::size_t start = bytes.size();
            bytes.resize(start + 8 + 2 * entry.name.size() + 2, 0);
            u16(start, static_cast<std::uint16_t>(8 + 2 * entry.name.size() + 2));
            u32(start + 2, static_cast<std::uint32_t>(entry.target));
            u16(start + 6, static_cast<std::uint16_t>(entry.kind));
            for (std::size_t i = 0; i < entry.name.size(); ++i) {
                // The cast to an unsigned byte keeps a character above 127 from being
                // sign-extended into the upper half.
                u16(start + 8 + 2 * i, static_cast<std::uint8_t>(entry.name[i]));
            }
        }
        return at;
    }
    // The data length goes to offset 23 of a 35-byte head. Two zero bytes follow the data and are
    // not counted in that length, so they must not show up in the sample.
    void fileData(const ByteVector& data)
    {
        const std::size_t at = block(0x16CCF80A, 35);
        u32(at + 23, static_cast<std::uint32_t>(data.size()));
        u32(at + 27, 2);
        bytes.insert(bytes.end(), data.begin(), data.end());
        bytes.insert(bytes.end(), 2, 0);
    }
    // No length is written for the compressed data, so this block is placed last in the files
    // built here.
    void instrument(const ByteVector& zlib)
    {
        block(0x4916E63C, 197);
        bytes.insert(bytes.end(), zlib.begin(), zlib.end());
    }
};

TEST(KontaktInstrument, Kontakt2MonolithsNameTheirSamplesAndLeaveImpulseResponsesOut)
{
    for (const bool littleEndian : {true, false}) {
        Kontakt2Writer writer{littleEndian, {}};
        writer.header();
        // The folder of impulse responses comes first, so that its file would take the first data block.
        const std::size_t irFolder = writer.directory({{0, 2, "hall.wav"}});
        // The first entry points to the directory written above. Of the remaining three,
        // readme.txt is no sample, which leaves two names to be matched with data blocks in order.
        writer.directory({{static_cast<std::int32_t>(irFolder), 1, "IR Samples"},
                          {0, 2, "Piano C4.wav"},
                          {0, 3, "readme.txt"},
                          {0, 3, "B.NCW"}});
        writer.fileData({1, 2, 3});
        const std::size_t skipAt = writer.block(0x2AE905FA, 22);
        // The length is a 64-bit field at offset 14. Its low half comes first in little-endian
        // order and at offset 18 in big-endian order, so the five filler bytes are declared
        // correctly in both.
        writer.u32(skipAt + (littleEndian ? 14 : 18), 5);
        writer.bytes.insert(writer.bytes.end(), 5, 0xEE);
        writer.block(0x0040179F, 36); // bits 0: no sample data
        writer.instrument(zlibOf(k2Xml));
        const KontaktInstrument read = readKontaktInstrument(memoryFile(writer.bytes));
        EXPECT_EQ(read.version, "2-4.1 monolith");
        EXPECT_EQ(read.programs.size(), 2u);
        // Two names, one data block: the second name has no bytes.
        ASSERT_EQ(read.embeddedSamples.size(), 1u) << littleEndian;
        // Samples are keyed by their name in lower case, and the stored value is a function that
        // yields the bytes when called.
        EXPECT_EQ(read.embeddedSamples.at("piano c4.wav")(), (ByteVector{1, 2, 3}));
    }
}

TEST(KontaktInstrument, Kontakt2MonolithFaults)
{
    Kontakt2Writer unknownBlock{true, {}};
    unknownBlock.header();
    unknownBlock.block(0xDEADBEEF, 8);
    Kontakt2Writer unknownEntry{true, {}};
    unknownEntry.header();
    unknownEntry.directory({{0, 5, "x.wav"}});
    // A valid instrument follows the directory, so the refusal can only come from the entry of
    // kind 5.
    unknownEntry.instrument(zlibOf(k2Xml));
    Kontakt2Writer noInstrument{false, {}};
    noInstrument.header();
    noInstrument.fileData({1});
    Kontakt2Writer farSkip{true, {}};
    farSkip.header();
    const std::size_t at = farSkip.block(0x2AE905FA, 22);
    // Offset 18 is the high half of the 64-bit length in this byte order. Setting its top bit
    // makes the length negative when read as signed and far beyond the file when read as unsigned.
    farSkip.u32(at + 18, 0x80000000u);
    const struct {
        ByteVector bytes;
        std::string message;
    } cases[] = {
        {unknownBlock.bytes, std::string(kontakt2MonolithUnknownBlockText) + "deadbeef"},
        {unknownEntry.bytes, kontakt2MonolithUnknownEntryText},
        {noInstrument.bytes, kontakt2MonolithNoInstrumentText},
        {farSkip.bytes, kontaktDamagedText},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatMessageOf([&] { readKontaktInstrument(memoryFile(c.bytes)); }), c.message);
    }
}

} // namespace
} // namespace brovane::sampler
