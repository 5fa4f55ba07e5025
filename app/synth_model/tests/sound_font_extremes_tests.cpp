// Banks whose generators and sample headers sit at the ends of what the file can hold: the zone keeps within the
// format's ranges and the engine plays it no louder than a plain zone, in bounded work; nested lists are refused.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/tests/sound_font_test_files.h"

#include <gtest/gtest.h>

#include <string_view>

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace brovane::synth_model {
namespace {

using test::Bytes;
using test::GeneratorList;

constexpr int cb(int amount)
{
    return amount & 0xFFFF;
}

// A looped 400 Hz sine of 1000 frames at 40 kHz: the loop covers it whole unless the header says otherwise.
test::RawFont sineFont(GeneratorList instrumentZone, GeneratorList presetZone = {},
                       test::RawSample header = {0, 1000, 0, 1000, 40000, 60, 0})
{
    test::RawFont f;
    for (int i = 0; i < 1046; ++i) {
        f.samples.push_back(static_cast<std::int16_t>(std::lround(8000 * std::sin(2 * std::numbers::pi * i / 100.0))));
    }
    f.headers = {header};
    instrumentZone.insert(instrumentZone.begin(), {54, 1});
    instrumentZone.emplace_back(53, 0);
    f.instruments = {{instrumentZone}};
    presetZone.emplace_back(41, 0);
    f.presets = {test::RawPreset{"Extreme", 0, 0, {presetZone}}};
    return f;
}

// The loudest sample of `blocks` blocks of 512 frames of one note held at full velocity.
int peakOf(const test::RawFont& font, int key, int blocks = 16)
{
    const auto bank = parseSoundFont("extreme", test::assemble(font.chunks()));
    synth_engine::SynthEngine engine(synth_engine::SoundSourceList{bank}, 48000);
    engine.masterVolume = 1;
    engine.handleMidi({0xB0, 7, 127});
    engine.handleMidi({0x90, static_cast<std::uint8_t>(key), 127});
    std::vector<std::int16_t> out(1024);
    int peak = 0;
    for (int b = 0; b < blocks; ++b) {
        engine.render(out.data(), out.size());
        for (const std::int16_t s : out) {
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        }
    }
    return peak;
}

const SoundFontZone& onlyZone(const std::shared_ptr<const SoundFontBank>& bank)
{
    return bank->presets().at(0).zones.at(0);
}

TEST(SoundFontExtremes, GeneratorsAtTheirEndsStayInRangeAndNoLouderThanAPlainZone)
{
    const struct {
        const char* name;
        GeneratorList instrument;
        GeneratorList preset;
    } cases[] = {
        {"attenuation -960 cB", {{48, cb(-960)}}, {}},
        {"preset attenuation -960 cB", {}, {{48, cb(-960)}}},
        {"attenuation -32768", {{48, cb(-32768)}}, {{48, cb(-32768)}}},
        {"coarse tune 32767", {{51, 32767}}, {{51, 32767}}},
        {"coarse tune -32768", {{51, cb(-32768)}}, {}},
        {"fine tune 32767", {{52, 32767}}, {{52, 32767}}},
        {"sustain -32768 cB", {{37, cb(-32768)}}, {}},
        {"envelope times at their ends", {{34, 32767}, {35, 32767}, {36, cb(-32768)}, {38, 32767}}, {}},
        {"filter cutoff at its ends", {{8, cb(-32768)}, {11, 32767}}, {}},
        {"root key 32767", {{58, 32767}}, {}},
        {"resonance 32767", {{9, 32767}}, {}},
    };
    const int plainPeak = peakOf(sineFont({}), 60);
    ASSERT_GT(plainPeak, 1000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto font = sineFont(c.instrument, c.preset);
        const auto bank = parseSoundFont("extreme", test::assemble(font.chunks()));
        const SoundFontZone& z = onlyZone(bank);
        EXPECT_GE(z.attenuationDb, 0);
        EXPECT_LE(z.attenuationDb, 144);
        EXPECT_LE(std::abs(z.tuneCents), 120 * 100 + 99 + 128);
        EXPECT_LE(z.sustain, 1.0);
        EXPECT_GE(z.rootKey, 0);
        EXPECT_LE(z.rootKey, 127);
        EXPECT_LE(z.attack, 101.6);
        EXPECT_LE(z.release, 101.6);
        EXPECT_LE(z.resonance, 0.707 * std::pow(10.0, 960 / 200.0) + 1e-9);
        // The resonance the format allows may peak well above the plain level (the velocity's default modulator
        // puts even an open cutoff just under the top), so it is held to its range above and to the filter's
        // largest resonance, a Q of 12, here.
        const bool resonant = std::string_view(c.name) == "resonance 32767";
        for (const int key : {0, 60, 127}) {
            // A 96 dB boost or an infinite step reaches full scale.
            EXPECT_LE(peakOf(font, key, 4), (resonant ? 13 : 2) * plainPeak) << key;
        }
    }
}

TEST(SoundFontExtremes, ShortLoopsFarAboveTheirRateRenderBounded)
{
    const struct {
        const char* name;
        test::RawSample header;
        GeneratorList instrument;
    } cases[] = {
        {"one-frame loop at 10^9 Hz", {0, 1000, 500, 501, 1'000'000'000, 60, 0}, {}},
        {"one-frame loop at 10^9 Hz tuned up", {0, 1000, 500, 501, 1'000'000'000, 0, 127}, {{51, 120}, {52, 99}}},
        {"two-frame loop at the most rate", {0, 1000, 0, 2, 1U << 30, 60, 0}, {}},
        {"whole-sample loop at 10^9 Hz", {0, 1000, 0, 1000, 1'000'000'000, 60, 0}, {}},
    };
    const int plainPeak = peakOf(sineFont({}), 60);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Unbounded wrapping took seconds a block here; a test that ends is the bound, the level the check.
        const int peak = peakOf(sineFont(c.instrument, {}, c.header), 127, 8);
        EXPECT_LE(peak, 2 * plainPeak);
    }
}

// A one-zone bank whose "pdta" list sits inside `depth` - 1 more LIST chunks nested one in another, written
// outside in so that 100,000 levels cost one pass.
Bytes nestedFont(int depth)
{
    Bytes inner{'p', 'd', 't', 'a'};
    for (const auto& [id, data] : test::oneZoneFont().chunks()) {
        const Bytes c = test::chunkBytes(id, data);
        inner.insert(inner.end(), c.begin(), c.end());
    }
    const auto levels = static_cast<std::size_t>(depth);
    Bytes out{'R', 'I', 'F', 'F'};
    test::put32(out, static_cast<std::uint32_t>(4 + 12 * levels + inner.size() - 4));
    out.insert(out.end(), {'s', 'f', 'b', 'k'});
    for (std::size_t level = 0; level < levels; ++level) {
        const std::size_t below = levels - level - 1;
        out.insert(out.end(), {'L', 'I', 'S', 'T'});
        test::put32(out, static_cast<std::uint32_t>(12 * below + inner.size()));
        if (below > 0) {
            out.insert(out.end(), {'w', 'r', 'a', 'p'});
        }
    }
    out.insert(out.end(), inner.begin(), inner.end());
    return out;
}

TEST(SoundFontExtremes, ListsNestedPastAFewLevelsAreRefusedWithoutRecursingToTheirDepth)
{
    for (const int depth : {1, 2, 4}) {
        EXPECT_EQ(parseSoundFont("nested", nestedFont(depth))->presets().size(), 1U) << depth;
    }
    // 100,000 levels overflowed the stack when each level was a call.
    for (const int depth : {5, 100, 100'000}) {
        try {
            parseSoundFont("nested", nestedFont(depth));
            ADD_FAILURE() << depth << " levels read";
        }
        catch (const SoundFontError& e) {
            EXPECT_STREQ(e.source(), soundFontNestedTooDeepText) << depth;
        }
    }
}

} // namespace
} // namespace brovane::synth_model
