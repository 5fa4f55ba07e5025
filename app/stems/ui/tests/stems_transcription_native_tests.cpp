// "Stems → MIDI" on the page over the real library with the stand-in pitch model, its stems held until the test lets
// each one run: the busy row per stem, the message, the notes over the lanes, the missing model and a failure that
// keeps the earlier results.
#include "app/stems/transcription_job.h"
#include "app/stems/ui/tests/stems_page_support.h"
#include "testing/screens/held_task_runner.h"

#include <QtTest/QTest>

#include <cmath>

namespace brovane::stems {
namespace {

using namespace testing;

// Runs the page against the real stems library and a small pitch model, with a task runner that
// holds each stem's job until runAll. The runner is declared before the context that refers to it,
// and the page after both, so neither goes away under a living page.
struct StemsTranscriptionPage : ::testing::Test, StemsPageFixture {
    StemsTranscriptionPage()
    {
        ::setenv("BROVANE_STEMS_DLL", BROVANE_STEMS_LIBRARY, 1);
        ::setenv("BROVANE_PITCH_MODEL",
                 (std::filesystem::path(BROVANE_STEMS_TEST_MODELS) / "pitch_standin.onnx").c_str(), 1);
        // The session has to exist before writeDrums, which replaces the drum stem in its folder,
        // and both come before openSong at the end, so the page opens the final files.
        session = storeSeparation(songPath, 6 * 44100);
        writeDrums();
        page = std::make_unique<StemsPage>(held);
        page->state().captureSystem = &capture;
        page->resize(1000, 620);
        page->show();
        page->state().openSong(songPath);
    }
    ~StemsTranscriptionPage() override
    {
        // The page is destroyed before the model variable is removed from the process environment.
        page.reset();
        ::unsetenv("BROVANE_PITCH_MODEL");
    }

    // Kick-like thumps every half second on the drum stem.
    void writeDrums()
    {
        // Interleaved stereo, two floats a frame, silent wherever no thump is written.
        std::vector<float> floats(static_cast<std::size_t>(2 * session.frames), 0.0f);
        // The first hit is at frame 11025 (0.25 s), then one every 22050 frames, which is 120 BPM.
        // The bound keeps a whole thump of 8000 frames inside the stem: with 264600 frames the
        // last one starts at 253575, 12 in all.
        for (std::size_t hit = 22050 / 2; hit + 8000 < static_cast<std::size_t>(session.frames); hit += 22050)
            for (std::size_t j = 0; j < 8000; ++j) {
                const double t = static_cast<double>(j) / 44100.0;
                // A 60 Hz sine that has faded to under one percent by its end, about 0.18 s in, so
                // each hit has a sharp start and a gap before the next.
                const auto value = static_cast<float>(0.8 * std::exp(-t * 30.0) * std::sin(2 * M_PI * 60.0 * t));
                floats[2 * (hit + j)] = floats[2 * (hit + j) + 1] = value;
            }
        writeFloatFile(session.folder / stemFileName(StemKind::drums), floats);
    }

    void transcribe() { child<QPushButton>(*page, "stemsMidi")->click(); }
    // Only these stems take part.
    void include(const std::vector<StemKind>& kinds)
    {
        // Every stem of the session is set, on or off, so a call replaces the choice of an earlier
        // one.
        for (const StemInfo& info : session.stems)
            page->state().setIncluded(info.file, std::find(kinds.begin(), kinds.end(), info.kind) != kinds.end());
    }
    std::size_t noteCount() const
    {
        std::size_t n = 0;
        for (const auto& t : page->state().transcriptions)
            n += t.notes.size();
        return n;
    }

