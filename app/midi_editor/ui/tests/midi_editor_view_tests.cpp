// The MIDI editor's dialog on a Pa4X slot: its choices, the toolbar, the view panel's zoom, an event list edit,
// "Zbato te stili" and its workspace step, the discard prompt, and the read-only, unreadable and empty states, each
// grabbed as a screenshot.
#include "app/midi_editor/midi_editor_state.h"
#include "app/midi_editor/quantize.h"
#include "app/midi_editor/tests/midi_editor_fixture.h"
#include "app/midi_editor/ui/midi_editor_view.h"
#include "app/shell/ui/shortcut_screens.h"

#include "testing/qt/screenshots.h"
#include "testing/qt/wait.h"
#include "testing/screens/page_context_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTableWidget>
#include <QTextBrowser>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

namespace brovane::midi_editor::test {
namespace {

namespace bt = brovane::testing;

// Fixture of the dialog tests below. A test opens the dialog on a page that `set` describes,
// reaches its widgets by object name, and compares what they show with the state behind the view
// and with the workspace's undo journal. The dialog works on `page.context`, so the fixture has to
// outlive it; it does, because a test holds its dialog in a local variable, which goes before the
// fixture's members. Widgets may be replaced when a change rebuilds the page, so look one up again
// after `settle` unless the test is about it being kept.
struct MidiEditorDialogTest : ::testing::Test {
    bt::PageContextFixture page;
    Pa4xWorkspace set;

    // Takes the page by value and moves it into the dialog. The size is fixed before `show`
    // because the fit after the first frame works from the grid's width; `settle` then runs that
    // fit, so a test starts from a page that has finished its opening work.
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
        // One turn may queue work for the next, as when a rebuild is followed by a fit, so several
        // turns run. `processEvents` serves the whole application; the dialog passed in is not
        // used to narrow it.
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
        (void)dialog;
    }
    // The shown one: a rebuilt page's old widgets linger, hidden, until their deferred deletion.
    template <typename W> static W* find(MidiEditorDialog& dialog, const char* name)
    {
        // Returns the first visible match, else the first hidden one, else null. A missing widget
        // is recorded with its name as a failure, but `EXPECT_NE` does not end the test, so check
        // the result before using it where the widget may be absent. For a widget that should be
        // absent call `findChild` instead, since this would count its absence as a failure.
        const QList<W*> all = dialog.findChildren<W*>(name);
        const auto shown = std::ranges::find_if(all, [](W* w) { return w->isVisible(); });
        W* widget = shown != all.end() ? *shown : (all.isEmpty() ? nullptr : all.front());
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Returns void because gtest's `ASSERT_` macros need that. They leave this helper, not the
    // calling test, which goes on with the failure recorded.
    static void click(MidiEditorDialog& dialog, const char* name)
    {
        QPushButton* button = find<QPushButton>(dialog, name);
        ASSERT_NE(button, nullptr);
        // A disabled button would swallow the click without a sign and the test would fail later
        // at some other check, so the state is asserted here with the button's name.
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        settle(dialog);
    }
    static std::string status(MidiEditorDialog& dialog)
    {
        // Gives an empty text when the page has no status line, so that a comparison fails with a
        // readable message rather than on a null pointer.
        const QLabel* label = dialog.findChild<QLabel*>("rollMessage");
        return label ? label->text().toStdString() : "";
    }
};

// Walks one BASS page from opening to undo: the pattern list, three ways to zoom, an edit in the
// event list, then the apply. The order matters, because the event list and the apply act on the
// second pattern chosen near the start.
TEST_F(MidiEditorDialogTest, PianoTrackChoicesZoomEventListAndApply)
{
    // The two numbers choose the element and the track. In the texts these tests expect, element 0
    // is Var1 and track 2 is BASS; track 0 is DRUM.
    auto dialog = open(set.page(0, 2));
    MidiEditorState& state = dialog->view().state();
    EXPECT_EQ(dialog->windowTitle(), "MIDI Editor · Edit");
    ASSERT_NE(find<QComboBox>(*dialog, "rollCv"), nullptr);
    QComboBox* patterns = find<QComboBox>(*dialog, "rollPattern");
    ASSERT_NE(patterns, nullptr);
    EXPECT_EQ(patterns->itemText(0), "Pattern 1 (nga tick 0)");
    EXPECT_EQ(patterns->itemText(1), "Pattern 2 (nga tick 1536)");
    EXPECT_EQ(find<QLabel>(*dialog, "rollSummary")->text(), "Pattern 1: 2 nota, 1.0 masa");
    // A page just opened has nothing to apply, so the button starts disabled; the edit further
    // down is what makes it clickable.
    EXPECT_FALSE(find<QPushButton>(*dialog, "rollApply")->isEnabled());
    // The fit after the first frame zoomed a one-bar clip in to the grid's width.
    EXPECT_GT(state.viewport().pixelsPerTick(), 0.12);
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "piano-track"));

