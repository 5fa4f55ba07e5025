// The MIDI editor's dialog on a Pa4X slot: its choices, the toolbar, the view panel's zoom, an event list edit,
// "Zbato te stili" and its workspace step, the discard prompt, and the read-only, unreadable and empty states, each
// grabbed as a screenshot.
#include "app/midi_editor/tests/midi_editor_fixture.h"
#include "app/midi_editor/ui/midi_editor_view.h"

#include "testing/qt/screenshots.h"
#include "testing/qt/wait.h"
#include "testing/screens/page_context_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTableWidget>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::midi_editor::test {
namespace {

namespace bt = brovane::testing;

struct MidiEditorDialogTest : ::testing::Test {
    bt::PageContextFixture page;
    Pa4xWorkspace set;

    std::unique_ptr<MidiEditorDialog> open(MidiEditorPage params)
    {
        auto dialog = std::make_unique<MidiEditorDialog>(std::move(params), page.context);
        dialog->resize(1100, 680);
        dialog->show();
        settle(*dialog);
        return dialog;
    }
    // Lets the queued rebuild and the fit after the first frame run.
    static void settle(MidiEditorDialog& dialog)
    {
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
        (void)dialog;
    }
    template <typename W> static W* find(MidiEditorDialog& dialog, const char* name)
    {
        W* widget = dialog.findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    static void click(MidiEditorDialog& dialog, const char* name)
    {
        QPushButton* button = find<QPushButton>(dialog, name);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        settle(dialog);
    }
    static std::string status(MidiEditorDialog& dialog)
    {
        const QLabel* label = dialog.findChild<QLabel*>("rollMessage");
        return label ? label->text().toStdString() : "";
    }
};

TEST_F(MidiEditorDialogTest, PianoTrackChoicesZoomEventListAndApply)
{
    auto dialog = open(set.page(0, 2));
    MidiEditorState& state = dialog->view().state();
    EXPECT_EQ(dialog->windowTitle(), "MIDI Editor · Edit");
    ASSERT_NE(find<QComboBox>(*dialog, "rollCv"), nullptr);
    QComboBox* patterns = find<QComboBox>(*dialog, "rollPattern");
    ASSERT_NE(patterns, nullptr);
    EXPECT_EQ(patterns->itemText(0), "Pattern 1 (nga tick 0)");
    EXPECT_EQ(patterns->itemText(1), "Pattern 2 (nga tick 1536)");
    EXPECT_EQ(find<QLabel>(*dialog, "rollSummary")->text(), "Pattern 1: 2 nota, 1.0 masa");
    EXPECT_FALSE(find<QPushButton>(*dialog, "rollApply")->isEnabled());
    // The fit after the first frame zoomed a one-bar clip in to the grid's width.
    EXPECT_GT(state.pixelsPerTick, 0.12);
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "piano-track"));

