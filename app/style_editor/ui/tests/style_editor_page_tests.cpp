// The style editor page from the home screen: the empty state, a set opened with Open Set, the Pa4X view with its
// menus, a tempo edit and its undo, the measure dialog, a KST chosen with "KST B", and a SET B style that unsaved
// work keeps read-only until it is opened for editing.
#include "app/formats/korf_record.h"
#include "app/formats/set_document.h"
#include "app/merge/set_sound_index.h"
#include "app/merge_screens/ui/merge_dialog_widgets.h"
#include "app/merge_screens/ui/merge_screen.h"
#include "app/merge_screens/ui/style_rename_dialog.h"
#include "app/shell/safe_write.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/shortcut_screens.h"
#include "app/style_editor/kst_track_params.h"
#include "app/style_editor/tests/style_editor_fixture.h"
#include "app/style_editor/ui/event_list_view.h"
#include "app/style_editor/ui/style_editor_dialog.h"
#include "app/style_editor/ui/style_editor_page.h"
#include "app/style_editor/ui/style_editor_widgets.h"
#include "app/style_editor/ui/tests/screen_steps.h"
#include "app/style_editor/ui/track_sound_picker_dialog.h"
#include "app/style_ops/time_slice/loop_audio.h"
#include "app/time_slice/ui/time_slice_dialog.h"
#include "app/viewers/ui/sound_viewer_dialog.h"
#include "testing/korf_builder.h"
#include "testing/pa4x_to_pa5x_fixtures.h"
#include "testing/qt/screenshots.h"
#include "testing/qt/wait.h"
#include "testing/song_fixtures.h"
#include "testing/time_slice_fixtures.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::style_editor::test {
namespace {

namespace fs = std::filesystem;

template <class W> W* child(QWidget& root, const char* key)
{
    settle();
    return root.findChild<W*>(key);
}

QString text(QWidget& root, const char* key)
{
    if (auto* label = child<QLabel>(root, key))
        return label->text();
    return "(missing " + QString(key) + ")";
}

void click(QWidget& root, const char* key)
{
    auto* button = child<QAbstractButton>(root, key);
    ASSERT_NE(button, nullptr) << key;
    ASSERT_TRUE(button->isEnabled()) << key;
    button->click();
    settle();
}

// Types into the number box of that key and leaves the field, as a person does.
void typeNumber(QWidget& root, const char* key, const QString& typed)
{
    auto* box = child<QWidget>(root, key);
    ASSERT_NE(box, nullptr) << key;
    auto* field = box->findChild<QLineEdit*>("numberField");
    field->setText(typed);
    Q_EMIT field->editingFinished();
    settle();
}

QString fieldOf(QWidget& root, const char* key)
{
    auto* box = child<QWidget>(root, key);
    if (box == nullptr)
        return "(missing)";
    return box->findChild<QLineEdit*>("numberField")->text();
}

// The actions of the section menu that can be chosen, of those after its tabs.
std::vector<std::string> enabledSectionActions(QWidget& root)
{
    std::vector<std::string> out;
    auto* button = child<QToolButton>(root, "seSection");
    if (button == nullptr)
        return {"(no section menu)"};
    for (const char* key : {"seCopyAll", "seCopyFrom", "seVirtualArranger", "seStyleSounds"})
        if (const auto* action = button->menu()->findChild<QAction*>(key); action && action->isEnabled())
            out.emplace_back(key);
    return out;
}

void pickFirst(StylePickerDialog& dialog)
{
    settle();
    auto* entries = dialog.findChild<QListWidget*>("pickerEntries");
    ASSERT_NE(entries, nullptr);
    ASSERT_GT(entries->count(), 0);
    Q_EMIT entries->itemClicked(entries->item(0));
}

// A home screen with the page registered; `withMerge` registers the merge pages first, as the app entry does.
struct HomeWithPage {
    testing::PageContextFixture fx;
    shell::HomeScreen home{fx.context};
    std::shared_ptr<merge::MergeWorkspace> workspace =
        std::make_shared<merge::MergeWorkspace>(fx.folder / "sesioni.json", false);

    explicit HomeWithPage(bool withMerge, StyleEditorPageHooks hooks = {})
    {
        home.resize(1400, 820);
        home.show();
        if (withMerge)
            merge_screens::registerMergePages(home, workspace);
        registerStyleEditorPage(home, workspace, std::move(hooks));
    }

    // Shows the page from its page-bar button.
    StyleEditorPage* open()
    {
        click(home, "page:styleEditor");
        return dynamic_cast<StyleEditorPage*>(home.pageWidget("styleEditor"));
    }
    // The page on a copy of the keyboard's own Pa1000 set.
    StyleEditorPage* openKeyboardSet()
    {
        const fs::path setFolder = fx.folder.path() / "new.SET";
        fs::copy(fs::path(BROVANE_CORPUS_DIR) / "korg-pa" / "styles" / "pa1000" / "new.SET", setFolder,
                 fs::copy_options::recursive);
        return openFolder(setFolder);
    }
    // Shows the page and opens the folder with its Open Set.
    StyleEditorPage* openFolder(const fs::path& folder)
    {
        StyleEditorPage* page = open();
        if (page == nullptr)
            return nullptr;
        fx.fileDialogs.answerNext(folder.string());
        click(*page, "seOpenSet");
        return page;
    }
};

TEST(StyleEditorPage, FromTheHomeScreenThroughBothViews)
{
    HomeWithPage road(true);
    auto& [fx, home, workspace] = road;
    const fs::path setFolder = writeStyleSet(fx.folder.path());
    const fs::path kstFolder = writeKst(fx.folder.path());

    auto* page = road.open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(text(*page, "seEmptyHeading"), "Stili yt, notë pas note");
    EXPECT_FALSE(child<QToolButton>(*page, "seUndo")->isEnabled());
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "empty"));

    fx.fileDialogs.answerNext(setFolder.string());
    click(*page, "seOpenSet");
    EXPECT_EQ(text(*page, "seStyleName"), "Dense");
    EXPECT_EQ(fieldOf(*page, "seTempo"), "100");
    EXPECT_EQ(fieldOf(*page, "seLength"), "4");
    EXPECT_EQ(child<QComboBox>(*page, "seKey")->currentText(), "La minor (Am)");
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "pa4x"));
    EXPECT_EQ(enabledSectionActions(*page),
              (std::vector<std::string>{"seCopyAll", "seCopyFrom", "seVirtualArranger", "seStyleSounds"}));

    trigger(*page, "seElement", "seElement1");
    EXPECT_EQ(child<QToolButton>(*page, "seElement")->text(), "2");
    auto* cvMenu = child<QToolButton>(*page, "seChordVariation")->menu();
    EXPECT_TRUE(cvMenu->findChild<QAction*>("seCv0")->isEnabled());
    EXPECT_FALSE(cvMenu->findChild<QAction*>("seCv1")->isEnabled());
    trigger(*page, "seElement", "seElement0");
    trigger(*page, "seChordVariation", "seCv1");
    EXPECT_EQ(child<QToolButton>(*page, "seChordVariation")->text(), "CV2");
    EXPECT_EQ(fieldOf(*page, "seLength"), "1");
    trigger(*page, "seChordVariation", "seCv0");

    typeNumber(*page, "seTempo", "130");
    EXPECT_EQ(text(*page, "seMessage"), "U krye: Tempo 130. Zhbëj me butonin Undo.");
    EXPECT_EQ(fieldOf(*page, "seTempo"), "130");
    click(*page, "seUndo");
    EXPECT_EQ(fieldOf(*page, "seTempo"), "100");

    bool measured = false;
    onNextDialog<MeasureDialog>(measured, [](MeasureDialog& dialog) {
        settle();
        EXPECT_FALSE(dialog.findChild<QPushButton*>("measureMinus")->isEnabled());
        EXPECT_EQ(dialog.findChild<QLabel*>("measureNow")->text(), "Tani: 4 masa (nga 1 deri në 32)");
        EXPECT_TRUE(testing::saveScreenshot(dialog, "style-editor", "measure"));
        dialog.findChild<QPushButton*>("measureInsert")->click();
    });
    click(*page, "seMeasure");
    EXPECT_TRUE(measured);
    EXPECT_EQ(fieldOf(*page, "seLength"), "5");
    EXPECT_EQ(text(*page, "seMessage"), "U krye: Measure. Zhbëj me butonin Undo.");

    // No KST is open: "KST B" opens one first and lists its styles.
    fx.fileDialogs.answerNext(kstFolder.string());
    bool picked = false;
    onNextDialog<StylePickerDialog>(picked, [](StylePickerDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "KST B");
        EXPECT_TRUE(testing::saveScreenshot(dialog, "style-editor", "picker"));
        pickFirst(dialog);
    });
    click(*page, "seKstB");
    EXPECT_TRUE(picked);
    EXPECT_EQ(page->state().source, kSourceKstA);
    EXPECT_EQ(text(*page, "seStyleName"), "Alpha");
    EXPECT_EQ(fieldOf(*page, "seTempo"), "110");
    EXPECT_NE(child<QToolButton>(*page, "seAddTrack"), nullptr);
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "pa5x"));

    // SET A holds the unsaved measure: a style of SET B stays read-only.
    workspace->openSetB(formats::readSetDocument(writeStyleSet(fx.folder.path(), "Other.SET")));
    picked = false;
    onNextDialog<StylePickerDialog>(picked, [](StylePickerDialog& dialog) { pickFirst(dialog); });
    click(*page, "seSetB");
    EXPECT_TRUE(picked);
    EXPECT_EQ(page->state().source, kSourceSetB);
    EXPECT_EQ(text(*page, "seMessage"), "Seti në të djathtë te Merge ka punë të paruajtur. Ruaje ose shtyp \"Hape "
                                        "për redaktim\" për ta zëvendësuar.");
    EXPECT_FALSE(child<QWidget>(*page, "seTempo")->findChild<QLineEdit*>("numberField")->isEnabled());
    EXPECT_EQ(child<QToolButton>(*page, "seMeasure"), nullptr);
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "read-only"));
    // A style of SET B cannot be copied into; it still plays and shows its sounds, read-only.
    EXPECT_EQ(enabledSectionActions(*page), (std::vector<std::string>{"seVirtualArranger", "seStyleSounds"}));
    bool shown = false;
    onNextDialog<StyleEditorDialog>(shown, [](StyleEditorDialog& dialog) {
        settle();
        ASSERT_TRUE(dialog.style());
        auto* sound = dialog.findChild<QPushButton*>("editorSound0");
        ASSERT_NE(sound, nullptr);
        EXPECT_FALSE(sound->isEnabled());
        dialog.reject();
    });
    trigger(*page, "seSection", "seStyleSounds");
    EXPECT_TRUE(shown);

    // "Hape për redaktim" drops the unsaved measure only once the user says so.
    fx.interaction.answerNext(std::string(merge_screens::kKeepChoice));
    click(*page, "seOpenForEditing");
    EXPECT_EQ(page->state().source, kSourceSetB);
    fx.interaction.answerNext(std::string(merge_screens::kDiscardChoice));
    click(*page, "seOpenForEditing");
    EXPECT_EQ(fx.interaction.askedKeys(), (std::vector<std::string>{"unsavedRightSet", "unsavedRightSet"}));
    EXPECT_EQ(page->state().source, kSourceSetA);
    EXPECT_EQ(text(*page, "seMessage"), "Stili u hap për redaktim. Origjinali nuk preket: ruhet si set i ri.");
    EXPECT_NE(child<QToolButton>(*page, "seMeasure"), nullptr);
}