    fs::path songPath = context.folder / "Kënga.wav";
    StemsSession session;
    bt::HeldTaskRunner tasks;
    // The same services as the fixture's context except for the task runner, which is the held
    // one.
    shell::PageContext held{context.fileDialogs,   context.interaction, tasks,
                            context.uiThread,      context.settings,    context.translator,
                            context.context.modes, context.context.log};
    std::unique_ptr<StemsPage> page;
};

TEST_F(StemsTranscriptionPage, EachStemUnderTheBusyRowThenTheCountAndTheNotes)
{
    include({StemKind::vocals, StemKind::drums, StemKind::bass});
    ASSERT_TRUE(child<QPushButton>(*page, "stemsMidi")->isEnabled());
    transcribe();
    // One job at a time is held: the next stem is queued when the one before it has ended, so each
    // runAll below moves on by one stem.
    ASSERT_EQ(tasks.held(), 1u);
    EXPECT_EQ(text(*page, "stemsBusyText"), "Stems → MIDI: Vocal 0%");
    for (const char* key : {"stemsOpen", "stemsSplit", "stemsMidi", "stemsExport"})
        EXPECT_FALSE(child<QPushButton>(*page, key)->isEnabled()) << key;
    tasks.runAll();
    // The percentage counts finished stems: 1 of 3 gives 33, 2 of 3 gives 67 after rounding.
    EXPECT_EQ(text(*page, "stemsBusyText"), "Stems → MIDI: Drums 33%");
    tasks.runAll();
    EXPECT_EQ(text(*page, "stemsBusyText"), "Stems → MIDI: Bass 67%");
    tasks.runAll();
    EXPECT_EQ(tasks.held(), 0u);
    const auto& state = page->state();
    EXPECT_FALSE(state.busy());
    ASSERT_EQ(state.transcriptions.size(), 3u);
    EXPECT_EQ(state.transcriptions[1].mode, TranscribeMode::drums);
    EXPECT_EQ(state.transcriptions[2].mode, TranscribeMode::mono);
    // The drum stem holds 12 thumps; the lower bound leaves room for a few that the detection
    // misses.
    EXPECT_GE(state.transcriptions[1].notes.size(), 8u) << "the thumps";
    EXPECT_EQ(text(*page, "stemsMessage"), "U transkriptuan " + std::to_string(noteCount()) + " nota në 3 stems.");
    EXPECT_EQ(state.selectedTranscription, std::optional<std::string>("Vocal"));
    EXPECT_TRUE(state.drumTempo.has_value());
    EXPECT_TRUE(child<QPushButton>(*page, "stemsMidi")->isEnabled());
    page->state().selectedTranscription = "Drums";
    page->update();
    EXPECT_TRUE(shoot(*page, "transcribed"));
}

TEST_F(StemsTranscriptionPage, NoStemIncludedStillEnds)
{
    include({});
    transcribe();
    // With nothing to transcribe no job is queued, and the run still has to finish: an empty
    // result, the message, and the busy state cleared.
    EXPECT_EQ(tasks.held(), 0u);
    EXPECT_EQ(text(*page, "stemsMessage"), "U transkriptuan 0 nota në 0 stems.");
    EXPECT_FALSE(page->state().drumTempo.has_value());
    EXPECT_EQ(page->state().gridDivision, 16);
    EXPECT_FALSE(page->state().selectedTranscription.has_value());
    EXPECT_FALSE(page->state().busy());
}

TEST_F(StemsTranscriptionPage, DrumsAloneStillNeedThePitchModel)
{
    ::setenv("BROVANE_PITCH_MODEL", (context.folder / "mungon.onnx").c_str(), 1);
    // The variable changed after the page was built, so the model path has to be read when the run
    // starts. The missing file is told before any job is queued, even though drums are the only
    // stem chosen.
    include({StemKind::drums});
    transcribe();
    EXPECT_EQ(tasks.held(), 0u);
    EXPECT_FALSE(page->state().busy());
    EXPECT_EQ(text(*page, "stemsMessage"), "Modeli Basic Pitch mungon. Riinstalo Brovane.");
}

TEST_F(StemsTranscriptionPage, AFailureInTheThirdOfFourStemsKeepsTheEarlierResults)
{
    // A first run over the drums alone gives the page results that the failing run could destroy.
    include({StemKind::drums});
    transcribe();
    tasks.runAll();
    ASSERT_EQ(page->state().transcriptions.size(), 1u);
    const auto earlier = page->state().transcriptions;

    include({StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::piano});
    // The bass stem goes missing; a stem cut short of a whole float is read up to its last whole one.
    fs::remove(session.folder / stemFileName(StemKind::bass));
    // Three bytes fewer leave one stray byte of the last four-byte float. The vocal stem still has
    // to succeed, so that the failure comes from the bass.
    fs::resize_file(session.folder / stemFileName(StemKind::vocals),
                    fs::file_size(session.folder / stemFileName(StemKind::vocals)) - 3);
    transcribe();
    tasks.runAll();
    tasks.runAll();
    // Two of four stems are finished, so the row shows 50% when the bass job is waiting.
    EXPECT_EQ(text(*page, "stemsBusyText"), "Stems → MIDI: Bass 50%");
    tasks.runAll();
    EXPECT_EQ(tasks.held(), 0u) << "the fourth stem never starts";
    EXPECT_FALSE(page->state().busy());
    const std::string message = text(*page, "stemsMessage");
    EXPECT_TRUE(message.starts_with("Transkriptimi dështoi: ")) << message;
    EXPECT_NE(message.find("bass.f32"), std::string::npos) << message;
    // The vocals and drums of this run were finished, yet the page keeps the earlier list: results
    // are applied together at the end of a run, not stem by stem.
    EXPECT_EQ(page->state().transcriptions, earlier);
    EXPECT_TRUE(child<QPushButton>(*page, "stemsMidi")->isEnabled());
}

TEST_F(StemsTranscriptionPage, AModelWithUnknownOutputsIsTold)
{
    ::setenv("BROVANE_PITCH_MODEL", (std::filesystem::path(BROVANE_STEMS_TEST_MODELS) / "pitch_unknown.onnx").c_str(),
             1);
    include({StemKind::piano});
    transcribe();
    // Unlike a missing file, unknown outputs are found only inside the job, so the message appears
    // after the held job has run.
    tasks.runAll();
    EXPECT_EQ(text(*page, "stemsMessage"), "Transkriptimi dështoi: Basic Pitch: daljet e modelit nuk njihen (a, b, c)");
    EXPECT_TRUE(page->state().transcriptions.empty());
    EXPECT_FALSE(page->state().busy());
}

TEST_F(StemsTranscriptionPage, ClosingThePageLeavesTheResultsUnapplied)
{
    include({StemKind::drums, StemKind::bass});
    transcribe();
    // The first job is still held when the page goes. It and the job queued after it run with no
    // page to report to, so they must not reach into the destroyed one.
    page.reset();
    tasks.runAll();
    tasks.runAll();
    EXPECT_EQ(tasks.held(), 0u) << "the remaining stems still ran";
}

} // namespace
} // namespace brovane::stems
