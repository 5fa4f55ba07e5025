#include "app/sampler/kmp_import.h"
#include "app/sampler/sampler_screen_state.h"
#include "app/sampler/tests/sampler_test_tones.h"
#include "testing/korg_multisample_fixtures.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

namespace brovane::sampler {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

std::vector<std::int16_t> tone(int frames, double hz = 220)
{
    return sineFrames(hz, frames, 44100, 12000);
}

// A KMP "Piano" whose KSF files sit in the folder "Piano" beside it.
fs::path writeKmp(const fs::path& folder, const std::vector<bt::KmpZoneSpec>& zones,
                  const std::vector<std::pair<std::string, bt::KsfSpec>>& samples, const char* name = "Piano")
{
    fs::create_directories(folder / name);
    for (const auto& [file, spec] : samples) {
        bt::writeBytes(folder / name / file, bt::ksfBytes(spec));
    }
    const fs::path kmp = folder / (std::string(name) + ".KMP");
    bt::writeBytes(kmp, bt::kmpBytes(name, zones, std::string(name) + " Grand"));
    return kmp;
}

bt::KsfSpec sampleSpec(int frames, std::uint32_t loopStart = 100)
{
    bt::KsfSpec spec;
    spec.frames = tone(frames);
    spec.loopStart = loopStart;
    return spec;
}

TEST(KmpImport, ReadsZonesAndTheirKsfSamples)
{
    bt::ScratchFolder folder;
    bt::KsfSpec cut = sampleSpec(3000, 500);
    cut.start = 200;
    cut.end = 2199;
    bt::KsfSpec loopOff = sampleSpec(1000);
    loopOff.loopOff = true;
    bt::KsfSpec eightBit = sampleSpec(1000);
    eightBit.bits = 8;
    // The KSF beside the KMP is found when the same-name folder lacks it, whatever the letter case.
    bt::writeBytes(folder / "ms_near.ksf", bt::ksfBytes(sampleSpec(800)));
    const fs::path path = writeKmp(folder.path(),
                                   {{48, false, 47, -12, "MS_CUT.KSF"},
                                    {60, false, 59, 5, "MS_OFF.KSF"},
                                    {64, true, 80, 0, "MS_8BIT.KSF"},
                                    {72, false, 100, 0, "MS_NEAR.KSF"},
                                    {84, false, 127, 0, "SKIPPEDSAMPL"}},
                                   {{"ms_cut.ksf", cut}, {"MS_OFF.KSF", loopOff}, {"MS_8BIT.KSF", eightBit}});
    const auto kmp = formats::readStandaloneKmp(path);
    ASSERT_TRUE(kmp);
    EXPECT_EQ(kmp->name, "Piano Grand");
    ASSERT_EQ(kmp->zones.size(), 5u);
    const auto& z = kmp->zones;
    EXPECT_EQ(z[0].originalKey, 48);
    EXPECT_EQ(z[0].topKey, 47);
    EXPECT_EQ(z[0].tune, -12);
    ASSERT_TRUE(z[0].sample);
    EXPECT_EQ(z[0].sample->samples->size(), 2000u);
    EXPECT_EQ((*z[0].sample->samples)[0], cut.frames[200]);
    EXPECT_EQ(z[0].sample->loopStart, 300);
    EXPECT_EQ(z[0].sample->loopEnd, 2000);
    EXPECT_TRUE(z[0].sample->loop);
    EXPECT_EQ(z[0].sample->sampleRate, 44100);
    ASSERT_TRUE(z[1].sample);
    EXPECT_FALSE(z[1].sample->loop);
    EXPECT_TRUE(z[2].fixedPitch);
    EXPECT_EQ(z[2].originalKey, 64);
    EXPECT_FALSE(z[2].sample);
    ASSERT_TRUE(z[3].sample);
    EXPECT_EQ(z[3].sample->samples->size(), 800u);
    EXPECT_FALSE(z[4].sample);
}

TEST(KmpImport, BrokenFilesAreNotRead)
{
    bt::ScratchFolder folder;
    const fs::path good = writeKmp(folder.path(), {{60, false, 127, 0, "A.KSF"}}, {{"A.KSF", sampleSpec(500)}});
    const std::vector<std::uint8_t> bytes = bt::kmpBytes("X", {{60, false, 127, 0, "A.KSF"}});
    std::vector<std::uint8_t> truncated(bytes.begin(), bytes.end() - 3);
    std::vector<std::uint8_t> trailing = bytes;
    trailing.push_back(0);
    std::vector<std::uint8_t> wrongCount = bytes;
    wrongCount[8 + 16] = 2; // MSP1's zone count
    std::vector<std::uint8_t> notKmp = bytes;
    notKmp[0] = 'X';
    for (const auto& broken : {truncated, trailing, wrongCount, notKmp}) {
        bt::writeBytes(folder / "Broken.KMP", broken);
        EXPECT_FALSE(formats::readStandaloneKmp(folder / "Broken.KMP"));
    }
    EXPECT_FALSE(formats::readStandaloneKmp(folder / "missing.KMP"));
    EXPECT_TRUE(formats::readStandaloneKmp(good));
}

formats::StandaloneKmp kmpOf(const std::vector<std::tuple<int, bool, int, bool>>& zones)
{
    formats::StandaloneKmp kmp;
    kmp.name = "Test";
    for (const auto& [root, fixed, top, hasSample] : zones) {
        formats::StandaloneKmpZone zone;
        zone.originalKey = root;
        zone.fixedPitch = fixed;
        zone.topKey = top;
        zone.tune = 7;
        if (hasSample) {
            zone.sample = formats::KsfSample{"/x/MS" + std::to_string(root) + ".KSF",
                                             "s",
                                             std::make_shared<const std::vector<std::int16_t>>(tone(300)),
                                             44100,
                                             true,
                                             10,
                                             300};
        }
        kmp.zones.push_back(zone);
    }
    return kmp;
}

TEST(KmpImport, ZonesRunFromTheLastTopKeyToTheirOwn)
{
    using Ranges = std::vector<std::pair<int, int>>;
    const auto rangesOf = [](const formats::StandaloneKmp& kmp) {
        Ranges out;
        for (const SamplerZone& z : samplerZonesOfKmp(kmp)) {
            out.emplace_back(z.lowKey, z.highKey);
        }
        return out;
    };
    EXPECT_EQ(rangesOf(kmpOf({{40, false, 47, true}, {55, false, 59, true}, {70, false, 127, true}})),
              (Ranges{{0, 47}, {48, 59}, {60, 127}}));
    EXPECT_EQ(rangesOf(kmpOf({{40, false, 47, true}, {55, false, 59, false}, {70, false, 127, true}})),
              (Ranges{{0, 47}, {60, 127}}));
    EXPECT_EQ(rangesOf(kmpOf({{40, false, 59, true}, {50, false, 50, true}, {70, false, 200, true}})),
              (Ranges{{0, 59}, {51, 127}}));

    const auto fixed = samplerZonesOfKmp(kmpOf({{40, false, 59, true}, {61, true, 62, true}}));
    ASSERT_EQ(fixed.size(), 4u);
    EXPECT_EQ(fixed[0].rootKey, 40);
    for (int k = 0; k < 3; ++k) {
        const SamplerZone& z = fixed[static_cast<std::size_t>(k + 1)];
        EXPECT_EQ(std::make_tuple(z.lowKey, z.highKey, z.rootKey), std::make_tuple(60 + k, 60 + k, 60 + k));
        EXPECT_EQ(z.samples, fixed[1].samples);
    }
    EXPECT_EQ(fixed[1].name, "MS61.ksf");
    EXPECT_EQ(fixed[1].tuneCents, 7);
    EXPECT_EQ(fixed[1].rootSource, "kmp");
    EXPECT_TRUE(fixed[1].loop);
    EXPECT_EQ(fixed[1].loopStart, 10);
}

TEST(KmpImport, ThePageAppendsTheZonesAndTakesTheNameOnlyOverTheDefault)
{
    bt::ScratchFolder folder;
    const fs::path path = writeKmp(folder.path(), {{48, false, 59, 0, "A.KSF"}, {72, false, 127, 0, "B.KSF"}},
                                   {{"A.KSF", sampleSpec(500)}, {"B.KSF", sampleSpec(600)}});
    const std::pair<std::string, std::string> names[] = {
        {"Vex Sampler", "Piano Grand"}, {"   ", "Piano Grand"}, {"Mine", "Mine"}};
    for (const auto& [field, expected] : names) {
        bt::PageContextFixture fx;
        SamplerScreenState state(fx.context, {});
        state.update([](SamplerMultisample& m) {
            m.zones.push_back(zoneOf(tone(400)));
            m.zones.back().lowKey = 30;
            m.zones.back().highKey = 40;
        });
        state.setNameField(field);
        state.importKmpFile(path);
        ASSERT_EQ(state.multisample().zones.size(), 3u);
        EXPECT_EQ(state.multisample().zones[0].lowKey, 30); // not laid out again
        EXPECT_EQ(state.multisample().zones[2].lowKey, 60);
        EXPECT_EQ(state.nameField(), expected);
        EXPECT_EQ(state.selected(), 0u);
        ASSERT_EQ(state.status().size(), 1u);
        EXPECT_EQ(state.status()[0].params, (shell::TextParams{{"n", "2"}, {"m", "Piano Grand"}}));
    }
}

TEST(KmpImport, ThePageRefusesWhatIsNoReadableKmp)
{
    bt::ScratchFolder folder;
    const fs::path lower = writeKmp(folder.path(), {{60, false, 127, 0, "A.KSF"}}, {{"A.KSF", sampleSpec(500)}}, "low");
    fs::rename(lower, folder / "low.kmp");
    const fs::path noKsf = writeKmp(folder.path(), {{60, false, 127, 0, "GONE.KSF"}}, {}, "Empty");
    bt::writeBytes(folder / "broken.KMP", {'M', 'S', 'P', '1', 0, 0});
    const std::pair<fs::path, std::string> cases[] = {
        {folder / "low" / "A.KSF", "Zgjidh skedarin .KMP; skedarët KSF lexohen vetë nga dosja me të njëjtin emër."},
        {noKsf, "Ky KMP s'ka zona me KSF që lexohen."},
        {folder / "broken.KMP", "Ky KMP s'ka zona me KSF që lexohen."},
    };
    for (const auto& [path, status] : cases) {
        bt::PageContextFixture fx;
        SamplerScreenState state(fx.context, {});
        state.importKmpFile(path);
        EXPECT_TRUE(state.multisample().zones.empty()) << path;
        ASSERT_EQ(state.status().size(), 1u);
        EXPECT_EQ(state.status()[0].text, status);
        EXPECT_FALSE(state.busy());
    }
    bt::PageContextFixture fx;
    SamplerScreenState state(fx.context, {});
    fx.fileDialogs.answerNext((folder / "low.kmp").string());
    state.importKmpFile();
    EXPECT_EQ(state.multisample().zones.size(), 1u);
    EXPECT_EQ(fx.fileDialogs.requests().at(0).title, "Zgjidh një skedar .KMP (Korg M3, Kronos, Triton)");
}

} // namespace
} // namespace brovane::sampler
