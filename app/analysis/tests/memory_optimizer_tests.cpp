// The memory scan of a set folder: which sounds are stored twice, which samples no Sound or no style uses, the
// figures and the report.
#include "app/analysis/memory_optimizer.h"

#include "app/formats/hashing.h"

#include "testing/merge_resource_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/scratch_folder.h"
#include "testing/sound_usage_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace brovane::analysis {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1048576;

// A linear mono sample whose chunk body is `bodySize` bytes in the Pa4X form.
bt::FixtureSample sampleOf(const std::string& name, std::uint32_t n, std::size_t bodySize, std::int16_t tone,
                           std::uint8_t slot)
{
    bt::FixtureSample sample;
    sample.name = name;
    sample.id = bt::fixtureId(0x51, 0x00, n);
    sample.audio.assign((bodySize - 66) / 2, tone);
    sample.audio[0] = static_cast<std::int16_t>(tone + 1);
    sample.slot = slot;
    return sample;
}

// A Pa4X set folder of samples only (nothing plays them), with an empty STYLE folder.
fs::path writeSampleSet(const bt::ScratchFolder& scratch, const std::string& name,
                        const std::vector<bt::FixtureSample>& samples)
{
    bt::ResourceSetSpec spec;
    spec.resources.layout = bt::ResourceLayout::Pa4X;
    spec.resources.samples = samples;
    const fs::path folder = scratch.path() / name;
    bt::writeTree(folder, bt::resourceSetFiles(spec));
    fs::create_directories(folder / "STYLE");
    return folder;
}

TEST(SetKind, KstInAnyCaseThenAFolderInsideStyleDecides)
{
    bt::ScratchFolder scratch;
    const fs::path noStyle = scratch.path() / "Plain.SET";
    fs::create_directories(noStyle);
    const fs::path flat = scratch.path() / "Flat.SET";
    fs::create_directories(flat / "STYLE");
    std::ofstream(flat / "STYLE" / "USER01.STY") << "x";
    const fs::path nested = scratch.path() / "Nested";
    fs::create_directories(nested / "STYLE" / "Bank 1");
    const fs::path kstNoStyle = scratch.path() / "Mine.Kst";
    fs::create_directories(kstNoStyle);
    EXPECT_FALSE(isPa5xSetFolder(noStyle));
    EXPECT_FALSE(isPa5xSetFolder(flat));
    EXPECT_TRUE(isPa5xSetFolder(nested));
    EXPECT_TRUE(isPa5xSetFolder(kstNoStyle));
    EXPECT_TRUE(isPa5xSetFolder(scratch.path() / "missing.kst"));
    EXPECT_TRUE(isPa5xSetFolder(scratch.path() / "MISSING.KST/"));
}

TEST(AudioKey, TheSameSoundInEitherByteOrderHasOneKeyAndTheHeaderPlaysNoPart)
{
    bt::FixtureSample sample = sampleOf("A", 1, 66 + 10, 300, 0);
    sample.audio = {1, -2, 300, 4000, -32768};
    const auto pa4x = bt::pcmSampleBody(bt::ResourceLayout::Pa4X, sample);
    const auto pa5x = bt::pcmSampleBody(bt::ResourceLayout::Pa5X, sample);
    EXPECT_EQ(pcmAudioKey(pa4x), pcmAudioKey(pa5x));
    EXPECT_TRUE(pcmAudioKey(pa4x).starts_with("a10:"));

    bt::FixtureSample renamed = sample;
    renamed.id = bt::fixtureId(0x52, 0, 9);
    renamed.rate = 22050;
    EXPECT_EQ(pcmAudioKey(bt::pcmSampleBody(bt::ResourceLayout::Pa4X, renamed)), pcmAudioKey(pa4x));
    bt::FixtureSample other = sample;
    other.audio.back() = 7;
    EXPECT_NE(pcmAudioKey(bt::pcmSampleBody(bt::ResourceLayout::Pa4X, other)), pcmAudioKey(pa4x));

    // The hash is written as a signed number: FNV-1a of no bytes is the offset basis, negative as signed.
    const std::vector<std::uint8_t> headerOnly(66, 0);
    EXPECT_EQ(pcmAudioKey(headerOnly), "a0:-340d631b7bdddcdb");
}

