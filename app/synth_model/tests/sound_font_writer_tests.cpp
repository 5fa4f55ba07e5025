// The SF2 writer's file image: its chunk layout, names, sample headers with their loops, and each zone's
// generators in their order and amounts.
#include "app/synth_model/sound_font_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace brovane::synth_model {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads four bytes without a bounds check, so at + 3 must lie inside b.
std::uint32_t le32(const Bytes& b, std::size_t at)
{
    // Bytes promote to int before a shift. The top byte is widened to 32 unsigned bits first,
    // since a value of 128 or more shifted by 24 would not fit a signed int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
// Amounts come back signed, so tests can state negative generators directly: the bytes 1e f5 read
// as 0xF51E, which is -2786. Key and velocity ranges stay positive because their high byte is at
// most 127.
int le16s(const Bytes& b, std::size_t at)
{
    return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8));
}

// The data of every leaf chunk by id, walking into the LIST chunks.
std::map<std::string, Bytes> leafChunks(const Bytes& file)
{
    // Keyed by id alone: if an id occurred twice, the later chunk would replace the earlier.
    std::map<std::string, Bytes> out;
    // A lambda cannot name itself, so it takes itself as a parameter to recurse.
    const auto walk = [&](auto&& self, std::size_t pos, std::size_t end) -> void {
        while (pos + 8 <= end) {
            const std::string id(file.begin() + static_cast<std::ptrdiff_t>(pos),
                                 file.begin() + static_cast<std::ptrdiff_t>(pos + 4));
            const std::size_t size = le32(file, pos + 4);
            if (id == "LIST" || id == "RIFF") {
                // A container holds a four-byte kind after its eight-byte header, so its children
                // start at 12. Its size counts that kind, so the end is still measured from pos +
                // 8.
                self(self, pos + 12, pos + 8 + size);
            }
            else {
                out[id] = Bytes(file.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                                file.begin() + static_cast<std::ptrdiff_t>(pos + 8 + size));
            }
            // Chunks start at even offsets: an odd size is followed by a pad byte that the size
            // leaves out. A chunk of 5 bytes moves pos by 8 + 5 + 1 = 14.
            pos += 8 + size + (size & 1);
        }
    };
    walk(walk, 0, file.size());
    return out;
}

// Reads up to the first zero byte, not to the field's width. A name that filled all 20 bytes would
// run on into the next field, so comparing a name also checks that it is terminated.
std::string nameAt(const Bytes& b, std::size_t at)
{
    return std::string(reinterpret_cast<const char*>(b.data() + at));
}

TEST(SoundFontWriter, BankNameAndEmptyBankLayout)
{
    // The terminator and the padding to an even length are part of the data itself: "ab" needs two
    // zeros, "abc" one. A character outside ASCII becomes a single question mark, although it
    // takes two bytes in UTF-8.
    const struct {
        std::string name;
        Bytes inam;
    } cases[] = {{"ab", {'a', 'b', 0, 0}}, {"abc", {'a', 'b', 'c', 0}}, {"", {0, 0}}, {"Zë", {'Z', '?', 0, 0}}};
    for (const auto& c : cases) {
        const auto chunks = leafChunks(buildSoundFontBytes(c.name, {}, {}, {}, {}));
        EXPECT_EQ(chunks.at("INAM"), c.inam) << c.name;
        EXPECT_EQ(chunks.at("ifil"), (Bytes{2, 0, 1, 0}));
        // With no presets and no samples the tables still hold their closing record: 38 bytes for
        // a preset header, 46 for a sample header, 10 for a modulator.
        EXPECT_EQ(chunks.at("phdr").size(), 38u);
        EXPECT_EQ(nameAt(chunks.at("phdr"), 0), "EOP");
        EXPECT_EQ(chunks.at("shdr").size(), 46u);
        EXPECT_EQ(chunks.at("pmod"), Bytes(10, 0));
    }
    // The 202 bytes include the terminator, so 250 characters must have been cut.
    const auto longName = leafChunks(buildSoundFontBytes(std::string(250, 'x'), {}, {}, {}, {}));
    EXPECT_EQ(longName.at("INAM").size(), 202u);
}