    // The second pattern, then the view panel's zoom and the event list.
    patterns->activated(1);
    // Qt sends `activated` for a user's choice and not for `setCurrentIndex`, which is why the
    // signal is emitted by hand and the index is set beside it. Both happen before `settle`, while
    // the list found above is still the page's own.
    patterns->setCurrentIndex(1);
    settle(*dialog);
    // Pattern numbers count from 1 while the list's index counts from 0, so index 1 is pattern 2.
    EXPECT_EQ(state.document().editedPattern(), 2);
    click(*dialog, "rollViewBtn");
    const double zoom = state.viewport().pixelsPerTick();
    click(*dialog, "rollZoomHOut");
    // A zoom step out divides by 1.25 and stops at 0.02 pixels per tick. From 0.5 it gives 0.4;
    // from 0.022 the quotient 0.0176 lies under the limit, so the result is 0.02.
    EXPECT_DOUBLE_EQ(state.viewport().pixelsPerTick(), std::max(0.02, zoom / 1.25));
    const double rows = state.viewport().rowHeight();
    click(*dialog, "rollZoomVIn");
    EXPECT_EQ(state.viewport().rowHeight(), rows + 2);
    // Ctrl with the wheel zooms about the pointer and leaves the pitches where they were.
    QScrollArea* grid = find<QScrollArea>(*dialog, "rollGridScroll");
    const int pitchOffset = grid->verticalScrollBar()->value();
    const double beforeWheel = state.viewport().pixelsPerTick();
    // An angle delta of 120 is one notch of an ordinary wheel. The event goes to the scroll area's
    // viewport, which is the widget that receives wheel events there.
    QWheelEvent wheel(QPointF(200, 100), grid->viewport()->mapToGlobal(QPointF(200, 100)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(grid->viewport(), &wheel);
    settle(*dialog);
    // One notch multiplies the zoom by 1.15 and stops at 0.8 pixels per tick. The `min` keeps the
    // check right when the opening fit has already zoomed close to that limit.
    EXPECT_DOUBLE_EQ(state.viewport().pixelsPerTick(), std::min(0.8, beforeWheel * 1.15));
    EXPECT_EQ(find<QScrollArea>(*dialog, "rollGridScroll")->verticalScrollBar()->value(), pitchOffset);
    click(*dialog, "rollEventToggle");
    click(*dialog, "rollViewClose");
    // Absence is checked with `findChild`, because `find` would record the missing panel as a
    // failure.
    EXPECT_EQ(dialog->findChild<QWidget*>("rollViewPanel"), nullptr);
    QTableWidget* list = find<QTableWidget>(*dialog, "rollEventList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->item(0, 1)->text(), "001.01.000");
    EXPECT_EQ(list->item(1, 1)->text(), "001.02.000");
    EXPECT_EQ(list->item(1, 3)->text(), "C3");
    // Setting the item's text makes the table report a change, as typing into the cell does.
    // Column 4 holds the velocity; 200 is over the MIDI maximum, so the edit is taken but limited
    // to 127 rather than refused.
    list->item(1, 4)->setText("200");
    settle(*dialog);
    // The table is looked up again because the edit may have rebuilt the list that `list` points
    // to.
    EXPECT_EQ(find<QTableWidget>(*dialog, "rollEventList")->item(1, 4)->text(), "127");
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "event-list"));

    // "Zbato te stili": one workspace step, the status line says so, and Undo in the workspace takes it back.
    click(*dialog, "rollApply");
    EXPECT_EQ(status(*dialog),
              "Pattern-i " + std::to_string(*state.document().editedPattern()) + " u zbatua te stili. Zhbëj me Undo.");
    EXPECT_FALSE(find<QPushButton>(*dialog, "rollApply")->isEnabled());
    // The label names the style, the element and the track, so the whole visit to the page reads
    // as a single entry in the workspace's journal.
    EXPECT_EQ(set.workspace.undoJournal()->undoLabel(), "MIDI Editor: \"Edit\" Var1 BASS");
    EXPECT_TRUE(set.workspace.undo());
    // No label is left after one undo, which shows that the apply added exactly one step.
    EXPECT_EQ(set.workspace.undoJournal()->undoLabel(), std::nullopt);
}

// Goes through the three answers to the discard prompt: cancel, closing it, and drop. The first
// two must leave the page and its edit as they were, since the later parts of the test need the
// unapplied change to be still there.
TEST_F(MidiEditorDialogTest, DiscardPromptGuardsUnappliedChanges)
{
    auto dialog = open(set.page(0, 2));
    MidiEditorState& state = dialog->view().state();
    // The edit goes straight to the state, without the event list being open. It leaves one step
    // in the page's own history and nothing in the workspace, which is what the prompt guards.
    ASSERT_TRUE(state.editEventCell(state.eventRows()[0]->id, EventColumn::velocity, "3"));
    settle(*dialog);
    EXPECT_TRUE(find<QPushButton>(*dialog, "rollApply")->isEnabled());

    // Answers are queued before the click, because the prompt is asked and answered while the
    // click is being handled.
    page.interaction.answerNext("rollDiscardCancel");
    click(*dialog, "rollTrack3");
    EXPECT_EQ(state.document().trackIndex(), 2);
    // The edit has survived the cancelled track change, so its one step is still in the history.
    EXPECT_EQ(state.document().history().undoCount(), 1u);

    page.interaction.answerNext(std::nullopt); // closing the prompt counts as "Anulo"
    click(*dialog, "rollClose");
    EXPECT_TRUE(dialog->isVisible());

    page.interaction.answerNext("rollDiscardDrop");
    click(*dialog, "rollTrack3");
    EXPECT_EQ(state.document().trackIndex(), 3);
    // Dropping the changes loads the other track with an empty history, so an undo there cannot
    // reach back into the page that was left.
    EXPECT_TRUE(!state.document().history().canUndo());
    // Changing the track and closing the dialog ask the same question, so the three prompts carry
    // one key. The plain close below adds none, because nothing is unapplied by then.
    EXPECT_EQ(page.interaction.askedKeys(), (std::vector<std::string>{"rollDiscard", "rollDiscard", "rollDiscard"}));
    EXPECT_EQ(page.interaction.asked().front().title, "Ndryshime të pazbatuara");

    // Without changes, "Mbyll" closes at once.
    click(*dialog, "rollClose");
    EXPECT_FALSE(dialog->isVisible());
}

// Opens four dialogs one after another. The inner blocks destroy each dialog before the next
// opens, so widgets with the same names cannot mix.
TEST_F(MidiEditorDialogTest, DrumEmptyReadOnlyAndUnreadableStates)
{
    {
        auto drums = open(set.page(0, 0));
        // A drum track has its own list of rows instead of the plain run of pitches; its first
        // entry is 96, and the key column beside it is 170 pixels wide.
        EXPECT_EQ(drums->view().state().viewport().drumRows()->front(), 96);
        EXPECT_EQ(find<QWidget>(*drums, "rollKeys")->width(), 170);
        EXPECT_TRUE(bt::saveScreenshot(*drums, "midi-editor", "drum-track"));
    }
    {
        auto empty = open(set.page(6, 2)); // Fill1 holds no chord variation
        EXPECT_EQ(find<QLabel>(*empty, "rollEmpty")->text(), "Ky track s'ka nota në këtë element.");
        // An empty page shows its message in place of the editor, so the toolbar is missing
        // altogether and not just disabled.
        EXPECT_EQ(empty->findChild<QWidget*>("rollToolbar"), nullptr);
        EXPECT_TRUE(bt::saveScreenshot(*empty, "midi-editor", "empty-track"));
    }
    {
        MidiEditorPage params = set.page(0, 2);
        // A page with a fixed style edits no slot: the title takes the name of the style given
        // here, with the read-only note behind it, and the apply button is left out.
        params.fixedStyle = editorStyle("Shown").item();
        auto shown = open(params);
        EXPECT_EQ(shown->windowTitle(), "MIDI Editor · Shown  (vetëm për parë)");
        EXPECT_EQ(shown->findChild<QPushButton*>("rollApply"), nullptr);
        EXPECT_TRUE(bt::saveScreenshot(*shown, "midi-editor", "read-only"));
    }
    {
        testing::StyleFixture style = editorStyle("Broken");
        formats::ByteVector payload = style.dataPayload();
        // Half of the data payload is cut off while the settings payload below stays whole, so it
        // is the track data that cannot be read. The page must then say so and build no note grid.
        payload.resize(payload.size() / 2);
        MidiEditorPage params = set.page(0, 2);
        params.fixedStyle = testing::styleItem("Broken", payload, style.settingsPayload());
        auto broken = open(params);
        EXPECT_EQ(find<QLabel>(*broken, "rollUnreadable")->text(), "Ky stil nuk lexohet dot.");
        EXPECT_EQ(broken->findChild<QWidget*>("rollNoteGrid"), nullptr);
        EXPECT_TRUE(bt::saveScreenshot(*broken, "midi-editor", "unreadable"));
    }
}

// The view panel keeps its widgets while its entries stay, refreshing highlights and texts on them, and is built
// again only when an entry comes or goes.
TEST_F(MidiEditorDialogTest, TheViewPanelKeepsItsWidgetsAcrossAChange)
{
    auto dialog = open(set.page(0, 0));
    MidiEditorState& state = dialog->view().state();
    click(*dialog, "rollViewBtn");
    // A `QPointer` turns null when its widget is deleted. Holding the panel and its button this
    // way lets the test tell a widget that was kept from one that was replaced by another of the
    // same name.
    QPointer<QWidget> panel = find<QWidget>(*dialog, "rollViewPanel");
    QPointer<QPushButton> lane = find<QPushButton>(*dialog, "rollVelToggle");
    ASSERT_TRUE(panel && lane);
    // The highlight is part of the button's style sheet, so a copy taken now is enough to see
    // later that the lane's state changed it.
    const QString laneSheet = lane->styleSheet();
    const double zoom = state.viewport().pixelsPerTick();
    click(*dialog, "rollZoomHIn");
    click(*dialog, "rollVelToggle");
    EXPECT_NE(state.viewport().pixelsPerTick(), zoom);
    ASSERT_TRUE(panel && lane);
    EXPECT_TRUE(panel->isVisible());
    // The panel found now must be the same object as before the two clicks, not just one with the
    // same name.
    EXPECT_EQ(find<QWidget>(*dialog, "rollViewPanel"), panel.data());
    EXPECT_EQ(find<QPushButton>(*dialog, "rollVelToggle"), lane.data());
    EXPECT_NE(lane->styleSheet(), laneSheet); // the highlight follows the lane's state on the same button

    // A language change also has to reach the kept widgets: the button gets its new text without
    // being made again.
    page.translator.setLanguage("en");
    settle(*dialog);
    ASSERT_TRUE(panel && lane);
    EXPECT_EQ(lane->text(), QString::fromStdString(page.context.translate("Shiriti i velocity")));
    // Without this the check above would also pass if the translation handed back its Albanian key
    // unchanged.
    EXPECT_NE(lane->text(), "Shiriti i velocity");
    page.translator.setLanguage("sq");
    settle(*dialog);

    // The drum map brings its own entries: the panel is built again, with them or without them.
    const bool mapShown = state.viewport().drumMapView();
    // `rollDrumAll` belongs to the drum map's entries, so it is in the panel exactly when the map
    // is shown. The test reads the map's state first and so does not depend on which view a drum
    // track opens with.
    EXPECT_EQ(dialog->findChild<QPushButton*>("rollDrumAll") != nullptr, mapShown);
    click(*dialog, "rollDrumMap");
    ASSERT_NE(state.viewport().drumMapView(), mapShown);
    QPointer<QWidget> mapPanel = find<QWidget>(*dialog, "rollViewPanel");
    // This holds whether the old panel still waits for its deletion, at another address, or is
    // already gone, when its pointer is null.
    EXPECT_NE(mapPanel.data(), panel.data());
    EXPECT_EQ(mapPanel->findChild<QPushButton*>("rollDrumAll") != nullptr, !mapShown);
    // The rest needs the map's entries. If the map was on at the start, the click above switched
    // it off, and a second click brings it back along with a new panel to compare with.
    if (!state.viewport().drumMapView()) {
        click(*dialog, "rollDrumMap");
        mapPanel = find<QWidget>(*dialog, "rollViewPanel");
    }
    QPushButton* all = find<QPushButton>(*dialog, "rollDrumAll");
    ASSERT_NE(all, nullptr);
    const QString allText = all->text();
    click(*dialog, "rollDrumAll");
    EXPECT_EQ(find<QWidget>(*dialog, "rollViewPanel"), mapPanel.data());
    // Showing all drum keys changes this button's text but not the set of entries, so the panel
    // and the button stay the same objects.
    EXPECT_EQ(find<QPushButton>(*dialog, "rollDrumAll"), all);
    EXPECT_NE(all->text(), allText);
}

// Checks the editor as part of another screen: the host supplies a context with hooks and extra
// toolbar items, and the editor calls back through them. The context is passed as a pointer and is
// therefore declared before the editor, so that it is destroyed after it.
TEST_F(MidiEditorDialogTest, EmbeddedPageTakesItsHeightTheHostsItemsAndTheContextsHooks)
{
    MidiEditorContext context;
    bool fullScreen = false;
    // Stands in for the host: it flips its own flag and writes the result back into the context,
    // from which the button takes its text.
    context.fullScreenLink = [&] {
        fullScreen = !fullScreen;
        context.fullScreen = fullScreen;
    };
    MidiEditorPage params = set.page(0, 2);
    params.context = &context;
    // Made without a parent. The editor puts it into its own widget tree, as the lookup below
    // shows, and Qt then deletes it together with that tree, so the test must not delete it.
    auto* hostButton = new QPushButton("Host");
    hostButton->setObjectName("hostItem");
    EmbeddedMidiEditor embedded(params, page.context, {hostButton});
    embedded.resize(500, 800);
    embedded.show();
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::processEvents();
    // The view keeps a height of 1400 pixels in a space of 500 by 800, so the scroll area moves
    // the page instead of squeezing it.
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
    // The button is looked up again, since `full` may belong to the page as it was before the
    // click.
    EXPECT_EQ(embedded.findChild<QPushButton*>("rollFull")->text(), "Dil nga gjithë ekrani (F11)");
    // Without the host's measure tool there is no button; with it, the button asks the host.
    EXPECT_EQ(embedded.findChild<QPushButton*>("rollMeasure"), nullptr);
    int measureAsks = 0;
    // Setting the hook alone changes nothing on screen; the button is made when the page is next
    // built. The two toggles that follow cause that rebuild and leave the view panel as closed as
    // it was.
    context.measureLink = [&] { ++measureAsks; };
    embedded.view().state().viewport().togglePanel(Panel::view); // any rebuild
    embedded.view().state().viewport().togglePanel(Panel::view);
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::processEvents();
    QPushButton* measure = embedded.findChild<QPushButton*>("rollMeasure");
    ASSERT_NE(measure, nullptr);
    EXPECT_EQ(measure->toolTip(), "Measure: shto ose hiq masa");
    QTest::mouseClick(measure, Qt::LeftButton);
    EXPECT_EQ(measureAsks, 1);

    // The host commits the editor's changes before it does anything of its own: no prompt.
    MidiEditorState& state = embedded.view().state();
    ASSERT_TRUE(state.editEventCell(state.eventRows()[0]->id, EventColumn::velocity, "11"));
    // The hook is what the host calls. It writes the unapplied edit into the workspace as an
    // ordinary apply would, with the same undo label, and asks nothing.
    context.runCommitHook();
    EXPECT_FALSE(state.document().hasUnappliedChanges());
    EXPECT_EQ(set.workspace.undoJournal()->undoLabel(), "MIDI Editor: \"Edit\" Var1 BASS");
    EXPECT_TRUE(page.interaction.asked().empty());
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::processEvents();
    // Back to the top of the page, so that the screenshot starts with the toolbar.
    embedded.verticalScrollBar()->setValue(0);
    EXPECT_TRUE(bt::saveScreenshot(embedded, "midi-editor", "embedded"));
}

// The notice is a long text on a page 500 pixels wide. The checks cover both ways to lose part of
// it: running out at the sides, and being cut off below once it wraps.
TEST_F(MidiEditorDialogTest, EmbeddedSharedPatternNoticeShowsWholeOnANarrowPage)
{
    MidiEditorContext context;
    MidiEditorPage params = set.page(0, 0); // DRUM shares its pattern with ACC1
    params.context = &context;
    EmbeddedMidiEditor embedded(params, page.context, {});
    embedded.resize(500, 800);
    embedded.show();
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::processEvents();
    auto* notice = embedded.findChild<QLabel*>("rollShared");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(),
              "ky pattern përdoret në 2 vende (Var1 CV1 DRUM, Var1 CV1 ACC1); ndryshimi hyn vetëm këtu");
    EXPECT_TRUE(notice->isVisible());
    // Inside the page's width, and not inside the toolbar.
    const QRect shown(notice->mapTo(&embedded.view(), QPoint(0, 0)), notice->size());
    EXPECT_GE(shown.left(), 0);
    EXPECT_LE(shown.right(), embedded.viewport()->width());
    // `heightForWidth` is the height the wrapped text needs at the label's present width. A label
    // lower than that would hide its last lines.
    EXPECT_GE(notice->height(), notice->heightForWidth(notice->width()));
    QWidget* toolbar = embedded.findChild<QWidget*>("rollToolbar");
    ASSERT_NE(toolbar, nullptr);
    EXPECT_FALSE(toolbar->isAncestorOf(notice));
    EXPECT_TRUE(bt::saveScreenshot(embedded, "midi-editor", "embedded-shared-pattern"));
}