    // The second pattern, then the view panel's zoom and the event list.
    patterns->activated(1);
    patterns->setCurrentIndex(1);
    settle(*dialog);
    EXPECT_EQ(state.editedPattern, 2);
    click(*dialog, "rollViewBtn");
    const double zoom = state.pixelsPerTick;
    click(*dialog, "rollZoomHOut");
    EXPECT_DOUBLE_EQ(state.pixelsPerTick, std::max(0.02, zoom / 1.25));
    const double rows = state.rowHeight;
    click(*dialog, "rollZoomVIn");
    EXPECT_EQ(state.rowHeight, rows + 2);
    // Ctrl with the wheel zooms about the pointer and leaves the pitches where they were.
    QScrollArea* grid = find<QScrollArea>(*dialog, "rollGridScroll");
    const int pitchOffset = grid->verticalScrollBar()->value();
    const double beforeWheel = state.pixelsPerTick;
    QWheelEvent wheel(QPointF(200, 100), grid->viewport()->mapToGlobal(QPointF(200, 100)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(grid->viewport(), &wheel);
    settle(*dialog);
    EXPECT_DOUBLE_EQ(state.pixelsPerTick, std::min(0.8, beforeWheel * 1.15));
    EXPECT_EQ(find<QScrollArea>(*dialog, "rollGridScroll")->verticalScrollBar()->value(), pitchOffset);
    click(*dialog, "rollEventToggle");
    click(*dialog, "rollViewClose");
    EXPECT_EQ(dialog->findChild<QWidget*>("rollViewPanel"), nullptr);
    QTableWidget* list = find<QTableWidget>(*dialog, "rollEventList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->item(0, 1)->text(), "001.01.000");
    EXPECT_EQ(list->item(1, 1)->text(), "001.02.000");
    EXPECT_EQ(list->item(1, 3)->text(), "C3");
    list->item(1, 4)->setText("200");
    settle(*dialog);
    EXPECT_EQ(find<QTableWidget>(*dialog, "rollEventList")->item(1, 4)->text(), "127");
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "event-list"));

    // "Zbato te stili": one workspace step, the status line says so, and Undo in the workspace takes it back.
    click(*dialog, "rollApply");
    EXPECT_EQ(status(*dialog),
              "Pattern-i " + std::to_string(*state.editedPattern) + " u zbatua te stili. Zhbëj me Undo.");
    EXPECT_FALSE(find<QPushButton>(*dialog, "rollApply")->isEnabled());
    EXPECT_EQ(set.workspace.undoJournal()->undoLabel(), "MIDI Editor: \"Edit\" Var1 BASS");
    EXPECT_TRUE(set.workspace.undo());
    EXPECT_EQ(set.workspace.undoJournal()->undoLabel(), std::nullopt);
}

TEST_F(MidiEditorDialogTest, DiscardPromptGuardsUnappliedChanges)
{
    auto dialog = open(set.page(0, 2));
    MidiEditorState& state = dialog->view().state();
    ASSERT_TRUE(state.editEventCell(state.eventRows()[0]->id, EventColumn::velocity, "3"));
    settle(*dialog);
    EXPECT_TRUE(find<QPushButton>(*dialog, "rollApply")->isEnabled());

    page.interaction.answerNext("rollDiscardCancel");
    click(*dialog, "rollTrack3");
    EXPECT_EQ(state.trackIndex, 2);
    EXPECT_EQ(state.undoStack.size(), 1u);

    page.interaction.answerNext(std::nullopt); // closing the prompt counts as "Anulo"
    click(*dialog, "rollClose");
    EXPECT_TRUE(dialog->isVisible());

    page.interaction.answerNext("rollDiscardDrop");
    click(*dialog, "rollTrack3");
    EXPECT_EQ(state.trackIndex, 3);
    EXPECT_TRUE(state.undoStack.empty());
    EXPECT_EQ(page.interaction.askedKeys(), (std::vector<std::string>{"rollDiscard", "rollDiscard", "rollDiscard"}));
    EXPECT_EQ(page.interaction.asked().front().title, "Ndryshime të pazbatuara");

    // Without changes, "Mbyll" closes at once.
    click(*dialog, "rollClose");
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(MidiEditorDialogTest, DrumEmptyReadOnlyAndUnreadableStates)
{
    {
        auto drums = open(set.page(0, 0));
        EXPECT_EQ(drums->view().state().drumRows->front(), 96);
        EXPECT_EQ(find<QWidget>(*drums, "rollKeys")->width(), 170);
        EXPECT_TRUE(bt::saveScreenshot(*drums, "midi-editor", "drum-track"));
    }
    {
        auto empty = open(set.page(6, 2)); // Fill1 holds no chord variation
        EXPECT_EQ(find<QLabel>(*empty, "rollEmpty")->text(), "Ky track s'ka nota në këtë element.");
        EXPECT_EQ(empty->findChild<QWidget*>("rollToolbar"), nullptr);
        EXPECT_TRUE(bt::saveScreenshot(*empty, "midi-editor", "empty-track"));
    }
    {
        MidiEditorPage params = set.page(0, 2);
        params.fixedStyle = editorStyle("Shown").item();
        auto shown = open(params);
        EXPECT_EQ(shown->windowTitle(), "MIDI Editor · Shown  (vetëm për parë)");
        EXPECT_EQ(shown->findChild<QPushButton*>("rollApply"), nullptr);
        EXPECT_TRUE(bt::saveScreenshot(*shown, "midi-editor", "read-only"));
    }
    {
        testing::StyleFixture style = editorStyle("Broken");
        formats::ByteVector payload = style.dataPayload();
        payload.resize(payload.size() / 2);
        MidiEditorPage params = set.page(0, 2);
        params.fixedStyle = testing::styleItem("Broken", payload, style.settingsPayload());
        auto broken = open(params);
        EXPECT_EQ(find<QLabel>(*broken, "rollUnreadable")->text(), "Ky stil nuk lexohet dot.");
        EXPECT_EQ(broken->findChild<QWidget*>("rollGrid"), nullptr);
        EXPECT_TRUE(bt::saveScreenshot(*broken, "midi-editor", "unreadable"));
    }
}

TEST_F(MidiEditorDialogTest, EmbeddedPageTakesItsHeightTheHostsItemsAndTheContextsHooks)
{
    MidiEditorContext context;
    bool fullScreen = false;
    context.fullScreenLink = [&] {
        fullScreen = !fullScreen;
        context.fullScreen = fullScreen;
    };
    MidiEditorPage params = set.page(0, 2);
    params.context = &context;
    auto* hostButton = new QPushButton("Host");
    hostButton->setObjectName("hostItem");
    EmbeddedMidiEditor embedded(params, page.context, {hostButton});
    embedded.resize(500, 800);
    embedded.show();
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(embedded.view().height(), 1400); // narrow: the page scrolls inside the space
    EXPECT_EQ(embedded.findChild<QWidget*>("rollElement0"), nullptr);
    EXPECT_NE(embedded.findChild<QPushButton*>("hostItem"), nullptr);
    EXPECT_TRUE(embedded.findChild<QPushButton*>("hostItem")->isVisible());
    QPushButton* full = embedded.findChild<QPushButton*>("rollFull");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->text(), "Gjithë ekrani (F11)");
    QTest::mouseClick(full, Qt::LeftButton);
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(fullScreen);
    EXPECT_EQ(embedded.findChild<QPushButton*>("rollFull")->text(), "Dil nga gjithë ekrani (F11)");

    // The host commits the editor's changes before it does anything of its own: no prompt.
    MidiEditorState& state = embedded.view().state();
    ASSERT_TRUE(state.editEventCell(state.eventRows()[0]->id, EventColumn::velocity, "11"));
    context.runCommitHook();
    EXPECT_FALSE(state.hasUnappliedChanges);
    EXPECT_EQ(set.workspace.undoJournal()->undoLabel(), "MIDI Editor: \"Edit\" Var1 BASS");
    EXPECT_TRUE(page.interaction.asked().empty());
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::processEvents();
    embedded.verticalScrollBar()->setValue(0);
    EXPECT_TRUE(bt::saveScreenshot(embedded, "midi-editor", "embedded"));
}

TEST_F(MidiEditorDialogTest, QuantizePanelAppliesResetsAndKeepsPresets)
{
    auto dialog = open(set.page(0, 2));
    MidiEditorState& state = dialog->view().state();
    ASSERT_TRUE(state.clip);
    state.clip->notes[0].start = 100;
    state.clip->notes[1].start = 770;
    const std::int64_t played = state.clip->notes[0].start;
    click(*dialog, "rollQuantBtn");
    ASSERT_NE(dialog->findChild<QWidget*>("rollQuantPanel"), nullptr);
    EXPECT_FALSE(find<QPushButton>(*dialog, "qReset")->isEnabled());
    EXPECT_EQ(find<QPushButton>(*dialog, "qPreset")->text(), "1/16");
    for (int step = 0; step < 10; ++step)
        click(*dialog, "qStrengthLess");
    EXPECT_EQ(find<QLabel>(*dialog, "qStrengthValue")->text(), "50%");
    // Swing on a 1/16 grid is usable; the tuplet list turns it off.
    click(*dialog, "qSwingMore");
    EXPECT_EQ(find<QLabel>(*dialog, "qSwingValue")->text(), "5%");
    click(*dialog, "qSwingLess");
    click(*dialog, "qApply");
    EXPECT_EQ(state.clip->notes[0].start, 98);
    EXPECT_EQ(status(*dialog), "Quantize ON: 2 nota në grilën 1/16.");
    EXPECT_TRUE(find<QPushButton>(*dialog, "qReset")->isEnabled());
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "quantize-panel"));

    // With quantize ON a setting change runs again from where the notes were played.
    click(*dialog, "qStrengthMore");
    EXPECT_EQ(state.clip->notes[0].start, 98);
    EXPECT_EQ(state.undoStack.size(), 1u);
    click(*dialog, "qReset");
    EXPECT_EQ(state.clip->notes[0].start, played);
    EXPECT_EQ(status(*dialog), "Quantize OFF: 2 nota u kthyen në vendin origjinal.");

    // A preset saved under a name with blanks, then a note length chosen from the picker by its search.
    click(*dialog, "qPresetSave");
    auto* saveDialog = dialog->findChild<QDialog*>("qPresetSaveDialog");
    ASSERT_NE(saveDialog, nullptr);
    saveDialog->findChild<QLineEdit*>("qPresetName")->setText("  Half  ");
    QTest::mouseClick(saveDialog->findChild<QPushButton*>("qPresetNameOk"), Qt::LeftButton);
    settle(*dialog);
    EXPECT_EQ(find<QPushButton>(*dialog, "qPreset")->text(), "Half");
    EXPECT_TRUE(find<QPushButton>(*dialog, "qPresetDelete")->isEnabled());
    EXPECT_EQ(page.context.settings.get("quantPresets")["Half"]["strength"], 0.55);

    click(*dialog, "qPreset");
    auto* picker = dialog->findChild<QDialog*>("qPresetPicker");
    ASSERT_NE(picker, nullptr);
    EXPECT_NE(picker->findChild<QPushButton*>("qPreset_Half"), nullptr);
    EXPECT_TRUE(bt::saveScreenshot(*picker, "midi-editor", "quantize-presets"));
    QTest::keyClicks(picker->findChild<QLineEdit*>("qPresetSearch"), "TRIP");
    EXPECT_EQ(picker->findChild<QPushButton*>("qPreset_Half"), nullptr);
    EXPECT_EQ(picker->findChild<QPushButton*>("qPreset_1/4"), nullptr);
    QPushButton* triplet = picker->findChild<QPushButton*>("qPreset_1/8 Triplet");
    ASSERT_NE(triplet, nullptr);
    QTest::mouseClick(triplet, Qt::LeftButton);
    settle(*dialog);
    EXPECT_EQ(state.gridTicks, 128);
    EXPECT_FALSE(state.quantizePresetName);
    EXPECT_EQ(find<QPushButton>(*dialog, "qPreset")->text(), "1/8 Triplet");
    // No swing on a triplet grid.
    click(*dialog, "qSwingMore");
    EXPECT_EQ(state.swing, 0.0);
}

