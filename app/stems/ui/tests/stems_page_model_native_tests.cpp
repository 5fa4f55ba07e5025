// The Stems page on the real models: a short song opened, separated into four stems and two silent ones, the
// chords scanned, every loud stem transcribed, the A-B part handed to the style editor and a style made in SET A,
// with screenshots of the separated song in both languages. Skipped when the models are not installed
// (scripts/install-deps.sh; BROVANE_STEMS_MODEL and BROVANE_PITCH_MODEL name others).
#include "app/devices/tests/audio_fakes.h"
#include "app/formats/korf_record.h"
#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/stems/tests/stems_job_harness.h"
#include "app/stems/ui/tests/stems_page_support.h"
#include "testing/screens/held_task_runner.h"

#include <cmath>
#include <random>

namespace brovane::stems {
namespace {

using namespace testing;

// The variable wins only when it is set and not empty; an empty value counts as unset and gives
// the file `name` in the models folder. The path is not checked here, SetUp does that.
fs::path modelFile(const char* variable, const char* name)
{
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0')
        return value;
    return fs::path(BROVANE_MODELS_FOLDER) / name;
}

// Eight seconds at 120 per minute: kick and snare, a bass line, held chords and a sung line, as 16-bit stereo.
std::vector<int> grooveValues()
{
    constexpr int rate = 44100;
    // The fixed seed gives the generator the same sequence on each run, so the hits do not vary
    // from run to run.
    std::mt19937 random(9);
    std::normal_distribution<double> hiss(0.0, 1.0);
    const double bassNotes[] = {55.0, 55.0, 73.4, 65.4};
    std::vector<int> values;
    // Counted in cycles and carried from sample to sample, so the bass wave does not jump when the
    // note changes.
    double phase = 0.0;
    for (int f = 0; f < 8 * rate; ++f) {
        const double t = static_cast<double>(f) / rate;
        const double inBeat = std::fmod(t, 0.5);
        // Beats last half a second and the odd ones are snares: t = 0.7 gives beat 1, a snare, and
        // t = 1.2 gives beat 2, a kick.
        const bool snare = static_cast<int>(t / 0.5) % 2 == 1;
        const double drum =
            snare ? 0.3 * hiss(random) * std::exp(-inBeat * 25)
                  : std::sin(2 * M_PI * (50 + 90 * std::exp(-inBeat * 35)) * inBeat) * std::exp(-inBeat * 14);
        // One note per beat, starting over after four: t = 1.2 is beat 2, so 73.4 Hz, and t = 2.1
        // is beat 4, so 55 Hz again.
        phase += bassNotes[static_cast<int>(t / 0.5) % 4] / rate;
        const double bass = 0.35 * std::sin(2 * M_PI * phase) * std::exp(-inBeat * 2);
        double chord = 0.0;
        // A major triad on 261.6 Hz. It runs on t, not inBeat, so it sounds through the beats
        // without decaying.
        for (const double ratio : {1.0, 1.26, 1.5})
            chord += 0.05 * std::sin(2 * M_PI * 261.6 * ratio * t);
        const double pitch = 392.0 * (1 + 0.01 * std::sin(2 * M_PI * 5 * t));
        double voice = 0.0;
        // Harmonics near 700 Hz are the loudest, which gives the tone a vowel-like colour: around
        // 392 Hz the second (784 Hz) weighs about 0.92, the first about 0.35 and the sixth next to
        // nothing.
        for (int k = 1; k <= 6; ++k)
            voice += std::exp(-std::pow((pitch * k - 700) / 300, 2)) * std::sin(2 * M_PI * pitch * k * t);
        // Only the chord differs between the sides, 1.2 against 0.8, so the stereo image is not
        // plain mono.
        const double left = 0.4 * drum + bass + 1.2 * chord + 0.1 * voice;
        const double right = 0.4 * drum + bass + 0.8 * chord + 0.1 * voice;
        // Clamped before scaling, so a loud sum stops at 30000 and stays inside 16 bits. Left goes
        // in before right, the interleaved order of a two-channel file.
        values.push_back(static_cast<int>(std::lround(std::clamp(left, -1.0, 1.0) * 30000)));
        values.push_back(static_cast<int>(std::lround(std::clamp(right, -1.0, 1.0) * 30000)));
    }
    return values;
}

struct StemsModelPage : ::testing::Test, StemsPageFixture {
    void SetUp() override
    {
        separationModel = modelFile("BROVANE_STEMS_MODEL", "htdemucs.onnx");
        pitchModel = modelFile("BROVANE_PITCH_MODEL", "basic_pitch_nmp.onnx");
        // The skip returns from SetUp, so the test body does not run and `page` stays null;
        // TearDown still runs and copes with that.
        if (!fs::is_regular_file(separationModel) || !fs::is_regular_file(pitchModel))
            GTEST_SKIP() << "the models are not installed (" << separationModel << ", " << pitchModel
                         << "): run scripts/install-deps.sh";
        // Takes over the library path that the base fixture pointed at a file in its "none"
        // folder, and exports the model paths found above, so the defaults reach the code under
        // test too.
        devices::setAudioEnvironment({&context.uiThread, &wave, &clock, nullptr, {}});
        ::setenv("BROVANE_STEMS_DLL", BROVANE_STEMS_LIBRARY, 1);
        ::setenv("BROVANE_STEMS_MODEL", separationModel.c_str(), 1);
        ::setenv("BROVANE_PITCH_MODEL", pitchModel.c_str(), 1);
        stems::testing::writeWav(songPath, grooveValues(), 2, 44100);
        page = std::make_unique<StemsPage>(held);
        page->state().captureSystem = &capture;
        page->state().workspace = workspace;
        page->state().showStyleEditor = [this] { ++styleEditorShown; };
        page->resize(1100, 680);
        page->show();
    }
    void TearDown() override
    {
        // The page goes while the fakes are still installed; then the environment lets go of its
        // pointers to `wave` and `clock`, which die with the fixture.
        page.reset();
        devices::setAudioEnvironment({});
        ::unsetenv("BROVANE_STEMS_MODEL");
        ::unsetenv("BROVANE_PITCH_MODEL");
    }
    // Repeats until nothing is held, because a finished task may queue another, as a separation
    // does with its chord scan.
    void runHeld()
    {
        while (tasks.held() > 0)
            tasks.runAll();
    }

