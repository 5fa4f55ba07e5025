// The SF2 reader's fuzz case over the committed seeds and every prefix of each, and the writer of those seeds
// (run by hand with --gtest_also_run_disabled_tests --gtest_filter=SoundFontFuzzSeeds.*).
#include "app/synth_model/fuzz/sound_font_fuzz.h"
#include "app/synth_model/fuzz/sound_font_render_fuzz.h"
#include "app/synth_model/sound_font_writer.h"
#include "app/synth_model/tests/sound_font_test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace brovane::synth_model {
namespace {

const std::filesystem::path seedFolder =
    std::filesystem::path(BROVANE_SOURCE_DIR) / "app/synth_model/fuzz/sound_font_seeds";

TEST(SoundFontFuzzReplay, SeedsReadAndEveryPrefixKeepsTheCase)
{
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seedFolder)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_FALSE(parseSoundFont("seed", bytes)->presets().empty());
        for (std::size_t size = 0; size <= bytes.size(); ++size) {
            EXPECT_TRUE(soundFontFuzzCase(bytes.data(), size)) << size;
        }
        // Played: the whole seed, and prefixes a few bytes apart (every one would play thousands of banks).
        for (std::size_t size = bytes.size(); size > 0; size = size > 13 ? size - 13 : 0) {
            EXPECT_TRUE(soundFontRenderFuzzCase(bytes.data(), size)) << size;
        }
        ++files;
    }
    EXPECT_GE(files, 4);
}

TEST(SoundFontFuzzSeeds, DISABLED_Write)
{
    using namespace test;
    const auto write = [](const std::string& name, const Bytes& bytes) {
        std::filesystem::create_directories(seedFolder);
        std::ofstream(seedFolder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write("one_zone.sf2", assemble(oneZoneFont({{54, 1}, {8, 6000}, {34, 100}}, {{17, 50}}).chunks()));
    RawFont globals = oneZoneFont({{17, 100}});
    globals.instruments[0].insert(globals.instruments[0].begin(), {{48, 60}, {0, 2}});
    globals.presets[0].zones.insert(globals.presets[0].zones.begin(), {{43, range(40, 75)}});
    write("global_zones.sf2", assemble(globals.chunks()));
    auto odd = oneZoneFont().chunks();
    odd.insert(odd.begin(), {"junk", Bytes{1, 2, 3}});
    write("odd_chunk.sf2", assemble(odd));
    SoundFontZoneSpec zone;
    zone.loopOn = true;
    zone.tuneCents = -150;
    zone.cutoffHz = 1000;
    zone.attack = 0.01;
    zone.sustain = 0.5;
    const auto written =
        buildSoundFontBytes("Bank", {std::vector<std::int16_t>(20, 5), {1, -1, 2, -2}}, {44100, 22050},
                            {std::pair{2, 18}}, {{"Lead", 0, 1, {zone}}, {"Kit", 128, 0, {zone, zone}}});
    write("written.sf2", written);
    // A one-frame loop at a header rate of 10^9 Hz, tuned to the top of the coarse range, played at key 127.
    RawFont fast = oneZoneFont({{54, 1}, {51, 120}, {48, 0xFC40}});
    fast.headers = {RawSample{0, 100, 50, 51, 1'000'000'000, 60, 0}};
    Bytes fastBytes = assemble(fast.chunks());
    fastBytes.push_back(127);
    write("gigahertz_loop.sf2", fastBytes);
}

} // namespace
} // namespace brovane::synth_model