TEST(StyleEditorPage, SaveAsSwapsWithATakenSlotAndSavesANewSet)
{
    HomeWithPage road(true);
    auto& [fx, home, workspace] = road;
    const fs::path setFolder = writeStyleSet(fx.folder.path());
    const fs::path out = fx.folder.path() / "Out";
    fs::create_directories(out);
    auto* page = road.openFolder(setFolder);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(text(*page, "seStyleName"), "Dense");

    bool named = false;
    bool saved = false;
    onNextDialog<SaveStyleDialogWidget>(saved, [&named](SaveStyleDialogWidget& dialog) {
        settle();
        EXPECT_EQ(dialog.windowTitle(), "Ruaj stilin");
        auto* slot = dialog.findChild<QComboBox*>("saveStyleSlot");
        auto* note = dialog.findChild<QLabel*>("saveStyleNote");
        auto* save = dialog.findChild<QPushButton*>("saveStyleSave");
        ASSERT_TRUE(slot && note && save);
        EXPECT_EQ(dialog.findChild<QComboBox*>("saveStyleBank")->currentText(), "USER 01");
        EXPECT_EQ(slot->itemText(0), "1 · (ky stil)");
        EXPECT_EQ(slot->itemText(3), "4 · (bosh)");
        EXPECT_TRUE(note->text().isEmpty());
        slot->setCurrentIndex(1);
        Q_EMIT slot->activated(1);
        settle();
        EXPECT_EQ(note->text(), "Vendi është i zënë nga \"Drums\": dy stilet shkëmbejnë vendet (asnjë s'humbet).");
        EXPECT_TRUE(save->isEnabled());
        auto* name = dialog.findChild<QLineEdit*>("saveStyleName");
        name->setText("  ");
        Q_EMIT name->textEdited(name->text());
        settle();
        EXPECT_FALSE(save->isEnabled());
        name->setText("Dense Two");
        Q_EMIT name->textEdited(name->text());
        settle();
        EXPECT_TRUE(testing::saveScreenshot(dialog, "style-editor", "save-dialog"));
        onNextDialog<merge_screens::SetNameDialog>(named, [](merge_screens::SetNameDialog& names) {
            settle();
            names.findChild<QLineEdit*>("setName")->setText("Saved");
            names.findChild<QPushButton*>("save")->click();
        });
        save->click();
    });
    fx.fileDialogs.answerNext(out.string());
    trigger(*page, "seSave", "seSave:as");
    BROVANE_WAIT_UNTIL(named, 5000);
    settle();
    EXPECT_TRUE(saved);
    EXPECT_TRUE(named);
    EXPECT_EQ(page->state().slot, 1);
    EXPECT_EQ(text(*page, "seMessage"), "U ruajt " + QString::fromStdString((out / "Saved.SET").string()));
    const formats::SetDocument written = formats::readSetDocument(out / "Saved.SET");
    const formats::KorfItem* item = written.banks.front().file.itemAtSlot(1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(formats::korfRecordName(item->entries.front().record.view()), "Dense Two");
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "saved"));
}

TEST(StyleEditorPage, MixerFxEditsATrackParameterOfAKeyboardStyle)
{
    HomeWithPage road(true);
    auto& [fx, home, workspace] = road;
    auto* page = road.openKeyboardSet();
    ASSERT_NE(page, nullptr);
    trigger(*page, "seSection", "seTab9");
    ASSERT_NE(child<QWidget>(*page, "seMixerFx"), nullptr);
    EXPECT_EQ(child<QComboBox>(*page, "seFxScope")->count(), 5);
    EXPECT_NE(child<QComboBox>(*page, "seFxMode0"), nullptr);
    EXPECT_NE(child<QWidget>(*page, "seDrumEdit8_9"), nullptr);
    EXPECT_EQ(fieldOf(*page, "seDrumEdit8_9"), "64");
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "mixer-fx"));

    // BASS Transpose to -5: one undo step, shown at once.
    typeNumber(*page, "seFx2_19", "-5");
    EXPECT_EQ(text(*page, "seMessage"), "U krye: Transpose. Zhbëj me butonin Undo.");
    EXPECT_EQ(fieldOf(*page, "seFx2_19"), "-5");
    // Out of range: the message, the style as it was.
    const QString before = fieldOf(*page, "seFx2_23");
    typeNumber(*page, "seFx2_23", "128");
    EXPECT_EQ(text(*page, "seMessage"), "Vlera duhet të jetë 0 deri 127");
    EXPECT_EQ(fieldOf(*page, "seFx2_23"), before);
}

