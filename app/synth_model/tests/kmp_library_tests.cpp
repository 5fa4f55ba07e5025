// A folder of Korg multisamples as one SF2 library: files found below the folder by extension in any case and
// sorted by name, links to folders not followed, each sample stored once, fixed-pitch zones spread key by key,
// preset names cut and made unique, presets numbered into bank 1 after 128, unreadable or sample-less KMPs skipped.
#include "app/synth_model/kmp_library.h"
#include "app/synth_model/sound_font_bank.h"
#include "testing/korg_multisample_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brovane::synth_model {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

bt::KsfSpec tone(int frames, std::uint32_t loopStart = 100)
{
    bt::KsfSpec spec;
    for (int i = 0; i < frames; ++i) {
        spec.frames.push_back(static_cast<std::int16_t>(8000 * std::sin(i * 0.05)));
    }
    spec.loopStart = loopStart;
    return spec;
}

// A KMP whose KSF files sit beside it.
void writeKmp(const fs::path& folder, const std::string& file, const std::string& name,
              const std::vector<bt::KmpZoneSpec>& zones, const std::vector<std::string>& samples = {})
{
    fs::create_directories(folder);
    for (const std::string& sample : samples) {
        bt::writeBytes(folder / sample, bt::ksfBytes(tone(1000)));
    }
    bt::writeBytes(folder / file, bt::kmpBytes(name.substr(0, 16), zones, name));
}

std::shared_ptr<const SoundFontBank> bankOf(const KmpLibrary& library)
{
    return parseSoundFont("test", library.bytes);
}

TEST(KmpLibrary, ListsKmpFilesByNameAndStaysInsideTheFolder)
{
    bt::ScratchFolder folder;
    writeKmp(folder / "b", "zeta.kmp", "Zeta", {});
    writeKmp(folder / "a", "Alpha.KMP", "Alpha", {});
    writeKmp(folder.path(), "Mid.Kmp", "Mid", {});
    bt::writeBytes(folder / "notes.txt", {1});
    // A link back to the folder itself would make the walk endless; a link outside would leave the folder.
    fs::create_directory_symlink(folder.path(), folder / "loop");
    const auto files = listKmpFiles(folder.path());
    ASSERT_TRUE(files);
    std::vector<std::string> names;
    for (const fs::path& file : *files) {
        names.push_back(fs::relative(file, folder.path()).string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a/Alpha.KMP", "Mid.Kmp", "b/zeta.kmp"}));
    EXPECT_FALSE(listKmpFiles(folder / "missing"));
}

TEST(KmpLibrary, ZonesSamplesAndFixedPitch)
{
    bt::ScratchFolder folder;
    writeKmp(folder.path(), "Piano.KMP", "Piano",
             {{48, false, 59, -12, "P1.KSF"}, {64, true, 62, 0, "P2.KSF"}, {72, false, 127, 5, "P1.KSF"}},
             {"P1.KSF", "P2.KSF"});
    writeKmp(folder.path(), "Empty.KMP", "Empty", {{60, false, 127, 0, "SKIPPEDSAMPL"}});
    bt::writeBytes(folder / "Broken.KMP", {'M', 'S', 'P', '1'});

    const KmpLibrary library = buildKmpLibrary(folder.path(), "Korg (Korg KMP)");
    EXPECT_EQ(library.used, 1);
    EXPECT_EQ(library.skipped, 2);
    const auto bank = bankOf(library);
    ASSERT_EQ(bank->presets().size(), 1U);
    const SoundFontPreset& piano = bank->presets()[0];
    EXPECT_EQ(piano.name, "Piano");
    ASSERT_EQ(piano.zones.size(), 1U + 3U + 1U);
    EXPECT_EQ(piano.zones[0].keyLow, 0);
    EXPECT_EQ(piano.zones[0].keyHigh, 59);
    EXPECT_EQ(piano.zones[0].rootKey, 48);
    EXPECT_EQ(piano.zones[0].tuneCents, -12);
    EXPECT_TRUE(piano.zones[0].loopOn);
    EXPECT_NEAR(piano.zones[0].release, 0.25, 0.01);
    for (int key = 60; key <= 62; ++key) {
        const SoundFontZone& spread = piano.zones[1 + key - 60];
        EXPECT_EQ(spread.keyLow, key);
        EXPECT_EQ(spread.keyHigh, key);
        EXPECT_EQ(spread.rootKey, key);
    }
    EXPECT_EQ(piano.zones[4].keyLow, 63);
    // The first sample is stored once for both zones that play it.
    EXPECT_EQ(piano.zones[4].start, piano.zones[0].start);
    EXPECT_NE(piano.zones[1].start, piano.zones[0].start);
}

TEST(KmpLibrary, PresetNamesAndNumbers)
{
    std::vector<formats::StandaloneKmp> kmps;
    formats::KsfSample sample;
    sample.path = "/x/S.KSF";
    sample.samples = std::make_shared<const std::vector<std::int16_t>>(100, 1000);
    sample.sampleRate = 44100;
    for (int i = 0; i < 130; ++i) {
        formats::StandaloneKmp kmp;
        kmp.name = "Strings Ensemble Long " + std::to_string(i % 2);
        kmp.zones.push_back({60, false, 127, 0, "S.KSF", sample});
        kmps.push_back(std::move(kmp));
    }
    kmps[2].name = "Fizarmonikë 表";
    const auto bank = parseSoundFont("test", encodeKmpSoundFont("Lib", kmps));
    const auto& presets = bank->presets();
    ASSERT_EQ(presets.size(), 130U);
    // 19 characters, then 16 and a number once the cut name is taken.
    EXPECT_EQ(presets[0].name, "Strings Ensemble Lo");
    EXPECT_EQ(presets[1].name, "Strings Ensemble 2");
    EXPECT_EQ(presets[2].name, "Fizarmonikë ?");
    EXPECT_EQ(presets[3].name, "Strings Ensemble 3");
    EXPECT_EQ(presets[127].bank, 0);
    EXPECT_EQ(presets[127].program, 127);
    EXPECT_EQ(presets[128].bank, 1);
    EXPECT_EQ(presets[128].program, 0);
}

TEST(KmpLibrary, Latin1Text)
{
    EXPECT_EQ(toLatin1Text("Çelë"), "Çelë");
    EXPECT_EQ(toLatin1Text("a€b😀c"), "a?b?c");
}

} // namespace
} // namespace brovane::synth_model