TEST_F(MidiEditorDialogTest, QuantizeOnAReadOnlyPageIsRefused)
{
    MidiEditorPage params = set.page(0, 2);
    params.fixedStyle = editorStyle().item();
    auto dialog = open(params);
    click(*dialog, "rollQuantBtn");
    EXPECT_FALSE(find<QPushButton>(*dialog, "qApply")->isEnabled());
}

TEST_F(MidiEditorDialogTest, EditPanelCopiesPastesDeletesAndSetsVelocities)
{
    auto dialog = open(set.page(0, 2));
    MidiEditorState& state = dialog->view().state();
    ASSERT_TRUE(state.clip);
    ASSERT_EQ(state.clip->notes.size(), 2u);
    click(*dialog, "rollOpsBtn");
    ASSERT_NE(dialog->findChild<QWidget*>("rollOpsPanel"), nullptr);
    EXPECT_EQ(find<QLabel>(*dialog, "rollScope")->text(), "Punon te: gjithë faqja (Var1, BASS)");
    EXPECT_FALSE(find<QPushButton>(*dialog, "rollPaste")->isEnabled());
    click(*dialog, "rollCopy");
    EXPECT_EQ(status(*dialog), "2 nota u kopjuan");
    state.pastePosition = 384;
    click(*dialog, "rollPaste");
    EXPECT_EQ(status(*dialog), "2 nota u ngjitën");
    ASSERT_EQ(state.clip->notes.size(), 4u);
    EXPECT_EQ(find<QLabel>(*dialog, "rollScope")->text(), "Punon te: 2 nota të zgjedhura");
    ASSERT_NE(dialog->findChild<QSlider*>("rollVelSlider"), nullptr);
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "edit-panel"));

    // The velocity dialog takes a whole number for the selected notes and ignores other text.
    for (const auto& [typed, velocity] : {std::pair{"loud", 100}, std::pair{" 50 ", 50}}) {
        click(*dialog, "rollVelDialog");
        auto* velocityDialog = dialog->findChild<QDialog*>("rollVelocityDialog");
        ASSERT_NE(velocityDialog, nullptr);
        EXPECT_EQ(velocityDialog->windowTitle(), "Velocity për 2 nota");
        velocityDialog->findChild<QLineEdit*>("rollVelocityValue")->setText(typed);
        QTest::mouseClick(velocityDialog->findChild<QPushButton*>("rollVelocityOk"), Qt::LeftButton);
        settle(*dialog);
        EXPECT_EQ(state.clip->notes[2].velocity, velocity) << typed;
        EXPECT_EQ(state.clip->notes[0].velocity, 100) << typed;
    }

    // Delete without a selection asks first; the answer "Fshi" empties the page as one step.
    state.selection.clear();
    const auto steps = state.undoStack.size();
    page.interaction.answerNext("rollDeleteOk");
    click(*dialog, "rollDelete");
    EXPECT_EQ(page.interaction.askedKeys().back(), "rollDeleteAll");
    EXPECT_TRUE(state.clip->notes.empty());
    EXPECT_EQ(state.undoStack.size(), steps + 1);
}

