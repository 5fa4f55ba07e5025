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

ByteVector zlibOf(std::string_view text)
{
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    ByteVector out(size);
    compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()));
    out.resize(size);
    return out;
}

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

ByteVector k2Header(std::size_t size, bool littleEndian, std::uint16_t kind, std::uint32_t declared)
{
    ByteVector header(size, 0);
    const std::uint8_t magic[] = {0x12, 0x90, 0xA8, 0x7F};
    for (std::size_t i = 0; i < 4; ++i) {
        header[i] = littleEndian ? magic[i] : magic[3 - i];
    }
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
    EXPECT_EQ(strings.tune, 2.0);
    ASSERT_EQ(strings.groups.size(), 1u);
    const KontaktGroup& legato = strings.groups.at(0);
    EXPECT_EQ(legato.tune, 2.0);
    EXPECT_EQ(legato.keyswitch, 24);
    ASSERT_TRUE(legato.attack.has_value());
    EXPECT_NEAR(*legato.attack, 0.01, 1e-9);
    EXPECT_EQ(*legato.sustain, 0.0);
    EXPECT_NEAR(*legato.release, 0.5, 1e-9);
    ASSERT_EQ(strings.zones.size(), 1u);
    EXPECT_EQ(strings.zones[0].samplePath, "Samples/c.wav");
    EXPECT_EQ(strings.zones[0].rootKey, 62);
    EXPECT_EQ(strings.zones[0].lowVelocity, 1);
    EXPECT_EQ(strings.zones[0].loop, std::make_pair(std::int64_t{0}, std::int64_t{1000}));
    // Version 0.7 keeps tunes as ratios.
    EXPECT_EQ(k2.programs[1].name, "Inner");
    EXPECT_EQ(k2.programs[1].tune, 1.0);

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
    const ByteVector cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    const ByteVector partial = inflateInstrumentData(cut);
    EXPECT_FALSE(partial.empty());
    EXPECT_LT(partial.size(), text.size());
    EXPECT_EQ(formatMessageOf([] { inflateInstrumentData({}); }), kontaktXmlUnreadableText);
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
    const ByteVector cut(padded.begin(), padded.end() - 6);
    const ByteVector preset = onePianoPreset("Piano", "a.wav");
    ByteVector header42 = k2Header(222, true, 0x0110, 0);
    const ByteVector packed = encodeFastLz(preset, 1);
    header42[4] = static_cast<std::uint8_t>(packed.size() & 255);
    header42[5] = static_cast<std::uint8_t>(packed.size() >> 8);
    header42[186] = static_cast<std::uint8_t>(preset.size() & 255);
    header42[187] = static_cast<std::uint8_t>(preset.size() >> 8);
    const ByteVector container = niItem({appIdFrame(2), presetFrame(preset)});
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
    ByteVector header42 = k2Header(222, true, 0x0110, 4);
    header42[186] = 100;
    ByteVector tooLarge42 = k2Header(222, true, 0x0110, 4);
    tooLarge42[189] = 0x21; // 553,648,128 bytes
    ByteVector k1Empty(36, 0);
    k1Empty[0] = 0x5A;
    k1Empty[1] = 0xE5;
    k1Empty[2] = 0xD6;
    k1Empty[3] = 0xA4;
    ByteVector unknown(40, 0);
    unknown[0] = 0xCA;
    unknown[7] = 0x0F;
    ByteVector monolith2 = k2Header(170, true, 0x0100, 0);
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
        {monolith2, kontaktDamagedText},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatMessageOf([&] { readKontaktInstrument(memoryFile(c.bytes)); }), c.message);
    }
}

} // namespace
} // namespace brovane::sampler
