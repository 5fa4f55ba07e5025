// Exporting stems: the formats offered, the dialog's choices, the mixer's gains, and the worker writing WAV files
// that libsndfile reads back, separately and as one mix.
#include "app/stems/separation_job.h"
#include "app/stems/stems_binding.h"
#include "app/stems/stems_export.h"

#include "testing/manual_ui_thread.h"
#include "testing/scratch_folder.h"
#include "testing/screens/inline_task_runner.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>

namespace brovane::stems {
namespace {

namespace fs = std::filesystem;

// Bits only add to the list: the three WAV formats are there even for 0, and the encoded ones
// follow them.
TEST(StemsExportFormats, OfferedByTheEncoderBits)
{
    using F = ExportFormat;
    EXPECT_EQ(availableExportFormats(0), (std::vector<F>{F::wav16, F::wav24, F::wav32}));
    EXPECT_EQ(availableExportFormats((1 << 1) | (1 << 4)),
              (std::vector<F>{F::wav16, F::wav24, F::wav32, F::mp3, F::flac}));
    // 0x1E sets bits 1 to 4, which adds four encoded formats to the three WAVs.
    EXPECT_EQ(availableExportFormats(0x1E).size(), 7u);
    EXPECT_EQ(exportFileExtension(F::aac), "m4a");
    EXPECT_EQ(exportFileExtension(F::wav32), "wav");
    EXPECT_EQ(exportFormatLabel(F::wav32), "WAV 32-bit float");
}

// Walks one dialog through several formats in turn, so each bitrate expected depends on the
// switches before it.
TEST(StemsExportDialog, OpensOnMp3At256AndKeepsABitrateOfTheList)
{
    const std::vector<StemInfo> stems = {{StemKind::vocals, "Vocal", "vocals.f32", 0.1, false},
                                         {StemKind::piano, "Acc 1", "piano.f32", 0.0, true}};
    // The last argument decides whether quiet stems are listed: false leaves one of the two stems
    // here, true below leaves both.
    ExportDialogState dialog(availableExportFormats(0x1E), stems, {{"vocals.f32", true}}, false);
    EXPECT_EQ(dialog.choice().format, ExportFormat::mp3);
    EXPECT_EQ(dialog.choice().bitrate, 256);
    EXPECT_TRUE(dialog.choice().separateFiles);
    EXPECT_TRUE(dialog.choice().withMixer);
    // 256 does not carry over to AAC, and the dialog settles on 192. Going back to MP3 does not
    // bring 256 back, because 192 is valid there too.
    dialog.setFormat(ExportFormat::aac);
    EXPECT_EQ(dialog.choice().bitrate, 192);
    dialog.setFormat(ExportFormat::mp3);
    EXPECT_EQ(dialog.choice().bitrate, 192) << "192 is one of MP3's";
    // Choosing FLAC leaves the bitrate untouched, so the earlier choice is still there for the
    // next format.
    dialog.setFormat(ExportFormat::flac);
    EXPECT_EQ(dialog.choice().bitrate, 192);
    ASSERT_EQ(dialog.listedStems().size(), 1u) << "a quiet stem is hidden while the page hides it";
    // The piano stem is neither listed nor in the map given to the dialog, and so counts as left
    // out.
    EXPECT_FALSE(dialog.included("piano.f32"));

    // Without encoder bits there is no MP3 to open on, so the choice falls to 16-bit WAV.
    ExportDialogState plain(availableExportFormats(0), stems, {}, true);
    EXPECT_EQ(plain.choice().format, ExportFormat::wav16);
    EXPECT_EQ(plain.listedStems().size(), 2u);
}

// A song of 1000 frames with three stems: one as long as the song, one longer (1200) and one
// shorter (600). Each stem holds one constant value, so a single sample is enough to check a gain
// or a sum.
struct StemsExport : ::testing::Test {
    testing::ScratchFolder folder;
    testing::ManualUiThread ui;
    StemsSession session;
    std::vector<StemTrack> tracks;