TEST(StyleEditorPage, EditTabRunsTheToolsAndTheQuantizeSwitch)
{
    HomeWithPage road(true);
    auto& [fx, home, workspace] = road;
    const fs::path setFolder = writeStyleSet(fx.folder.path());
    auto* page = road.openFolder(setFolder);
    ASSERT_NE(page, nullptr);
    page->state().trackIndex = 3;
    trigger(*page, "seSection", "seTab4");
    EXPECT_EQ(text(*page, "seToolTarget"), "Punon te Var1 CV1, ACC1.");
    auto* grid = child<QComboBox>(*page, "seQuantizeGrid");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->currentText(), "1/16");
    EXPECT_EQ(child<QComboBox>(*page, "seRangeTop")->currentText(), "G9");
    EXPECT_EQ(child<QComboBox>(*page, "seRangeBottom")->currentText(), "C-1");
    EXPECT_TRUE(child<QPushButton>(*page, "seQuantizeOff")->isChecked());

    // ACC1's note at 768 lies on the third line of 1/6: swing moves it.
    page->state().settings.quantizeGrid = 256;
    page->state().settings.quantizeSwing = 0.5;
    click(*page, "seQuantizeOn");
    EXPECT_EQ(text(*page, "seMessage"), "Quantize ON. Shtyp OFF për ta kthyer si ishte.");
    EXPECT_TRUE(child<QPushButton>(*page, "seQuantizeOn")->isChecked());
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "midi-tools"));
    click(*page, "seQuantizeOff");
    EXPECT_EQ(text(*page, "seMessage"), "Quantize OFF: notat u kthyen në vendin origjinal.");
    EXPECT_TRUE(child<QPushButton>(*page, "seQuantizeOff")->isChecked());

    click(*page, "seTool1");
    auto* value = child<QLineEdit>(*page, "seToolValue");
    ASSERT_NE(value, nullptr);
    value->setText("130");
    Q_EMIT value->textEdited(value->text());
    click(*page, "seToolExecute");
    EXPECT_EQ(text(*page, "seMessage"), "Transpozimi duhet të jetë nga -127 deri në 127.");
    value = child<QLineEdit>(*page, "seToolValue");
    value->setText("2");
    Q_EMIT value->textEdited(value->text());
    click(*page, "seToolExecute");
    EXPECT_EQ(text(*page, "seMessage"), "U krye: Transpose Var1. Zhbëj me butonin Undo.");
}

TEST(StyleEditorPage, EventEditListsInsertsAndDeletesNotes)
{
    HomeWithPage road(true);
    auto& [fx, home, workspace] = road;
    const fs::path setFolder = writeStyleSet(fx.folder.path());
    auto* page = road.openFolder(setFolder);
    ASSERT_NE(page, nullptr);
    page->state().trackIndex = 2; // BASS: one note at the start of each bar
    trigger(*page, "seSection", "seTab6");
    EXPECT_EQ(text(*page, "seEventCount"), "4 evente");
    auto* table = child<QTableWidget>(*page, "seEventTable");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->item(1, 0)->text(), "002.01.000");
    EXPECT_EQ(table->item(1, 1)->text(), "Nota C2");

    bool inserted = false;
    onNextDialog<EventEditDialog>(inserted, [](EventEditDialog& dialog) {
        settle();
        EXPECT_EQ(dialog.windowTitle(), "Insert");
        EXPECT_EQ(dialog.findChild<QLineEdit*>("eventEditField0")->text(), "001.01.000");
        dialog.findChild<QLineEdit*>("eventEditField0")->setText("1.3");
        dialog.findChild<QLineEdit*>("eventEditField1")->setText("200");
        dialog.findChild<QPushButton*>("eventEditApply")->click();
    });
    click(*page, "seEventInsert");
    settle();
    EXPECT_TRUE(inserted);
    EXPECT_EQ(text(*page, "seMessage"), "U krye: Event Edit. Zhbëj me butonin Undo.");
    EXPECT_EQ(text(*page, "seEventCount"), "5 evente");
    table = child<QTableWidget>(*page, "seEventTable");
    EXPECT_EQ(table->item(1, 0)->text(), "001.03.000");
    EXPECT_EQ(table->item(1, 1)->text(), "Nota G9");
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "event-list"));

    Q_EMIT table->cellClicked(1, 3);
    settle();
    EXPECT_EQ(text(*page, "seEventCount"), "4 evente");
    // Hiding notes leaves nothing of this track.
    click(*page, "seEventFilter0");
    EXPECT_EQ(text(*page, "seEventCount"), "0 evente");
    click(*page, "seEventFilter0");
}

TEST(StyleEditorPage, PadEditShowsAndTransposesAPadOfTheKst)
{
    HomeWithPage road(true);
    auto& [fx, home, workspace] = road;
    testing::KstFolderSpec spec;
    spec.styles = {kstStyle("Alpha")};
    spec.pads = {"Hit", "Loop"};
    spec.soundBanks = false;
    const fs::path folder = fx.folder.path() / "Pads.KST";
    testing::writeKstFolder(folder, spec);
    auto* page = road.openFolder(folder);
    ASSERT_NE(page, nullptr);
    page->state().kstStyleFile = page->state().kstDocument()->styles.front().fileName;
    trigger(*page, "seSection", "seTab8");
    ASSERT_NE(child<QWidget>(*page, "sePadEdit"), nullptr);
    EXPECT_EQ(child<QComboBox>(*page, "sePadChoice")->count(), 2);
    EXPECT_EQ(text(*page, "sePadSummary"), "1 nota, 0.3 masa");
    click(*page, "sePadUp");
    EXPECT_EQ(text(*page, "seMessage"), "U krye: Transpose +1. Zhbëj me butonin Undo.");
    EXPECT_EQ(child<QTableWidget>(*page, "seEventTable")->item(0, 1)->text(), "Nota C#4");
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "kst-pad-edit"));
}

TEST(StyleEditorPage, TrackParamsEditsAKeyboardStyle)
{
    HomeWithPage road(true);
    auto& [fx, home, workspace] = road;
    auto* page = road.openKeyboardSet();
    ASSERT_NE(page, nullptr);
    trigger(*page, "seSection", "seTab8");
    ASSERT_NE(child<QWidget>(*page, "seTrackParams"), nullptr);
    EXPECT_NE(child<QComboBox>(*page, "seTp4_ntt"), nullptr);
    EXPECT_NE(child<QComboBox>(*page, "seCueMode"), nullptr);
    EXPECT_NE(child<QWidget>(*page, "seScale10"), nullptr);
    // Drum and Perc offer no Type, no Bottom and no Tension.
    EXPECT_EQ(child<QComboBox>(*page, "seTp0_type"), nullptr);
    EXPECT_EQ(child<QWidget>(*page, "seTp1_bottom"), nullptr);
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "track-params"));

    typeNumber(*page, "seTp3_rx", "-1");
    EXPECT_EQ(text(*page, "seMessage"), "U krye: RX Noise. Zhbëj me butonin Undo.");
    EXPECT_EQ(fieldOf(*page, "seTp3_rx"), "-1");
    typeNumber(*page, "seScale10", "100");
    EXPECT_EQ(text(*page, "seMessage"), "Scale duhet të jetë -99 deri 99");
}