TEST(SoundFontWriter, SampleHeadersPlaceSamplesAndLimitLoops)
{
    // The empty sample in the middle shows that a sample without frames still gets its header and
    // its gap. The loop list is shorter than the sample list: the third sample has no entry at
    // all, the second an empty one.
    const std::vector<std::vector<std::int16_t>> samples = {std::vector<std::int16_t>(100, 7), {}, {1, 2, 3, 4}};
    const auto chunks =
        leafChunks(buildSoundFontBytes("b", samples, {44100, 48000, 22050}, {std::pair{10, 500}, std::nullopt}, {}));
    // Each sample is followed by 46 frames of silence, two bytes a frame.
    EXPECT_EQ(chunks.at("smpl").size(), 2u * (100 + 46 + 0 + 46 + 4 + 46));
    const Bytes& shdr = chunks.at("shdr");
    ASSERT_EQ(shdr.size(), 46u * 4);
    // Starts add up the lengths and gaps before them: 100 + 46 = 146, then 146 + 0 + 46 = 192.
    // Loop points count from the start of the pool, not of the sample. The first loop's end of 500
    // is limited to the sample's 100 frames, and a sample without a loop gets its whole length as
    // one.
    const struct {
        std::uint32_t start, end, loopStart, loopEnd, rate;
    } expected[] = {{0, 100, 10, 100, 44100}, {146, 146, 146, 146, 48000}, {192, 196, 192, 196, 22050}};
    for (std::size_t i = 0; i < 3; ++i) {
        // A header is 46 bytes: the name takes 20, then come five 32-bit numbers, the root key at
        // 40 and the sample type at 44, where 1 means mono.
        const std::size_t at = 46 * i;
        EXPECT_EQ(nameAt(shdr, at), "S" + std::to_string(i));
        EXPECT_EQ(le32(shdr, at + 20), expected[i].start);
        EXPECT_EQ(le32(shdr, at + 24), expected[i].end);
        EXPECT_EQ(le32(shdr, at + 28), expected[i].loopStart);
        EXPECT_EQ(le32(shdr, at + 32), expected[i].loopEnd);
        EXPECT_EQ(le32(shdr, at + 36), expected[i].rate);
        EXPECT_EQ(shdr[at + 40], 60);
        EXPECT_EQ(le16s(shdr, at + 44), 1);
    }
    // A loop end before its start becomes the start.
    const auto reversed =
        leafChunks(buildSoundFontBytes("b", {std::vector<std::int16_t>(50)}, {44100}, {std::pair{30, 5}}, {}));
    EXPECT_EQ(le32(reversed.at("shdr"), 28), 30u);
    EXPECT_EQ(le32(reversed.at("shdr"), 32), 30u);
}

TEST(SoundFontWriter, ZonesWriteTheirGeneratorsInOrder)
{
    // This zone leaves the envelope, filter, pan and tuning at their defaults, so its list shows
    // which generators are written regardless.
    SoundFontZoneSpec plain;
    plain.keyLow = 36;
    plain.keyHigh = 59;
    plain.sampleIndex = 0;
    plain.rootKey = 48;
    SoundFontZoneSpec full = plain;
    full.velocityLow = 10;
    full.velocityHigh = 100;
    full.pan = -0.5;
    full.cutoffHz = 1000.0;
    full.resonance = 1.414;
    full.filterEnvAmount = 2.0;
    full.attack = 0.0005;
    full.hold = 1.0;
    full.decay = 100.0;
    full.sustain = 0.5;
    full.release = 0.5;
    full.attenuationCb = 60;
    full.tuneCents = -150;
    full.loopOn = true;
    full.sampleIndex = 1;
    // Bank comes before program here, while the file stores program at 20 and bank at 22.
    const std::vector<SoundFontPresetSpec> presets = {{std::string(25, 'P'), 3, 7, {plain, full}},
                                                      {"Second", 128, 0, {plain}}};
    const auto chunks = leafChunks(buildSoundFontBytes("bank", {{1}, {2}}, {44100, 44100}, {}, presets));

    const Bytes& phdr = chunks.at("phdr");
    ASSERT_EQ(phdr.size(), 38u * 3);
    EXPECT_EQ(nameAt(phdr, 0), std::string(19, 'P'));
    EXPECT_EQ(le16s(phdr, 20), 7);
    EXPECT_EQ(le16s(phdr, 22), 3);
    EXPECT_EQ(le16s(phdr, 38 + 22), 128);
    // The index of the preset's first zone. Each preset has one zone of its own, so it rises by
    // one per preset, up to the closing record's 2.
    EXPECT_EQ(le16s(phdr, 38 + 24), 1);
    EXPECT_EQ(le16s(phdr, 76 + 24), 2);
    // Each preset zone holds only generator 41, which points to the instrument made for that
    // preset, then four zero bytes close the list.
    EXPECT_EQ(chunks.at("pgen"), (Bytes{41, 0, 0, 0, 41, 0, 1, 0, 0, 0, 0, 0}));
    const Bytes& inst = chunks.at("inst");
    EXPECT_EQ(le16s(inst, 20), 0);
    // The spec's zones live in the instruments: the first takes two, so the second starts at 2 and
    // the closing record says 3.
    EXPECT_EQ(le16s(inst, 22 + 20), 2);
    EXPECT_EQ(nameAt(inst, 44), "EOI");
    EXPECT_EQ(le16s(inst, 44 + 20), 3);

    std::vector<std::pair<int, int>> generators;
    const Bytes& igen = chunks.at("igen");
    for (std::size_t at = 0; at + 4 <= igen.size(); at += 4) {
        generators.emplace_back(le16s(igen, at), le16s(igen, at + 2));
    }
    // The ranges must come first and the sample (53) last, as the format demands. The release of
    // -2786 timecents is 1200 * log2(0.2), or 0.2 s.
    const std::vector<std::pair<int, int>> plainGens = {
        {43, 36 | (59 << 8)}, {44, 127 << 8}, {38, -2786}, {58, 48}, {53, 0}};
    // Times are 1200 * log2(seconds): a decay of 100 s gives 7973, and an attack of 0.0005 s would
    // give about -13159 but stops at -12000. The cutoff is in cents above 8.176 Hz, 8321 for 1000
    // Hz. A sustain of 0.5 is 6 dB down, 60 centibels. The tuning of -150 cents splits into -1
    // semitone and -50 cents.
    const std::vector<std::pair<int, int>> fullGens = {{43, 36 | (59 << 8)},
                                                       {44, 10 | (100 << 8)},
                                                       {17, -250},
                                                       {8, 8321},
                                                       {9, 60},
                                                       {11, 2400},
                                                       {34, -12000},
                                                       {35, 0},
                                                       {36, 7973},
                                                       {37, 60},
                                                       {38, -1200},
                                                       {48, 60},
                                                       {51, -1},
                                                       {52, -50},
                                                       {54, 1},
                                                       {58, 48},
                                                       {53, 1}};
    std::vector<std::pair<int, int>> expected = plainGens;
    expected.insert(expected.end(), fullGens.begin(), fullGens.end());
    expected.insert(expected.end(), plainGens.begin(), plainGens.end());
    expected.emplace_back(0, 0);
    EXPECT_EQ(generators, expected);
    const Bytes& ibag = chunks.at("ibag");
    // Running generator counts: 5 for the plain zone, 5 + 17 = 22 after the full one, 27 after the
    // last.
    EXPECT_EQ(le16s(ibag, 4), 5);
    EXPECT_EQ(le16s(ibag, 8), 22);
    EXPECT_EQ(le16s(ibag, 12), 27);
}