TEST(MemoryScan, ThreeCopiesOfOneMebibyteGiveTwoOfExcessAndTheReportGivesOneCopy)
{
    bt::ScratchFolder scratch;
    const std::size_t body = kMiB;
    std::vector<bt::FixtureSample> samples = {sampleOf("Copy 1", 1, body, 10, 0), sampleOf("Copy 2", 2, body, 10, 1),
                                              sampleOf("Copy 3", 3, body, 10, 2), sampleOf("Alone", 4, 1066, 99, 3)};
    samples[3].pcmBank = 1;
    const fs::path folder = writeSampleSet(scratch, "Big.SET", samples);

    const MemoryScanResult result = scanSetMemory(folder.string());
    EXPECT_EQ(result.kind, "Pa4X");
    EXPECT_EQ(result.sampleCount, 4u);
    ASSERT_EQ(result.duplicateGroups.size(), 1u);
    ASSERT_EQ(result.duplicateGroups[0].size(), 3u);
    EXPECT_EQ(result.duplicateGroups[0][0], (SampleRow{"Copy 1", "RAM01.PCM", body}));
    EXPECT_EQ(result.duplicateBytes(), 2 * body);
    // No Sound plays any of them: every sample is freeable, the extra copies counted once.
    EXPECT_EQ(result.noSoundSamples.size(), 4u);
    EXPECT_EQ(result.noSoundBytes(), 3 * body + 1066);
    EXPECT_EQ(result.freeableBytes(), 3 * body + 1066);
    EXPECT_LE(result.freeableBytes(), result.totalBytes);

    const std::string report = memoryReportText(result);
    EXPECT_EQ(report, "Brovane · Memoria e setit " + folder.string() +
                          " (Pa4X)\n"
                          "Samples: 4 · 3.0 MB · Sounds: 0\n"
                          "Të përsëritura: 1 grupe, 2.0 MB tepër\n"
                          "Pa asnjë Sound: 4, 3.0 MB\n"
                          "Me Sound, por pa stil që i luan: 0, 0.0 MB\n"
                          "\n"
                          "= 1.0 MB: Copy 1 (RAM01.PCM)  =  Copy 2 (RAM01.PCM)  =  Copy 3 (RAM01.PCM)\n"
                          "\n"
                          "pa Sound: Copy 1 (RAM01.PCM) 1.0 MB\n"
                          "pa Sound: Copy 2 (RAM01.PCM) 1.0 MB\n"
                          "pa Sound: Copy 3 (RAM01.PCM) 1.0 MB\n"
                          "pa Sound: Alone (RAM02.PCM) 0.0 MB\n");
}

TEST(MemoryScan, WithoutAudioKeysSamplesGroupByTheirContentKeyHeaderIncluded)
{
    bt::ScratchFolder scratch;
    bt::FixtureSample a = sampleOf("A", 1, 200, 5, 0);
    bt::FixtureSample sameHeader = sampleOf("B", 2, 200, 5, 1);
    bt::FixtureSample otherRate = sampleOf("C", 3, 200, 5, 2);
    otherRate.rate = 22050;
    const fs::path folder = writeSampleSet(scratch, "Keys.SET", {a, sameHeader, otherRate});
    EXPECT_EQ(readPcmAudioKeys(folder).size(), 3u);
    // With the audio keys the rate does not count.
    EXPECT_EQ(scanSetMemory(folder.string()).duplicateGroups.at(0).size(), 3u);
    // An unreadable PCM folder: the content key, which holds the header after the id, decides.
    fs::rename(folder / "PCM", folder / "SAMPLES");
    EXPECT_TRUE(readPcmAudioKeys(folder).empty());
    const MemoryScanResult result = scanSetMemory(folder.string());
    ASSERT_EQ(result.duplicateGroups.size(), 1u);
    EXPECT_EQ(result.duplicateGroups[0].size(), 2u);
}