// Follows one clip through quantize on, a changed setting, and off again, then through saving a
// preset and choosing a note length. The notes' played positions must be remembered for as long as
// quantize is on, because both the rerun and the reset start from them.
TEST_F(MidiEditorDialogTest, QuantizePanelAppliesResetsAndKeepsPresets)
{
    auto dialog = open(set.page(0, 2));
    MidiEditorState& state = dialog->view().state();
    ASSERT_TRUE(state.document().clip());
    const std::vector<EditNote>& notes = state.document().clip()->notes;
    // The notes are put slightly off the 1/16 grid of 96 ticks: 100 is 4 ticks after 96, and 770
    // is 2 ticks after 768. These changes add no undo step of their own, as the count of 1 further
    // down shows.
    state.document().changeNote(notes[0].id, [](EditNote& n) { n.start = 100; });
    state.document().changeNote(notes[1].id, [](EditNote& n) { n.start = 770; });
    const std::int64_t played = state.document().clip()->notes[0].start;
    click(*dialog, "rollQuantBtn");
    const QPointer<QWidget> panel = dialog->findChild<QWidget*>("rollQuantPanel");
    ASSERT_NE(panel, nullptr);
    const QPointer<QPushButton> reset = find<QPushButton>(*dialog, "qReset");
    // There is nothing to go back to until quantize has run once.
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_EQ(find<QPushButton>(*dialog, "qPreset")->text(), "1/16");
    // One click takes 5 percent off, so ten bring the strength from 100 to 50.
    for (int step = 0; step < 10; ++step)
        click(*dialog, "qStrengthLess");
    EXPECT_EQ(find<QLabel>(*dialog, "qStrengthValue")->text(), "50%");
    // Swing on a 1/16 grid is usable; the tuplet list turns it off.
    click(*dialog, "qSwingMore");
    EXPECT_EQ(find<QLabel>(*dialog, "qSwingValue")->text(), "5%");
    click(*dialog, "qSwingLess");
    click(*dialog, "qApply");
    // At half strength a note goes half the way to its grid line: from 100 towards 96 that is 2
    // ticks, giving 98.
    EXPECT_EQ(state.document().clip()->notes[0].start, 98);
    EXPECT_EQ(status(*dialog), "Quantize ON: 2 nota në grilën 1/16.");
    EXPECT_TRUE(find<QPushButton>(*dialog, "qReset")->isEnabled());
    // The steps and the apply changed the panel's values and enabled states on the same widgets.
    ASSERT_TRUE(panel && reset);
    EXPECT_EQ(find<QWidget>(*dialog, "rollQuantPanel"), panel.data());
    EXPECT_EQ(find<QPushButton>(*dialog, "qReset"), reset.data());
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "quantize-panel"));

    // With quantize ON a setting change runs again from where the notes were played.
    click(*dialog, "qStrengthMore");
    // At 55 percent the note moves 2.2 of its 4 ticks, from 100 to 97.8, which rounds to 98. Had
    // the run started from the quantized 98 instead, it would give 96.9 and so 97; this check
    // tells the two apart.
    EXPECT_EQ(state.document().clip()->notes[0].start, 98);
    // The rerun is part of the step already made, so moving a setting about does not fill the undo
    // history.
    EXPECT_EQ(state.document().history().undoCount(), 1u);
    click(*dialog, "qReset");
    // The reset returns the note to the 100 it was played at, not to some earlier quantize result.
    EXPECT_EQ(state.document().clip()->notes[0].start, played);
    EXPECT_EQ(status(*dialog), "Quantize OFF: 2 nota u kthyen në vendin origjinal.");

    // A preset saved under a name with blanks, then a note length chosen from the picker by its search.
    click(*dialog, "qPresetSave");
    // The click has returned while this dialog is open, so it does not block the test and can be
    // found among the main dialog's children.
    auto* saveDialog = dialog->findChild<QDialog*>("qPresetSaveDialog");
    ASSERT_NE(saveDialog, nullptr);
    // The blanks around the name are dropped on saving; the button, the settings and the picker
    // below all use plain "Half".
    saveDialog->findChild<QLineEdit*>("qPresetName")->setText("  Half  ");
    QTest::mouseClick(saveDialog->findChild<QPushButton*>("qPresetNameOk"), Qt::LeftButton);
    settle(*dialog);
    EXPECT_EQ(find<QPushButton>(*dialog, "qPreset")->text(), "Half");
    EXPECT_TRUE(find<QPushButton>(*dialog, "qPresetDelete")->isEnabled());
    // The strength is stored as a fraction, 0.55, though the panel shows it in percent. It is the
    // value left by the last click on the strength button.
    EXPECT_EQ(page.context.settings.get("quantPresets")["Half"]["strength"], 0.55);

    click(*dialog, "qPreset");
    auto* picker = dialog->findChild<QDialog*>("qPresetPicker");
    ASSERT_NE(picker, nullptr);
    EXPECT_NE(picker->findChild<QPushButton*>("qPreset_Half"), nullptr);
    EXPECT_TRUE(bt::saveScreenshot(*picker, "midi-editor", "quantize-presets"));
    // The search ignores case: "TRIP" keeps "1/8 Triplet" and takes away the saved preset and the
    // plain "1/4".
    QTest::keyClicks(picker->findChild<QLineEdit*>("qPresetSearch"), "TRIP");
    EXPECT_EQ(picker->findChild<QPushButton*>("qPreset_Half"), nullptr);
    EXPECT_EQ(picker->findChild<QPushButton*>("qPreset_1/4"), nullptr);
    QPushButton* triplet = picker->findChild<QPushButton*>("qPreset_1/8 Triplet");
    ASSERT_NE(triplet, nullptr);
    QTest::mouseClick(triplet, Qt::LeftButton);
    settle(*dialog);
    // A quarter note is 384 ticks here, so the three notes of an eighth triplet take 128 each.
    EXPECT_EQ(state.viewport().gridTicks(), 128);
    // Choosing a plain note length lets go of the saved preset, and the button goes back to naming
    // the length.
    EXPECT_FALSE(state.quantizeControls().quantizePresetName());
    EXPECT_EQ(find<QPushButton>(*dialog, "qPreset")->text(), "1/8 Triplet");
    // No swing on a triplet grid.
    click(*dialog, "qSwingMore");
    // The button is still enabled, or `click` would have recorded a failure; it is the setting
    // itself that refuses swing on this grid and stays at 0.
    EXPECT_EQ(state.quantizeControls().swing(), 0.0);
}

