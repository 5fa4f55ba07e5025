// Writing from the Chord Pads window into the MIDI editor, reached from the home screen: a guitar pattern with a
// walking bass written at the cursor and taken back, a progression over the selected notes, and a pattern of the
// user's made step by step and saved.
#include "app/chord_pads/ui/pattern_editor_dialog.h"
#include "app/chord_pads/ui/tests/chord_pads_road.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/ui/eliding_combo_box.h"

#include "testing/qt/choose_entry.h"

#include <QApplication>
#include <QObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>

namespace brovane::chord_pads::test {
namespace {

QString sq(std::string_view source)
{
    return QString::fromStdString(shell::translateTo("sq", source));
}

std::string messageOf(ChordPadsWindow& pads)
{
    return statusLine(pads).toStdString();
}

void scrollToEnd(QWidget& root, const QString& key)
{
    auto* list = shown<QScrollArea>(root, key);
    ASSERT_NE(list, nullptr);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    settle();
}

TEST_F(ChordPadsRoad, GuitarPatternsWalkingBassProgressionsAndAStepPatternGoIntoTheEditor)
{
    MidiEditorState* state = openMelodicTrack();
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(state->document().clip());
    state->transport().setCursorTick(0);
    click(*editor(), "rollChordPadsBtn");
    ChordPadsWindow* pads = window();
    ASSERT_NE(pads, nullptr);

    testing::chooseEntry(*pads, "padPlayer", sq("Kitar\u00EB (6 tela)"));
    testing::chooseEntry(*pads, "padMode", sq("Pattern"));
    testing::chooseEntry(*pads, "padPattern", sq("Strum Pop"));
    testing::chooseEntry(*pads, "padBass", sq("Walking bass"));
    EXPECT_EQ(pads->state().player, PadPlayer::guitar);
    EXPECT_EQ(pads->state().mode, PadMode::pattern);
    EXPECT_EQ(pads->state().bass, PadBass::walking);
    // A header of the pattern list cannot be chosen.
    auto* patterns = shown<QComboBox>(*pads, "padPattern");
    ASSERT_NE(patterns, nullptr);
    const int header = patterns->findData("hdr:synth");
    ASSERT_GE(header, 0);
    Q_EMIT patterns->activated(header);
    settle();
    EXPECT_EQ(pads->state().patternId, "strumPop");
    EXPECT_NE(shown<QWidget>(*pads, "padStringDelay"), nullptr);
    EXPECT_NE(shown<QWidget>(*pads, "padBassOct"), nullptr);
    EXPECT_EQ(shown<QWidget>(*pads, "padFill"), nullptr);

    click(*pads, "padFeelTile");
    ASSERT_NE(shown<QWidget>(*pads, "padGroups"), nullptr);
    EXPECT_NE(shown<QWidget>(*pads, "padChuck"), nullptr);
    scrollToEnd(*pads, "padSettingsList");
    EXPECT_TRUE(testing::saveScreenshot(*pads, "chord-pads", "writing-panel-feel-open"));

    // "Shkruaj pad-in": the selected pad's chord at the cursor, one undo step, the cursor a bar on.
    const std::size_t before = state->document().clip()->notes.size();
    const std::size_t undoSteps = state->document().history().undoCount();
    click(*pads, "padWrite");
    const std::size_t written = state->document().clip()->notes.size() - before;
    ASSERT_GT(written, 0u);
    EXPECT_EQ(state->document().history().undoCount(), undoSteps + 1);
    EXPECT_EQ(state->transport().cursorTick(),
              std::min<std::int64_t>(state->document().barTicks(), state->document().clip()->length - 1));
    EXPECT_EQ(messageOf(*pads), std::to_string(written) + " nota u shkruan (Am).");
    EXPECT_TRUE(std::ranges::any_of(state->document().clip()->notes, [](const auto& n) { return n.pitch < 45; }));
    EXPECT_TRUE(testing::saveScreenshot(*editor(), "chord-pads", "editor-after-guitar-write"));

    click(*pads, "padUndo");
    EXPECT_EQ(state->document().clip()->notes.size(), before);
    EXPECT_EQ(messageOf(*pads), "Shkrimi i fundit u kthye.");

    // A new pattern made step by step: the hold after the first strum becomes a rest, the meter 7/8, then saved.
    testing::chooseEntry(*pads, "padMode", sq("Pattern"));
    bool edited = false;
    // The step editor runs modally: it is scripted from inside its own event loop once it shows.
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, pads, [&watch, &edited, pads] {
        PatternEditorDialog* dialog = nullptr;
        for (auto* candidate : pads->findChildren<PatternEditorDialog*>())
            if (candidate->isVisible() && QApplication::activeModalWidget() == candidate)
                dialog = candidate;
        if (!dialog)
            return;
        watch.stop();
        auto* name = shown<QLineEdit>(*dialog, "patName");
        if (name) {
            name->setText("Ritmi 7");
            Q_EMIT name->textEdited(name->text());
        }
        click(*dialog, "patStep1", Qt::RightButton);
        testing::chooseEntry(*dialog, "patMeter", "7/8");
        testing::chooseEntry(*dialog, "patCount", "7");
        click(*dialog, "patLen0");
        if (auto* velocity = shown<QSlider>(*dialog, "patVel2"))
            velocity->setValue(120);
        settle();
        EXPECT_TRUE(testing::saveScreenshot(*dialog, "chord-pads", "step-editor-7-8"));
        edited = dialog->state().steps.size() == 7 && dialog->state().steps[1].letter == '.' &&
                 dialog->state().steps[2].velocity == 120;
        click(*dialog, "patSave");
    });
    watch.start();
    click(*pads, "padPatNew");
    watch.stop();
    EXPECT_TRUE(edited);
    ASSERT_EQ(pads->state().userPatterns.size(), 1u);
    const ChordPattern& mine = pads->state().userPatterns[0];
    EXPECT_EQ(mine.id, "u:Ritmi 7");
    EXPECT_EQ(mine.steps, "D.DU-UD");
    EXPECT_EQ(mine.meter, (std::pair{7, 8}));
    EXPECT_EQ(pads->state().patternId, "u:Ritmi 7");
    EXPECT_EQ(messageOf(*pads), "Pattern-i \"Ritmi 7\" u ruajt te \"T\u00EB miat\".");
    patterns = shown<QComboBox>(*pads, "padPattern");
    ASSERT_NE(patterns, nullptr);
    EXPECT_EQ(patterns->currentData().toString(), "u:Ritmi 7");
    EXPECT_NE(shown<QWidget>(*pads, "padPatDelete"), nullptr);

