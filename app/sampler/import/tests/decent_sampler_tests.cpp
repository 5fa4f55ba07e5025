// Presets of the XML-described sampler: the attribute levels and how each maps onto a zone, the samples it skips,
// the paths it reads, and libraries of many presets numbered in their sorted order.
#include "app/sampler/import/decent_sampler_reader.h"
#include "app/sampler/import/sfz_reader.h"
#include "app/sampler/import/tests/format_message.h"
#include "testing/instrument_file_fixtures.h"
#include "testing/sampler_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace brovane::sampler {
namespace {

using namespace brovane::testing;
using test::formatMessageOf;

// 1000 frames with a loop over 100..899 and a stored root of 64, recorded a quarter tone sharp: played 25 cents
// lower.
ByteVector loopedWav()
{
    // Fifteen 32-bit words, low byte first, make the 60-byte body: word 3 is the root, word 4 the
    // pitch fraction, word 7 the loop count, and words 11 and 12 the loop's start and end.
    // Inserting or removing a word moves every field after it.
    ByteVector smpl;
    // unity note 64, pitch fraction a quarter semitone, one loop over 100..899 (end inclusive)
    for (const std::uint32_t v : {0u, 0u, 0u, 64u, 0x40000000u, 0u, 0u, 1u, 0u, 0u, 0u, 100u, 899u, 0u, 0u}) {
        for (int b = 0; b < 4; ++b) {
            smpl.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
        }
    }
    return wavFile({fmtChunk(1, 1, 44100, 16, 2), wavChunk("data", le16Bytes(std::vector<int>(1000, 500))),
                    wavChunk("smpl", smpl)});
}

// The body lands inside an open groups element. A test may therefore close that element and open
// others within its body, as long as it leaves one open for the closing tag added here.
ByteVector presetText(const std::string& body)
{
    return bytesOf("<?xml version=\"1.0\"?>\n<DecentSampler><groups>" + body + "</groups></DecentSampler>");
}

// Sample paths are resolved against the scratch folder. The pool belongs to the caller, who needs
// it afterwards to look up the windows and loops the zones point to.
std::vector<SoundFontZoneSpec> zonesOf(const ScratchFolder& folder, const std::string& body, SamplePool& pool)
{
    return readDecentSamplerZones(presetText(body), folder.path(), pool);
}

// With a dB suffix, in either case and with or without a space, the number is a level; without one
// it is a gain. 0.5 gives 20 x log10(0.5) = -6.02 dB, a gain of 0 or less has no logarithm and
// gives -100, and unreadable text gives 0 dB.
TEST(DecentSampler, VolumesParseAsDecibelsOrLinearGains)
{
    const struct {
        const char* text;
        double db;
    } cases[] = {{"", 0.0},        {"  ", 0.0}, {"-3dB", -3.0}, {" -1 DB ", -1.0}, {"x dB", 0.0},
                 {"0.5", -6.0206}, {"1", 0.0},  {"0", -100.0},  {"-2", -100.0},    {"loud", 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The parser takes a pointer so that a missing attribute can be null, hence the named
        // string whose address is passed.
        const std::string text = c.text;
        EXPECT_NEAR(parseDsVolumeDb(&text), c.db, 1e-3);
    }
    EXPECT_EQ(parseDsVolumeDb(nullptr), 0.0);
}

// One preset holds overrides, limits, skipped samples and a cut window together, so a change to
// any of these rules shows up in the zone count or in a single field.
TEST(DecentSampler, AttributesOfTheThreeLevelsMakeTheZone)
{
    const ScratchFolder folder;
    formats::writeFileBytes(folder / "samples/a.wav", loopedWav());
    SamplePool pool;
    const std::vector<SoundFontZoneSpec> zones = zonesOf(
        folder,
        "<group volume=\"0.5\" loNote=\"40\" attack=\"0.01\" tuning=\"0.5\">"
        "<sample path=\"samples\\a.wav\" volume=\"-3dB\" rootNote=\"C4\" loNote=\"C3\" hiNote=\"B3\" loVel=\"10\""
        " hiVel=\"200\" pan=\"-150\" release=\"1.5\" decay=\"0.3\" sustain=\"0.5\" loopEnabled=\"TRUE \"/>"
        "<sample path=\"samples/a.wav\" seqPosition=\"1\" loopEnabled=\"yes\"/>"
        "<sample path=\"samples/a.wav\" seqPosition=\"3\"/>"
        "<sample path=\"samples/a.wav\" trigger=\"release\"/>"
        "<sample path=\"\"/>"
        "<Sample path=\"samples/a.wav\"/>"
        "</group>"
        "<group><sample path=\"samples/a.wav\" start=\"200\" end=\"799\" loopStart=\"300\" loopEnd=\"499\"/></group>"
        "</groups><Groups><group><sample path=\"samples/a.wav\"/></group></Groups><groups volume=\"-1 dB\">",
        pool);
    // Eight sample elements leave three zones. Dropped are the one with seqPosition 3, the release
    // trigger, the empty path, the capitalised Sample, and the one under the capitalised Groups.
    ASSERT_EQ(zones.size(), 3u);
    const SoundFontZoneSpec& first = zones[0];
    // With C4 as 60, C3 is 48 and B3 is 59. The sample's own loNote replaces the group's 40, and
    // the velocity of 200 is limited to 127.
    EXPECT_EQ(std::tuple(first.keyLow, first.keyHigh, first.velocityLow, first.velocityHigh),
              std::tuple(48, 59, 10, 127));
    EXPECT_EQ(first.rootKey, 60);
    EXPECT_EQ(first.tuneCents, 50); // the group's tuning; a given root leaves the file's tuning out
    // -3 dB and -6.02 dB (the last groups element is not this one's), at the generator's 0.4 cB a step.
    EXPECT_EQ(first.attenuationCb, 226);
    // Pan is written in percent, so -150 becomes -1.5 and is then limited to -1.
    EXPECT_DOUBLE_EQ(first.pan, -1.0);
    EXPECT_DOUBLE_EQ(first.release, 1.5);
    EXPECT_EQ(first.attack, 0.01);
    EXPECT_EQ(first.decay, 0.3);
    EXPECT_EQ(first.sustain, 0.5);
    EXPECT_FALSE(first.hold);
    EXPECT_TRUE(first.loopOn);

    const SoundFontZoneSpec& second = zones[1];
    EXPECT_FALSE(second.loopOn); // "yes" is not "true", though the file loops
    EXPECT_EQ(second.keyLow, 40);
    EXPECT_EQ(second.rootKey, 64); // the file's root and its tuning
    EXPECT_EQ(second.tuneCents, 50 - 25);
    // The same file without a window is held once, whether its path is written with a backslash or
    // a slash. The two zones differ in loopOn, so looping is decided per zone and not by the
    // shared pool entry.
    EXPECT_EQ(second.sampleIndex, first.sampleIndex);

    const SoundFontZoneSpec& windowed = zones[2];
    EXPECT_NE(windowed.sampleIndex, first.sampleIndex);
    const auto w = static_cast<std::size_t>(windowed.sampleIndex);
    // The end is inclusive, so 200..799 is 600 frames.
    EXPECT_EQ(pool.window(w).size(), 600u);
    // The start is 300 - 200 = 100 and the exclusive end is 499 + 1 - 200 = 300.
    EXPECT_EQ(pool.loops[w], (std::pair{100, 300})); // 300..499 moved by the window's start
    EXPECT_TRUE(windowed.loopOn);
    // Cutting a window for the third zone must not alter the loop of the entry made from the whole
    // file.
    EXPECT_EQ(pool.loops[static_cast<std::size_t>(first.sampleIndex)], (std::pair{100, 900}));
}

TEST(DecentSampler, LevelsOfAllThreeElementsAddUp)
{
    const ScratchFolder folder;
    formats::writeFileBytes(folder / "a.wav", loopedWav());
    SamplePool pool;
    const auto zones = readDecentSamplerZones(
        bytesOf("<DECENTSAMPLER><groups volume=\"-1 dB\"><group volume=\"0.5\"><sample path=\"a.wav\" "
                "volume=\"-3dB\" tuning=\"x\" pan=\"25\"/></group></groups></DECENTSAMPLER>"),
        folder.path(), pool);
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0].attenuationCb, 251); // 10.04 dB at the generator's 0.4 cB a step
    // With no rootNote given, the file's root is used together with its -25 cents, and the
    // unreadable text adds nothing to them.
    EXPECT_EQ(zones[0].tuneCents, -25);     // an unreadable tuning counts as none
    EXPECT_DOUBLE_EQ(zones[0].pan, 0.25);
}