TEST(StyleEditorPage, ChordTableGridAndChordVariationControls)
{
    HomeWithPage road(true);
    auto& [fx, home, workspace] = road;
    auto* page = road.openFolder(writeStyleSet(fx.folder.path()));
    ASSERT_NE(page, nullptr);

    trigger(*page, "seSection", "seTab2");
    auto* minor = child<QComboBox>(*page, "seChordEntry7");
    ASSERT_NE(minor, nullptr);
    EXPECT_EQ(minor->count(), 6);
    EXPECT_EQ(minor->itemText(1), "CV2");
    EXPECT_EQ(minor->itemText(2), "(cv3)");
    EXPECT_EQ(minor->currentIndex(), 0);
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "chord-table"));
    minor->setCurrentIndex(1);
    Q_EMIT minor->activated(1);
    settle();
    EXPECT_EQ(text(*page, "seMessage"), "U krye: Chord Table. Zhbëj me butonin Undo.");
    EXPECT_EQ(child<QComboBox>(*page, "seChordEntry7")->currentIndex(), 1);
    Q_EMIT child<QComboBox>(*page, "seChordEntry7")->activated(1);
    settle();
    EXPECT_EQ(text(*page, "seMessage"), "Asgjë s'ndryshoi.");

    // BASS chosen: Var1 CV1 has BASS data, Var2 CV1 (its only part, on BASS) too, Var1 CV3 is absent.
    page->state().selectTrack(2);
    trigger(*page, "seSection", "seTab3");
    const auto cell = [&](const char* key) {
        auto* label = child<QLabel>(*page, key);
        return label == nullptr ? QString("(missing)")
                                : label->text() + (label->property("dataOnTrack").toBool() ? " fill" : "") +
                                      (label->property("dataAtAll").toBool() ? " frame" : "");
    };
    EXPECT_EQ(cell("seCvCell0_0"), "CV1 fill frame");
    EXPECT_EQ(cell("seCvCell0_2"), "(cv3)");
    EXPECT_EQ(cell("seCvCell4_0"), "(cv1)");
    EXPECT_EQ(child<QLabel>(*page, "seCvCell4_2"), nullptr) << "an Intro has two chord variations";
    page->state().selectTrack(3);
    settle();
    EXPECT_EQ(cell("seCvCell0_1"), "CV2 frame") << "CV2 holds BASS only";
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "cv-grid"));

    // Mikser: BASS's Original Key/Chord, then deleting CV1's events twice.
    page->state().selectTrack(2);
    trigger(*page, "seSection", "seTab1");
    auto* key = child<QComboBox>(*page, "seOriginalKey");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->currentText(), "A");
    EXPECT_EQ(child<QComboBox>(*page, "seOriginalChord")->currentText(), "m7");
    Q_EMIT key->activated(4);
    settle();
    EXPECT_EQ(text(*page, "seMessage"), "U krye: Original Key. Zhbëj me butonin Undo.");
    EXPECT_EQ(child<QComboBox>(*page, "seOriginalKey")->currentText(), "E");
    page->state().selectTrack(0);
    settle();
    EXPECT_EQ(child<QComboBox>(*page, "seOriginalKey"), nullptr) << "DRUM has no Original Key/Chord";
    click(*page, "seDeleteCv");
    EXPECT_EQ(text(*page, "seMessage"), "U krye: Delete CV1. Zhbëj me butonin Undo.");
    click(*page, "seDeleteCv");
    EXPECT_EQ(text(*page, "seMessage"), "Asgjë s'ndryshoi.");
}

// Presses the slider's handle and drags it down a pixel at a time until its value is at most `target`.
void dragSliderDown(QSlider& slider, int target)
{
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    // As QSlider draws itself: an upright slider has its minimum at the bottom.
    option.upsideDown =
        slider.orientation() == Qt::Horizontal ? slider.invertedAppearance() : !slider.invertedAppearance();
    const QRect handle = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
    QPoint at = handle.center();
    QTest::mousePress(&slider, Qt::LeftButton, {}, at);
    for (int step = 0; step < slider.height() && slider.value() > target; ++step) {
        at.ry() += 1;
        QMouseEvent move(QEvent::MouseMove, at, slider.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&slider, &move);
    }
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, at);
    settle();
}

TEST(StyleEditorPage, MixerStripsOfBothModels)
{
    HomeWithPage road(true);
    auto& [fx, home, workspace] = road;
    auto* page = road.openFolder(writeStyleSet(fx.folder.path()));
    ASSERT_NE(page, nullptr);
    FakeEditor editor;
    editor.attach(page->state().link);
    trigger(*page, "seSection", "seTab1");
    ASSERT_NE(child<QWidget>(*page, "seMixer"), nullptr);
    EXPECT_EQ(text(*page, "seStrip2_volValue"), "100");
    EXPECT_EQ(text(*page, "seStrip2_panText"), "Pan C");
    EXPECT_NE(child<QWidget>(*page, "seDeleteCv"), nullptr) << "the chord-variation controls stand under the strips";

    // BASS volume dragged from 100 down to 90 or below: one control change per value, one edit.
    auto* volume = child<QSlider>(*page, "seStrip2_vol");
    ASSERT_NE(volume, nullptr);
    dragSliderDown(*volume, 90);
    ASSERT_FALSE(editor.live.empty());
    const int reached = editor.live.back()[2];
    EXPECT_LE(reached, 90);
    EXPECT_LE(editor.live.size(), static_cast<std::size_t>(100 - reached + 1));
    for (const auto& message : editor.live) {
        EXPECT_EQ(message[0], 0xB2);
        EXPECT_EQ(message[1], 7);
    }
    EXPECT_EQ(text(*page, "seMessage"), "U krye: Volume. Zhbëj me butonin Undo.");
    EXPECT_EQ(text(*page, "seStrip2_volValue"), QString::number(reached));
    EXPECT_TRUE(child<QToolButton>(*page, "seUndo")->isEnabled());

    click(*page, "seStrip3_solo");
    click(*page, "seStrip3_mute");
    ASSERT_EQ(editor.muted.size(), 2u);
    EXPECT_EQ(editor.muted[0], (std::set<int>{0, 1, 2, 4, 5, 6, 7}));
    EXPECT_EQ(editor.muted[1], (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(child<QPushButton>(*page, "seStrip3_solo")->isChecked());
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "mixer"));
    click(*page, "seStrip2_velUp");
    EXPECT_EQ(text(*page, "seMessage"), "U krye: Velocity. Zhbëj me butonin Undo.");
    FakeEditor::detach(page->state().link);

    // The Pa5X strips of the KST's Var1.
    auto* kstPage = road.openFolder(writeKst(fx.folder.path()));
    ASSERT_NE(kstPage, nullptr);
    kstPage->state().kstStyleFile = kstPage->state().kstDocument()->styles.front().fileName;
    trigger(*kstPage, "seSection", "seTab1");
    ASSERT_NE(child<QWidget>(*kstPage, "seKstMixer"), nullptr);
    EXPECT_EQ(text(*kstPage, "seStrip0_volValue"), "90");
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "kst-mixer"));
    click(*kstPage, "seStrip0_velDown");
    EXPECT_EQ(text(*kstPage, "seMessage"), "U krye: Velocity. Zhbëj me butonin Undo.");
}

TEST(StyleEditorPage, TheUserBadgeOpensTheSoundWithWhereTheSetUsesItAndPublishesTheSet)
{
    HomeWithPage road(true);
    auto& [fx, home, workspace] = road;
    auto* page = road.openFolder(writeUserSoundSet(fx.folder.path()));
    ASSERT_NE(page, nullptr);
    trigger(*page, "seSection", "seTab1");
    auto* bass = child<QWidget>(*page, "seStrip2_box");
    ASSERT_NE(bass, nullptr);
    auto* badge = bass->findChild<QPushButton*>("seSoundBadge");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->toolTip(), "USER: Duo");
    // The other tracks call factory Sounds.
    EXPECT_EQ(child<QWidget>(*page, "seStrip0_box")->findChild<QPushButton*>("seSoundBadge"), nullptr);

    merge::publishSetSoundIndex(nullptr);
    bool shown = false;
    onNextDialog<viewers::SoundViewer>(shown, [](viewers::SoundViewer& viewer) {
        EXPECT_EQ(viewer.state().sound().name(), "Duo");
        EXPECT_EQ(viewer.state().usageLines(), (std::vector<std::string>{"Style USER01/1 \"Dense\""}));
        EXPECT_TRUE(testing::saveScreenshot(viewer, "style-editor", "badge-sound-viewer"));
    });
    badge->click();
    settle();
    EXPECT_TRUE(shown);
    EXPECT_EQ(merge::currentSetSoundIndex(), workspace->setA().index);
    EXPECT_TRUE(merge::currentSetSoundIndex());
    merge::publishSetSoundIndex(nullptr);
}

// A KST whose style Alpha has a Bass clip with a described NTT, key range, chord table and CV1 chord.
fs::path writeDescribedKst(const fs::path& parent)
{
    testing::KstStyleSpec style = kstStyle("Alpha");
    std::string description = testing::kstClipDescription({{"Maj", 1}, {"Min7", 2}}, {{"Cs", "Maj"}}, {{28, 60}});
    description.insert(description.find("  <CHORD_TABLE>"), "  <NTT value=\"1\"/>\n");
    style.elements.front().clips[1].description = description;
    testing::KstFolderSpec spec;
    spec.styles = {style};
    spec.soundBanks = false;
    const fs::path folder = parent / "Described.KST";
    testing::writeKstFolder(folder, spec);
    return folder;
}