TEST_F(MidiEditorDialogTest, TheToolbarsGridDropDownSetsTheGridAsAQuantizeSetting)
{
    auto dialog = open(set.page(0, 2));
    MidiEditorState& state = dialog->view().state();
    ASSERT_TRUE(state.document().clip());
    QComboBox* grid = find<QComboBox>(*dialog, "rollGrid");
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->count(), 25);
    // Text and ticks of the entries must follow `noteLengthTable` in order, because the list hands
    // back its ticks as item data and the test picks entries by them.
    for (std::size_t i = 0; i < noteLengthTable().size(); ++i) {
        EXPECT_EQ(grid->itemText(static_cast<int>(i)).toStdString(), noteLengthTable()[i].label);
        EXPECT_EQ(grid->itemData(static_cast<int>(i)).toInt(), noteLengthTable()[i].ticks);
    }
    EXPECT_EQ(grid->itemText(24), "pa grilë");
    // The list opens on the grid the viewport already uses, so the toolbar and the grid agree
    // before anything is chosen.
    EXPECT_EQ(grid->currentData().toInt(), state.viewport().gridTicks());
    EXPECT_EQ(find<QPushButton>(*dialog, "rollOpsBtn")->toolTip(), "Copy, Paste, Delete, Volumi, Transpose");
    EXPECT_TRUE(bt::saveScreenshot(*find<QWidget>(*dialog, "rollToolbar"), "midi-editor", "toolbar-grid"));

    // With quantize on, a grid chosen here quantizes again from where the notes were played.
    state.document().changeNote(state.document().clip()->notes[0].id, [](EditNote& n) { n.start = 100; });
    click(*dialog, "rollQuantBtn");
    click(*dialog, "qApply");
    // At full strength the note goes all the way from 100 to the nearest 1/16 line, 96.
    EXPECT_EQ(state.document().clip()->notes[0].start, 96);
    struct Case {
        int ticks;
        std::int64_t start;
    };
    // The order of the two cases is part of the test. From the played 100 the 192 grid gives 192,
    // and the 48 grid then gives 96. Had the second run started from the first one's 192, which is
    // itself a multiple of 48, the note would have stayed at 192.
    for (const Case& c : std::vector<Case>{{192, 192}, {48, 96}}) {
        // The list is fetched anew in each round, since the change before may have rebuilt the
        // toolbar.
        grid = find<QComboBox>(*dialog, "rollGrid");
        const int index = grid->findData(c.ticks);
        ASSERT_GE(index, 0) << c.ticks;
        grid->setCurrentIndex(index);
        Q_EMIT grid->activated(index);
        settle(*dialog);
        EXPECT_EQ(state.viewport().gridTicks(), c.ticks);
        EXPECT_EQ(state.document().clip()->notes[0].start, c.start) << c.ticks;
        EXPECT_EQ(find<QComboBox>(*dialog, "rollGrid")->currentData().toInt(), c.ticks);
    }
    grid = find<QComboBox>(*dialog, "rollGrid");
    grid->setCurrentIndex(24);
    Q_EMIT grid->activated(24);
    settle(*dialog);
    // Without a grid the step is one tick, not zero, so code that divides by the grid still has a
    // valid number.
    EXPECT_EQ(state.viewport().gridTicks(), 1);
    EXPECT_EQ(find<QComboBox>(*dialog, "rollGrid")->currentText(), "pa grilë");

    // The view panel opens the editor's shortcuts.
    click(*dialog, "rollViewBtn");
    click(*dialog, "rollShortcuts");
    auto* shortcuts = dialog->findChild<shell::EditorShortcutsDialog*>("editorShortcuts");
    ASSERT_NE(shortcuts, nullptr);
    // Closes the dialog without recording a shortcut.
    shortcuts->reject();
    settle(*dialog);
}

TEST_F(MidiEditorDialogTest, QuantizeOnAReadOnlyPageIsRefused)
{
    MidiEditorPage params = set.page(0, 2);
    params.fixedStyle = editorStyle().item();
    auto dialog = open(params);
    click(*dialog, "rollQuantBtn");
    // The panel still opens on a read-only page; what is refused is the apply, through its
    // disabled button.
    EXPECT_FALSE(find<QPushButton>(*dialog, "qApply")->isEnabled());
}

// Covers the page's own edits with and without a selection. Without one they work on the whole
// page, and a paste selects what it put in, so the velocity dialog after it changes just those two
// notes.
TEST_F(MidiEditorDialogTest, EditPanelCopiesPastesDeletesAndSetsVelocities)
{
    auto dialog = open(set.page(0, 2));
    MidiEditorState& state = dialog->view().state();
    ASSERT_TRUE(state.document().clip());
    ASSERT_EQ(state.document().clip()->notes.size(), 2u);
    click(*dialog, "rollOpsBtn");
    ASSERT_NE(dialog->findChild<QWidget*>("rollOpsPanel"), nullptr);
    EXPECT_EQ(find<QLabel>(*dialog, "rollScope")->text(), "Punon te: gjithë faqja (Var1, BASS)");
    // Paste stays disabled until something has been copied.
    EXPECT_FALSE(find<QPushButton>(*dialog, "rollPaste")->isEnabled());
    click(*dialog, "rollCopy");
    EXPECT_EQ(status(*dialog), "2 nota u kopjuan");
    // The position is set on the state directly. The copied notes are placed from tick 384 on and
    // keep their distance to one another.
    state.setPastePosition(384);
    click(*dialog, "rollPaste");
    EXPECT_EQ(status(*dialog), "2 nota u ngjitën");
    ASSERT_EQ(state.document().clip()->notes.size(), 4u);
    EXPECT_EQ(find<QLabel>(*dialog, "rollScope")->text(), "Punon te: 2 nota të zgjedhura");
    ASSERT_NE(dialog->findChild<QSlider*>("rollVelSlider"), nullptr);
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "edit-panel"));

    // The velocity dialog takes a whole number for the selected notes and ignores other text.
    for (const auto& [typed, velocity] : {std::pair{"loud", 100}, std::pair{" 50 ", 50}}) {
        click(*dialog, "rollVelDialog");
        auto* velocityDialog = dialog->findChild<QDialog*>("rollVelocityDialog");
        ASSERT_NE(velocityDialog, nullptr);
        EXPECT_EQ(velocityDialog->windowTitle(), "Velocity për 2 nota");
        // "loud" is no number and leaves the velocity at 100, while " 50 " counts as 50 despite
        // its blanks. The refused text has to come first, because it expects the value from before
        // any change.
        velocityDialog->findChild<QLineEdit*>("rollVelocityValue")->setText(typed);
        QTest::mouseClick(velocityDialog->findChild<QPushButton*>("rollVelocityOk"), Qt::LeftButton);
        settle(*dialog);
        EXPECT_EQ(state.document().clip()->notes[2].velocity, velocity) << typed;
        // The first note is not in the selection, so it keeps its 100 in both rounds.
        EXPECT_EQ(state.document().clip()->notes[0].velocity, 100) << typed;
    }

    // Delete without a selection asks first; the answer "Fshi" empties the page as one step.
    state.setSelection({});
    const auto steps = state.document().history().undoCount();
    // Emptying a whole page is put to the user first, so the answer has to be waiting before the
    // click.
    page.interaction.answerNext("rollDeleteOk");
    click(*dialog, "rollDelete");
    EXPECT_EQ(page.interaction.askedKeys().back(), "rollDeleteAll");
    EXPECT_TRUE(state.document().clip()->notes.empty());
    EXPECT_EQ(state.document().history().undoCount(), steps + 1);
}

// The control the user works with the keyboard keeps the focus across the change it makes, so the next key goes on
// where the last one left off.
TEST_F(MidiEditorDialogTest, AKeyboardChangeInAPanelKeepsTheFocusOnItsControl)
{
    // One panel with the control to try in it: the key to press, how to read the value it changes,
    // and by how much each of the two presses should move that value.
    struct Case {
        const char* panelButton;
        const char* control;
        Qt::Key key;
        std::function<int(const MidiEditorState&)> value;
        int firstStep;
        int secondStep;
    };
    const auto velocity = [](const MidiEditorState& s) { return s.document().clip()->notes[0].velocity; };
    const auto soft = [](const MidiEditorState& s) { return s.quantizeControls().softQuantize() ? 1 : 0; };
    // The slider goes up by one at both presses. Space toggles the soft setting, so it goes from 0
    // to 1 and back, which relies on the setting being off when the dialog opens.
    const Case cases[] = {
        {"rollOpsBtn", "rollVelSlider", Qt::Key_Right, velocity, 1, 1},
        {"rollQuantBtn", "qSoft", Qt::Key_Space, soft, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        auto dialog = open(set.page(0, 2));
        MidiEditorState& state = dialog->view().state();
        ASSERT_TRUE(state.document().clip());
        // The slider works on the selected notes, and the value is read from the first note, so
        // that note is the one selected.
        state.setSelection({state.document().clip()->notes[0].id});
        click(*dialog, c.panelButton);
        dialog->activateWindow();
        // Keyboard focus exists only in the active window. Without this wait `focusWidget` could
        // still be null when the first key is sent.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        QWidget* control = find<QWidget>(*dialog, c.control);
        ASSERT_NE(control, nullptr);
        control->setFocus(Qt::TabFocusReason);
        const int before = c.value(state);

        // The key goes to whatever has the focus and not to `control`, so a control that did not
        // take the focus is noticed.
        QTest::keyClick(QApplication::focusWidget(), c.key);
        settle(*dialog);
        EXPECT_EQ(c.value(state), before + c.firstStep);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // The name is compared and not the pointer, so a replacement widget is accepted as long as
        // it has taken over the focus.
        EXPECT_EQ(focused->objectName().toStdString(), c.control);
        EXPECT_TRUE(focused->isVisible());

        // The second key is what a user would notice: it must reach the control again without
        // another click or Tab.
        QTest::keyClick(focused, c.key);
        settle(*dialog);
        EXPECT_EQ(c.value(state), before + c.firstStep + c.secondStep);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), c.control);
    }
}