    StemsExport()
    {
        session.source = (folder / "Song.mp3").string();
        session.folder = folder / "stems";
        session.frames = 1000;
        fs::create_directories(session.folder);
        const std::vector<std::tuple<StemKind, const char*, float, std::int64_t>> stems = {
            {StemKind::vocals, "Zëri", 0.5f, 1000},
            {StemKind::drums, "Drums", 0.4f, 1200},
            {StemKind::bass, "Bass", 0.3f, 600}};
        for (const auto& [kind, label, value, frames] : stems) {
            StemInfo info{kind, label, stemFileName(kind), 0.1, false};
            // Two floats per frame, left and right.
            writeFloatFile(session.folder / info.file, std::vector<float>(static_cast<std::size_t>(2 * frames), value));
            session.stems.push_back(info);
            // The tracks carry no audio: the gains tests need only their StemInfo and mixer state,
            // while the export tests read the files written above.
            tracks.push_back(StemTrack::fromFloats(info, {}, 0));
        }
    }

    // Reads a whole file as interleaved stereo floats. It uses EXPECT and an early empty return,
    // because gtest's ASSERT macros cannot be used in a function that returns a value.
    std::vector<float> read(const fs::path& path, int* rate = nullptr)
    {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        EXPECT_NE(file, nullptr) << path;
        if (file == nullptr)
            return {};
        EXPECT_EQ(info.channels, 2);
        if (rate != nullptr)
            *rate = info.samplerate;
        std::vector<float> samples(static_cast<std::size_t>(info.frames * 2));
        sf_readf_float(file, samples.data(), info.frames);
        sf_close(file);
        return samples;
    }