TEST(StyleEditorPage, KstTrackParamsAndScale)
{
    HomeWithPage road(true);
    auto& [fx, home, workspace] = road;
    auto* page = road.openFolder(writeDescribedKst(fx.folder.path()));
    ASSERT_NE(page, nullptr);
    page->state().kstStyleFile = page->state().kstDocument()->styles.front().fileName;
    trigger(*page, "seSection", "seTab2");
    ASSERT_NE(child<QWidget>(*page, "seKstTrackParams"), nullptr);
    // Drum has no description: a dash where the XML is read; Bass shows its values.
    EXPECT_EQ(text(*page, "seKtp0_ntt"), "—");
    auto* ntt = child<QComboBox>(*page, "seKtp1_ntt");
    ASSERT_NE(ntt, nullptr);
    EXPECT_EQ(ntt->itemText(0), "1");
    EXPECT_EQ(child<QComboBox>(*page, "seKtp1_top")->currentText(), "60");
    auto* root = child<QComboBox>(*page, "seKtp1_root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->itemText(0), "C#") << "the stored Cs, shown as C#";
    EXPECT_EQ(child<QComboBox>(*page, "seKtp1_chord")->count(), 2);
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "kst-track-params"));

    Q_EMIT ntt->activated(ntt->findText("4"));
    settle();
    EXPECT_EQ(text(*page, "seMessage"), "U krye: NTT. Zhbëj me butonin Undo.");
    EXPECT_EQ(child<QComboBox>(*page, "seKtp1_ntt")->itemText(0), "4");
    // F# goes into the file as Fs, the spelling of the file's other roots.
    root = child<QComboBox>(*page, "seKtp1_root");
    Q_EMIT root->activated(root->findText("F#"));
    settle();
    EXPECT_EQ(child<QComboBox>(*page, "seKtp1_root")->itemText(0), "F#");
    const std::optional<std::string> written =
        readKstClipDescription(*page->state().currentKstBytes(), "Var1", "Bass.pdc");
    ASSERT_TRUE(written);
    EXPECT_EQ(readXmlAttribute(*written, "CV1", "root"), "Fs");

    typeNumber(*page, "seKstScale2", "-100");
    EXPECT_EQ(text(*page, "seMessage"), "Scale duhet të jetë -99 deri 99");
    click(*page, "seKstQuarter1");
    EXPECT_EQ(fieldOf(*page, "seKstScale1"), "-50");
    click(*page, "seKstQuarter1");
    EXPECT_EQ(fieldOf(*page, "seKstScale1"), "0");
    click(*page, "seKstScaleTrack3");
    EXPECT_TRUE(child<QPushButton>(*page, "seKstScaleTrack3")->isChecked());
}

TEST(StyleEditorPage, PartsPanelChipsAndFullScreenControls)
{
    HomeWithPage road(true);
    auto& [fx, home, workspace] = road;
    auto* page = road.openFolder(writeStyleSet(fx.folder.path()));
    ASSERT_NE(page, nullptr);
    StyleEditorState& state = page->state();
    // No track chosen: the first row is the selected one.
    ASSERT_NE(child<QWidget>(*page, "sePart0"), nullptr);
    EXPECT_TRUE(child<QWidget>(*page, "sePart0")->property("selected").toBool());
    EXPECT_EQ(text(*page, "sePart0count"), "4");
    EXPECT_EQ(child<QWidget>(*page, "seClearMarks"), nullptr);
    click(*page, "sePart2mute");
    ASSERT_NE(child<QWidget>(*page, "seClearMarks"), nullptr);
    EXPECT_EQ(state.mutedTracks, std::set<int>{2});
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "parts-panel"));
    click(*page, "seClearMarks");
    EXPECT_TRUE(state.mutedTracks.empty());
    EXPECT_EQ(child<QWidget>(*page, "seClearMarks"), nullptr);

    // A row tap reloads the editor on that track; a chip only chooses it.
    const int generation = state.generation;
    QTest::mouseClick(child<QWidget>(*page, "sePart3"), Qt::LeftButton, {}, QPoint(8, 8));
    settle();
    EXPECT_EQ(state.trackIndex, 3);
    EXPECT_GT(state.generation, generation);
    trigger(*page, "seSection", "seTab3");
    EXPECT_TRUE(child<QPushButton>(*page, "seChip3")->isChecked());
    EXPECT_TRUE(child<QPushButton>(*page, "seChip0")->font().bold()) << "DRUM holds notes";
    EXPECT_FALSE(child<QPushButton>(*page, "seChip1")->font().bold());
    const int beforeChip = state.generation;
    click(*page, "seChipAll");
    EXPECT_FALSE(state.trackIndex);
    EXPECT_EQ(state.generation, beforeChip);
    EXPECT_TRUE(child<QPushButton>(*page, "seChipAll")->isChecked());

    // PERC's full-screen button: PERC, in full screen, with the header controls; PARTS brings the panel back.
    trigger(*page, "seSection", "seTab0");
    click(*page, "sePart1full");
    EXPECT_TRUE(state.link.fullScreen);
    EXPECT_EQ(state.trackIndex, 1);
    EXPECT_EQ(child<QWidget>(*page, "seParts"), nullptr);
    EXPECT_FALSE(child<QWidget>(*page, "seToolbar")->isVisible()) << "the toolbar takes no room in full screen";
    EXPECT_EQ(child<QToolButton>(*page, "seFsTrack")->text(), "PERC");
    click(*page, "seFsParts");
    EXPECT_NE(child<QWidget>(*page, "sePart1full"), nullptr);
    click(*page, "sePart1full");
    EXPECT_TRUE(state.link.fullScreen) << "pressed in full screen it only selects the track";
    click(*page, "seMidiEditor");
    EXPECT_FALSE(state.link.fullScreen);
    EXPECT_TRUE(child<QWidget>(*page, "seToolbar")->isVisible());

    // A Pa5X element with one clip has no track menu in full screen.
    auto* kstPage = road.openFolder(writeKst(fx.folder.path()));
    ASSERT_NE(kstPage, nullptr);
    kstPage->state().kstStyleFile = kstPage->state().kstDocument()->styles.front().fileName;
    kstPage->state().selectElement(1);
    click(*kstPage, "seMidiEditor");
    EXPECT_NE(child<QToolButton>(*kstPage, "seFsElement"), nullptr);
    EXPECT_EQ(child<QToolButton>(*kstPage, "seFsTrack"), nullptr);
    click(*kstPage, "seMidiEditor");
}

TEST(StyleEditorPage, KstChordTableLengthAndKey)
{
    HomeWithPage road(true);
    auto& [fx, home, workspace] = road;
    testing::KstStyleSpec style = kstStyle("Alpha");
    style.elements.front().clips[1].description = testing::kstClipDescription({{"Maj", 7}, {"Min7", 2}});
    testing::KstFolderSpec spec;
    spec.styles = {style};
    spec.soundBanks = false;
    const fs::path folder = fx.folder.path() / "Chords.KST";
    testing::writeKstFolder(folder, spec);
    auto* page = road.openFolder(folder);
    ASSERT_NE(page, nullptr);
    page->state().kstStyleFile = page->state().kstDocument()->styles.front().fileName;
    trigger(*page, "seSection", "seTab3");
    // Drum, the first clip, has no table; Bass has one.
    EXPECT_NE(child<QLabel>(*page, "seKstNoChordTable"), nullptr);
    click(*page, "seChip1");
    auto* maj = child<QComboBox>(*page, "seKstChordEntry0");
    ASSERT_NE(maj, nullptr);
    EXPECT_EQ(maj->itemText(0), "CV7");
    EXPECT_EQ(maj->itemText(1), "CV1");
    EXPECT_EQ(maj->count(), 7);
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "kst-chord-table"));
    Q_EMIT maj->activated(3);
    settle();
    EXPECT_EQ(text(*page, "seMessage"), "U krye: Chord Table. Zhbëj me butonin Undo.");
    EXPECT_EQ(child<QComboBox>(*page, "seKstChordEntry0")->itemText(0), "CV3");
    click(*page, "seKstChordAllTracks");
    EXPECT_TRUE(page->state().settings.chordTableAllTracks);

    typeNumber(*page, "seLength", "2");
    EXPECT_EQ(text(*page, "seMessage"), "U krye: CV Length 2. Zhbëj me butonin Undo.");
    EXPECT_EQ(fieldOf(*page, "seLength"), "2");
    typeNumber(*page, "seLength", "33");
    EXPECT_EQ(text(*page, "seMessage"), "CV Length duhet të jetë nga 1 deri në 32 masa.");
    auto* key = child<QComboBox>(*page, "seKey");
    ASSERT_TRUE(key->isEnabled());
    Q_EMIT key->activated(keyValue(2, 7));
    settle();
    EXPECT_TRUE(text(*page, "seMessage").startsWith("U krye: Tonaliteti ")) << text(*page, "seMessage").toStdString();
}