// A held velocity slider stays the one under the pointer while it sets the notes, and the whole gesture is one step.
TEST_F(MidiEditorDialogTest, AHeldVelocitySliderKeepsItsHandleAndIsOneStep)
{
    auto dialog = open(set.page(0, 2));
    MidiEditorState& state = dialog->view().state();
    ASSERT_TRUE(state.document().clip());
    state.setSelection({state.document().clip()->notes[0].id});
    click(*dialog, "rollOpsBtn");
    QPointer<QSlider> slider = find<QSlider>(*dialog, "rollVelSlider");
    ASSERT_NE(slider, nullptr);
    const auto steps = state.document().history().undoCount();
    // Marks the handle as held, as a pressed mouse button does. The value changes that follow then
    // belong to one gesture until the handle is let go.
    slider->setSliderDown(true);
    for (const int value : {60, 40, 20}) {
        slider->setValue(value);
        settle(*dialog);
        // The slider must outlive each change: if a rebuild deleted it, the user would lose the
        // handle in the middle of the drag.
        ASSERT_FALSE(slider.isNull()) << value;
        EXPECT_TRUE(slider->isVisible()) << value;
        EXPECT_EQ(state.document().clip()->notes[0].velocity, value);
        // Reads the painter the lane currently draws with. Its clip must already hold the new
        // velocity, so the roll follows while the handle is still held and does not wait for the
        // release.
        const auto* lane = find<PainterCanvas<VelocityLanePainter>>(*dialog, "rollVelocity");
        ASSERT_TRUE(lane && lane->painter());
        EXPECT_EQ(lane->painter()->clip.notes[0].velocity, value); // the roll shows it at once
    }
    slider->setSliderDown(false);
    settle(*dialog);
    // Three values were set on the way, but letting go leaves a single step, so one undo takes
    // back the whole drag.
    EXPECT_EQ(state.document().history().undoCount(), steps + 1);
    EXPECT_EQ(find<QSlider>(*dialog, "rollVelSlider")->value(), 20);
    EXPECT_EQ(find<QLabel>(*dialog, "rollVelSliderValue")->text(), "20");
}

// In whole-element mode the panel's buttons work on every track of Var1 and write to the workspace
// at once, each as its own step, with no "Zbato te stili" in between. The page then reads its clip
// back from the changed style.
TEST_F(MidiEditorDialogTest, EditPanelWholeElementStepsChangeTheStyleAsOneWorkspaceStep)
{
    auto dialog = open(set.page(0, 2));
    MidiEditorState& state = dialog->view().state();
    ASSERT_TRUE(state.document().clip());
    state.selectAll();
    click(*dialog, "rollOpsBtn");
    click(*dialog, "rollWhole");
    EXPECT_TRUE(state.document().wholeElement());
    // The selection made just before is cleared, since single notes have no part in an edit of the
    // whole element.
    EXPECT_TRUE(state.selection().empty());
    EXPECT_EQ(find<QLabel>(*dialog, "rollScope")->text(), "Punon te: gjithë elementi Var1, të gjitha track-et");
    // The page's own steps leave the panel.
    for (const char* pageOnly : {"rollCopy", "rollPaste", "rollGridBack", "rollGridForward"})
        for (QWidget* w : dialog->findChildren<QWidget*>(pageOnly))
            EXPECT_FALSE(w->isVisible()) << pageOnly;
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "edit-panel-whole-element"));

    // The page reads its notes anew after such a step, so they are compared as sorted pitches and
    // not by identity or position.
    const auto pitches = [&] {
        std::vector<int> out;
        for (const EditNote& n : state.document().clip()->notes)
            out.push_back(n.pitch);
        std::ranges::sort(out);
        return out;
    };
    const std::vector<int> before = pitches();
    const int revision = set.workspace.revision();
    click(*dialog, "rollSemiUp");
    EXPECT_EQ(status(*dialog), "U krye te gjithë elementi Var1, të gjitha track-et.");
    EXPECT_EQ(set.workspace.undoJournal()->undoLabel(), "Transpose Var1: \"Edit\"");
    // The workspace's revision rises by exactly one, although the step may touch several tracks.
    EXPECT_EQ(set.workspace.revision(), revision + 1);
    std::vector<int> raised = before;
    for (int& p : raised)
        ++p;
    EXPECT_EQ(pitches(), raised); // the page came back from the changed style
    EXPECT_TRUE(state.document().wholeElement());

    click(*dialog, "rollVelUp");
    EXPECT_EQ(set.workspace.undoJournal()->undoLabel(), "Velocity Var1: \"Edit\"");
    // Notes on the grid already: the element's quantize changes nothing and leaves no step.
    const int afterVelocity = set.workspace.revision();
    click(*dialog, "rollQuant");
    EXPECT_EQ(status(*dialog), "Asgjë s'ndryshoi.");
    // An edit that changes nothing must not touch the revision, or the user would find an undo
    // step without effect.
    EXPECT_EQ(set.workspace.revision(), afterVelocity);
    // The element's delete empties every track at once, without the page's prompt.
    click(*dialog, "rollDelete");
    EXPECT_EQ(set.workspace.undoJournal()->undoLabel(), "Delete Var1: \"Edit\"");
    EXPECT_TRUE(state.document().clip()->notes.empty());
    // No prompt was shown in the whole test, although the page's own delete asks when nothing is
    // selected.
    EXPECT_TRUE(page.interaction.askedKeys().empty());

    // Switched off, the same buttons edit the page again.
    click(*dialog, "rollWhole");
    EXPECT_FALSE(state.document().wholeElement());
    EXPECT_NE(find<QPushButton>(*dialog, "rollCopy"), nullptr);
}

TEST_F(MidiEditorDialogTest, WholeElementChipIsAbsentOnAReadOnlyPage)
{
    MidiEditorPage shown = set.page(0, 2);
    // This is the very style that sits in the slot. Giving it as the fixed style is enough to make
    // the page read-only, and the whole-element switch is then missing.
    shown.fixedStyle = *set.workspace.setA().document->banks[0].file.itemAtSlot(0);
    auto dialog = open(shown);
    click(*dialog, "rollOpsBtn");
    EXPECT_EQ(dialog->findChild<QPushButton*>("rollWhole"), nullptr);
}

// Ghosts are other tracks drawn behind the edited one. The dialog stays open while its choices
// take effect, so the test changes them and looks at the dialog and the viewport in turn.
TEST_F(MidiEditorDialogTest, GhostTracksDialogChipsAndTheGridBehindTheClip)
{
    auto dialog = open(set.page(0, 2)); // BASS
    MidiEditorState& state = dialog->view().state();
    click(*dialog, "rollTracksBtn");
    auto* ghosts = dialog->findChild<QDialog*>("rollGhostDialog");
    ASSERT_NE(ghosts, nullptr);
    EXPECT_EQ(ghosts->windowTitle(), "Pistat që shfaqen bashkë");
    // Looks the button up at each call, since a choice may have made the dialog's buttons anew. It
    // returns null for a track that is not offered, without recording a failure, because one check
    // below expects just that.
    const auto pick = [&](int track) {
        const QList<QPushButton*> all = ghosts->findChildren<QPushButton*>(QString("rollGhostPick%1").arg(track));
        return all.isEmpty() ? nullptr : all.front();
    };
    EXPECT_EQ(pick(2), nullptr); // the edited track is not offered
    ASSERT_NE(pick(1), nullptr);
    // "(bosh)" marks a track without notes. It can still be chosen as a ghost.
    EXPECT_EQ(pick(1)->text(), "● PERC (bosh)");
    EXPECT_EQ(pick(0)->text(), "● DRUM");
    QTest::mouseClick(pick(0), Qt::LeftButton);
    settle(*dialog);
    EXPECT_EQ(state.viewport().ghostTracks(), (std::vector<int>{0}));
    ASSERT_NE(pick(0), nullptr);
    EXPECT_TRUE(pick(0)->isChecked()); // the dialog shows the change at once
    QTest::mouseClick(ghosts->findChild<QPushButton*>("rollGhostAll"), Qt::LeftButton);
    settle(*dialog);
    // Choosing all takes the eight tracks except number 2, the one being edited.
    EXPECT_EQ(state.viewport().ghostTracks(), (std::vector<int>{0, 1, 3, 4, 5, 6, 7}));
    QTest::mouseClick(ghosts->findChild<QPushButton*>("rollGhostClose"), Qt::LeftButton);
    settle(*dialog);

    // One chip per ghost in the toolbar; the grid draws DRUM's and ACC1's notes behind BASS.
    for (const int track : {0, 1, 3, 7})
        EXPECT_NE(find<QPushButton>(*dialog, QString("rollGhost%1").arg(track).toUtf8().constData()), nullptr);
    // Seven tracks are chosen but two clips result: a track without notes stays in the list of
    // ghosts and gives nothing to draw.
    EXPECT_EQ(state.viewport().ghostClips().size(), 2u);
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "ghosts"));
    // A click on a chip takes its track out of the ghosts. With DRUM gone, ACC1's clip is the one
    // left.
    click(*dialog, "rollGhost0");
    EXPECT_EQ(state.viewport().ghostTracks(), (std::vector<int>{1, 3, 4, 5, 6, 7}));
    EXPECT_EQ(state.viewport().ghostClips().size(), 1u);

    click(*dialog, "rollTracksBtn");
    // The dialog closed before may still be among the children, waiting for its deletion. Children
    // are kept in the order they were added, so the last one is the dialog just opened.
    ghosts = dialog->findChildren<QDialog*>("rollGhostDialog").back();
    QTest::mouseClick(ghosts->findChild<QPushButton*>("rollGhostNone"), Qt::LeftButton);
    settle(*dialog);
    EXPECT_TRUE(state.viewport().ghostTracks().empty());
    QTest::mouseClick(ghosts->findChild<QPushButton*>("rollGhostClose"), Qt::LeftButton);
    settle(*dialog);
    // The empty list is tested first, because `find` would record a failure if no chip of that
    // name were left. A chip still waiting for its deletion is accepted as long as it is hidden.
    EXPECT_TRUE(dialog->findChildren<QPushButton*>("rollGhost1").isEmpty() ||
                !find<QPushButton>(*dialog, "rollGhost1")->isVisible());
}

