// Playback and recording in the editor the Style Editor page embeds, reached from the home screen: play, a loop
// drawn on the ruler, another track while playing, and a take from scripted keyboard input.
#include "app/devices/midi_outputs.h"
#include "app/devices/tests/recording_midi_system.h"
#include "app/midi_editor/midi_editor_state.h"
#include "app/midi_editor/ui/midi_editor_view.h"
#include "app/players/midi_player.h"
#include "app/shell/ui/home_screen.h"
#include "app/style_editor/tests/style_editor_fixture.h"
#include "app/style_editor/ui/style_editor_page.h"
#include "app/style_editor/ui/tests/screen_steps.h"

#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace brovane::midi_editor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using style_editor::test::settle;

template <class W> W* shown(QWidget& root, const char* key)
{
    settle();
    for (W* widget : root.findChildren<W*>(key))
        if (widget->isVisible())
            return widget;
    return nullptr;
}

void click(QWidget& root, const char* key)
{
    auto* button = shown<QAbstractButton>(root, key);
    ASSERT_NE(button, nullptr) << key;
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
}

struct PlaybackRoad : ::testing::Test {
    testing::PageContextFixture fx;
    // The devices outlive the pages, which give their leases back when they close.
    devices::test::RecordingMidiSystem system;
    std::unique_ptr<devices::MidiOutputs> outputs;
    devices::MidiListener keyboard;
    std::shared_ptr<merge::MergeWorkspace> workspace =
        std::make_shared<merge::MergeWorkspace>(fx.folder / "sesioni.json", false);
    shell::HomeScreen home{fx.context};

    void SetUp() override
    {
        system.outputs = {{"Port A"}};
        outputs = std::make_unique<devices::MidiOutputs>(
            devices::MidiOutputs::Options{&system, &fx.uiThread, [] { return std::optional<std::string>(); }});
        setEditorMidiDevices([this](MidiEditorServices& services) {
            services.midiOutputs = outputs.get();
            services.midiInputNames = [] { return std::vector<std::string>{"Keys In"}; };
            services.listenMidiInput = [this](int, devices::MidiListener listener) {
                keyboard = std::move(listener);
                return devices::MidiInputSubscription{};
            };
        });
        home.resize(1400, 860);
        home.show();
        style_editor::registerStyleEditorPage(home, workspace);
    }
    void TearDown() override { setEditorMidiDevices(nullptr); }

    EmbeddedMidiEditor* editor()
    {
        settle();
        QWidget* page = home.pageWidget("styleEditor");
        return page ? shown<EmbeddedMidiEditor>(*page, "midiEditorEmbedded") : nullptr;
    }
    void run(std::chrono::milliseconds by)
    {
        fx.uiThread.advance(by);
        settle();
    }
};

TEST_F(PlaybackRoad, TheEmbeddedEditorPlaysTheElementLoopsARangeAndRecords)
{
    click(home, "page:styleEditor");
    QWidget* page = home.pageWidget("styleEditor");
    ASSERT_NE(page, nullptr);
    fx.fileDialogs.answerNext(style_editor::test::writeStyleSet(fx.folder.path()).string());
    click(*page, "seOpenSet");
    ASSERT_NE(editor(), nullptr);
    MidiEditorState* state = &editor()->view().state();
    ASSERT_TRUE(state->document().clip());

    // The whole element plays, at the style's tempo, from the cursor.
    click(*editor(), "rollPlay");
    ASSERT_TRUE(state->transport().isPlaying());
    EXPECT_EQ(state->transport().player()->tempo(), state->document().editorTempo());
    const std::int64_t length = state->transport().playLength();
    EXPECT_GE(length, state->document().clip()->length);
    run(500ms);
    EXPECT_GT(state->transport().playheadTick(), 0);

    // A drag on the ruler's strip over the second beat loops it, and the player takes the range at once.
    QWidget* ruler = shown<QWidget>(*editor(), "rollRuler");
    ASSERT_NE(ruler, nullptr);
    const double ppt = state->viewport().pixelsPerTick();
    QTest::mousePress(ruler, Qt::LeftButton, {}, QPoint(static_cast<int>(384 * ppt), 6));
    for (const int tick : {500, 768}) {
        const QPoint at(static_cast<int>(tick * ppt), 6);
        QMouseEvent drag(QEvent::MouseMove, at, ruler->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(ruler, &drag);
    }
    QTest::mouseRelease(ruler, Qt::LeftButton, {}, QPoint(static_cast<int>(768 * ppt), 6));
    settle();
    ASSERT_TRUE(state->gestures().hasLoop());
    ASSERT_TRUE(state->transport().isPlaying());
    EXPECT_EQ(state->transport().player()->loopStart(), *state->gestures().loopStart());
    EXPECT_EQ(state->transport().player()->length(), *state->gestures().loopEnd());
    run(300ms);
    EXPECT_GE(state->transport().playheadTick(), *state->gestures().loopStart());
    EXPECT_LT(state->transport().playheadTick(), *state->gestures().loopEnd());

    // Another track while playing: the next page plays on from where the last one was.
    auto* part = shown<QWidget>(*page, "sePart2");
    ASSERT_NE(part, nullptr);
    QTest::mouseClick(part, Qt::LeftButton, {}, QPoint(8, 8));
    settle();
    fx.uiThread.runPending();
    settle();
    ASSERT_NE(editor(), nullptr);
    state = &editor()->view().state();
    EXPECT_EQ(state->document().trackIndex(), 2);
    EXPECT_TRUE(state->transport().isPlaying());

    // A take: one bar of count-in, then the keyboard's note lands in the clip.
    state->transport().stop();
    state->gestures().setLoopRange(std::nullopt, std::nullopt);
    const std::size_t notes = state->document().clip()->notes.size();
    click(*editor(), "rollRecord");
    ASSERT_TRUE(state->transport().isRecording());
    ASSERT_TRUE(keyboard);
    EXPECT_TRUE(state->transport().player()->isCountingIn());
    EXPECT_TRUE(testing::saveScreenshot(home, "midi-editor", "embedded-count-in"));
    run(3000ms); // past one bar at the style's tempo
    ASSERT_FALSE(state->transport().player()->isCountingIn());
    keyboard({0x90, 64, 100});
    run(200ms);
    keyboard({0x80, 64, 64});
    settle();
    click(*editor(), "rollRecord");
    EXPECT_FALSE(state->transport().isRecording());
    EXPECT_EQ(state->document().clip()->notes.size(), notes + 1);
    EXPECT_TRUE(state->document().hasUnappliedChanges());
    EXPECT_TRUE(testing::saveScreenshot(home, "midi-editor", "embedded-recorded"));
}

} // namespace
} // namespace brovane::midi_editor::test
