// A user at work while the synth holds a chord: every page of the program on one home screen, the synth page's
// sound played through a JACK server of the test's own at the default buffer, and meanwhile the pages switched one
// after the other, notes edited in the piano roll, the mixer and the sound browser opened and closed and a long
// list scrolled. The output counts no underrun over the whole session, and every stretch the listener hears
// carries the chord.
// Before any Qt header: the workspace's headers use a name Qt takes as a keyword.
#include "app/synth_model/organ_keyboard_sets.h"

#include "app/analysis/ui/analysis_pages.h"
#include "app/convert/ui/converter_page.h"
#include "app/devices/audio_output.h"
#include "app/devices/render_thread.h"
#include "app/devices/tests/audio_midi_fixture.h"
#include "app/devices/tests/jack/jack_fixture.h"
#include "app/devices/ui/ridu_zadav_page.h"
#include "app/merge/merge_workspace.h"
#include "app/merge_screens/ui/merge_screen.h"
#include "app/midi_editor/tests/midi_editor_fixture.h"
#include "app/midi_editor/ui/midi_editor_view.h"
#include "app/sampler/ui/sampler_page.h"
#include "app/shell/ui/home_screen.h"
#include "app/stems/ui/stems_page.h"
#include "app/style_editor/ui/style_editor_page.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_panels/ui/synth_set_merge_page.h"
#include "app/synth_screen/ui/synth_page.h"
#include "app/viewers/ui/kst_browser_page.h"
#include "app/viewers/ui/set_library_page.h"
#include "app/viewers/ui/sounds_panel.h"
#include "testing/audio_measures.h"
#include "testing/qt/next_popup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QSlider>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <fstream>
#include <iterator>

namespace brovane {
namespace {

struct WorkingSession : devices::test::ListeningOnJack {
    WorkingSession() : ListeningOnJack("session") {}

    void SetUp() override
    {
        ::unsetenv("BROVANE_VST_DLL"); // the wave output over JACK, without the engine library
        ListeningOnJack::SetUp();
        if (HasFatalFailure())
            return;
        // As the program runs: the synth's sound is made on the render thread.
        devices::AudioEnvironment environment{ui.get(), &devices::systemWaveOut(), nullptr, nullptr, nullptr};
        environment.renderThread = true;
        devices::setAudioEnvironment(std::move(environment));
    }
};

// Every page as the program registers them, the synth page's output kept for its counts.
struct Program {
    devices::test::AudioMidiFixture devices;
    testing::PageContextFixture& fx = devices.page;
    std::shared_ptr<merge::MergeWorkspace> workspace =
        std::make_shared<merge::MergeWorkspace>(fx.folder / "sesioni.json", false);
    std::unique_ptr<shell::HomeScreen> home;
    std::shared_ptr<devices::AudioOutput> output;