TEST(StyleEditorPage, TrackSoundPickerFromAPartsRow)
{
    HomeWithPage road(true);
    auto& [fx, home, workspace] = road;
    const fs::path set = writeStyleSet(fx.folder.path());
    testing::KorfBankBuilder bank(testing::KorfBankBuilder::Form::Long);
    bank.add(testing::KorfRecordFields{"Warm Pad", 4, 10, 7, 0x10, 0}, 0x1005, formats::ByteVector(64, 0));
    testing::writeTree(set, {{"SOUND/USER02.PCG", bank.build()}});
    auto* page = road.openFolder(set);
    ASSERT_NE(page, nullptr);
    BROVANE_WAIT_UNTIL(workspace->setA().index != nullptr, 5000);

    bool ran = false;
    onNextDialog<TrackSoundPickerDialog>(ran, [&](TrackSoundPickerDialog& dialog) {
        settle();
        auto* folders = dialog.findChild<QListWidget*>("seSoundFolders");
        ASSERT_NE(folders, nullptr);
        ASSERT_GT(folders->count(), 1);
        EXPECT_TRUE(folders->item(0)->text().startsWith("USER 2")) << folders->item(0)->text().toStdString();
        // It opens on the folder of ACC1's factory Sound; USER 2 holds the set's own.
        EXPECT_NE(folders->currentRow(), 0);
        Q_EMIT folders->itemClicked(folders->item(0));
        settle();
        auto* entries = dialog.findChild<QListWidget*>("seSoundEntries");
        ASSERT_EQ(entries->count(), 1);
        EXPECT_EQ(entries->item(0)->text(), "Warm Pad\nfaqja 1 · nr. 8 · 121,65,7");
        dialog.findChild<QLineEdit*>("seSoundSearch")->setText("pad");
        settle();
        EXPECT_GE(entries->count(), 1);
        EXPECT_TRUE(entries->item(0)->text().contains("USER 2"));
        EXPECT_TRUE(testing::saveScreenshot(dialog, "style-editor", "sound-picker"));
        dialog.findChild<QLineEdit*>("seSoundNumberPC")->setText("128");
        dialog.findChild<QPushButton*>("seSoundApply")->click();
        EXPECT_TRUE(dialog.isVisible()) << "128 keeps the dialog open";
        dialog.findChild<QLineEdit*>("seSoundSearch")->clear();
        settle();
        Q_EMIT entries->itemClicked(entries->item(0));
    });
    click(*page, "sePart3sound");
    BROVANE_WAIT_UNTIL(ran, 5000);
    settle();
    EXPECT_EQ(text(*page, "seMessage"), "U krye: Tingulli i ACC1. Zhbëj me butonin Undo.");
    EXPECT_TRUE(child<QPushButton>(*page, "sePart3sound")->text().contains("Warm Pad"))
        << child<QPushButton>(*page, "sePart3sound")->text().toStdString();
}

TEST(StyleEditorPage, FullScreenHidesTheHomeScreensBars)
{
    HomeWithPage road(false);
    auto& home = road.home;
    road.fx.fileDialogs.answerNext(writeStyleSet(road.fx.folder.path()).string());
    auto* page = road.open();
    ASSERT_NE(page, nullptr);
    click(*page, "seOpenSet");
    click(*page, "seMidiEditor");
    EXPECT_FALSE(home.state().pageBarVisible());
    EXPECT_EQ(child<QWidget>(*page, "seParts"), nullptr);
    click(*page, "seMidiEditor");
    EXPECT_TRUE(home.state().pageBarVisible());
    EXPECT_NE(child<QWidget>(*page, "seParts"), nullptr);
}

TEST(StyleEditorPage, PageKeysOpenTheShortcutEditorTheManualAndTheMixer)
{
    HomeWithPage road(false);
    road.fx.fileDialogs.answerNext(writeStyleSet(road.fx.folder.path()).string());
    auto* page = road.open();
    ASSERT_NE(page, nullptr);
    click(*page, "seOpenSet");

    QTest::keyClick(page, Qt::Key_F12);
    settle();
    auto* shortcuts = page->findChild<shell::EditorShortcutsDialog*>();
    ASSERT_NE(shortcuts, nullptr);
    EXPECT_TRUE(shortcuts->isVisible());
    shortcuts->reject();
    settle();

    QTest::keyClick(page, Qt::Key_F1);
    settle();
    auto* manual = page->findChild<shell::ManualView*>();
    ASSERT_NE(manual, nullptr);
    EXPECT_TRUE(manual->isVisible());
    manual->close();
    settle();

    QTest::keyClick(page, Qt::Key_F3);
    EXPECT_EQ(page->state().tab, 1);
    QTest::keyClick(page, Qt::Key_F3);
    EXPECT_EQ(page->state().tab, 0);
}

TEST(StyleEditorPage, ShowingThePageTakesTheStyleAnotherPageLeftForIt)
{
    HomeWithPage road(false);
    auto* page = road.open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(road.home.state().showPage("mergePa4x").ok());
    road.workspace->openSetA(formats::readSetDocument(writeStyleSet(road.fx.folder.path())));
    // As "Redakto" of the Merge SET window does it: the request, then the page by its key.
    road.workspace->pendingStyleOpen = merge::PendingStyleOpen{road.workspace->setA().document->banks[0].key, "", 1};
    ASSERT_TRUE(road.home.state().showPage("styleEditor").ok());
    settle();
    EXPECT_FALSE(road.workspace->pendingStyleOpen.has_value());
    EXPECT_EQ(page->state().slot, 1);
    EXPECT_EQ(text(*page, "seStyleName"), "Drums");
}