TEST(SoundFontWriter, OneSampleBankByteForByte)
{
    // Bank "G": one preset "P" with one default zone over the two-frame sample {1000, -1000} at 44100 Hz.
    const std::string hex =
        "52494646160200007366626b4c4953542a000000494e464f6966696c040000000200010069736e6708000000454d5538"
        "30303000494e414d0200000047004c4953546c00000073647461736d706c60000000e80318fc00000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000004c49535464010000706474617068"
        "64724c0000005000000000000000000000000000000000000000000000000000000000000000000000000000454f5000"
        "000000000000000000000000000000000000000001000000000000000000000000007062616708000000000000000100"
        "0000706d6f640a000000000000000000000000007067656e080000002900000000000000696e73742c00000050000000"
        "000000000000000000000000000000000000454f49000000000000000000000000000000000001006962616708000000"
        "0000000005000000696d6f640a000000000000000000000000006967656e180000002b00007f2c00007f26001ef53a00"
        "3c003500000000000000736864725c000000533000000000000000000000000000000000000000000000020000000000"
        "00000200000044ac00003c0000000100454f530000000000000000000000000000000000000000000000000000000000"
        "0000000000000000000000000000";
    Bytes expected;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        expected.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    // Comparing the whole file also covers what leafChunks drops: the order of the chunks, their
    // sizes and the list headers.
    EXPECT_EQ(buildSoundFontBytes("G", {{1000, -1000}}, {44100}, {}, {{"P", 0, 0, {SoundFontZoneSpec{}}}}), expected);
}

