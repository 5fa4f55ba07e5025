// Exporting stems through the separation library's encoders: every format it offers as separate files and as one
// mix, read back by libsndfile where it reads the format.
#include "app/stems/separation_job.h"
#include "app/stems/stems_binding.h"
#include "app/stems/stems_export.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace brovane::stems {
namespace {

namespace fs = std::filesystem;

// What ffprobe tells of the file's first audio stream and its length, as key=value lines.
std::string probed(const fs::path& path)
{
    // The single quotes keep a name such as "Song - Mix.m4a" one shell argument despite its
    // spaces, and nw=1 drops ffprobe's section headings, so the output is plain key=value lines.
    const std::string command = "ffprobe -v error -select_streams a:0 -show_entries "
                                "stream=codec_name,sample_rate,channels:format=duration -of default=nw=1 '" +
                                path.string() + "'";
    std::string out;
    // If the pipe cannot be opened the result stays empty, and the caller's searches for
    // codec_name and duration then fail on it.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

TEST(StemsExportEncoded, EveryOfferedFormatAsFilesAndAsAMix)
{
    testing::ScratchFolder folder;
    ::setenv("BROVANE_STEMS_DLL", BROVANE_STEMS_LIBRARY, 1);
    // The bits are asked for after BROVANE_STEMS_DLL is set, because they come from the library
    // that variable names.
    const int bits = stemsEncoderBits();
    ASSERT_NE(bits & (1 << 1), 0) << "the library offers MP3";
    ASSERT_NE(bits & (1 << 4), 0) << "the library offers FLAC";
    ASSERT_EQ(availableExportFormats(bits).size(), 7u) << "AAC and WMA through FFmpeg's encoders";

    StemsSession session;
    // No Song.mp3 is written here; its name without extension is what the expected output names
    // start with.
    session.source = (folder / "Song.mp3").string();
    session.folder = folder / "stems";
    session.frames = 44100;
    fs::create_directories(session.folder);
    // Interleaved stereo: i / 2 is the frame, so samples 0 and 1 both take frame 0's value and the
    // two channels are equal. Both stems get this same tone, so they add in phase in the mix.
    std::vector<float> tone(2 * 44100);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i / 2) / 44100.0));
    for (StemKind kind : {StemKind::vocals, StemKind::drums}) {
        writeFloatFile(session.folder / stemFileName(kind), tone);
        session.stems.push_back({kind, kind == StemKind::vocals ? "Zëri" : "Drums", stemFileName(kind), 0.1, false});
    }
    // Gains are keyed by the stem's file name. The map sorts drums before vocals, yet the paths
    // below are expected with vocals first: the order is the session's.
    const std::map<std::string, double> gains = {{"vocals.f32", 1.0}, {"drums.f32", 0.5}};

    for (ExportFormat format : availableExportFormats(bits)) {
        SCOPED_TRACE(exportFormatLabel(format));
        // The three WAV formats share one extension and folder, so each replaces the files of the
        // one before; every pass therefore checks its files before the next export.
        for (bool separate : {true, false}) {
            const auto paths =
                stemsExportWorker(makeExportRequest(session, folder / "out", format, gains, 320, separate));
            const std::string ext = "." + exportFileExtension(format);
            const std::vector<fs::path> expected = separate
                                                       ? std::vector<fs::path>{folder / "out" / ("Song - Zëri" + ext),
                                                                               folder / "out" / ("Song - Drums" + ext)}
                                                       : std::vector<fs::path>{folder / "out" / ("Song - Mix" + ext)};
            // Fatal on a mismatch, since paths[0] is read next.
            ASSERT_EQ(paths, expected);
            if (format == ExportFormat::aac || format == ExportFormat::wma) {
                const std::string probe = probed(paths[0]);
                EXPECT_NE(probe.find(format == ExportFormat::aac ? "codec_name=aac" : "codec_name=wmav2"),
                          std::string::npos)
                    << probe;
                EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
                EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
                const auto at = probe.find("duration=");
                // A missing key must stop here: the text is cut nine characters on, the length of
                // "duration=", and std::stod then reads up to the line's end.
                ASSERT_NE(at, std::string::npos) << probe;
                EXPECT_NEAR(std::stod(probe.substr(at + 9)), 1.0, 0.1) << probe;
                continue;
            }
            // libsndfile wants the format field zero when it opens a file for reading.
            SF_INFO info{};
            SNDFILE* file = sf_open(paths[0].c_str(), SFM_READ, &info);
            ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
            std::vector<float> back(static_cast<std::size_t>(info.frames * info.channels));
            // sf_readf_float counts frames, not samples, so the buffer holds frames times
            // channels.
            sf_readf_float(file, back.data(), info.frames);
            sf_close(file);
            EXPECT_EQ(info.channels, 2);
            EXPECT_EQ(info.samplerate, 44100);
            // An MP3 decoder adds its delay and padding; the other formats keep the length.
            if (format == ExportFormat::mp3)
                EXPECT_NEAR(static_cast<double>(info.frames), 44100.0, 3000.0);
            else
                EXPECT_EQ(info.frames, 44100);
            // With separate files only paths[0], the vocals, is measured; the drums file is
            // checked by its path alone.
            double peak = 0.0;
            for (float x : back)
                peak = std::max(peak, static_cast<double>(std::abs(x)));
            // Vocals alone at 0.5; the mix holds vocals at 1 and drums at 0.5: 0.75.
            EXPECT_NEAR(peak, separate ? 0.5 : 0.75, 0.05);
        }
    }
}

} // namespace
} // namespace brovane::stems