    explicit Program(const std::string& listener)
    {
        fx.settings.set("audioOut", listener);
        std::ifstream in("/usr/share/sounds/sf2/TimGM6mb.sf2", std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        synth_model::setLoadedLibraryBanks({synth_model::parseSoundFont("TimGM6mb.sf2", bytes)});
        home = std::make_unique<shell::HomeScreen>(fx.context);
        merge_screens::registerMergePages(*home, workspace);
        style_editor::registerStyleEditorPage(*home, workspace);
        convert::registerConverterPage(*home, workspace);
        viewers::registerSoundsPage(*home, workspace);
        analysis::registerAnalysisPages(*home, workspace);
        viewers::registerKstBrowserPage(*home, workspace);
        viewers::registerSetLibraryPage(*home, workspace);
        stems::registerStemsPage(*home, workspace);
        synth_screen::registerSynthPage(*home, [this] {
            synth_screen::SynthScreenServices services;
            services.audio.open = [this](int bits, std::uint32_t device, int frames, int rate) {
                output = devices::openAudioOutput(bits, device, frames, rate);
                return output;
            };
            return services;
        });
        synth_panels::registerMergeSynthPage(*home);
        sampler::registerSamplerPage(*home, workspace);
        devices::registerRiduZadavPage(*home, {devices.in, devices.outputs});
        home->resize(1500, 900);
        home->show();
        settle();
    }
    ~Program()
    {
        home.reset();
        synth_model::setLoadedLibraryBanks({});
    }

    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QApplication::processEvents();
            fx.uiThread.runPending();
        }
    }
    synth_screen::SynthScreenState& synth()
    {
        return dynamic_cast<synth_screen::SynthPage*>(home->pageWidget("synth"))->state();
    }
    void click(const char* name)
    {
        auto* button = home->findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
};

TEST_F(WorkingSession, AHeldChordPlaysOnWithoutAnUnderrunWhileTheUserWorksThroughTheProgram)
{
    Program program(listenerName);
    ASSERT_EQ(program.fx.settings.getInt("bufferFrames"), 512) << "the session runs at the default buffer";
    ASSERT_TRUE(program.home->state().showPage("synth").ok());
    program.settle();
    program.click("synthPower");
    synth_screen::SynthScreenState& synth = program.synth();
    ASSERT_TRUE(synth.window().engineOn()) << synth.statusLine();
    ASSERT_NE(program.output, nullptr);
    EXPECT_TRUE(program.output->onRenderThread());
    for (int part = 0; part < 13; ++part)
        synth.partActions().setPartCc(part, 91, 0); // dry: the chord alone is what is heard
    QTest::keyClicks(program.home->findChild<QWidget*>("synthSearch"), "0:79");
    program.settle();
    auto* ocarina = program.home->findChild<QWidget*>("synthSound_TimGM6mb.sf2|0|79");
    ASSERT_NE(ocarina, nullptr);
    QTest::mouseClick(ocarina, Qt::LeftButton, {}, QPoint(200, 10));
    program.fx.uiThread.advance(std::chrono::seconds(1)); // the pick's preview ends
    ASSERT_TRUE(devices::test::runUntil([&] { return synth.window().engine()->voices.empty(); }, 20'000));

    for (const int note : {60, 64, 67})
        synth.keyboard().keyDown(note);
    listener->startRecording(9600);
    ASSERT_TRUE(devices::test::runUntil([&] { return listener->finished(); }, 20'000));
    {
        const std::vector<float> left = listener->left();
        ASSERT_TRUE(brovane::testing::onsetFrame(std::vector<double>(left.begin(), left.end()), 0.005).has_value())
            << "the chord is not heard";
    }

    // Each piece of work runs while the listener hears the next half second; what it heard must carry the chord in
    // every block of 256 frames, and the output must not have run dry at any time.
    const auto working = [&](const char* what, const std::function<void()>& work) {
        SCOPED_TRACE(what);
        listener->startRecording(24000);
        work();
        ASSERT_TRUE(devices::test::runUntil([&] { return listener->finished(); }, 20'000));
        const std::vector<float> left = listener->left();
        const std::vector<double> heard(left.begin(), left.end());
        ASSERT_EQ(heard.size(), 24000u);
        int silentBlocks = 0;
        std::size_t firstSilent = 0;
        for (std::size_t at = 0; at + 256 <= heard.size(); at += 256)
            if (brovane::testing::peakLevel(heard, at, at + 256) < 1e-3 && silentBlocks++ == 0)
                firstSilent = at;
        EXPECT_EQ(silentBlocks, 0) << "the first from frame " << firstSilent;
        EXPECT_EQ(program.output->underruns(), 0);
    };

    working("every page in turn", [&] {
        std::size_t shown = 0;
        for (const shell::PageEntry& page : program.home->state().pages()) {
            ASSERT_TRUE(program.home->state().showPage(page.key).ok()) << page.key;
            program.settle();
            ++shown;
        }
        EXPECT_GE(shown, 14u);
    });

    working("editing notes in the piano roll", [&] {
        midi_editor::test::Pa4xWorkspace set;
        auto dialog = std::make_unique<midi_editor::MidiEditorDialog>(set.page(0, 2), program.fx.context);
        dialog->resize(1100, 680);
        dialog->show();
        program.settle();
        midi_editor::MidiEditorState& roll = dialog->view().state();
        const std::size_t before = roll.eventRows().size();
        ASSERT_GT(before, 0u);
        // The notes copied over themselves, then the copies moved up and down a semitone at a time.
        roll.selectAll();
        roll.copyNotes();
        roll.pasteNotes(false);
        for (int step = 0; step < 12; ++step) {
            roll.stepSemitone(step % 2 == 0 ? 1 : -1);
            dialog->view().renderNow();
            program.settle();
        }
        EXPECT_GT(roll.eventRows().size(), before) << "the edits reached the roll";
        dialog.reset(); // closed without applying: the set stays as it was
        program.settle();
    });

    ASSERT_TRUE(program.home->state().showPage("synth").ok());
    program.settle();

    working("opening and closing the mixer", [&] {
        bool shown = false;
        brovane::testing::onNextWindow("synthMixer", [&](QDialog& mixer) {
            shown = true;
            auto* volume = mixer.findChild<QSlider*>("mixVol1");
            if (volume != nullptr)
                volume->setValue(volume->maximum() / 2); // a part that does not play the chord
            for (int turn = 0; turn < 20; ++turn)
                QApplication::processEvents();
            mixer.reject();
        });
        QTest::mouseClick(program.home->findChild<QAbstractButton*>("synthFx"), Qt::LeftButton);
        for (int turn = 0; turn < 8 && !shown; ++turn)
            program.settle();
        EXPECT_TRUE(shown);
    });

    working("closing and opening the sound browser, and paging through its long list", [&] {
        for (int round = 0; round < 3; ++round) {
            program.click("synthCenterPerformances");
            program.click("synthCenterSounds");
        }
        QLineEdit* search = program.home->findChild<QLineEdit*>("synthSearch");
        ASSERT_NE(search, nullptr);
        search->clear();
        program.settle();
        QWidget* browser = program.home->findChild<QWidget*>("synthBrowser");
        ASSERT_NE(browser, nullptr);
        for (int step = 0; step < 30; ++step) {
            const QPointF at(browser->width() / 2.0, browser->height() / 2.0);
            QWheelEvent wheel(at, browser->mapToGlobal(at), QPoint(), QPoint(0, step < 20 ? -120 : 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(browser, &wheel);
            program.settle();
        }
    });

    for (const int note : {60, 64, 67})
        synth.keyboard().keyUp(note);
    program.settle();
    EXPECT_EQ(program.output->underruns(), 0);
}

} // namespace
} // namespace brovane