TEST(MemoryScan, ADamagedPcmFileKeepsOnlyItsOwnSamplesFromTheAudioKeys)
{
    bt::ScratchFolder scratch;
    bt::FixtureSample a = sampleOf("A", 1, 200, 5, 0);
    bt::FixtureSample b = sampleOf("B", 2, 200, 6, 0);
    b.pcmBank = 1;
    const fs::path folder = writeSampleSet(scratch, "Damaged.SET", {a, b});
    std::ofstream(folder / "PCM" / "RAM02.PCM", std::ios::binary | std::ios::trunc) << "KORF broken";
    const auto keys = readPcmAudioKeys(folder);
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_TRUE(keys.contains(formats::hexOfBytes(a.id)));
}

TEST(MemoryScan, UsageDecidesNoSoundAndNoStyleAndFreeableIsTheUnionOfCopiesAndNoSound)
{
    bt::ScratchFolder scratch;
    const fs::path folder = scratch.path() / "Usage.SET";
    bt::writeTree(folder, bt::usageSetWithStraySamples());
    const MemoryScanResult result = scanSetMemory(folder.string());
    EXPECT_EQ(result.kind, "Pa4X");
    std::vector<std::string> noSound;
    for (const SampleRow& row : result.noSoundSamples)
        noSound.push_back(row.name);
    std::vector<std::string> noStyle;
    for (const SampleRow& row : result.noStyleSamples)
        noStyle.push_back(row.name);
    EXPECT_EQ(noSound, (std::vector<std::string>{"Stray 1", "Stray 2"}));
    // The Drum Kit's hat key is never played by the style that calls it.
    EXPECT_EQ(noStyle, (std::vector<std::string>{"Unused"}));
    // The strays are copies of "Shared A3" and "Piano C4" as well: each is freed once, not once per reason, and the
    // larger copy comes first.
    ASSERT_EQ(result.duplicateGroups.size(), 2u);
    EXPECT_EQ(result.duplicateGroups[0][0].name, "Shared A3");
    EXPECT_EQ(result.duplicateGroups[0][1].name, "Stray 2");
    EXPECT_EQ(result.duplicateGroups[1][1].name, "Stray 1");
    EXPECT_EQ(result.duplicateBytes(), result.noSoundBytes());
    EXPECT_EQ(result.freeableBytes(), result.noSoundBytes());
    EXPECT_GT(result.noStyleBytes(), 0u);
}

TEST(MemoryScan, AnUnreadMultisampleOrSampleFileLeavesNoSampleCalledFreeAndSaysWhy)
{
    for (const std::string damaged : {"MULTISMP/RAM.KMP", "PCM/RAM01.PCM"}) {
        SCOPED_TRACE(damaged);
        bt::ScratchFolder scratch;
        const fs::path folder = scratch.path() / "Usage.SET";
        bt::writeTree(folder, bt::usageSetWithStraySamples());
        ASSERT_TRUE(fs::exists(folder / damaged));
        std::ofstream(folder / damaged, std::ios::binary | std::ios::trunc) << "KORF broken";
        const MemoryScanResult result = scanSetMemory(folder.string());
        EXPECT_EQ(result.unreadFiles, std::vector<std::string>{damaged});
        EXPECT_TRUE(result.noSoundSamples.empty());
        EXPECT_TRUE(result.noStyleSamples.empty());
        // Repeated copies stay freeable: each group keeps its first.
        EXPECT_EQ(result.freeableBytes(), result.duplicateBytes());
        EXPECT_NE(unreadFilesNote(result).find(damaged), std::string::npos);
        EXPECT_NE(memoryReportText(result).find(unreadFilesNote(result)), std::string::npos);
    }
    bt::ScratchFolder scratch;
    const fs::path folder = scratch.path() / "Usage.SET";
    bt::writeTree(folder, bt::usageSetWithStraySamples());
    const MemoryScanResult whole = scanSetMemory(folder.string());
    EXPECT_TRUE(whole.unreadFiles.empty());
    EXPECT_EQ(unreadFilesNote(whole), "");
    EXPECT_FALSE(whole.noSoundSamples.empty());
}