// Each preset differs from the good one in a single respect, so its message can be tied to one
// cause. The imports go through the general entry point, which has to pick the reader itself.
TEST(DecentSampler, PresetFilesImportOrFailInTheUsersWords)
{
    const ScratchFolder folder;
    formats::writeFileBytes(folder / "a.wav", loopedWav());
    formats::writeFileBytes(folder / "good.dspreset", presetText("<group><sample path=\"a.wav\"/></group>"));
    formats::writeFileBytes(folder / "empty.dspreset",
                            presetText("<group><sample path=\"a.wav\" trigger=\"release\"/></group>"));
    formats::writeFileBytes(folder / "other.dspreset", bytesOf("<multisample/>"));
    formats::writeFileBytes(folder / "missing.dspreset", presetText("<group><sample path=\"none.wav\"/></group>"));
    // A device is not a regular file, and reading /dev/zero to its end would never finish. It has
    // to be reported as a missing sample before anything tries to load it.
    formats::writeFileBytes(folder / "fifo.dspreset", presetText("<group><sample path=\"/dev/zero\"/></group>"));
    formats::writeFileBytes(folder / "broken.dspreset", bytesOf("<DecentSampler><groups"));
    const ImportResult good = importInstrumentFile(folder / "good.dspreset", std::nullopt);
    EXPECT_EQ(good.second.sampleCount, 1);
    // The message is a std::string rather than a literal because one row includes the scratch
    // folder's name, known only at run time.
    const struct {
        const char* file;
        std::string message;
    } cases[] = {{"empty.dspreset", "Decent Sampler pa samples"},
                 {"other.dspreset", "Skedari nuk është Decent Sampler (.dspreset)"},
                 {"missing.dspreset", test::notInFolderMessage("none.wav", folder.path().filename().string())},
                 {"fifo.dspreset", "Mungon sample-i: zero"},
                 {"broken.dspreset", "XML i dëmtuar"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(formatMessageOf([&] { importInstrumentFile(folder / c.file, std::nullopt); }), c.message);
    }
}

// Numbers round half away from zero, so 2.5 gives 3 and -2.5 gives -3. Note names count from C-1
// as 0, so f#3 is 4 x 12 + 6 = 54. Hexadecimal and inf are refused, although the C library's
// strtod would take both.
TEST(DecentSampler, NotesOrNumbersReadAsTheyAreWritten)
{
    const struct {
        const char* text;
        std::optional<int> value;
    } cases[] = {{"", std::nullopt},
                 {"  ", std::nullopt},
                 {"12", 12},
                 {" 2.5 ", 3},
                 {"-2.5", -3},
                 {"1e3", 1000},
                 {"C4", 60},
                 {"f#3", 54},
                 {"C-1", 0},
                 {"H2", std::nullopt},
                 {"0x10", std::nullopt},
                 {"inf", std::nullopt},
                 {"+7", 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        EXPECT_EQ(parseNoteOrNumber(&text), c.value);
    }
    // A missing attribute and an empty one give the same answer: no value, rather than key 0.
    EXPECT_EQ(parseNoteOrNumber(nullptr), std::nullopt);
}

} // namespace
} // namespace brovane::sampler