TEST_F(MidiEditorDialogTest, ImportExportPanelExportsTheClipAsMidi)
{
    auto dialog = open(set.page(0, 2));
    click(*dialog, "rollFileBtn");
    const QPointer<QWidget> panel = find<QWidget>(*dialog, "rollFilePanel");
    ASSERT_NE(panel, nullptr);
    const QPointer<QPushButton> wav = find<QPushButton>(*dialog, "exportWav");
    EXPECT_TRUE(wav->isEnabled());
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "file-panel"));
    const auto target = page.folder / "bass.mid";
    // The file dialog's answer is queued before the click that asks for it; the import below does
    // the same.
    page.fileDialogs.answerNext(target.string());
    click(*dialog, "rollExportMidi");
    EXPECT_EQ(page.fileDialogs.requests().back().suggestedName, "Edit Var1 BASS.mid");
    EXPECT_EQ(status(*dialog), QString::fromStdString("U ruajt " + target.string()).toStdString());
    EXPECT_TRUE(std::filesystem::exists(target));

    // The file panel's import: the exported clip read back replaces the clip's notes as one step.
    MidiEditorState& state = dialog->view().state();
    const auto notes = state.document().clip()->notes.size();
    const auto steps = state.document().history().undoCount();
    page.fileDialogs.answerNext(target.string());
    click(*dialog, "rollImportTrack");
    EXPECT_EQ(status(*dialog), "U importuan 2 nota nga MIDI. Kliko \"Zbato te stili\" për t'i shkruar.");
    // The count is the same as before the import, so the two notes read back have replaced the old
    // ones and were not added to them.
    EXPECT_EQ(state.document().clip()->notes.size(), notes);
    EXPECT_EQ(state.document().history().undoCount(), steps + 1);
    EXPECT_NE(find<QPushButton>(*dialog, "rollImportElement"), nullptr);
    // The export and the import changed the page, not the panel: it and its buttons are the same widgets.
    ASSERT_TRUE(panel && wav);
    EXPECT_EQ(find<QWidget>(*dialog, "rollFilePanel"), panel.data());
    EXPECT_EQ(find<QPushButton>(*dialog, "exportWav"), wav.data());
    EXPECT_TRUE(panel->isVisible());
    click(*dialog, "rollFileClose");
    EXPECT_EQ(state.viewport().openPanel(), Panel::none);
}

// Sends pointer events to the three canvases and checks what they do to the state. Positions are
// worked out from the viewport's zoom, so the test does not depend on the zoom the opening fit
// arrived at.
TEST_F(MidiEditorDialogTest, PointerScriptsOnTheGridRulerAndLane)
{
    auto dialog = open(set.page(0, 2));
    MidiEditorState& state = dialog->view().state();
    ASSERT_TRUE(state.document().clip());
    // Snapping absorbs the fractions of a pixel lost when ticks are turned into whole pixels, so
    // the exact ticks below can be expected.
    state.viewport().setSnapMode(SnapMode::grid);
    // Looked up at each use, because a change in the middle of a script may replace the canvas.
    const auto canvas = [&](const char* name) { return find<QWidget>(*dialog, name); };
    const double ppt = state.viewport().pixelsPerTick();
    const int y64 = static_cast<int>(state.viewport().rowTop(64) + 2);

    // A double click on empty space adds a note there.
    QTest::mouseDClick(canvas("rollNoteGrid"), Qt::LeftButton, {}, QPoint(static_cast<int>(1152 * ppt + 1), y64));
    settle(*dialog);
    ASSERT_EQ(state.document().clip()->notes.size(), 3u);
    EXPECT_EQ(state.document().clip()->notes[2].value(), (formats::ClipNote{1152, 96, 64, 100, 64}));

    // A band over the first two notes' rows selects them.
    state.setSelection({});
    const EditNote& first = state.document().clip()->notes[0];
    const EditNote& second = state.document().clip()->notes[1];
    // The band starts 4 pixels above the upper note's row and ends 4 pixels below the top of the
    // lower one's. Which of the two notes is the higher is not assumed, hence the `min` and `max`;
    // smaller y values lie further up.
    const QPoint from(
        1, static_cast<int>(std::min(state.viewport().rowTop(first.pitch), state.viewport().rowTop(second.pitch))) - 4);
    const QPoint to(
        static_cast<int>(900 * ppt),
        static_cast<int>(std::max(state.viewport().rowTop(first.pitch), state.viewport().rowTop(second.pitch))) + 4);
    QTest::mousePress(canvas("rollNoteGrid"), Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, canvas("rollNoteGrid")->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(canvas("rollNoteGrid"), &move);
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "band"));
    QTest::mouseRelease(canvas("rollNoteGrid"), Qt::LeftButton, {}, to);
    settle(*dialog);
    EXPECT_EQ(state.selection(), (std::set<NoteId>{first.id, second.id}));

    // A drag in the ruler's strip makes a loop.
    QTest::mousePress(canvas("rollRuler"), Qt::LeftButton, {}, QPoint(static_cast<int>(384 * ppt), 6));
    // Two moves with a `settle` between them let the page rebuild in the middle of the drag; the
    // loop must carry on across that and end at the last position.
    for (const int tick : {600, 1152}) {
        const QPoint at(static_cast<int>(tick * ppt), 6);
        QMouseEvent drag(QEvent::MouseMove, at, canvas("rollRuler")->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(canvas("rollRuler"), &drag);
        settle(*dialog);
    }
    QTest::mouseRelease(canvas("rollRuler"), Qt::LeftButton, {}, QPoint(static_cast<int>(1152 * ppt), 6));
    settle(*dialog);
    ASSERT_TRUE(state.gestures().hasLoop());
    // With 384 ticks to a beat, tick 384 is the second beat of bar 1 and tick 1152 the fourth,
    // which the status line writes as 1.2 and 1.4.
    EXPECT_EQ(*state.gestures().loopStart(), 384);
    EXPECT_EQ(*state.gestures().loopEnd(), 1152);
    EXPECT_EQ(status(*dialog), "Loop 1.2 – 1.4: kjo pjesë përsëritet gjatë luajtjes.");

    // The velocity lane: a press at the bottom over the first note gives it velocity 1, one undo step.
    const auto steps = state.document().history().undoCount();
    state.setSelection({});
    QWidget* lane = canvas("rollVelocity");
    // The lane's lower edge stands for the lowest velocity. That is 1 and not 0, since in MIDI a
    // note-on with velocity 0 means note-off.
    QTest::mousePress(lane, Qt::LeftButton, {}, QPoint(static_cast<int>(first.start * ppt + 1), lane->height()));
    QTest::mouseRelease(lane, Qt::LeftButton, {}, QPoint(static_cast<int>(first.start * ppt + 1), lane->height()));
    settle(*dialog);
    EXPECT_EQ(state.document().clip()->notes[0].velocity, 1);
    EXPECT_EQ(state.document().history().undoCount(), steps + 1);
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "painted-lane"));
}

// The zoom follows the distance between two fingers. The test also makes sure that the gesture
// counts as a pinch from the second finger's press until the release.
TEST_F(MidiEditorDialogTest, TwoFingersPinchTheGrid)
{
    auto dialog = open(set.page(0, 2));
    MidiEditorState& state = dialog->view().state();
    QPointingDevice* screen = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    // The fit after the first frame scrolls the grid; the fingers go down once it stands still.
    for (int turn = 0; turn < 3; ++turn)
        settle(*dialog);
    QWidget* grid = find<QWidget>(*dialog, "rollNoteGrid");
    // Points inside the part of the grid the scroll view shows, given in the dialog's coordinates because the zoom
    // rebuilds the grid under the fingers.
    const int top = find<QScrollArea>(*dialog, "rollGridScroll")->verticalScrollBar()->value() + 60;
    const auto at = [&](int x) { return grid->mapTo(dialog.get(), QPoint(x, top)); };
    // The fingers start 100 pixels apart and end 110 apart, so the zoom should grow by a factor of
    // 1.1.
    const QPoint left = at(100), right = at(200), spread = at(210);
    const double zoom = state.viewport().pixelsPerTick();
    // The temporary sequence sends its touch points when it is destroyed at the end of the
    // statement, so both presses arrive in one event and the check below already sees the result.
    QTest::touchEvent(dialog.get(), screen).press(0, left).press(1, right);
    EXPECT_TRUE(state.gestures().pinching());
    // The finger that rests has to be named too, so that the event carries both points.
    QTest::touchEvent(dialog.get(), screen).stationary(0).move(1, spread);
    EXPECT_DOUBLE_EQ(state.viewport().pixelsPerTick(), std::min(0.8, zoom * 1.1));
    settle(*dialog);
    QTest::touchEvent(dialog.get(), screen).release(0, left).release(1, spread);
    EXPECT_FALSE(state.gestures().pinching());
    settle(*dialog);
}

