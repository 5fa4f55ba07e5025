// The Stems page separating songs on the separation library with a stand-in model, its work held until the test lets
// it run: the busy row, the result, a stored separation reused, cancelling and closing the page on the way.
#include "app/devices/tests/audio_fakes.h"
#include "app/stems/tests/stems_job_harness.h"
#include "app/stems/ui/tests/stems_page_support.h"
#include "testing/screens/held_task_runner.h"

#include <QProgressBar>
#include <QtTest/QTest>

namespace brovane::stems {
namespace {

using namespace testing;

struct StemsSeparationPage : ::testing::Test, StemsPageFixture {
    StemsSeparationPage()
    {
        devices::setAudioEnvironment({&context.uiThread, &wave, &clock, nullptr, {}});
        ::setenv("BROVANE_STEMS_DLL", BROVANE_STEMS_LIBRARY, 1);
        ::setenv("BROVANE_STEMS_MODEL", standInModel("separation_standin.onnx").c_str(), 1);
        stems::testing::writeWav(songPath, songValues(3 * 44100), 1, 44100);
        page = std::make_unique<StemsPage>(held);
        page->state().captureSystem = &capture;
        page->resize(1000, 620);
        page->show();
        page->state().openSong(songPath);
    }
    ~StemsSeparationPage() override
    {
        page.reset();
        devices::setAudioEnvironment({});
        ::unsetenv("BROVANE_STEMS_MODEL");
    }
    void split() { child<QPushButton>(*page, "stemsSplit")->click(); }

    devices::test::FakeWaveOut wave;
    devices::test::HandClock clock{context.uiThread};
    fs::path songPath = context.folder / "Kënga.wav";
    bt::HeldTaskRunner tasks;
    shell::PageContext held{context.fileDialogs,   context.interaction, tasks,
                            context.uiThread,      context.settings,    context.translator,
                            context.context.modes, context.context.log};
    std::unique_ptr<StemsPage> page;
};

TEST_F(StemsSeparationPage, SeparatesUnderTheBusyRowThenReusesTheStoredResult)
{
    split();
    ASSERT_EQ(tasks.held(), 1u);
    ASSERT_TRUE(page->state().busy());
    page->state().onSeparationProgress({"separate", 0.42});
    EXPECT_EQ(text(*page, "stemsBusyText"), "Po ndaj stems me inteligjencë artificiale... 42%");
    EXPECT_EQ(child<QProgressBar>(*page, "stemsProgress")->value(), 420);
    EXPECT_EQ(text(*page, "stemsCancel"), "Anulo");
    EXPECT_TRUE(child(*page, "stemsCancel")->isVisible());
    for (const char* key : {"stemsOpen", "stemsSplit", "stemsChords", "stemsMidi", "stemsExport"})
        EXPECT_FALSE(child<QPushButton>(*page, key)->isEnabled()) << key;
    QTest::keyClick(page.get(), Qt::Key_Space); // no player yet: nothing to play
    QTest::keyClick(page.get(), Qt::Key_A);
    EXPECT_TRUE(shoot(*page, "separating"));

    tasks.runAll();
    ASSERT_TRUE(page->state().sessionOpen());
    EXPECT_FALSE(page->state().cancelToken);
    const auto& stems = page->state().session->stems;
    const long loud = std::count_if(stems.begin(), stems.end(), [](const StemInfo& s) { return !s.quiet; });
    // The page's clock is the test's: no time passed.
    EXPECT_EQ(text(*page, "stemsMessage"), "U nda në " + std::to_string(loud) + " stems për 0 sekonda.");
    EXPECT_EQ(text(*page, "stemsSplit"), "Ndaj sërish");
    EXPECT_EQ(page->state().player->stems().size(), 6u);
    // The fresh separation is scanned for its chords at once, under a bar without measure.
    ASSERT_EQ(tasks.held(), 1u);
    EXPECT_EQ(text(*page, "stemsBusyText"), "Po skanoj harmoninë (akordet)...");
    EXPECT_FALSE(child(*page, "stemsCancel")->isVisible());
    tasks.runAll();
    EXPECT_FALSE(page->state().busy());
    ASSERT_TRUE(page->state().scanResult);
    // The message counts the different chords found ("1 akord", "3 akorde"), or says none was found.
    EXPECT_TRUE(text(*page, "stemsMessage").find(" · Tonaliteti ") != std::string::npos ||
                text(*page, "stemsMessage") == "Nuk u gjet asnjë akord.")
        << text(*page, "stemsMessage");
    EXPECT_EQ(readStemsSession(page->state().session->folder)->scan, page->state().scanResult);

    // Opening the song again finds the stored separation at once.
    page->state().openSong(songPath);
    EXPECT_EQ(tasks.held(), 0u);
    ASSERT_TRUE(page->state().sessionOpen());
    EXPECT_EQ(text(*page, "stemsMessage"), "U hap ndarja e ruajtur më parë për këtë këngë.");
    // "Ndaj stems" would reuse it; "Ndaj sërish" separates anew.
    split();
    EXPECT_EQ(tasks.held(), 1u);
    tasks.runAll();
    EXPECT_TRUE(page->state().sessionOpen());
}

TEST_F(StemsSeparationPage, CancelWhileTheModelLoadsKeepsTheEarlierSession)
{
    split();
    tasks.runAll();
    tasks.runAll(); // the chord scan that follows a fresh separation
    ASSERT_TRUE(page->state().sessionOpen());
    const std::string earlier = page->state().session->folder.string();

    split();
    // Busy: every button is off, but Space still plays and pauses the session on screen.
    EXPECT_FALSE(child<QPushButton>(*page, "stemsSplit")->isEnabled());
    QTest::keyClick(page.get(), Qt::Key_Space);
    EXPECT_TRUE(page->state().player->playing());
    QTest::keyClick(page.get(), Qt::Key_Space);
    EXPECT_FALSE(page->state().player->playing());
    bool pressed = false;
    auto watch = page->state().onChanged([&] {
        auto& s = page->state();
        if (!pressed && s.busyText && s.busyText->source == loadingModelText) {
            pressed = true;
            QPushButton* cancel = page->findChild<QPushButton*>("stemsCancel");
            ASSERT_NE(cancel, nullptr);
            // The page re-renders after this listener: the button is there, whatever its shown state.
            s.cancelSeparation();
        }
    });
    tasks.runAll();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(text(*page, "stemsMessage"), "Ndarja u anulua.");
    EXPECT_FALSE(page->state().busy());
    ASSERT_TRUE(page->state().sessionOpen());
    EXPECT_EQ(page->state().session->folder.string(), earlier);
    EXPECT_TRUE(readStemsSession(page->state().session->folder)) << "the stored session stays whole";
    EXPECT_TRUE(child<QPushButton>(*page, "stemsSplit")->isEnabled());
}

TEST_F(StemsSeparationPage, SplittingAgainWhileRecordingStopsTheRecordingAndItsInput)
{
    capture.inputs = {{"Mic", "mic"}}; // listed as the session opens
    split();
    tasks.runAll();
    tasks.runAll(); // the chord scan that follows a fresh separation
    ASSERT_TRUE(page->state().sessionOpen());
    child<QPushButton>(*page, "stemsWithInput")->click();
    child<QPushButton>(*page, "stemsRecord")->click();
    ASSERT_TRUE(page->state().player->recordingInput());
    ASSERT_TRUE(capture.stream->started);
    EXPECT_EQ(text(*page, "stemsSplit"), "Ndaj sërish");

    split();
    // While the new separation runs, nothing records and the input is closed.
    ASSERT_TRUE(page->state().busy());
    EXPECT_TRUE(capture.stream->stopped);
    EXPECT_FALSE(page->state().player->recording());
    EXPECT_FALSE(page->state().player->recordingInput());
    EXPECT_FALSE(page->state().player->playing());
    const std::size_t heard = page->state().player->recordedSamples();
    std::vector<std::int16_t> block(2 * 256);
    page->state().player->render(block.data(), block.size());
    EXPECT_EQ(page->state().player->recordedSamples(), heard) << "a rendered block still reached a recording";

    tasks.runAll();
    tasks.runAll();
    ASSERT_TRUE(page->state().sessionOpen());
    EXPECT_EQ(text(*page, "stemsRecord"), "● Regjistro");
    EXPECT_TRUE(context.fileDialogs.requests().empty()) << "no save of a dropped recording is offered";
}

TEST_F(StemsSeparationPage, ClosingThePageCancelsTheSeparation)
{
    split();
    std::shared_ptr<CancelToken> token = page->state().cancelToken;
    ASSERT_TRUE(token);
    page.reset();
    EXPECT_TRUE(token->cancelled());
    tasks.runAll(); // ends cancelled, touching no page
    EXPECT_FALSE(readStemsSession(stemsFolderFor(songPath)));
}

TEST_F(StemsSeparationPage, AFailedSeparationIsToldAndLeavesThePageUsable)
{
    const fs::path broken = context.folder / "e prishur.wav";
    std::ofstream(broken, std::ios::binary) << "RIFF\x04\x00\x00\x00WAVEjunk";
    page->state().openSong(broken);
    split();
    tasks.runAll();
    EXPECT_TRUE(text(*page, "stemsMessage").starts_with("Ndarja dështoi: ")) << text(*page, "stemsMessage");
    EXPECT_FALSE(page->state().busy());
    EXPECT_FALSE(page->state().session);
    EXPECT_TRUE(child<QPushButton>(*page, "stemsOpen")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(*page, "stemsSplit")->isEnabled());
}

} // namespace
} // namespace brovane::stems