TEST_F(MidiEditorDialogTest, PointerScriptsOnTheGridRulerAndLane)
{
    auto dialog = open(set.page(0, 2));
    MidiEditorState& state = dialog->view().state();
    ASSERT_TRUE(state.clip);
    state.snapMode = SnapMode::grid;
    const auto canvas = [&](const char* name) { return find<QWidget>(*dialog, name); };
    const double ppt = state.pixelsPerTick;
    const int y64 = static_cast<int>(state.rowTop(64) + 2);

    // A double click on empty space adds a note there.
    QTest::mouseDClick(canvas("rollGrid"), Qt::LeftButton, {}, QPoint(static_cast<int>(1152 * ppt + 1), y64));
    settle(*dialog);
    ASSERT_EQ(state.clip->notes.size(), 3u);
    EXPECT_EQ(state.clip->notes[2].value(), (formats::ClipNote{1152, 96, 64, 100, 64}));

    // A band over the first two notes' rows selects them.
    state.selection.clear();
    const EditNote& first = state.clip->notes[0];
    const EditNote& second = state.clip->notes[1];
    const QPoint from(1, static_cast<int>(std::min(state.rowTop(first.pitch), state.rowTop(second.pitch))) - 4);
    const QPoint to(static_cast<int>(900 * ppt),
                    static_cast<int>(std::max(state.rowTop(first.pitch), state.rowTop(second.pitch))) + 4);
    QTest::mousePress(canvas("rollGrid"), Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, canvas("rollGrid")->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(canvas("rollGrid"), &move);
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "band"));
    QTest::mouseRelease(canvas("rollGrid"), Qt::LeftButton, {}, to);
    settle(*dialog);
    EXPECT_EQ(state.selection, (std::set<NoteId>{first.id, second.id}));

    // A drag in the ruler's strip makes a loop.
    QTest::mousePress(canvas("rollRuler"), Qt::LeftButton, {}, QPoint(static_cast<int>(384 * ppt), 6));
    for (const int tick : {600, 1152}) {
        const QPoint at(static_cast<int>(tick * ppt), 6);
        QMouseEvent drag(QEvent::MouseMove, at, canvas("rollRuler")->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(canvas("rollRuler"), &drag);
        settle(*dialog);
    }
    QTest::mouseRelease(canvas("rollRuler"), Qt::LeftButton, {}, QPoint(static_cast<int>(1152 * ppt), 6));
    settle(*dialog);
    ASSERT_TRUE(state.hasLoop());
    EXPECT_EQ(*state.loopStart, 384);
    EXPECT_EQ(*state.loopEnd, 1152);

    // The velocity lane: a press at the bottom over the first note gives it velocity 1, one undo step.
    const auto steps = state.undoStack.size();
    state.selection.clear();
    QWidget* lane = canvas("rollVelocity");
    QTest::mousePress(lane, Qt::LeftButton, {}, QPoint(static_cast<int>(first.start * ppt + 1), lane->height()));
    QTest::mouseRelease(lane, Qt::LeftButton, {}, QPoint(static_cast<int>(first.start * ppt + 1), lane->height()));
    settle(*dialog);
    EXPECT_EQ(state.clip->notes[0].velocity, 1);
    EXPECT_EQ(state.undoStack.size(), steps + 1);
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "painted-lane"));
}