    // The same pad written again, its notes selected in the editor; a progression then fills their span.
    click(*pads, "padWrite");
    ASSERT_GT(state->document().clip()->notes.size(), before);
    std::set<midi_editor::NoteId> all;
    std::int64_t first = state->document().clip()->length;
    std::int64_t last = 0;
    for (const auto& note : state->document().clip()->notes) {
        all.insert(note.id);
        first = std::min(first, note.start);
        last = std::max(last, note.end());
    }
    state->setSelection(all);
    click(*pads, "padClose");
    click(*editor(), "rollChordPadsBtn");
    pads = window();
    ASSERT_NE(pads, nullptr);
    EXPECT_TRUE(pads->state().writeToSelection);
    EXPECT_NE(shown<QWidget>(*pads, "padFill"), nullptr);
    click(*pads, "padClearProgression");
    click(*pads, "pad0", Qt::RightButton);
    click(*pads, "pad1", Qt::RightButton);
    const std::size_t undoBefore = state->document().history().undoCount();
    const std::int64_t cursor = state->transport().cursorTick();
    click(*pads, "padWriteProgression");
    EXPECT_EQ(state->document().history().undoCount(), undoBefore + 1);
    EXPECT_EQ(state->transport().cursorTick(), cursor);
    EXPECT_NE(messageOf(*pads).find(" nota u shkruan ("), std::string::npos) << messageOf(*pads);
    for (const auto& note : state->document().clip()->notes) {
        if (!state->selection().contains(note.id)) {
            EXPECT_TRUE(note.start >= first && note.start < last) << note.start;
        }
    }
    click(*pads, "padClose");
}

TEST(WritingPanel, ControlsFollowTheStateAndItsLimits)
{
    const shell::Translator translator;
    ChordPadsHost host;
    host.noteLengthLabel = [](int ticks) { return "L" + std::to_string(ticks); };
    ChordPadsWindow window(host, translator);
    window.resize(chordPadsWindowSize({1000, 700}));
    window.show();
    settle();
    // Without a selection span there is only the cursor to write at, and no fill choice.
    auto* target = shown<QComboBox>(window, "padTarget");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->count(), 1);
    // Every choice of the narrow column reads whole or ends in "…" with its whole text as tooltip, never cut short.
    for (auto* box : window.findChildren<shell::ElidingComboBox*>()) {
        if (!box->isVisible())
            continue;
        SCOPED_TRACE(box->objectName().toStdString());
        const QString text = box->shownText();
        if (text == box->currentText())
            continue;
        EXPECT_TRUE(text.endsWith(QChar(0x2026)) && box->currentText().startsWith(text.chopped(1)))
            << text.toStdString();
        EXPECT_EQ(box->toolTip(), box->currentText());
    }
    EXPECT_EQ(shown<QWidget>(window, "padFill"), nullptr);
    EXPECT_EQ(shown<QWidget>(window, "padPattern"), nullptr);