namespace brovane::stems {
namespace {

using namespace testing;

TEST_F(StemsSeparationPage, TheExportShowsABarWithoutMeasureAndNoCancel)
{
    split();
    tasks.runAll();
    tasks.runAll(); // the chord scan that follows a fresh separation
    ASSERT_TRUE(page->state().sessionOpen());
    const fs::path out = context.folder / "dalje";
    page->state().exportStems([&](ExportDialogState& dialog) {
        EXPECT_EQ(dialog.choice().format, ExportFormat::mp3) << "the library offers MP3";
        dialog.setFormat(ExportFormat::flac);
        context.fileDialogs.answerNext(out.string());
        return std::optional<ExportChoice>(dialog.choice());
    });
    ASSERT_EQ(tasks.held(), 1u);
    EXPECT_EQ(text(*page, "stemsBusyText"), "Po eksportoj...");
    auto* bar = child<QProgressBar>(*page, "stemsProgress");
    EXPECT_EQ(bar->maximum(), 0) << "a bar without a measure";
    EXPECT_FALSE(child(*page, "stemsCancel")->isVisible());
    EXPECT_FALSE(child<QPushButton>(*page, "stemsExport")->isEnabled());
    tasks.runAll();
    EXPECT_FALSE(page->state().busy());
    const long loud = std::count_if(page->state().session->stems.begin(), page->state().session->stems.end(),
                                    [](const StemInfo& s) { return !s.quiet; });
    EXPECT_EQ(text(*page, "stemsMessage"), "U ruajtën " + std::to_string(loud) + " skedarë te " + out.string());
    EXPECT_TRUE(fs::exists(out / "Kënga - Vocal.flac"));
}

} // namespace
} // namespace brovane::stems