    // Exports on the calling thread into the "out" folder, so the files can be read as soon as it
    // returns.
    std::vector<fs::path> run(ExportFormat format, std::map<std::string, double> gains, bool separate)
    {
        return stemsExportWorker(makeExportRequest(session, folder / "out", format, std::move(gains), 256, separate));
    }
};

// Each step changes the same player and choice, so the expectations hold only in this order.
TEST_F(StemsExport, GainsFollowTheMixerOnlyWhenAsked)
{
    StemsPlayer player(44100, 1000, tracks, ui);
    // Vocals are turned down to 0.5, drums muted and bass left unticked: only vocals remain, at
    // 0.5. A muted stem is absent from the map rather than present with gain 0.
    player.stems()[0].level = 0.5;
    player.stems()[1].muted = true;
    ExportChoice choice;
    choice.included = {{"vocals.f32", true}, {"drums.f32", true}, {"bass.f32", false}};
    EXPECT_EQ(exportGains(player, choice), (std::map<std::string, double>{{"vocals.f32", 0.5}}));
    // Without the mixer both the level and the mute are ignored: vocals and drums get 1.0, and
    // bass stays out because it is not ticked.
    choice.withMixer = false;
    EXPECT_EQ(exportGains(player, choice), (std::map<std::string, double>{{"vocals.f32", 1.0}, {"drums.f32", 1.0}}));
    choice.withMixer = true;
    player.stems()[1].muted = false;
    // Drums are audible again and all three stems are ticked, yet the solo on bass drops the other
    // two.
    player.stems()[2].solo = true;
    choice.included["bass.f32"] = true;
    EXPECT_EQ(exportGains(player, choice), (std::map<std::string, double>{{"bass.f32", 1.0}})) << "a solo alone";
    // A stem with no entry in the map counts as not ticked.
    choice.included.clear();
    EXPECT_TRUE(exportGains(player, choice).empty());
}

TEST_F(StemsExport, SeparateFilesTakeTheStemLabelAndGain)
{
    const auto paths = run(ExportFormat::wav16, {{"vocals.f32", 0.5}, {"bass.f32", 1.0}}, true);
    // Drums have no gain in the request, so no file is made for them.
    ASSERT_EQ(paths, (std::vector<fs::path>{folder / "out" / "Song - Zëri.wav", folder / "out" / "Song - Bass.wav"}));
    int rate = 0;
    const auto vocals = read(paths[0], &rate);
    EXPECT_EQ(rate, 44100);
    // 1000 frames of two samples each.
    ASSERT_EQ(vocals.size(), 2000u);
    // 0.5 times the gain 0.5 is 0.25; the tolerance is two steps of a 16-bit sample.
    EXPECT_NEAR(vocals[7], 0.25, 1.0 / 16384);
    EXPECT_EQ(read(paths[1]).size(), 1200u) << "a stem keeps its own length";

    // A second export replaces the first's files.
    run(ExportFormat::wav16, {{"vocals.f32", 1.0}}, true);
    EXPECT_NEAR(read(paths[0])[7], 0.5, 1.0 / 16384);
}

TEST_F(StemsExport, OneMixIsAsLongAsTheSongAndClipsOnlyInIntegers)
{
    const std::map<std::string, double> gains = {{"vocals.f32", 1.0}, {"drums.f32", 1.0}, {"bass.f32", 1.0}};
    // The sum 0.5 + 0.4 + 0.3 = 1.2 is beyond full scale. Integer formats stop at about 1.0 (32767
    // / 32768 in 16 bits, within the 1e-4 allowed), while 32-bit float keeps 1.2.
    for (auto [format, clips] : {std::pair{ExportFormat::wav16, true}, std::pair{ExportFormat::wav24, true},
                                 std::pair{ExportFormat::wav32, false}}) {
        const auto paths = run(format, gains, false);
        ASSERT_EQ(paths, std::vector<fs::path>{folder / "out" / "Song - Mix.wav"});
        const auto mix = read(paths[0]);
        // The 1200-frame drums are cut at the song's 1000 frames, and the 600-frame bass is silent
        // from its end on.
        ASSERT_EQ(mix.size(), 2000u) << "the song's frames, whatever the stems hold";
        // Where all three sound the sum is 1.2; past the short bass stem it is 0.9.
        EXPECT_NEAR(mix[10], clips ? 1.0 : 1.2, 1e-4) << exportFormatLabel(format);
        // Sample 1500 is frame 750, after the bass has ended at frame 600: 0.5 + 0.4 = 0.9.
        EXPECT_NEAR(mix[1500], 0.9, 1e-4) << exportFormatLabel(format);
    }
}

TEST_F(StemsExport, FailuresAreToldAndStopTheJob)
{
    // An encoded format without the library.
    ::setenv("BROVANE_STEMS_DLL", (folder / "none.so").c_str(), 1);
    // A library that cannot be loaded reads as no encoders here; the error comes only when an
    // encoded export is run.
    EXPECT_EQ(stemsEncoderBits(), 0);
    try {
        run(ExportFormat::flac, {{"vocals.f32", 1.0}}, true);
        ADD_FAILURE() << "no library, no FLAC";
    }
    catch (const StemsError& error) {
        EXPECT_STREQ(error.what(), "brovane_stems.dll mungon");
    }
    ::unsetenv("BROVANE_STEMS_DLL");

    // A folder that cannot be made: the file system's error, nothing written.
    fs::remove_all(folder / "out");
    // A plain file takes the name of the output folder, so the folder cannot be created.
    std::ofstream(folder / "out") << "a file in the way";
    EXPECT_THROW(run(ExportFormat::wav16, {{"vocals.f32", 1.0}}, true), fs::filesystem_error);

    // A stem file gone: the worker ends there, through the task runner too.
    fs::remove(folder / "out");
    // Drums are the second stem of the session, so the failure falls between the vocals and bass
    // exports.
    fs::remove(session.folder / "drums.f32");
    testing::InlineTaskRunner tasks;
    std::optional<std::string> failure;
    // The checks follow straight after this call, so they rely on the runner having delivered the
    // result before it returns.
    startStemsExport(tasks,
                     makeExportRequest(session, folder / "out", ExportFormat::wav16,
                                       {{"vocals.f32", 1.0}, {"drums.f32", 1.0}, {"bass.f32", 1.0}}, 256, true),
                     [&](shell::TaskResult<std::vector<fs::path>> result) {
                         // get() rethrows what the worker threw, which turns the failure into text
                         // for the checks below.
                         try {
                             result.get();
                         }
                         catch (const std::exception& error) {
                             failure = error.what();
                         }
                     });
    ASSERT_TRUE(failure);
    EXPECT_TRUE(fs::exists(folder / "out" / "Song - Zëri.wav")) << "written before the failure, kept";
    EXPECT_FALSE(fs::exists(folder / "out" / "Song - Bass.wav")) << "after the failure, nothing";
}

} // namespace
} // namespace brovane::stems
