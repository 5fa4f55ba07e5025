// The MIDI editor from the home screen: "Redakto" of the Merge SET window on a style of SET A opens the style's
// editable dialog; the Style Editor page's Editor tab embeds the editor (track, element and chord-variation choices,
// zoom, an event list edit, "Zbato te stili", full screen, then Undo in the Merge SET window); a style of SET B opens
// the style dialog, whose "MIDI Editor" shows it read-only. The style dialog on SET A opens the editable dialog form
// with its discard prompt.
#include "app/merge_screens/ui/merge_screen.h"
#include "app/merge_screens/ui/merge_set_window.h"
#include "app/merge_screens/ui/set_panel.h"
#include "app/midi_editor/midi_editor_state.h"
#include "app/midi_editor/ui/midi_editor_view.h"
#include "app/shell/ui/home_screen.h"
#include "app/style_editor/tests/style_editor_fixture.h"
#include "app/style_editor/ui/style_editor_dialog.h"
#include "app/style_editor/ui/style_editor_page.h"
#include "app/style_editor/ui/tests/screen_steps.h"
#include "testing/qt/screenshots.h"
#include "testing/qt/wait.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <string>

#include <gtest/gtest.h>

namespace brovane::style_editor::test {
namespace {

namespace fs = std::filesystem;
using midi_editor::EmbeddedMidiEditor;
using midi_editor::MidiEditorDialog;

// The shown widget of that key: a page's rebuilt parts wait hidden for their deletion until the outer event loop
// runs, and a modal dialog's loop is not that one.
template <class W> W* child(QWidget& root, const char* key)
{
    settle();
    const QList<W*> found = root.findChildren<W*>(key);
    for (W* widget : found)
        if (widget->isVisible())
            return widget;
    return found.isEmpty() ? nullptr : found.front();
}

void click(QWidget& root, const char* key)
{
    auto* button = child<QAbstractButton>(root, key);
    ASSERT_NE(button, nullptr) << key;
    ASSERT_TRUE(button->isEnabled()) << key;
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
}

QString labelText(QWidget& root, const char* key)
{
    auto* label = child<QLabel>(root, key);
    return label ? label->text() : QString("(missing %1)").arg(key);
}

// The home screen as the app entry makes it: the merge pages, whose "Redakto" goes through the style editor's
// opener, and the Style Editor page.
struct HomeRoad {
    testing::PageContextFixture fx;
    shell::HomeScreen home{fx.context};
    std::shared_ptr<merge::MergeWorkspace> workspace =
        std::make_shared<merge::MergeWorkspace>(fx.folder / "sesioni.json", false);