// A mouse move with the left button held, as a drag sends it.
void dragTo(QWidget* widget, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(widget, &move);
}

// Turns a tick and a pitch into a point on the grid: x to the nearest pixel, y in the middle of
// the pitch's row. At 0.5 pixels per tick, tick 768 lies at x 384.
QPoint pointOn(const MidiEditorState& state, std::int64_t tick, int pitch)
{
    return {static_cast<int>(std::lround(static_cast<double>(tick) * state.viewport().pixelsPerTick())),
            static_cast<int>(state.viewport().rowTop(pitch) + state.viewport().laneRowHeight() / 2)};
}

TEST_F(MidiEditorDialogTest, ToolsPanelChoosesAndTheGridMovesResizesDrawsAndSplits)
{
    auto dialog = open(set.page(0, 2));
    MidiEditorState& state = dialog->view().state();
    ASSERT_TRUE(state.document().clip() && !state.document().clip()->notes.empty());
    state.viewport().setSnapMode(SnapMode::grid);
    // Fixes the zoom at 2 ticks per pixel, so the drags below can be given in pixels: 48 pixels
    // are one grid step of 96 ticks, and 96 pixels are 192 ticks.
    state.viewport().setPixelsPerTick(0.5);
    dialog->view().renderNow();
    settle(*dialog);
    const auto grid = [&] { return find<QWidget>(*dialog, "rollNoteGrid"); };
    // The note is followed by its id, because its start and pitch are what the drags change.
    const NoteId id = state.document().clip()->notes[0].id;
    const formats::ClipNote first = state.document().clip()->notes[0].value();

    // A move by 192 ticks to the right, one row up.
    const QPoint press = pointOn(state, first.start + first.length / 2, first.pitch);
    QTest::mousePress(grid(), Qt::LeftButton, {}, press);
    dragTo(grid(), press + QPoint(48, 0));
    // The drag goes up, so y gets smaller by one row, which raises the pitch by one semitone.
    dragTo(grid(), press + QPoint(96, -static_cast<int>(state.viewport().rowHeight())));
    QTest::mouseRelease(grid(), Qt::LeftButton, {},
                        press + QPoint(96, -static_cast<int>(state.viewport().rowHeight())));
    settle(*dialog);
    ASSERT_TRUE(state.document().clip()->find(id));
    EXPECT_EQ(state.document().clip()->find(id)->start, first.start + 192);
    EXPECT_EQ(state.document().clip()->find(id)->pitch, first.pitch + 1);
    // The press, two moves and the release make one step.
    EXPECT_EQ(state.document().history().undoCount(), 1u);
    // The right edge pulled out by one grid step.
    const EditNote moved = *state.document().clip()->find(id);
    // One pixel inside the note's end, where a press takes hold of the edge instead of moving the
    // note.
    const QPoint edge = pointOn(state, moved.end(), moved.pitch) - QPoint(1, 0);
    QTest::mousePress(grid(), Qt::LeftButton, {}, edge);
    dragTo(grid(), edge + QPoint(48, 0));
    QTest::mouseRelease(grid(), Qt::LeftButton, {}, edge + QPoint(48, 0));
    settle(*dialog);
    EXPECT_EQ(state.document().clip()->find(id)->length, moved.length + 96);

    // The MIDI Tools panel: the line form makes the pencil the tool; a drag on empty space shows the curve.
    click(*dialog, "rollToolsBtn");
    ASSERT_NE(dialog->findChild<QFrame*>("rollToolsPanel"), nullptr);
    auto* form = find<QComboBox>(*dialog, "toolForm");
    // Watches whether the list survives the tool change, the drawing and the cut that follow.
    const QPointer<QComboBox> keptForm = form;
    ASSERT_EQ(form->count(), 7);
    EXPECT_EQ(form->itemText(1), "Bojë (tërhiq)");
    EXPECT_EQ(find<QComboBox>(*dialog, "toolLen")->count(), 24);
    EXPECT_EQ(find<QComboBox>(*dialog, "toolLen")->itemText(0), "Si grila");
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "tools-panel"));
    form->setCurrentIndex(2);
    Q_EMIT form->activated(2);
    settle(*dialog);
    // Choosing a form also switches the tool, so the user can draw without choosing the pencil
    // first.
    EXPECT_EQ(state.gestures().tool(), RollTool::draw);
    EXPECT_EQ(state.gestures().drawForm(), DrawForm::line);
    const std::size_t before = state.document().clip()->notes.size();
    const QPoint lineFrom = pointOn(state, 768, 40) + QPoint(2, 0);
    // The extra 2 pixels are 4 ticks, which makes 1404. That is nearer to 1440 than to 1344, so
    // the line's last note falls on 1440.
    const QPoint lineTo = pointOn(state, 1400, 52) + QPoint(2, 0);
    QTest::mousePress(grid(), Qt::LeftButton, {}, lineFrom);
    dragTo(grid(), lineTo);
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "shape-preview"));
    QTest::mouseRelease(grid(), Qt::LeftButton, {}, lineTo);
    settle(*dialog);
    EXPECT_EQ(state.document().clip()->notes.size(), before + 8); // 768 to 1440 every 96 ticks
    EXPECT_EQ(status(*dialog), "8 nota u shkruan.");

    // The scissors cut the moved note on the grid line inside it.
    click(*dialog, "toolSplit");
    EXPECT_EQ(state.gestures().tool(), RollTool::split);
    const EditNote long_ = *state.document().clip()->find(id);
    QTest::mouseClick(grid(), Qt::LeftButton, {}, pointOn(state, long_.start + 96, long_.pitch) + QPoint(1, 0));
    settle(*dialog);
    // The part before the cut keeps the note's id, and its length ends at the cut.
    EXPECT_EQ(state.document().clip()->find(id)->length, 96);
    EXPECT_EQ(status(*dialog), "1 nota u prenë.");
    // The panel took every change in place: the same list still naming the line form, the scissors lit.
    ASSERT_TRUE(keptForm);
    EXPECT_EQ(find<QComboBox>(*dialog, "toolForm"), keptForm.data());
    EXPECT_EQ(keptForm->currentIndex(), 2);
    EXPECT_NE(find<QPushButton>(*dialog, "toolSplit")->styleSheet(),
              find<QPushButton>(*dialog, "toolSelect")->styleSheet());
}

TEST_F(MidiEditorDialogTest, RightClickMenuDrumRowMenuAndKeyPicker)
{
    {
        auto dialog = open(set.page(0, 2));
        MidiEditorState& state = dialog->view().state();
        ASSERT_GE(state.document().clip()->notes.size(), 2u);
        // One note is selected and the right click lands on another, so the check below shows that
        // the menu's actions apply to the note under the pointer.
        state.setSelection({state.document().clip()->notes[0].id});
        const EditNote other = state.document().clip()->notes[1];
        QTest::mouseClick(find<QWidget>(*dialog, "rollNoteGrid"), Qt::RightButton, {},
                          pointOn(state, other.start + 10, other.pitch));
        // The menu opens without blocking, so it can be fetched as the active popup and worked
        // through its actions.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(state.selection(), std::set{other.id});
        QAction* copy = menu->findChild<QAction*>("rollMenu_copy");
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->text(), "Kopjo\tCtrl+C");
        EXPECT_FALSE(menu->findChild<QAction*>("rollMenu_paste")->isEnabled());
        EXPECT_TRUE(menu->findChild<QAction*>("rollMenu_tool_select")->isChecked());
        EXPECT_TRUE(bt::saveScreenshot(*menu, "midi-editor", "context-menu"));
        copy->trigger();
        // Triggering an action from code does not close the menu as a click on its entry would, so
        // it is closed here before the page settles.
        menu->close();
        settle(*dialog);
        EXPECT_EQ(state.clipboard().size(), 1u);
        EXPECT_EQ(state.clipboard()[0].pitch, other.pitch);
    }
    auto dialog = open(set.page(0, 0));
    MidiEditorState& state = dialog->view().state();
    // Without drum rows, a row's position further down would not mean what the test takes it to
    // mean.
    ASSERT_TRUE(state.viewport().drumRows());
    QWidget* keys = find<QWidget>(*dialog, "rollKeys");
    const QPoint row38(20, static_cast<int>(state.viewport().rowTop(38) + state.viewport().laneRowHeight() / 2));
    // A tap on the key selects the notes of its row.
    QTest::mouseClick(keys, Qt::LeftButton, {}, row38);
    settle(*dialog);
    EXPECT_EQ(state.selection().size(), 1u);
    QTest::mouseClick(find<QWidget>(*dialog, "rollKeys"), Qt::RightButton, {}, row38);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->findChild<QAction*>("drumHide"), nullptr);
    // Key 38 has a note in this clip, and the entry to hide its row is disabled.
    EXPECT_FALSE(menu->findChild<QAction*>("drumHide")->isEnabled());
    EXPECT_TRUE(bt::saveScreenshot(*menu, "midi-editor", "drum-row-menu"));
    menu->findChild<QAction*>("drumMove")->trigger();
    menu->close();
    settle(*dialog);
    auto* picker = dialog->findChild<QDialog*>("drumPicker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->findChild<QPushButton*>("drumPick38")->text(), "D2  Snare");
    EXPECT_TRUE(bt::saveScreenshot(*picker, "midi-editor", "key-picker"));
    // Moving the row takes its notes along: the note on 38 is found on 40 afterwards, and the map
    // gains a row for 40.
    QTest::mouseClick(picker->findChild<QPushButton*>("drumPick40"), Qt::LeftButton);
    settle(*dialog);
    EXPECT_EQ(std::ranges::count(state.document().clip()->notes, 40, &EditNote::pitch), 1);
    EXPECT_EQ(std::ranges::count(state.document().clip()->notes, 38, &EditNote::pitch), 0);
    EXPECT_TRUE(state.viewport().drumRowOf().contains(40));
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "drum-map"));
    // The view panel adds a key to the map.
    state.viewport().setAllDrumKeys(false);
    click(*dialog, "rollViewBtn");
    click(*dialog, "rollDrumAdd");
    auto* adding = dialog->findChild<QDialog*>("drumPicker");
    ASSERT_NE(adding, nullptr);
    QTest::mouseClick(adding->findChild<QPushButton*>("drumPick100"), Qt::LeftButton);
    settle(*dialog);
    EXPECT_TRUE(state.viewport().drumRowOf().contains(100));
}