    // A built-in pattern of another meter: a warning, and nothing to delete.
    window.state().mode = PadMode::pattern;
    window.state().patternId = "strumWaltz";
    window.render();
    auto* warning = shown<QLabel>(window, "padMeterWarn");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->toolTip(), QString::fromUtf8("P\u00EBr 3/4; k\u00EBtu 4/4"));
    EXPECT_EQ(shown<QWidget>(window, "padPatDelete"), nullptr);
    EXPECT_NE(shown<QWidget>(window, "padPatEdit"), nullptr);

    window.state().octave = 2;
    window.render();
    EXPECT_FALSE(shown<QWidget>(window, "padOctUp")->isEnabled());
    EXPECT_TRUE(shown<QWidget>(window, "padOctDown")->isEnabled());
    EXPECT_EQ(shown<QLabel>(window, "padOctave")->text(), "+2");
    click(window, "padOctDown");
    EXPECT_EQ(window.state().octave, 1);

    // A stored timing beyond the slider's end: the slider at its end, the text the value itself.
    window.state().feel.timing = 45;
    click(window, "padFeelTile");
    auto* timing = shown<QSlider>(window, "padTiming");
    ASSERT_NE(timing, nullptr);
    EXPECT_EQ(timing->value(), 30);
    EXPECT_EQ(shown<QLabel>(window, "padTimingValue")->text(), QString::fromUtf8("\u00B145 tick"));

    // Typed accent groups: a text that does not fit the bar clears them without a word.
    auto* groups = shown<QLineEdit>(window, "padGroups");
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->placeholderText(), "2+2");
    QTest::keyClicks(groups, "3+1");
    EXPECT_EQ(window.state().feel.groups, (std::vector<int>{3, 1}));
    QTest::keyClicks(groups, "+x");
    EXPECT_FALSE(window.state().feel.groups);
    EXPECT_EQ(shown<QLabel>(window, "padMessage"), nullptr);

    // The list stays where it was scrolled when the window is drawn again.
    auto* list = shown<QScrollArea>(window, "padSettingsList");
    ASSERT_NE(list, nullptr);
    const int end = list->verticalScrollBar()->maximum();
    ASSERT_GT(end, 0);
    list->verticalScrollBar()->setValue(end);
    window.render();
    list = shown<QScrollArea>(window, "padSettingsList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->verticalScrollBar()->value(), end);

    // An empty pad cannot be written.
    window.state().emptySelectedPad();
    EXPECT_FALSE(shown<QWidget>(window, "padWrite")->isEnabled());
    for (const char* key : {"pad15", "padSettingsList", "padWrite", "padClose"}) {
        auto* widget = shown<QWidget>(window, key);
        ASSERT_NE(widget, nullptr) << key;
        const QRect inside(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(window.rect().contains(inside)) << key;
    }
    window.close();
    std::error_code ec;
    std::filesystem::remove(chordPadsFile(), ec);
}

} // namespace
} // namespace brovane::chord_pads::test