    HomeRoad()
    {
        home.resize(1400, 860);
        home.show();
        merge_screens::RowActionHooks hooks;
        hooks.styleEditor = [this](merge::MergeWorkspace& ws, const merge_screens::StyleEditorTarget& target,
                                   std::function<void(const formats::KorfItem&)> onPlay) {
            openStyleFromMerge(home, ws, target, std::move(onPlay), &home);
        };
        merge_screens::registerMergePages(home, workspace, hooks);
        registerStyleEditorPage(home, workspace);
    }
    EmbeddedMidiEditor* editor()
    {
        settle();
        QWidget* page = home.pageWidget("styleEditor");
        return page ? child<EmbeddedMidiEditor>(*page, "midiEditorEmbedded") : nullptr;
    }
};

void tapRow(QWidget& window, bool source, int slot)
{
    auto* panel = window.findChild<merge_screens::SetPanel*>(source ? "setPanelB" : "setPanelA");
    ASSERT_NE(panel, nullptr);
    QWidget* row = panel->slotRowWidget(slot);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(20, 8));
    settle();
}

TEST(MidiEditorRoad, FromTheHomeScreenIntoTheStyleEditorAndTheStyleDialog)
{
    HomeRoad road;
    auto& [fx, home, workspace] = road;
    click(home, "page:mergePa4x");
    auto* screen = dynamic_cast<merge_screens::MergeScreen*>(home.pageWidget("mergePa4x"));
    ASSERT_NE(screen, nullptr);
    const fs::path setFolder = writeStyleSet(fx.folder.path());
    fx.fileDialogs.answerNext(setFolder.string());
    click(*screen, "dstOpen");
    click(*screen, "detailedMerge");
    QPointer<QWidget> window = screen->detailedMerge();
    ASSERT_NE(window, nullptr);
    tapRow(*window, false, 0);

    // "Redakto" on SET A: the style's dialog, editable, over the Merge SET window; the page stays where it was.
    bool edited = false;
    onNextDialog<StyleEditorDialog>(edited, [](StyleEditorDialog& dialog) {
        settle();
        EXPECT_EQ(dialog.windowTitle(), "Redaktori i stilit: Dense");
        auto* sound = dialog.findChild<QPushButton*>("editorSound0");
        ASSERT_NE(sound, nullptr);
        EXPECT_TRUE(sound->isEnabled());
        EXPECT_TRUE(testing::saveScreenshot(dialog, "style-editor", "dialog-from-merge"));
    });
    click(*window, "editStyle");
    BROVANE_WAIT_UNTIL(edited, 5000);
    EXPECT_EQ(home.pageWidget("styleEditor"), nullptr);

    // The Style Editor page on the same set: its Editor tab holds the editor on DRUM of Var1 CV1.
    click(home, "page:styleEditor");
    auto* page = dynamic_cast<StyleEditorPage*>(home.pageWidget("styleEditor"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->isVisible());
    fx.fileDialogs.answerNext(setFolder.string());
    click(*page, "seOpenSet");
    ASSERT_NE(road.editor(), nullptr);
    EXPECT_TRUE(road.editor()->view().state().document().isDrumTrack());
    EXPECT_TRUE(road.editor()->view().state().document().clip());

    // The page's own choices make new editor pages: element, chord variation, then the track.
    const auto chooseTrack = [&](int track) {
        // A tap on the track's PARTS row, away from its buttons.
        auto* row = child<QWidget>(*page, ("sePart" + std::to_string(track)).c_str());
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(8, 8));
        settle();
        ASSERT_NE(road.editor(), nullptr);
        EXPECT_EQ(road.editor()->view().state().document().trackIndex(), track);
    };
    trigger(*page, "seElement", "seElement1");
    EXPECT_EQ(road.editor()->view().state().document().elementIndex(), 1);
    trigger(*page, "seElement", "seElement0");
    trigger(*page, "seChordVariation", "seCv1");
    chooseTrack(2);
    EXPECT_EQ(road.editor()->view().state().document().variationIndex(), 1);
    ASSERT_FALSE(road.editor()->view().state().document().clip()->notes.empty());
    EXPECT_EQ(road.editor()->view().state().document().clip()->notes.front().pitch, 50);
    trigger(*page, "seChordVariation", "seCv0");
    chooseTrack(2);

    // Zoom, then the event list's velocity typed out of range, then "Zbato te stili": the editor stays.
    QPointer<EmbeddedMidiEditor> editor = road.editor();
    ASSERT_NE(editor, nullptr);
    midi_editor::MidiEditorState& state = editor->view().state();
    click(*editor, "rollViewBtn");
    const double zoom = state.viewport().pixelsPerTick();
    click(*editor, "rollZoomHOut");
    EXPECT_LT(state.viewport().pixelsPerTick(), zoom);
    click(*editor, "rollEventToggle");
    click(*editor, "rollViewClose");
    auto* list = child<QTableWidget>(*editor, "rollEventList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowCount(), 4);
    list->item(0, 4)->setText("200");
    settle();
    EXPECT_EQ(child<QTableWidget>(*editor, "rollEventList")->item(0, 4)->text(), "127");
    click(*editor, "rollApply");
    ASSERT_TRUE(state.document().editedPattern());
    EXPECT_EQ(labelText(*editor, "rollMessage").toStdString(),
              "Pattern-i " + std::to_string(*state.document().editedPattern()) + " u zbatua te stili. Zhbëj me Undo.");
    EXPECT_EQ(workspace->undoJournal()->undoLabel(), "MIDI Editor: \"Dense\" Var1 BASS");
    EXPECT_EQ(road.editor(), editor.data());

    click(*page, "seMidiEditor");
    EXPECT_FALSE(home.state().pageBarVisible());
    EXPECT_EQ(child<QWidget>(*page, "seParts"), nullptr) << "the PARTS panel gives the roll its room";
    EXPECT_TRUE(testing::saveScreenshot(home, "midi-editor", "embedded-full-screen"));
    click(*editor, "rollFull");
    EXPECT_TRUE(home.state().pageBarVisible());

    // Undo in the Merge SET window takes the step back; the page then loads the clip afresh.
    ASSERT_TRUE(home.state().showPage("mergePa4x").ok());
    settle();
    ASSERT_NE(window, nullptr);
    click(*window, "windowUndo");
    EXPECT_EQ(workspace->undoJournal()->undoLabel(), std::nullopt);
    ASSERT_TRUE(home.state().showPage("styleEditor").ok());
    ASSERT_NE(road.editor(), nullptr);
    EXPECT_NE(road.editor(), editor.data());
    EXPECT_EQ(road.editor()->view().state().eventRows().front()->velocity, 100);

    // A style of SET B: the style dialog, and its "MIDI Editor" shows the style read-only.
    ASSERT_TRUE(home.state().showPage("mergePa4x").ok());
    settle();
    ASSERT_NE(window, nullptr);
    fx.fileDialogs.answerNext(writeStyleSet(fx.folder.path(), "Other.SET").string());
    click(*window, "openSetB");
    auto* merge = dynamic_cast<merge_screens::MergeSetWindow*>(window.data());
    ASSERT_NE(merge, nullptr);
    if (merge->state().chosenTargetSlot())
        tapRow(*window, false, *merge->state().chosenTargetSlot()); // a second tap lets SET A's slot go
    tapRow(*window, true, 0);
    bool styleDialog = false;
    bool midiDialog = false;
    onNextDialog<StyleEditorDialog>(styleDialog, [&midiDialog](StyleEditorDialog& dialog) {
        settle();
        EXPECT_EQ(dialog.windowTitle(), "Stili te B: Dense");
        onNextDialog<MidiEditorDialog>(midiDialog, [](MidiEditorDialog& editorDialog) {
            settle();
            EXPECT_EQ(editorDialog.windowTitle(), "MIDI Editor · Dense  (vetëm për parë)");
            EXPECT_EQ(editorDialog.findChild<QPushButton*>("rollApply"), nullptr);
            EXPECT_TRUE(editorDialog.view().state().document().isReadOnly());
            click(editorDialog, "rollClose");
        });
        click(dialog, "seMidiEditor");
        BROVANE_WAIT_UNTIL(midiDialog, 5000);
    });
    click(*window, "editStyle");
    BROVANE_WAIT_UNTIL(styleDialog, 5000);
    EXPECT_TRUE(midiDialog);
}

TEST(MidiEditorRoad, TheStyleDialogOnSetAOpensTheEditableDialogForm)
{
    testing::PageContextFixture fx;
    merge::MergeWorkspace workspace{fx.folder / "sesioni.json", false};
    workspace.openSetA(formats::readSetDocument(writeStyleSet(fx.folder.path())));
    QWidget mainWindow;
    mainWindow.resize(1400, 860);
    mainWindow.show();
    StyleEditorDialog dialog(workspace, "USER01.STY", 0, std::nullopt, {}, fx.context, &mainWindow);
    dialog.resize(900, 600);
    dialog.show();
    settle();
    click(dialog, "editorElement1");
    bool opened = false;
    onNextDialog<MidiEditorDialog>(opened, [&](MidiEditorDialog& editor) {
        settle();
        EXPECT_EQ(editor.size(), QSize(1320, 640)); // the main window less 80 by 220
        midi_editor::MidiEditorState& state = editor.view().state();
        // The element the style dialog showed, track 0, chord variation 0.
        EXPECT_EQ(state.document().elementIndex(), 1);
        EXPECT_EQ(state.document().trackIndex(), 0);
        click(editor, "rollTrack2");
        ASSERT_TRUE(state.document().clip());
        EXPECT_EQ(state.document().clip()->notes.front().pitch, 50);
        ASSERT_TRUE(state.editEventCell(state.eventRows()[0]->id, midi_editor::EventColumn::velocity, "64"));
        settle();
        click(editor, "rollApply");
        EXPECT_EQ(workspace.undoJournal()->undoLabel(), "MIDI Editor: \"Dense\" Var2 BASS");
        EXPECT_TRUE(testing::saveScreenshot(editor, "midi-editor", "from-style-dialog"));

        // Unapplied changes: "Mbyll" asks; "Anulo" keeps the dialog, "Hidhi" lets it go.
        ASSERT_TRUE(state.editEventCell(state.eventRows()[0]->id, midi_editor::EventColumn::velocity, "20"));
        fx.interaction.answerNext("rollDiscardCancel");
        click(editor, "rollClose");
        EXPECT_TRUE(editor.isVisible());
        fx.interaction.answerNext("rollDiscardDrop");
        click(editor, "rollClose");
        EXPECT_FALSE(editor.isVisible());
        EXPECT_EQ(fx.interaction.askedKeys(), (std::vector<std::string>{"rollDiscard", "rollDiscard"}));
    });
    click(dialog, "seMidiEditor");
    BROVANE_WAIT_UNTIL(opened, 5000);
    // The applied step stays; the dropped edit never reached the style.
    EXPECT_EQ(workspace.revision(), 1);
    EXPECT_TRUE(dialog.isVisible());
}

} // namespace
} // namespace brovane::style_editor::test