// Touch has to tell a drag from scrolling. On a note the drag begins with the press; on empty
// space the press alone starts nothing, and only holding the finger still begins a band.
TEST_F(MidiEditorDialogTest, AFingerOnANoteMovesItAndAHeldFingerOnEmptySpaceStartsABand)
{
    auto dialog = open(set.page(0, 2));
    MidiEditorState& state = dialog->view().state();
    QPointingDevice* screen = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    for (int turn = 0; turn < 3; ++turn)
        settle(*dialog);
    // With snapping off the note must move by exactly the distance dragged: 30 pixels turned into
    // ticks at the present zoom.
    state.viewport().setSnapMode(SnapMode::off);
    const EditNote note = state.document().clip()->notes[0];
    // Maps at the moment of the call, so it takes into account how far the grid is scrolled and
    // which grid widget is the current one.
    const auto inDialog = [&](QPoint p) { return find<QWidget>(*dialog, "rollNoteGrid")->mapTo(dialog.get(), p); };
    // The finger on a note claims the drag at once.
    const QPoint on = pointOn(state, note.start + note.length / 2, note.pitch);
    auto* scroller = find<QScrollArea>(*dialog, "rollGridScroll");
    // Touches are sent to the dialog and find their target by position, so the note has to be
    // scrolled into view, with some margin, before a finger can land on it.
    scroller->ensureVisible(on.x(), on.y(), 200, 100);
    settle(*dialog);
    QTest::touchEvent(dialog.get(), screen).press(0, inDialog(on));
    EXPECT_EQ(state.gestures().dragPhase(), DragPhase::move);
    QTest::touchEvent(dialog.get(), screen).move(0, inDialog(on + QPoint(30, 0)));
    QTest::touchEvent(dialog.get(), screen).release(0, inDialog(on + QPoint(30, 0)));
    settle(*dialog);
    EXPECT_EQ(state.document().clip()->find(note.id)->start,
              note.start + std::lround(30 / state.viewport().pixelsPerTick()));
    // On empty space it waits: held for half a second it starts a band.
    const QPoint empty = on + QPoint(0, 3 * static_cast<int>(state.viewport().rowHeight()));
    // Makes sure that the point three rows below the note is really free; otherwise the press
    // would start a move and not the wait.
    ASSERT_EQ(state.viewport().noteAt(empty.x(), empty.y()), nullptr);
    QTest::touchEvent(dialog.get(), screen).press(0, inDialog(empty));
    EXPECT_EQ(state.gestures().dragPhase(), DragPhase::none);
    // The limit of 10 seconds is far above the half second the hold takes, so that a slow machine
    // does not fail the test.
    BROVANE_WAIT_UNTIL(state.gestures().dragPhase() == DragPhase::band, 10000);
    QTest::touchEvent(dialog.get(), screen).release(0, inDialog(empty));
    settle(*dialog);
    EXPECT_EQ(state.gestures().dragPhase(), DragPhase::none);
}

TEST_F(MidiEditorDialogTest, KeysCopyPasteMoveAndTheShortcutsDialogMovesRecord)
{
    auto dialog = open(set.page(0, 2));
    MidiEditorState& state = dialog->view().state();
    MidiEditorView& view = dialog->view();
    // The keys are handled by the view, which has to have the focus before they mean anything to
    // it.
    view.setFocus();
    ASSERT_GE(state.document().clip()->notes.size(), 1u);
    const EditNote first = state.document().clip()->notes[0];
    state.setSelection({first.id});
    // An arrow key moves the notes by one grid step, so the grid is fixed at 96 for the expected
    // start. Shift with Up moves by an octave, 12 semitones.
    state.viewport().setGridTicks(96);
    QTest::keyClick(&view, Qt::Key_Right);
    QTest::keyClick(&view, Qt::Key_Up, Qt::ShiftModifier);
    settle(*dialog);
    EXPECT_EQ(state.document().clip()->find(first.id)->start, first.start + 96);
    EXPECT_EQ(state.document().clip()->find(first.id)->pitch, first.pitch + 12);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    state.setPastePosition(768);
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    settle(*dialog);
    EXPECT_EQ(status(*dialog), "1 nota u ngjitën");
    EXPECT_EQ(state.document().clip()->notes.back().start, 768);
    QTest::keyClick(&view, Qt::Key_3, Qt::KeypadModifier); // the keypad's 3 is no grid key
    QTest::keyClick(&view, Qt::Key_1);
    // The plain 1 sets the grid to 384 ticks, a quarter note.
    EXPECT_EQ(state.viewport().gridTicks(), 384);

    // F12 opens the shortcuts dialog; "record" gets F3.
    QTest::keyClick(&view, Qt::Key_F12);
    settle(*dialog);
    auto* shortcuts = dialog->findChild<shell::EditorShortcutsDialog*>("editorShortcuts");
    ASSERT_NE(shortcuts, nullptr);
    QTest::mouseClick(shortcuts->findChild<QPushButton*>("shortcutRecord_record"), Qt::LeftButton);
    EXPECT_EQ(shortcuts->recording(), "record");
    EXPECT_TRUE(bt::saveScreenshot(*shortcuts, "midi-editor", "shortcuts"));
    // While a recording runs, the key is taken as the new shortcut and not carried out; it also
    // ends the recording.
    QTest::keyClick(shortcuts, Qt::Key_F3);
    EXPECT_FALSE(shortcuts->recording());
    EXPECT_EQ(page.settings.get("shortcuts")["record"], shell::Json::array({"000:16"}));
    // Resolved through the settings passed in, so the key just recorded works without the editor
    // being opened again.
    EXPECT_EQ(findEditorAction({"F3"}, &page.settings), "record");
    QTest::mouseClick(shortcuts->findChild<QPushButton*>("shortcutClose"), Qt::LeftButton);
    settle(*dialog);

    // F1 opens the manual at the editor's chapter, which lists F3 for recording.
    QTest::keyClick(&view, Qt::Key_F1);
    auto* manual = dialog->findChild<shell::ManualView*>("manualView");
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(manual->windowTitle(), "Manuali");
    const QString text = manual->findChild<QTextBrowser*>("manualText")->toPlainText();
    EXPECT_TRUE(text.contains("F3")) << text.toStdString();
    EXPECT_TRUE(text.contains("Regjistro"));
    EXPECT_TRUE(bt::saveScreenshot(*manual, "midi-editor", "manual"));
    manual->close();
}

TEST_F(MidiEditorDialogTest, AMouseMoveRepaintsOnlyTheOverlayWithThePencilsNote)
{
    auto dialog = open(set.page(0, 2));
    MidiEditorState& state = dialog->view().state();
    // The tool is set on the state directly and not through the panel, so `renderNow` has to bring
    // the page up to date before its widgets are looked up.
    state.gestures().setTool(RollTool::draw);
    dialog->view().renderNow();
    settle(*dialog);
    // Kept to compare after the move: finding the same object again shows that hovering did not
    // rebuild the page.
    QWidget* body = find<QWidget>(*dialog, "rollBody");
    QWidget* grid = find<QWidget>(*dialog, "rollNoteGrid");
    // The pencil hides the mouse cursor; the overlay's preview note shows the position instead.
    EXPECT_EQ(grid->cursor().shape(), Qt::BlankCursor);
    const auto* overlay = find<PainterCanvas<NoteOverlayPainter>>(*dialog, "rollOverlay");
    ASSERT_NE(overlay, nullptr);
    const QPoint at = pointOn(state, 1000, 50);
    // No button is pressed or held in this event, so it is a hover and not a drag.
    QMouseEvent move(QEvent::MouseMove, at, grid->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid, &move);
    settle(*dialog);
    EXPECT_EQ(find<QWidget>(*dialog, "rollBody"), body); // the page was not rebuilt
    // The painter and its preview function are checked here because the next line calls the
    // function.
    ASSERT_TRUE(overlay->painter() && overlay->painter()->hover && overlay->painter()->pencilPreview);
    // Gives the rectangle of the note a click at this point would draw. Its top must be that of
    // pitch 50's row and its width the default note length at the present zoom.
    const QRectF note = overlay->painter()->pencilPreview(QPointF(at));
    EXPECT_NEAR(note.top(), state.viewport().rowTop(50), 0.01);
    EXPECT_NEAR(note.width(), state.gestures().defaultNoteLength() * state.viewport().pixelsPerTick(), 0.01);
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "midi-editor", "pencil-hover"));
}

} // namespace
} // namespace brovane::midi_editor::test
