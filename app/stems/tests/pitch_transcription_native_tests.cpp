// The pitch model run through the real library on the stand-in models, whose outputs are slices of their input: a
// test knows every activation from the samples it writes.
#include "app/stems/pitch_transcription.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace brovane::stems {
namespace {

std::filesystem::path pitchModel(const char* name)
{
    return std::filesystem::path(BROVANE_STEMS_TEST_MODELS) / name;
}

// Runs fn on a fresh thread and waits for it, so fn may capture locals by reference and its
// results can be read afterwards without a lock. An exception that leaves fn ends the whole
// program, so fn has to catch those it expects.
template <class Fn> void onNewWorker(Fn fn)
{
    std::thread worker(fn);
    worker.join();
}

struct PitchModelRun : ::testing::Test {
    // Runs before each test and sets both variables before a model is loaded. setenv copies the
    // string, so the temporary path may go away after the call.
    void SetUp() override
    {
        ::setenv("BROVANE_STEMS_DLL", BROVANE_STEMS_LIBRARY, 1);
        ::setenv("BROVANE_PITCH_MODEL", pitchModel("pitch_standin.onnx").c_str(), 1);
    }

    // Loads, uses and frees the model on the same worker thread. It is freed on both ways out,
    // whether fn returns, also early through a failed ASSERT, or throws.
    template <class Fn> static void withModel(const char* name, Fn fn)
    {
        onNewWorker([&] {
            StemsModel model = loadStemsModel(pitchModel(name));
            try {
                fn(model);
            }
            catch (...) {
                freeStemsModel(model);
                throw;
            }
            freeStemsModel(model);
        });
    }
};

// Input sample i of the unpadded signal at row `row` of window `window`, pitch `pitch` of the note output.
std::size_t noteSample(std::size_t window, std::size_t row, std::size_t pitch)
{
    // The rows count from the window's start, including those that are later dropped. The
    // arithmetic is unsigned, so in window 0 the row must lie beyond the lead-in or the index
    // wraps around.
    return window * pitchHop + row * pitchCount + pitch - pitchLeadIn;
}

TEST_F(PitchModelRun, InferenceGivesTheReportedLengthsAndFailsCleanly)
{
    withModel("pitch_standin.onnx", [](StemsModel model) {
        const std::vector<float> window(pitchWindow, 0.25f);
        // The three numbers are buffer capacities. Each output comes back cut to the length the
        // model reported, 15136 or 45408, not to its capacity.
        const auto outputs = stemsInfer(model, window, {45408, 45408, 45408});
        ASSERT_EQ(outputs.size(), 3u);
        EXPECT_EQ(outputs[0].size(), 15136u);
        EXPECT_EQ(outputs[1].size(), 15136u);
        EXPECT_EQ(outputs[2].size(), 45408u);
        // The second output is twice its input slice: 2 * 0.25 = 0.5.
        EXPECT_FLOAT_EQ(outputs[1][7], 0.5f);
        try {
            stemsInfer(model, window, {100, 100, 100});
            ADD_FAILURE() << "ran into buffers too small";
        }
        catch (const StemsError& error) {
            EXPECT_STREQ(error.what(), "Dalja e modelit më e madhe se buferi");
        }
        EXPECT_EQ(stemsInfer(model, window, {45408, 45408, 45408})[0].size(), 15136u) << "the model still runs";
    });
}

// A frame appears from 257 samples on; 256 still give none, and an input that short yields empty
// rows, not an error.
TEST_F(PitchModelRun, FramesAndWindowsFollowTheLength)
{
    withModel("pitch_standin.onnx", [](StemsModel model) {
        for (const auto& [samples, frames] :
             std::vector<std::pair<std::size_t, std::size_t>>{{32, 0}, {256, 0}, {257, 1}, {324, 1}, {100000, 390}}) {
            const auto rows = runPitchModel(model, std::vector<float>(samples, 0.0f));
            EXPECT_EQ(rows.noteRows.size(), frames) << samples;
            EXPECT_EQ(rows.onsetRows.size(), frames);
            EXPECT_EQ(rows.contourRows.size(), frames);
        }
        // Row 142 is the first kept row of the second window.
        std::vector<float> ramp(100000);
        // Every sample differs from its neighbours, so a row taken from the wrong window or
        // shifted by one shows up as a wrong value.
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = static_cast<float>(i) / 100000.0f;
        const auto rows = runPitchModel(model, ramp);
        EXPECT_EQ(rows.noteRows[142][3], ramp[noteSample(1, 15, 3)]);
        // The onset slice begins pitchNoteSize samples after the note slice and is doubled.
        EXPECT_EQ(rows.onsetRows[142][3], 2.0f * ramp[noteSample(1, 15, 3) + pitchNoteSize]);
        // Row 141 is row 156 of window 0 and row 142 is row 15 of window 1. Each window therefore
        // adds 142 rows, 15 to 156, and the seam has neither gap nor repeat.
        EXPECT_EQ(rows.noteRows[141][0], ramp[noteSample(0, 156, 0)]);
    });
}

TEST_F(PitchModelRun, OutputsAreKnownBySizeOrRefused)
{
    std::vector<float> ramp(50000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i % 977) / 977.0f;
    // Filled on the worker threads and read here only after withModel has joined them.
    std::vector<float> named, unnamed;
    withModel("pitch_standin.onnx", [&](StemsModel model) {
        const auto rows = runPitchModel(model, ramp);
        named.assign(rows.onsetRows[100].begin(), rows.onsetRows[100].end());
    });
    withModel("pitch_unnamed.onnx", [&](StemsModel model) {
        const auto rows = runPitchModel(model, ramp);
        unnamed.assign(rows.onsetRows[100].begin(), rows.onsetRows[100].end());
    });
    // Without this check two empty rows would compare as equal.
    EXPECT_FALSE(unnamed.empty());
    EXPECT_EQ(unnamed, named) << "the second output of the note size is the onset";
    withModel("pitch_unknown.onnx", [&](StemsModel model) {
        try {
            runPitchModel(model, ramp);
            ADD_FAILURE() << "ran without a contour";
        }
        catch (const StemsError& error) {
            EXPECT_STREQ(error.what(), "Basic Pitch: daljet e modelit nuk njihen (a, b, c)");
        }
    });
}

TEST_F(PitchModelRun, ANoteWrittenIntoTheWindowComesOut)
{
    // No model is passed in: transcribePitched finds it through BROVANE_PITCH_MODEL, which SetUp
    // has set.
    onNewWorker([] {
        std::vector<float> mono(60000, 0.0f);
        // Pitch index 39 held at 0.8 over frames 60 to 100 is the note itself. It comes out as
        // MIDI 60, so index 0 is MIDI 21.
        for (std::size_t frame = 60; frame <= 100; ++frame)
            mono[noteSample(0, frame + pitchFirstKeptRow, 39)] = 0.8f;
        // One onset at the note's first frame; the model doubles it, 2 * 0.45 = 0.9.
        mono[noteSample(0, 60 + pitchFirstKeptRow, 39) + pitchNoteSize] = 0.45f;
        std::vector<float> stereo;
        for (float value : mono)
            stereo.insert(stereo.end(), {value, value});
        const auto notes = transcribePitched(stereo, 22050, TranscribeMode::poly, StemKind::piano);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].pitch, 60);
        // 0.8 * 127 = 101.6, rounded to 102.
        EXPECT_EQ(notes[0].velocity, 102);
        EXPECT_DOUBLE_EQ(notes[0].start, pitchFrameTime(60));
        // The end is exclusive: frame 101 is the first one after the note.
        EXPECT_DOUBLE_EQ(notes[0].end, pitchFrameTime(101));
        EXPECT_TRUE(
            transcribePitched(std::vector<float>(400, 0.0f), 44100, TranscribeMode::mono, StemKind::vocals).empty())
            << "under three frames";
    });
}

TEST_F(PitchModelRun, AModelThatDoesNotOpenIsTheLibrarysError)
{
    ::setenv("BROVANE_PITCH_MODEL", pitchModel("none.onnx").c_str(), 1);
    // The path set above holds for this test only, as SetUp writes the variable again before the
    // next one.
    onNewWorker([] {
        try {
            transcribePitched(std::vector<float>(1000, 0.0f), 22050, TranscribeMode::poly, StemKind::other);
            ADD_FAILURE() << "transcribed without a model";
        }
        catch (const StemsError& error) {
            // Only the presence of a text is checked, since the wording comes from the library.
            EXPECT_FALSE(std::string(error.what()).empty());
        }
    });
}

} // namespace
} // namespace brovane::stems
