#include "app/formats/sample_conversion.h"

#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/pcm_bank.h"
#include "testing/pa4x_resource_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace brovane::formats {
namespace {

using testing::ResourceLayout;

double snrDb(const std::vector<std::int16_t>& x, const std::vector<std::int16_t>& y)
{
    double s = 0;
    double e = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        s += double(x[i]) * x[i];
        e += (double(x[i]) - y.at(i)) * (double(x[i]) - y.at(i));
    }
    return 10 * std::log10(s / e);
}

KmpFile kmpOf(const ByteVector& container)
{
    return parseKmpFileChecked(chunkPayload(readKorfContainer(SharedBytes(container)).items.at(0).entries.at(0)));
}

// Compressing writes the encoder's coefficients into the rows, so that the samples decode from the rows as the
// keyboard would; decompressing gives linear samples and zeroes the rows' coefficients.
TEST(SampleConversion, CompressThenDecompressKeepsTheSoundAndMarksTheRows)
{
    auto r = testing::sampleFixtureResources(ResourceLayout::Pa4X);
    const SharedBytes bank(testing::pcmBank(r, 0).bytes);
    const SharedBytes kmpBank(testing::kmpContainer(r));
    const auto before = kmpOf(kmpBank.toVector());

    const auto compressed = convertPcmBankSamples(bank, true, before.sampleCoefficientsById());
    EXPECT_EQ(compressed.samplesSeen, 2);
    EXPECT_EQ(compressed.samplesChanged, 1); // "Shared A3"; "Piano C4" is compressed already
    EXPECT_EQ(compressed.samplesUntouched, 1);
    EXPECT_EQ(compressed.changedNames, std::set<std::string>{"Shared A3"});
    ASSERT_EQ(compressed.changed.size(), 1u);
    EXPECT_NE(compressed.changed[0].coefficients, (PredictorCoefficients{}));

    const auto marked = updateKmpSampleFormats(kmpBank, compressed.changed, true);
    EXPECT_EQ(marked.zonesChanged, 1);
    const auto after = kmpOf(marked.bytes);
    const ByteVector& row = after.sampleRows[1];
    EXPECT_EQ(row[5], 0x52);
    EXPECT_EQ(kmpSampleRowCoefficients(*after.layout, row), compressed.changed[0].coefficients);
    EXPECT_EQ(after.sampleRows[0], before.sampleRows[0]);

    const auto samples = listPcmSamples(SharedBytes(compressed.bytes), "PCM/RAM01.PCM");
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_TRUE(samples[1].header().isCompressed());
    const auto decoded = decodePcmSample(samples[1], after.sampleCoefficientsById().at(samples[1].idHex()));
    EXPECT_GE(snrDb(r.samples[1].audio, decoded->samples), 25.0);

    const auto linear = convertPcmBankSamples(SharedBytes(compressed.bytes), false, after.sampleCoefficientsById());
    EXPECT_EQ(linear.samplesChanged, 2);
    const auto unmarked = updateKmpSampleFormats(SharedBytes(marked.bytes), linear.changed, false);
    EXPECT_EQ(unmarked.zonesChanged, 2);
    for (const auto& back : kmpOf(unmarked.bytes).sampleRows) {
        EXPECT_EQ(back[5], 0x30);
        EXPECT_EQ(kmpSampleRowCoefficients(pa4xKmpLayout(), back), (PredictorCoefficients{}));
    }
    const auto relisted = listPcmSamples(SharedBytes(linear.bytes), "PCM/RAM01.PCM");
    EXPECT_EQ(decodePcmSample(relisted[1])->samples, decoded->samples);
    // The piano sample decoded linear with its own row coefficients, not the fixed pair.
    EXPECT_EQ(decodePcmSample(relisted[0])->samples,
              decodePredictive8(r.samples[0].codes, 12, PredictorCoefficients{31066, -14785}));
}

