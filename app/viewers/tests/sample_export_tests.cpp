#include "app/viewers/sample_export.h"

#include "app/formats/korg_format_exception.h"
#include "app/formats/sample_readers.h"
#include "app/viewers/tests/resource_index_support.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>

namespace brovane::viewers {
namespace {

using testing::ResourceLayout;

using test::indexOf;

const formats::PcmSampleRef& sampleNamed(const merge::ResourceIndex& index, const std::string& name)
{
    for (const auto& s : index.samples) {
        if (s.name == name)
            return s;
    }
    throw std::logic_error("no sample " + name);
}

std::uint32_t le32(const ByteVector& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// The file read back by libsndfile: channels, rate and the 16-bit samples.
struct ReadBack {
    int channels = 0;
    int rate = 0;
    std::vector<std::int16_t> samples;
};

ReadBack readWithSndfile(const std::filesystem::path& file)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f)
        throw std::runtime_error(sf_strerror(nullptr));
    ReadBack out{info.channels, info.samplerate, std::vector<std::int16_t>(info.frames * info.channels)};
    sf_read_short(f, out.samples.data(), static_cast<sf_count_t>(out.samples.size()));
    sf_close(f);
    return out;
}

TEST(SampleExport, WavFormAndDataOfEachSampleKind)
{
    struct Case {
        const char* what;
        ResourceLayout layout;
        bool compressed;
        int channels;
        int wavChannels;
    };
    const Case cases[] = {
        {"16-bit Pa5X stereo keeps both channels", ResourceLayout::Pa5X, false, 2, 2},
        {"16-bit Pa4X mono, big-endian data", ResourceLayout::Pa4X, false, 1, 1},
        {"compressed Pa5X stereo mixed to one channel", ResourceLayout::Pa5X, true, 2, 1},
        {"compressed Pa4X mono", ResourceLayout::Pa4X, true, 1, 1},
    };
    testing::ScratchFolder scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = testing::sampleFixtureResources(c.layout);
        auto& kick = r.samples[2];
        kick.channels = c.channels;
        kick.rate = 32000;
        if (c.compressed) {
            kick.compressed = true;
            kick.codes.clear();
            for (std::size_t i = 0; i < kick.audio.size(); ++i)
                kick.codes.push_back(static_cast<std::uint8_t>(i * 37 + 5));
        }
        const auto index = indexOf(r);
        const auto& sample = sampleNamed(*index, "Kick");
        const auto wav = sampleWavBytes(sample, *index);
        ASSERT_TRUE(wav);
        EXPECT_EQ(std::memcmp(wav->data(), "RIFF", 4), 0);
        EXPECT_EQ(le32(*wav, 4), wav->size() - 8);
        EXPECT_EQ(std::memcmp(wav->data() + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(le32(*wav, 24), 32000u);
        EXPECT_EQ(le32(*wav, 28), 32000u * 2 * static_cast<std::uint32_t>(c.wavChannels));

        const auto file = scratch / "kick.wav";
        shell::writeFileSafely(file, std::string_view(reinterpret_cast<const char*>(wav->data()), wav->size()));
        const ReadBack back = readWithSndfile(file);
        EXPECT_EQ(back.channels, c.wavChannels);
        EXPECT_EQ(back.rate, 32000);
        if (!c.compressed) {
            EXPECT_EQ(back.samples, kick.audio);
        }
        else {
            const auto mono =
                formats::pcmMonoSamples(sample, *index->readFile(sample.path), sampleCoefficients(sample, *index));
            ASSERT_TRUE(mono);
            EXPECT_EQ(back.samples.size(), kick.frames());
            EXPECT_EQ(back.samples, *mono);
        }
    }
}

TEST(SampleExport, EmptyShortAndUndecodableSamples)
{
    auto r = testing::sampleFixtureResources(ResourceLayout::Pa4X);
    r.samples[3].audio.clear(); // "Unused": frame count 0
    r.samples[1].statedFrames = r.samples[1].frames() + 3;
    const auto index = indexOf(r);

    const auto empty = sampleWavBytes(sampleNamed(*index, "Unused"), *index);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 44u);
    EXPECT_EQ(le32(*empty, 40), 0u);

    EXPECT_THROW(sampleWavBytes(sampleNamed(*index, "Shared A3"), *index), formats::KorgFormatException);

    // Only in memory: a path the index cannot read is a missing file.
    formats::PcmSampleRef missing = sampleNamed(*index, "Kick");
    missing.path = "PCM/RAM09.PCM";
    EXPECT_FALSE(sampleWavBytes(missing, *index));
}

TEST(SampleExport, SuggestedFileNames)
{
    const std::pair<std::string, std::string> cases[] = {
        {"A/B:C*D", "A_B_C_D.wav"},
        {"a\\b?c\"d<e>f|g~h", "a_b_c_d_e_f_g_h.wav"},
        {"Tab\there\n", "Tabhere.wav"},
        {"Piano C4", "Piano C4.wav"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(suggestedWavFileName(name), expected) << name;
}

struct Recorder {
    std::vector<std::string> log;
    std::optional<std::string> chosen;
    std::vector<std::size_t> played;
    bool playerAccepts = true;
    SampleActionHooks hooks()
    {
        SampleActionHooks h;
        h.log = [this](const std::string& text) { log.push_back(text); };
        h.saveFile = [this](const std::string& title, const std::string& suggested) {
            log.push_back("ask " + title + " " + suggested);
            return chosen;
        };
        h.play = [this](std::span<const std::uint8_t> bytes) {
            played.push_back(bytes.size());
            return playerAccepts;
        };
        return h;
    }
};

TEST(SampleExport, SaveWritesWholeFilesAndSaysWhy)
{
    auto r = testing::sampleFixtureResources(ResourceLayout::Pa4X);
    r.samples[1].statedFrames = r.samples[1].frames() + 3;
    const auto index = indexOf(r);
    testing::ScratchFolder scratch;

    Recorder cancel;
    saveSampleWav(cancel.hooks(), *index, sampleNamed(*index, "Kick"));
    EXPECT_EQ(cancel.log, (std::vector<std::string>{"ask Ruaj WAV Kick.wav"}));

    Recorder saved;
    saved.chosen = (scratch / "piano.wav").string();
    saveSampleWav(saved.hooks(), *index, sampleNamed(*index, "Piano C4"));
    ASSERT_EQ(saved.log.size(), 2u);
    EXPECT_EQ(saved.log[1], "U ruajt " + *saved.chosen + " (i dekoduar nga formati i ngjeshur i Korg-ut, 16-bit mono)");
    EXPECT_EQ(readWithSndfile(*saved.chosen).channels, 1);

    Recorder shortBody;
    shortBody.chosen = (scratch / "short.wav").string();
    saveSampleWav(shortBody.hooks(), *index, sampleNamed(*index, "Shared A3"));
    ASSERT_EQ(shortBody.log.size(), 2u);
    EXPECT_EQ(shortBody.log[1].rfind("Gabim: ", 0), 0u) << shortBody.log[1];
    EXPECT_FALSE(std::filesystem::exists(*shortBody.chosen));

    Recorder unwritable;
    std::filesystem::create_directory(scratch / "taken.wav"); // a folder where the file should go
    unwritable.chosen = (scratch / "taken.wav").string();
    saveSampleWav(unwritable.hooks(), *index, sampleNamed(*index, "Kick"));
    ASSERT_EQ(unwritable.log.size(), 2u);
    EXPECT_EQ(unwritable.log[1].rfind("Gabim: ", 0), 0u) << unwritable.log[1];
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "taken.wav"));

    formats::PcmSampleRef gone = sampleNamed(*index, "Kick");
    gone.path = "PCM/RAM09.PCM";
    Recorder missing;
    missing.chosen = (scratch / "gone.wav").string();
    saveSampleWav(missing.hooks(), *index, gone);
    EXPECT_EQ(missing.log.back(), "Sample-i \"Kick\" s'u lexua nga seti");
    EXPECT_FALSE(std::filesystem::exists(*missing.chosen));
}

TEST(SampleExport, PreviewPlaysOrSaysWhyNot)
{
    auto r = testing::sampleFixtureResources(ResourceLayout::Pa4X);
    const auto index = indexOf(r);
    const auto& kick = sampleNamed(*index, "Kick");

    Recorder plays;
    previewSample(plays.hooks(), *index, kick);
    EXPECT_EQ(plays.played, (std::vector<std::size_t>{44 + 2 * r.samples[2].audio.size()}));
    EXPECT_TRUE(plays.log.empty());

    Recorder refused;
    refused.playerAccepts = false;
    previewSample(refused.hooks(), *index, kick);
    EXPECT_EQ(refused.log, (std::vector<std::string>{"Sample-i \"Kick\" s'u luajt"}));

    // The bank file changed on disk since it was read.
    auto changed = r;
    changed.samples[2].audio[0] ^= 1;
    testing::ResourceSetSpec spec;
    spec.resources = changed;
    merge::ResourceFiles files;
    for (const auto& [path, bytes] : testing::resourceSetFiles(spec))
        files[path] = SharedBytes(bytes);
    const auto stale = index->withReplacedFiles(files);
    Recorder error;
    previewSample(error.hooks(), *stale, kick);
    ASSERT_EQ(error.log.size(), 1u);
    EXPECT_EQ(error.log[0], "Gabim: PCM/RAM02.PCM: sample \"Kick\" ndryshoi në disk pas leximit");
    EXPECT_TRUE(error.played.empty());
}

// What the keyboard wrote, exported and read back by another reader, against the WAVs it was made from.
TEST(SampleExport, KeyboardWrittenSamplesExportCloseToTheirSources)
{
    const std::filesystem::path root = std::filesystem::path(BROVANE_CORPUS_DIR) / "korg-pa" / "samples" / "pa1000";
    ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
    testing::ScratchFolder scratch;
    const auto index = merge::readResourceIndexOfFolder(root / "compressed.SET");
    ASSERT_GT(index->samples.size(), 5u);
    int compressed = 0;
    for (const auto& sample : index->samples) {
        SCOPED_TRACE(sample.name);
        // Long names are cut in the record: the source is the shortest WAV whose name starts with it.
        std::filesystem::path source;
        for (const auto& w : std::filesystem::directory_iterator(root / "source-pcms16")) {
            const std::string stem = w.path().stem().string();
            if (stem.starts_with(sample.name) && (source.empty() || stem.size() < source.stem().string().size()))
                source = w.path();
        }
        ASSERT_FALSE(source.empty());
        const auto wav = sampleWavBytes(sample, *index);
        ASSERT_TRUE(wav);
        const auto file = scratch / "export.wav";
        shell::writeFileSafely(file, std::string_view(reinterpret_cast<const char*>(wav->data()), wav->size()));
        const ReadBack back = readWithSndfile(file);
        const ReadBack want = readWithSndfile(source);
        ASSERT_EQ(back.channels, 1);
        EXPECT_EQ(back.rate, want.rate);
        ASSERT_GE(back.samples.size(), want.samples.size());
        double signal = 0;
        double error = 0;
        for (std::size_t i = 0; i < want.samples.size(); ++i) {
            const double d = double(want.samples[i]) - back.samples[i];
            signal += double(want.samples[i]) * want.samples[i];
            error += d * d;
        }
        // The two kinds the keyboard itself compressed poorly: a jump of 4000 in one frame, and 5-frame samples.
        const bool isCompressed = sample.header().isCompressed();
        const double least = !isCompressed                       ? 40.0
                             : sample.name == "linear10firstdow" ? 30.0
                             : want.samples.size() < 6           ? 15.0
                                                                 : 40.0;
        if (error > 0) {
            EXPECT_GE(10 * std::log10(signal / error), least);
        }
        compressed += isCompressed ? 1 : 0;
    }
    EXPECT_GT(compressed, 5);
}

} // namespace
} // namespace brovane::viewers