TEST(SoundFontWriter, VoiceGroupsWriteTheFileOfTheirZones)
{
    // Shapes that change from group to group (and back) so that no group's amounts are taken from the one before.
    SoundFontZoneSpec filtered;
    filtered.cutoffHz = 2000;
    filtered.resonance = 2.0;
    filtered.filterEnvAmount = -1.5;
    filtered.attack = 0.02;
    filtered.sustain = 0.5;
    SoundFontZoneSpec plain;
    plain.keyLow = 12;
    plain.keyHigh = 23;
    plain.sampleIndex = 1;
    plain.release = 1.5;
    plain.attenuationCb = 60;
    plain.loopOn = true;
    // Differs from filtered only by hold and decay, so its generator list is longer.
    SoundFontZoneSpec held = filtered;
    held.hold = 0.001;
    held.decay = 2.0;
    // The fourth group has no voices and must add no zone: the groups make 3 + 1 + 2 + 0 + 1 = 7
    // zones.
    const std::vector<SoundFontZoneVoices> groups = {
        {filtered, {{0, 0.0}, {-15, -0.5}, {15, 0.5}}},
        {plain, {{-1205, 1.0}}},
        {held, {{0, 0.0}, {230, -1.0}}},
        {filtered, {}},
        {filtered, {{7, 0.25}}},
    };
    SoundFontPresetSpec flat{"Lead", 2, 5, {}};
    for (const auto& group : groups) {
        for (const auto& voice : group.voices) {
            SoundFontZoneSpec zone = group.zone;
            // A voice's tuning and pan replace the zone's own, they are not added to them.
            zone.tuneCents = voice.tuneCents;
            zone.pan = voice.pan;
            flat.zones.push_back(zone);
        }
    }
    const std::vector<std::vector<std::int16_t>> samples = {{1, -1, 2}, std::vector<std::int16_t>(40, 9)};
    // The spans only view the vectors in samples, which must stay alive and unchanged until the
    // file is built.
    const std::vector<std::span<const std::int16_t>> frames(samples.begin(), samples.end());
    const std::vector<SoundFontLoop> loops = {std::pair{1, 3}};
    EXPECT_EQ(buildSoundFontFromFrames("Bank", frames, {44100, 48000}, loops, {{"Lead", 2, 5, groups}}),
              buildSoundFontBytes("Bank", samples, {44100, 48000}, loops, {flat}));
}

TEST(SoundFontWriter, RefusesInputThatWouldWrapAround)
{
    const std::vector<std::vector<std::int16_t>> oneSample = {{1, 2, 3}};
    const auto zonesOf = [](int count) {
        return std::vector<SoundFontZoneSpec>(static_cast<std::size_t>(count), SoundFontZoneSpec{});
    };
    SoundFontZoneSpec badKey;
    badKey.keyHigh = 128;
    SoundFontZoneSpec badVelocity;
    badVelocity.velocityLow = -1;
    SoundFontZoneSpec badSample;
    // With a single sample, index 1 is the first one past the end.
    badSample.sampleIndex = 1;
    // The file keeps counts and indexes in 16 bits, so 65535 is the most that fits. A default zone
    // writes five generators: 13108 zones make 65540. The case of 65536 zones would exceed the
    // generator limit as well, so its refusal also fixes that zones are checked before generators.
    const struct {
        const char* what;
        std::vector<int> rates;
        std::vector<SoundFontPresetSpec> presets;
        const char* refusal;
    } cases[] = {
        {"65536 presets", {44100}, std::vector<SoundFontPresetSpec>(65536), tooManyPresetsText},
        {"65536 zones", {44100}, {{"z", 0, 0, zonesOf(65536)}}, tooManyZonesText},
        {"65540 generators", {44100}, {{"g", 0, 0, zonesOf(13108)}}, tooManyGeneratorsText},
        {"sample index outside", {44100}, {{"s", 0, 0, {badSample}}}, missingSampleText},
        {"missing rate", {}, {}, missingRateText},
        {"rate 0", {0}, {}, missingRateText},
        {"key 128", {44100}, {{"k", 0, 0, {badKey}}}, keyOutsideText},
        {"velocity -1", {44100}, {{"v", 0, 0, {badVelocity}}}, keyOutsideText},
        {"bank 65536", {44100}, {{"b", 65536, 0, {}}}, addressOutsideText},
    };
    for (const auto& c : cases) {
        try {
            buildSoundFontBytes("bank", oneSample, c.rates, {}, c.presets);
            // Reached only when nothing was thrown, so a case that is silently accepted fails too.
            ADD_FAILURE() << c.what << " was written";
        }
        catch (const SoundFontWriteError& e) {
            EXPECT_STREQ(e.source(), c.refusal) << c.what;
        }
    }
    // The limits themselves still fit.
    EXPECT_NO_THROW(buildSoundFontBytes("bank", oneSample, {44100}, {}, {{"g", 0, 0, zonesOf(13107)}}));
    try {
        buildSoundFontBytes("bank", oneSample, {44100}, {}, {{"Pads", 0, 0, {badSample}}});
    }
    catch (const SoundFontWriteError& e) {
        // The message names the preset at fault, while source(), compared above, equals the fixed
        // refusal text whichever preset caused it.
        EXPECT_STREQ(e.what(), "Tingulli Pads i referohet një sample-i që nuk ekziston");
    }
}

} // namespace
} // namespace brovane::synth_model