// Picks the entry of an option list that reads `entry`.
void pickOption(OptionListDialog& dialog, const QString& entry)
{
    settle();
    auto* list = dialog.findChild<QListWidget*>("optionList");
    ASSERT_NE(list, nullptr);
    const auto found = list->findItems(entry, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << entry.toStdString();
    Q_EMIT list->itemClicked(found.front());
}

void choose(QWidget& root, const char* key, const QString& entry)
{
    auto* box = child<QComboBox>(root, key);
    ASSERT_NE(box, nullptr) << key;
    const int at = box->findText(entry);
    ASSERT_GE(at, 0) << key << " " << entry.toStdString();
    box->setCurrentIndex(at);
    Q_EMIT box->activated(at);
    settle();
}

TEST(StyleEditorPage, CopyTabsAndCopyMenusOfBothViews)
{
    HomeWithPage road(true);
    auto& [fx, home, workspace] = road;
    auto* page = road.openFolder(writeStyleSet(fx.folder.path()));
    ASSERT_NE(page, nullptr);
    trigger(*page, "seSection", "seTab5");
    ASSERT_NE(child<QWidget>(*page, "seCopyTab"), nullptr);
    EXPECT_EQ(child<QComboBox>(*page, "seCopySource")->currentText(), "Stili aktual");
    // "All" on one side only: refused before anything changes.
    choose(*page, "seCopyElementFrom", "All");
    click(*page, "seCopyExecute");
    EXPECT_EQ(text(*page, "seMessage"), "Elementi \"All\" zgjidhet në të dyja anët.");
    EXPECT_EQ(workspace->revision(), 0);
    choose(*page, "seCopySource", "Drums");
    choose(*page, "seCopyElementFrom", "Var1");
    choose(*page, "seCopyElementTo", "Var2");
    EXPECT_EQ(child<QComboBox>(*page, "seCopySource")->currentText(), "Drums");
    click(*page, "seCopyExecute");
    EXPECT_EQ(text(*page, "seMessage"), "U krye: Copy. Zhbëj me butonin Undo.");
    EXPECT_EQ(workspace->revision(), 1);
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "copy"));

    // Copy All from the section menu: a list of the other Variations.
    bool asked = false;
    onNextDialog<OptionListDialog>(asked, [](OptionListDialog& dialog) { pickOption(dialog, "Var4"); });
    trigger(*page, "seSection", "seCopyAll");
    settle();
    EXPECT_TRUE(asked);
    EXPECT_EQ(text(*page, "seMessage"), "U krye: Copy All Var1 → Var4. Zhbëj me butonin Undo.");

    // The Pa5X view's Copy tab on a KST with a pad.
    testing::KstFolderSpec spec;
    spec.styles = {kstStyle("Alpha"), kstStyle("Beta", 2)};
    spec.pads = {"Hit"};
    spec.soundBanks = false;
    const fs::path folder = fx.folder.path() / "Copy.KST";
    testing::writeKstFolder(folder, spec);
    fx.fileDialogs.answerNext(folder.string());
    click(*page, "seOpenSet");
    page->state().kstStyleFile = page->state().kstDocument()->styles.front().fileName;
    trigger(*page, "seSection", "seTab5");
    ASSERT_NE(child<QWidget>(*page, "seKstCopyTab"), nullptr);
    EXPECT_EQ(child<QComboBox>(*page, "seKstCopyStyle")->currentText(), "Alpha");
    EXPECT_EQ(child<QComboBox>(*page, "seKstCopyTrack")->currentText(), "Drum");
    choose(*page, "seKstCopyStyle", "Beta");
    choose(*page, "seKstCopyTarget", "Acc2");
    click(*page, "seKstCopyExecute");
    EXPECT_EQ(text(*page, "seMessage"), "Ky stil s'ka track model për ta krijuar këtë.");
    EXPECT_TRUE(workspace->kstEdits().empty());
    choose(*page, "seKstCopyTarget", "Bass");
    click(*page, "seKstCopyExecute");
    EXPECT_EQ(text(*page, "seMessage"), "U krye: Copy. Zhbëj me butonin Undo.");
    EXPECT_EQ(workspace->kstEdits().size(), 1U);
    choose(*page, "seKstCopyPadTarget", "Të gjitha elementet");
    click(*page, "seKstCopyPadExecute");
    EXPECT_EQ(text(*page, "seMessage"), "U krye: Copy from Pad. Zhbëj me butonin Undo.");
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "kst-copy"));
}

TEST(StyleEditorPage, StylePropertiesOfThePa4xHeadRow)
{
    HomeWithPage road(true);
    auto& [fx, home, workspace] = road;
    auto* page = road.openFolder(writeStyleSet(fx.folder.path()));
    ASSERT_NE(page, nullptr);
    bool renamed = false;
    onNextDialog<merge_screens::StyleRenameDialog>(renamed, [](merge_screens::StyleRenameDialog& dialog) {
        auto* field = dialog.findChild<QLineEdit*>("styleName");
        field->setText("Ballad");
        Q_EMIT field->textEdited("Ballad");
        dialog.findChild<QPushButton*>("renameOk")->click();
    });
    click(*page, "seRename");
    settle();
    EXPECT_TRUE(renamed);
    EXPECT_EQ(text(*page, "seStyleName"), "Ballad");

    typeNumber(*page, "seLength", "2");
    EXPECT_EQ(text(*page, "seMessage"), "U krye: CV Length 2. Zhbëj me butonin Undo.");
    EXPECT_EQ(fieldOf(*page, "seLength"), "2");
    typeNumber(*page, "seLength", "33");
    EXPECT_EQ(text(*page, "seMessage"), "CV Length duhet të jetë nga 1 deri në 32 masa.");
    choose(*page, "seKey", "Re maxhor (D)");
    EXPECT_EQ(text(*page, "seMessage"), "U krye: Tonaliteti Re maxhor (D). Zhbëj me butonin Undo.");
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "properties"));
}

TEST(StyleEditorPage, ImportExportWritesAndReadsAMarkedFile)
{
    HomeWithPage road(true);
    auto& [fx, home, workspace] = road;
    auto* page = road.openFolder(writeStyleSet(fx.folder.path()));
    ASSERT_NE(page, nullptr);
    trigger(*page, "seSection", "seTab7");
    const fs::path file = fx.folder.path() / "Dense.mid";
    fx.fileDialogs.answerNext(file.string());
    click(*page, "seExportSmf");
    EXPECT_EQ(text(*page, "seMessage"), "U ruajt " + QString::fromStdString(file.string()));
    fx.fileDialogs.answerNext(file.string());
    click(*page, "seImportSmf");
    EXPECT_EQ(text(*page, "seMessage"), "U importuan 3 pjesë: v1cv1, v1cv2, v2cv1.");
    EXPECT_EQ(workspace->revision(), 1);
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "import-export"));
}

TEST(StyleEditorPage, TimeSliceMakesAKitAndADrumPatternOfTheStyle)
{
    HomeWithPage road(true);
    auto& [fx, home, workspace] = road;
    const fs::path folder = writeStyleSet(fx.folder.path());
    testing::ResourceSetSpec spec;
    testing::addTimeSliceTemplate(spec, {testing::ResourceLayout::Pa4X, false, 49, 3, 9, 0, "Template", 0x70});
    testing::writeTree(folder, testing::resourceSetFiles(spec));
    // Two seconds of mono hits, one every quarter of a second.
    style_ops::LoopAudio loop{{std::vector<std::int16_t>(88200)}, 44100};
    for (std::size_t i = 0; i < loop.channels[0].size(); ++i)
        loop.channels[0][i] = static_cast<std::int16_t>((i % 11025) < 400 ? ((i % 7) * 4000) - 12000 : 0);
    const fs::path wav = fx.folder.path() / "Groove.wav";
    testing::writeTree(fx.folder.path(), {{"Groove.wav", style_ops::writeLoopWav(loop)}});
    auto* page = road.openFolder(folder);
    ASSERT_NE(page, nullptr);
    trigger(*page, "seSection", "seTab7");

    bool made = false;
    onNextDialog<style_ops::TimeSliceDialog>(made, [&](style_ops::TimeSliceDialog& dialog) {
        fx.fileDialogs.answerNext(wav.string());
        dialog.findChild<QAbstractButton*>("tsOpen")->click();
        auto* create = dialog.findChild<QAbstractButton*>("tsCreate");
        BROVANE_WAIT_UNTIL(create->isEnabled(), 20000);
        EXPECT_TRUE(testing::saveScreenshot(dialog, "style-editor", "time-slice-maker"));
        create->click();
    });
    click(*page, "seTimeSlice");
    BROVANE_WAIT_UNTIL(made && workspace->revision() == 2, 20000);
    EXPECT_EQ(text(*page, "seMessage"), "U krye: Time Slice \"Groove\". Zhbëj me butonin Undo.");
    EXPECT_TRUE(workspace->hasUntestedTimeSlice());
    EXPECT_EQ(fieldOf(*page, "seTempo"), "120")
        << "the tempo option, ticked by default: one bar of four quarters in 2 s";
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "time-slice"));
}

TEST(StyleEditorPage, NewStyleAndMidiToStyleFromTheToolbar)
{
    HomeWithPage road(true);
    auto& [fx, home, workspace] = road;
    auto* page = road.openFolder(writeStyleSet(fx.folder.path()));
    ASSERT_NE(page, nullptr);
    click(*page, "seNewStyle");
    EXPECT_EQ(text(*page, "seStyleName"), "NEW STYLE 4");
    EXPECT_TRUE(text(*page, "seMessage").startsWith("U krijua stil bosh te USER01/4."));
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "new-style"));

    const fs::path song = fx.folder.path() / "Ballad.mid";
    const auto bytes = formats::writeMidiFile(testing::twelveChannelSong(32));
    std::ofstream(song, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    fx.fileDialogs.answerNext(song.string());
    click(*page, "seMidiToStyle");
    EXPECT_EQ(text(*page, "seStyleName"), "Ballad");
    EXPECT_TRUE(text(*page, "seMessage").startsWith("Stili \"Ballad\" u krijua te USER01/5 nga kënga"));
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "midi-to-style"));
}

