// The editor's transport on screen, on the page fixture's hand clock and a recorded MIDI system: the toolbar's
// play, loop and metronome buttons, the Transport panel, a take with its count-in from scripted keyboard input, and
// screenshots of each.
#include "app/devices/midi_outputs.h"
#include "app/devices/tests/recording_midi_system.h"
#include "app/midi_editor/midi_editor_state.h"
#include "app/midi_editor/tests/midi_editor_fixture.h"
#include "app/midi_editor/ui/midi_editor_view.h"
#include "app/players/midi_player.h"

#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::midi_editor::test {
namespace {

namespace bt = brovane::testing;
using namespace std::chrono_literals;

// Member order matters here: outputs keeps pointers to system and to the page's uiThread, so it is
// declared after both and destroyed before them.
struct TransportViewTest : ::testing::Test {
    bt::PageContextFixture page;
    Pa4xWorkspace set;
    devices::test::RecordingMidiSystem system;
    std::unique_ptr<devices::MidiOutputs> outputs;
    // Stays empty until the editor asks to listen to a MIDI input. A test then calls it with raw
    // MIDI bytes, as if a key had been pressed.
    devices::MidiListener keyboard;

    void SetUp() override
    {
        system.outputs = {{"Port A"}};
        outputs = std::make_unique<devices::MidiOutputs>(
            devices::MidiOutputs::Options{&system, &page.uiThread, [] { return std::optional<std::string>(); }});
        setEditorMidiDevices([this](MidiEditorServices& services) {
            services.midiOutputs = outputs.get();
            services.midiInputNames = [] { return std::vector<std::string>{"USB MIDI In 2"}; };
            // The input index is ignored and the subscription handed back is a default one. The
            // listener moved into the fixture is the only route for scripted input.
            services.listenMidiInput = [this](int, devices::MidiListener listener) {
                keyboard = std::move(listener);
                return devices::MidiInputSubscription{};
            };
        });
    }
    // The installer set in SetUp captures this fixture, so it must be removed before the fixture
    // goes, or a later editor would call into a destroyed object. Dialogs local to a test body are
    // already gone by now.
    void TearDown() override { setEditorMidiDevices(nullptr); }

    std::unique_ptr<MidiEditorDialog> open(MidiEditorPage params)
    {
        auto dialog = std::make_unique<MidiEditorDialog>(std::move(params), page.context);
        dialog->resize(1100, 680);
        dialog->show();
        settle();
        return dialog;
    }
    void settle()
    {
        // Handling one event can post others, such as a layout followed by a paint, so a single
        // pass might leave the page half updated.
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
    }
    // Moves the hand clock, then lets the page paint.
    void run(std::chrono::milliseconds by)
    {
        // Time moves only here. Between two calls the transport stands still, which is why the
        // tests can expect exact ticks.
        page.uiThread.advance(by);
        settle();
    }
    // Hidden widgets of the same name are passed over, and null comes back when none is visible. A
    // test can therefore use null to show that something has left the screen.
    template <typename W> static W* find(QWidget& root, const char* name)
    {
        const QList<W*> all = root.findChildren<W*>(name);
        const auto shown = std::ranges::find_if(all, [](W* w) { return w->isVisible(); });
        return shown != all.end() ? *shown : nullptr;
    }
    void click(QWidget& root, const char* name)
    {
        QPushButton* button = find<QPushButton>(root, name);
        // A failed assertion leaves only this helper and the test carries on, so callers check the
        // state they need after the click.
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
};

TEST_F(TransportViewTest, PlayLoopsTheRangeAndThePlayheadFollows)
{
    auto dialog = open(set.page(0, 2)); // BASS, one bar
    MidiEditorState& state = dialog->view().state();
    state.gestures().setLoopRange(384, 1152);
    settle();
    // Switched on before play, so the check on the player below shows that the setting reaches it
    // at the start.
    click(*dialog, "rollMetro");
    EXPECT_TRUE(state.transport().metronomeOn());
    click(*dialog, "rollPlay");
    ASSERT_TRUE(state.transport().isPlaying());
    EXPECT_EQ(find<QPushButton>(*dialog, "rollPlay")->text().toStdString(), "■ Ndalo (Space)");
    EXPECT_TRUE(state.transport().player()->metronomeOn);
    EXPECT_EQ(state.transport().player()->loopStart(), 384);
    // The player's length is the loop's end, not the bar's 1536 ticks.
    EXPECT_EQ(state.transport().player()->length(), 1152);
    // 96 BPM: 614.4 ticks a second; the position box follows without a rebuild of the page.
    QLabel* position = find<QLabel>(*dialog, "rollPosition");
    ASSERT_NE(position, nullptr);
    // Counted from the loop start, one second ends near tick 998 (384 + 614). The loop of 768
    // ticks lasts 1.25 s, so the playhead has not wrapped yet.
    run(1000ms);
    EXPECT_EQ(position->text().toStdString(), state.positionText(state.transport().playheadTick()));
    EXPECT_GT(state.transport().playheadTick(), 384);
    EXPECT_LT(state.transport().playheadTick(), 1152);
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "playing-loop"));
    click(*dialog, "rollPlay");
    EXPECT_FALSE(state.transport().isPlaying());
    EXPECT_EQ(find<QPushButton>(*dialog, "rollPlay")->text().toStdString(), "▶ Luaj (Space)");
}