TEST(SampleConversion, NoiseStaysLinearAndAnUnchangedBankComesBackAsItWas)
{
    testing::FixtureResources r;
    // A faint hiss: its values lie between the code's finest steps, so compression would drown it.
    testing::FixtureSample noise{"Cymbal", testing::fixtureId(1, 1, 1)};
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(-3, 3);
    for (int i = 0; i < 2000; ++i) {
        noise.audio.push_back(static_cast<std::int16_t>(value(random)));
    }
    r.samples = {noise};
    const ByteVector bank = testing::pcmBank(r, 0).bytes;
    const auto result = convertPcmBankSamples(SharedBytes(bank), true, {});
    EXPECT_EQ(result.keptLinear, 1);
    EXPECT_EQ(result.keptLinearNames, std::vector<std::string>{"Cymbal"});
    EXPECT_EQ(result.samplesChanged, 0);
    EXPECT_EQ(result.bytes, bank);
    EXPECT_EQ(convertPcmBankSamples(SharedBytes(bank), false, {}).samplesUntouched, 1);
}

TEST(SampleConversion, BanksWithoutIndexAndKmpContainersWithoutOneMultisampleEntry)
{
    testing::FixtureResources r;
    testing::FixtureSample s{"S", testing::fixtureId(1, 1, 1)};
    s.audio = {1, 2, 3};
    r.samples = {s};
    testing::KorfBankBuilder noIndex(testing::KorfBankBuilder::Form::Long);
    noIndex
        .addRaw(testing::longRecord({"S", 6, 0, 0, 0x12, 0}, s.id),
                testing::chunk(0x1200, 0, 0x18, testing::pcmSampleBody(ResourceLayout::Pa4X, s)))
        .withoutIndex();
    try {
        convertPcmBankSamples(SharedBytes(noIndex.build()), true, {});
        ADD_FAILURE() << "no error";
    }
    catch (const KorgFormatException& e) {
        EXPECT_EQ(e.message(), "Missing KBEG index");
    }
    EXPECT_THROW(convertPcmBankSamples(SharedBytes(ByteVector{1, 2, 3}), true, {}), KorgFormatException);
    const ByteVector pcm = testing::pcmBank(r, 0).bytes;
    const auto untouched = updateKmpSampleFormats(SharedBytes(pcm), {{"S", "0101102000000001", {1, 2}}}, true);
    EXPECT_EQ(untouched.zonesChanged, 0);
    EXPECT_EQ(untouched.bytes, pcm);
}

TEST(SampleConversion, StatusTexts)
{
    EXPECT_EQ(sampleConversionStartText(true), "Duke kompresuar samplerat...");
    EXPECT_EQ(sampleConversionStartText(false), "Duke dekompresuar samplerat...");
    EXPECT_EQ(sampleConversionProgressText("PCM/RAM01.PCM", 0.125), "PCM/RAM01.PCM (13%)");
    EXPECT_FALSE(sampleConversionProgressText("", 0.5));
    SampleConversionTally t;
    t.samplesSeen = 10;
    t.samplesChanged = 7;
    t.samplesUntouched = 2;
    t.bytesIn = 3 * 1048576;
    t.bytesOut = 1572864;
    EXPECT_EQ(sampleConversionSummary(t, "/x/A COMP.SET"),
              "U ruajt /x/A COMP.SET. Samplera të ndryshuar: 7 nga 10 (2 ishin tashmë në atë format ose pa audio). "
              "PCM: 3.0 MB → 1.5 MB. Hape me Open Set për ta kontrolluar.");
    t.zonesUpdated = 4;
    t.keptLinear = 8;
    t.keptLinearNames = {"a", "b", "a", "c", "d", "e", "f", "g"};
    t.copiedUnchanged = {"PCM/RAM02.PCM: Chunk overrun at 40", "MULTISMP/RAM.KMP: x"};
    EXPECT_EQ(sampleConversionSummary(t, "T"),
              "U ruajt T. Samplera të ndryshuar: 7 nga 10 (2 ishin tashmë në atë format ose pa audio). PCM: 3.0 MB → "
              "1.5 MB. Multisamples: u përditësua formati te 4 zona. Kompresimi i zgjuar: 8 samplera mbetën linear që "
              "të mos prishet tingulli (p.sh. a, b, c, d, e, f). Skedarë të kopjuar pa ndryshim: PCM/RAM02.PCM: Chunk "
              "overrun at 40; MULTISMP/RAM.KMP: x Hape me Open Set për ta kontrolluar.");
    EXPECT_EQ(sampleConversionUnsavedText(),
              "Seti A ka ndryshime të paruajtura: ruaje me \"Save Set As...\" dhe pastaj kompreso kopjen e ruajtur.");
}

} // namespace
} // namespace brovane::formats