TEST_F(MidiEditorDialogTest, TwoFingersPinchTheGrid)
{
    auto dialog = open(set.page(0, 2));
    MidiEditorState& state = dialog->view().state();
    QPointingDevice* screen = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    // The fit after the first frame scrolls the grid; the fingers go down once it stands still.
    for (int turn = 0; turn < 3; ++turn)
        settle(*dialog);
    QWidget* grid = find<QWidget>(*dialog, "rollGrid");
    // Points inside the part of the grid the scroll view shows, given in the dialog's coordinates because the zoom
    // rebuilds the grid under the fingers.
    const int top = find<QScrollArea>(*dialog, "rollGridScroll")->verticalScrollBar()->value() + 60;
    const auto at = [&](int x) { return grid->mapTo(dialog.get(), QPoint(x, top)); };
    const QPoint left = at(100), right = at(200), spread = at(210);
    const double zoom = state.pixelsPerTick;
    QTest::touchEvent(dialog.get(), screen).press(0, left).press(1, right);
    EXPECT_TRUE(state.pinching);
    QTest::touchEvent(dialog.get(), screen).stationary(0).move(1, spread);
    EXPECT_DOUBLE_EQ(state.pixelsPerTick, std::min(0.8, zoom * 1.1));
    settle(*dialog);
    QTest::touchEvent(dialog.get(), screen).release(0, left).release(1, spread);
    EXPECT_FALSE(state.pinching);
    settle(*dialog);
}

} // namespace
} // namespace brovane::midi_editor::test
