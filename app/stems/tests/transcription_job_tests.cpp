// The job's pieces that need no library: reading a stem file, the mode of each stem kind, where the pitch model is
// looked for, and the page's grid state around a finished job.
#include "app/stems/pitch_transcription.h"
#include "app/stems/stems_page_state.h"
#include "app/stems/transcription_job.h"
#include "testing/scratch_folder.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace brovane::stems {
namespace {

TEST(TranscriptionJob, StemFilesAreReadInWholeFloats)
{
    testing::ScratchFolder scratch;
    const float values[] = {0.5f, -1.25f};
    std::ofstream(scratch / "drums.f32", std::ios::binary)
        .write(reinterpret_cast<const char*>(values), sizeof values)
        .write("\x01\x02\x03", 3);
    EXPECT_EQ(readStemSamples(scratch / "drums.f32"), (std::vector<float>{0.5f, -1.25f}));
    EXPECT_ANY_THROW(readStemSamples(scratch / "none.f32"));
}

TEST(TranscriptionJob, ModeByStemKindAndTheModelPath)
{
    EXPECT_EQ(transcribeModeFor(StemKind::drums), TranscribeMode::drums);
    EXPECT_EQ(transcribeModeFor(StemKind::vocals), TranscribeMode::mono);
    EXPECT_EQ(transcribeModeFor(StemKind::bass), TranscribeMode::mono);
    for (StemKind kind : {StemKind::guitar, StemKind::piano, StemKind::other})
        EXPECT_EQ(transcribeModeFor(kind), TranscribeMode::poly);
    ::setenv("BROVANE_PITCH_MODEL", "/elsewhere/model.onnx", 1);
    EXPECT_EQ(pitchModelPath(), std::filesystem::path("/elsewhere/model.onnx"));
    ::unsetenv("BROVANE_PITCH_MODEL");
    EXPECT_EQ(pitchModelPath().filename(), "basic_pitch_nmp.onnx");
    EXPECT_EQ(pitchModelPath().parent_path().filename(), "models");
    // A drum stem too short for one spectrum frame has no notes and no error.
    EXPECT_TRUE(
        transcribeStem(std::vector<float>(2 * 2000, 0.3f), 44100, TranscribeMode::drums, StemKind::drums).empty());
}

TEST(TranscriptionJob, AppliedResultsSetTheGridAndTheMessage)
{
    testing::PageContextFixture fixture;
    auto state = std::make_shared<StemsPageState>(fixture.context);
    std::vector<TranscribedNote> kicks;
    for (int i = 0; i < 32; ++i)
        kicks.push_back({0.25 + i * 0.5, 0.35 + i * 0.5, i % 2 == 0 ? 36 : 38, 100, {}});
    state->applyTranscriptions({{"Vocal", StemKind::vocals, TranscribeMode::mono, {}},
                                {"Drums", StemKind::drums, TranscribeMode::drums, kicks}});
    ASSERT_TRUE(state->drumTempo.has_value());
    EXPECT_NEAR(*state->drumTempo, 120.0, 0.5);
    EXPECT_EQ(state->gridDivision, 16);
    EXPECT_EQ(state->selectedTranscription, std::optional<std::string>("Vocal"));
    ASSERT_TRUE(state->message.has_value());
    EXPECT_EQ(state->message->source, transcribedText);
    EXPECT_EQ(state->message->params, (shell::TextParams{{"n", "32"}, {"s", "2"}}));
    EXPECT_EQ(state->chosenTranscription()->label, "Vocal");

    // Without drums and without a scan the grid is at 120; a scan without a tempo leaves the notes unquantised.
    state->applyTranscriptions({{"Bass", StemKind::bass, TranscribeMode::mono, {{0.51, 1.0, 40, 90, {}}}}});
    EXPECT_FALSE(state->drumTempo.has_value());
    EXPECT_DOUBLE_EQ(state->tempoInForce(), 120.0);
    EXPECT_DOUBLE_EQ(quantizeForExport(*state, state->transcriptions)[0].notes[0].start, 0.5);
    state->scanResult = ChordScan{};
    EXPECT_DOUBLE_EQ(state->tempoInForce(), 0.0);
    EXPECT_DOUBLE_EQ(quantizeForExport(*state, state->transcriptions)[0].notes[0].start, 0.51);
    state->quantizeEnabled = false;
    state->scanResult.reset();
    EXPECT_EQ(quantizeForExport(*state, state->transcriptions), state->transcriptions);
}

} // namespace
} // namespace brovane::stems