TEST_F(TransportViewTest, TransportPanelStepsTempoAndMeter)
{
    auto dialog = open(set.page(0, 5)); // a track without music: two empty bars
    MidiEditorState& state = dialog->view().state();
    click(*dialog, "rollTransportBtn");
    QWidget* panel = find<QWidget>(*dialog, "rollTransportPanel");
    ASSERT_NE(panel, nullptr);
    // A QPointer turns null when its widget is destroyed, so a rebuilt panel is noticed even if
    // the new one lands at the same address.
    const QPointer<QWidget> kept = panel;
    const QPointer<QLabel> tempo = find<QLabel>(*dialog, "rollTempo");
    EXPECT_EQ(find<QLabel>(*dialog, "rollTempo")->text().toStdString(), "96 BPM");
    EXPECT_EQ(find<QLabel>(*dialog, "rollClipBars")->text().toStdString(), "2 masa");
    // A fractional tempo shows that the step adds 1 to the exact value: 120.4 becomes 121.4, while
    // the label shows 121.
    state.document().setTempoOverride(120.4);
    click(*dialog, "rollTempoUp");
    EXPECT_DOUBLE_EQ(state.document().editorTempo(), 121.4);
    EXPECT_EQ(find<QLabel>(*dialog, "rollTempo")->text().toStdString(), "121 BPM");
    click(*dialog, "rollBarForward");
    EXPECT_EQ(state.transport().cursorTick(), 1536);
    click(*dialog, "rollPlayPause");
    ASSERT_TRUE(state.transport().isPlaying());
    // At 121.4 BPM half a second is about 388 ticks, so the pause falls near tick 1924, inside the
    // second of the two bars.
    run(500ms);
    click(*dialog, "rollPlayPause"); // pause keeps the place
    EXPECT_FALSE(state.transport().isPlaying());
    EXPECT_GT(state.transport().cursorTick(), 1536);
    click(*dialog, "rollHome");
    EXPECT_EQ(state.transport().cursorTick(), 0);
    auto* meter = find<QComboBox>(*dialog, "meter");
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->currentText().toStdString(), "4/4");
    EXPECT_EQ(meter->count(), 13);
    // The tempo, the play and the pause changed the panel's values, not its widgets.
    ASSERT_TRUE(kept);
    EXPECT_EQ(find<QWidget>(*dialog, "rollTransportPanel"), kept.data());
    EXPECT_EQ(find<QLabel>(*dialog, "rollTempo"), tempo.data());
    EXPECT_EQ(find<QPushButton>(*dialog, "rollPlayPause")->text().toStdString(), "Luaj (Space)");
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "transport-panel"));
}

TEST_F(TransportViewTest, RecordCountsInAndTakesTheKeyboardsNotes)
{
    auto dialog = open(set.page(0, 5));
    MidiEditorState& state = dialog->view().state();
    state.document().setTempoOverride(120); // 768 ticks a second
    click(*dialog, "rollRecord");
    ASSERT_TRUE(state.transport().isRecording());
    ASSERT_TRUE(keyboard);
    EXPECT_EQ(find<QPushButton>(*dialog, "rollRecord")->text().toStdString(), "● Ndal regjistrimin");
    // The clock counts from tick 0 at the click: no count-in comes before the take in this dialog.
    run(250ms); // tick 192
    keyboard({0x90, 60, 100});
    run(500ms); // tick 576: the held note grows on screen
    EXPECT_EQ(state.document().clip()->notes.size(), 1u);
    EXPECT_EQ(state.document().clip()->notes.front().start, 192);
    EXPECT_GT(state.document().clip()->notes.front().length, 1);
    // No time has passed since tick 576, so the release fixes the length at exactly 576 - 192 =
    // 384.
    keyboard({0x80, 60, 64});
    settle();
    EXPECT_EQ(state.document().clip()->notes.front().length, 384);
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "recording"));
    click(*dialog, "rollRecord");
    EXPECT_FALSE(state.transport().isRecording());
    EXPECT_FALSE(state.transport().isPlaying());
    EXPECT_EQ(state.statusText(),
              "U regjistruan 1 nota (të zgjedhura). Q = quantize. Kliko \"Zbato te stili\" për t'i shkruar.");
}

TEST_F(TransportViewTest, AnEmbeddedTakeShowsItsCountIn)
{
    MidiEditorContext context;
    // Two 4/4 bars are 3072 ticks, or eight beats, which take 4 s at 120 BPM.
    context.countInBars = 2;
    MidiEditorPage params = set.page(0, 5);
    params.embedded = true;
    params.context = &context;
    EmbeddedMidiEditor editor(params, page.context, {});
    editor.resize(1100, 640);
    editor.show();
    settle();
    MidiEditorState& state = editor.view().state();
    state.document().setTempoOverride(120);
    click(editor, "rollRecord");
    ASSERT_TRUE(state.transport().isRecording());
    run(1000ms); // 768 of 3072 ticks of count-in: six beats to go
    QLabel* left = find<QLabel>(editor, "rollCountLeft");
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->text().toStdString(), "-6");
    EXPECT_TRUE(bt::saveScreenshot(editor, "midi-editor", "count-in"));
    // This brings the total to 4 s, exactly the end of the count-in, and the label must be gone at
    // that tick.
    run(3000ms);
    EXPECT_EQ(find<QLabel>(editor, "rollCountLeft"), nullptr);
    state.transport().stop();
}

} // namespace
} // namespace brovane::midi_editor::test