    fs::path separationModel;
    fs::path pitchModel;
    devices::test::FakeWaveOut wave;
    devices::test::HandClock clock{context.uiThread};
    fs::path songPath = context.folder / "Kënga e vërtetë.wav";
    bt::HeldTaskRunner tasks;
    // The fixture's own context with `tasks` as its task runner, so background work waits until
    // the test runs it.
    shell::PageContext held{context.fileDialogs,   context.interaction, tasks,
                            context.uiThread,      context.settings,    context.translator,
                            context.context.modes, context.context.log};
    std::shared_ptr<merge::MergeWorkspace> workspace =
        std::make_shared<merge::MergeWorkspace>(context.folder / "sesioni.json");
    int styleEditorShown = 0;
    // Declared last, so it would be destroyed before the members it uses even without TearDown.
    std::unique_ptr<StemsPage> page;
};

// One pass through the page, each step feeding on the one before: the separation gives the stems,
// their transcriptions give the MIDI for the editor and the style. ASSERT guards what later lines
// dereference.
TEST_F(StemsModelPage, EveryRoadFromTheSongToAStyle)
{
    page->state().openSong(songPath);
    child<QPushButton>(*page, "stemsSplit")->click();
    ASSERT_EQ(tasks.held(), 1u);
    EXPECT_TRUE(child(*page, "stemsCancel")->isVisible());
    // A single round, not runHeld: the chord scan queued by the separation stays held, so the
    // message checked below is still the one about the separation.
    tasks.runAll();
    ASSERT_TRUE(page->state().sessionOpen()) << text(*page, "stemsMessage");
    const auto& session = *page->state().session;
    ASSERT_EQ(session.stems.size(), 6u);
    for (const StemInfo& info : session.stems) {
        // The session lists six stems whatever the model offers; the two it lacks are marked quiet
        // but still have their files.
        const bool absent = info.kind == StemKind::guitar || info.kind == StemKind::piano;
        if (absent) {
            EXPECT_TRUE(info.quiet) << "the four-source model has no " << info.file;
        }
        EXPECT_TRUE(fs::is_regular_file(session.folder / info.file)) << info.file;
    }
    EXPECT_FALSE(std::find_if(session.stems.begin(), session.stems.end(),
                              [](const StemInfo& info) { return info.kind == StemKind::drums; })
                     ->quiet)
        << "the drums are heard";
    EXPECT_TRUE(text(*page, "stemsMessage").starts_with("U nda në ")) << text(*page, "stemsMessage");
    runHeld(); // the chord scan of the fresh separation
    EXPECT_FALSE(page->state().busy());
    EXPECT_TRUE(shoot(*page, "separated-real-model"));
    context.translator.setLanguage("en");
    EXPECT_TRUE(shoot(*page, "separated-real-model-en"));
    // Back to Albanian, since the messages checked below are compared in that language.
    context.translator.setLanguage("sq");

    child<QPushButton>(*page, "stemsMidi")->click();
    runHeld();
    EXPECT_FALSE(page->state().busy());
    std::size_t notes = 0;
    bool drums = false;
    for (const auto& transcription : page->state().transcriptions) {
        notes += transcription.notes.size();
        drums = drums || (transcription.stem == StemKind::drums && !transcription.notes.empty());
    }
    EXPECT_TRUE(drums) << "the drum classifier heard the hits";
    // Eight seconds at 120 per minute are 16 beats, so the stems together must give more than one
    // note per beat on average.
    EXPECT_GT(notes, 16u) << text(*page, "stemsMessage");
    EXPECT_TRUE(text(*page, "stemsMessage").starts_with("U transkriptuan ")) << text(*page, "stemsMessage");

    child<QPushButton>(*page, "stemsToEditor")->click();
    EXPECT_TRUE(text(*page, "stemsMessage").starts_with("U dërgua te Style Editor: ")) << text(*page, "stemsMessage");
    // The handoff is complete when the click returns, with no held task to run; the path is tested
    // before it is dereferenced.
    EXPECT_TRUE(workspace->stemsMidiHandoffPath && fs::exists(*workspace->stemsMidiHandoffPath));

    child<QPushButton>(*page, "stemsMakeStyle")->click();
    runHeld();
    ASSERT_TRUE(workspace->setA().document) << text(*page, "stemsMessage");
    EXPECT_NE(workspace->setA().document->banks.at(0).file.itemAtSlot(0), nullptr);
    // Counts over both clicks, the handoff and the style: together they ask for the style editor
    // exactly once.
    EXPECT_EQ(styleEditorShown, 1);
}

} // namespace
} // namespace brovane::stems