TEST(StyleEditorPage, PadEditOfAPa4xStyleAndItsSet)
{
    HomeWithPage road(true);
    auto& [fx, home, workspace] = road;
    const fs::path folder = fx.folder.path() / "Pads.SET";
    testing::writePa4xConversionSet(folder);
    auto* page = road.openFolder(folder);
    ASSERT_NE(page, nullptr);
    trigger(*page, "seSection", "seTab10");
    ASSERT_NE(child<QWidget>(*page, "sePa4xPads"), nullptr);
    EXPECT_EQ(child<QComboBox>(*page, "sePadAssign0")->currentText(), "USER06/4 Brass Hit");
    choose(*page, "sePadAssign0", "Pa Pad");
    EXPECT_EQ(text(*page, "seMessage"), "U krye: Pad 1. Zhbëj me butonin Undo.");
    EXPECT_EQ(child<QComboBox>(*page, "sePadAssign0")->currentText(), "Pa Pad");
    EXPECT_EQ(child<QComboBox>(*page, "sePa4xPadChoice")->count(), 4);
    click(*page, "sePa4xPadUp");
    EXPECT_EQ(text(*page, "seMessage"), "U krye: Transpose +1. Zhbëj me butonin Undo.");
    EXPECT_NE(child<QTableWidget>(*page, "seEventTable"), nullptr);
    EXPECT_TRUE(testing::saveScreenshot(home, "style-editor", "pad-edit"));
}

TEST(StyleEditorNumberBox, HandsOnOnlyANewWholeNumber)
{
    std::vector<int> values;
    NumberBox box(120, "BPM", [&values](int v) { values.push_back(v); });
    for (const char* typed : {"abc", "120", " 120 ", "", "12.5", " 130 "}) {
        box.field()->setText(typed);
        Q_EMIT box.field()->editingFinished();
    }
    EXPECT_EQ(values, (std::vector<int>{130}));
    NumberBox shown(4, "masa", {});
    EXPECT_FALSE(shown.field()->isEnabled());
}

TEST(StyleEditorPage, AnEmbeddedEditorStaysWhileItsKeyStays)
{
    std::vector<std::string> made;
    StyleEditorPageHooks hooks;
    hooks.editorFactory = [&made](StyleEditorState&, const std::string& key, QWidget* parent) {
        made.push_back(key);
        auto* editor = new QLabel("editor", parent);
        editor->setObjectName("fakeEditor");
        return editor;
    };
    HomeWithPage road(false, hooks);
    road.fx.fileDialogs.answerNext(writeStyleSet(road.fx.folder.path()).string());
    auto* page = road.open();
    ASSERT_NE(page, nullptr);
    click(*page, "seOpenSet");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(child<QLabel>(*page, "seNoteView"), nullptr);
    trigger(*page, "seSection", "seTab1");
    EXPECT_FALSE(child<QLabel>(*page, "fakeEditor")->isVisible());
    EXPECT_FALSE(child<QToolButton>(*page, "sePlay")->isEnabled()); // no editor has attached itself
    trigger(*page, "seSection", "seTab0");
    EXPECT_TRUE(child<QLabel>(*page, "fakeEditor")->isVisible());
    EXPECT_EQ(made.size(), 1u);
    trigger(*page, "seElement", "seElement1");
    EXPECT_EQ(made.size(), 2u);
    EXPECT_NE(made[0], made[1]);
}

} // namespace
} // namespace brovane::style_editor::test

namespace brovane::style_editor::test {
namespace {

// The first action's row buttons of the shortcuts dialog end in its id.
std::string firstShortcutAction(QWidget& dialog)
{
    for (auto* button : dialog.findChildren<QPushButton*>())
        if (button->objectName().startsWith("shortcutClear_"))
            return button->objectName().mid(int(std::string_view("shortcutClear_").size())).toStdString();
    return {};
}

shell::EditorShortcutsDialog* openShortcuts(StyleEditorPage& page)
{
    QTest::keyClick(&page, Qt::Key_F12);
    settle();
    return page.findChild<shell::EditorShortcutsDialog*>();
}

TEST(StyleEditorPage, ShortcutPresetsGoToAFileAndComeBackAndAWrongFileChangesNothing)
{
    HomeWithPage road(false);
    auto& fx = road.fx;
    fx.fileDialogs.answerNext(writeStyleSet(fx.folder.path()).string());
    auto* page = road.open();
    ASSERT_NE(page, nullptr);
    click(*page, "seOpenSet");
    auto* dialog = openShortcuts(*page);
    ASSERT_NE(dialog, nullptr);
    const std::string action = firstShortcutAction(*dialog);
    ASSERT_FALSE(action.empty());

    // The action without keys is what the preset keeps; an extension is added to a name without one.
    click(*dialog, ("shortcutClear_" + action).c_str());
    fx.fileDialogs.answerNext((fx.folder / "mine").string());
    click(*dialog, "shortcutPresetSave");
    EXPECT_EQ(text(*dialog, "shortcutPresetStatus"), "Shkurtoret u ruajtën te mine.vexkeys.");
    ASSERT_TRUE(fs::is_regular_file(fx.folder / "mine.vexkeys"));
    click(*dialog, ("shortcutDefault_" + action).c_str());
    EXPECT_FALSE(fx.settings.get("shortcuts").contains(action));

    fx.fileDialogs.answerNext((fx.folder / "mine.vexkeys").string());
    click(*dialog, "shortcutPresetLoad");
    EXPECT_TRUE(text(*dialog, "shortcutPresetStatus").startsWith("U morën shkurtoret nga mine.vexkeys: "))
        << text(*dialog, "shortcutPresetStatus").toStdString();
    EXPECT_EQ(fx.settings.get("shortcuts")[action], shell::Json::array());
    EXPECT_TRUE(testing::saveScreenshot(*dialog, "shortcuts", "sq-preset-loaded"));

    const std::string huge = "{\"format\": \"brovane-shortcuts\", \"version\": 1, \"shortcuts\": {\"a\": [" +
                             std::string(400 * 1024, ' ') + "]}}";
    struct Refused {
        const char* name;
        std::string bytes;
        const char* says;
    };
    for (const Refused& bad : std::vector<Refused>{
             {"settings", "{\"language\": \"sq\"}", "nuk është paracaktim shkurtoresh"},
             {"damaged", "{\"format\": \"brovane-shortcuts\", \"version\": 1, \"shortcuts\": {\"" + action + "\": [",
              "është i dëmtuar"},
             {"huge", huge, "shumë i madh"}}) {
        SCOPED_TRACE(bad.name);
        const shell::Json before = fx.settings.get("shortcuts");
        const std::string storedBefore = shell::readWholeFile(fx.settings.file());
        const fs::path file = fx.folder / (std::string(bad.name) + ".vexkeys");
        shell::writeFileSafely(file, bad.bytes);
        fx.fileDialogs.answerNext(file.string());
        click(*dialog, "shortcutPresetLoad");
        const QString status = text(*dialog, "shortcutPresetStatus");
        EXPECT_TRUE(status.startsWith("Paracaktimi nuk u hap: ") && status.contains(bad.says)) << status.toStdString();
        EXPECT_EQ(fx.settings.get("shortcuts"), before);
        EXPECT_EQ(shell::readWholeFile(fx.settings.file()), storedBefore);
    }
    EXPECT_TRUE(testing::saveScreenshot(*dialog, "shortcuts", "sq-preset-refused"));
    dialog->reject();
    settle();

    // The same in English.
    fx.translator.setLanguage("en");
    settle();
    dialog = openShortcuts(*page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(child<QPushButton>(*dialog, "shortcutPresetSave")->text(), "Save as preset…");
    fx.fileDialogs.answerNext((fx.folder / "settings.vexkeys").string());
    click(*dialog, "shortcutPresetLoad");
    EXPECT_EQ(text(*dialog, "shortcutPresetStatus"),
              "The preset was not opened: This file is not a Brovane shortcut preset (.vexkeys).");
    EXPECT_TRUE(testing::saveScreenshot(*dialog, "shortcuts", "en-preset-refused"));
    dialog->reject();
    settle();
}

} // namespace
} // namespace brovane::style_editor::test