TEST(MemoryScan, AMultisampleLeftOutForItsDamagedKeyMapLeavesNoSampleCalledFree)
{
    bt::ScratchFolder scratch;
    const fs::path folder = scratch.path() / "Usage.SET";
    bt::FileTree files = bt::usageSetWithStraySamples();
    const bt::FixtureResources resources = bt::usageResources();
    bt::Bytes payload = bt::kmpPayload(resources);
    // Pad (the second multisample) sends key 5 to a third zone of two.
    const std::size_t t4 = 10 + resources.samples.size() * 111 + resources.drumSamples.size() * 48 + 4 * 20;
    payload[t4 + 166 + 28 + 5] = 2;
    files["MULTISMP/RAM.KMP"] = bt::KorfBankBuilder().add({"RAM", 5, 1, 0}, 0x1105, payload).build();
    bt::writeTree(folder, files);
    const MemoryScanResult result = scanSetMemory(folder.string());
    EXPECT_EQ(result.unreadFiles, std::vector<std::string>{"MULTISMP/RAM.KMP"});
    EXPECT_TRUE(result.noSoundSamples.empty());
    EXPECT_TRUE(result.noStyleSamples.empty());
    EXPECT_EQ(result.freeableBytes(), result.duplicateBytes());
}

TEST(MemoryScan, APa600SetsMultisamplesAreReadSoItsDrumKitSamplesAreNotFree)
{
    const fs::path set = fs::path(BROVANE_CORPUS_DIR) / "korg-pa" / "sounds" / "pa600" / "dk_with9samples.SET";
    if (!fs::is_directory(set))
        GTEST_SKIP() << "no keyboard-written sets at " << set;
    const MemoryScanResult result = scanSetMemory(set.string());
    EXPECT_TRUE(result.unreadFiles.empty());
    EXPECT_EQ(result.sampleCount, 10u);
    EXPECT_LT(result.noSoundSamples.size(), result.sampleCount);
    EXPECT_LT(result.freeableBytes(), result.totalBytes);
}

TEST(MemoryScan, APa5xFolderIsReadWithItsKstUsage)
{
    bt::ScratchFolder scratch;
    const fs::path kst = scratch.path() / "Mine.KST";
    bt::writeKstFolder(kst, {{bt::typicalKstStyle("Latin")}, {}, {}, true});
    const MemoryScanResult result = scanSetMemory(kst.string());
    EXPECT_EQ(result.kind, "Pa5X");
    EXPECT_GT(result.sampleCount, 0u);
    EXPECT_GT(result.soundCount, 0u);
    EXPECT_LE(result.freeableBytes(), result.totalBytes);
}

TEST(MemoryScan, AnEmptySetReadsZeroAndAFolderThatIsNoSetFails)
{
    bt::ScratchFolder scratch;
    const fs::path folder = scratch.path() / "Empty.SET";
    fs::create_directories(folder / "STYLE");
    const MemoryScanResult result = scanSetMemory(folder.string());
    EXPECT_EQ(memoryReportText(result), "Brovane · Memoria e setit " + folder.string() +
                                            " (Pa4X)\n"
                                            "Samples: 0 · 0.0 MB · Sounds: 0\n"
                                            "Të përsëritura: 0 grupe, 0.0 MB tepër\n"
                                            "Pa asnjë Sound: 0, 0.0 MB\n"
                                            "Me Sound, por pa stil që i luan: 0, 0.0 MB\n"
                                            "\n"
                                            "\n");
    EXPECT_ANY_THROW(scanSetMemory((scratch.path() / "nothing here").string()));
}

} // namespace
} // namespace brovane::analysis
