// The deeper states of the pages in English, reached as a user reaches them from the home screen: a style open in
// the Style Editor with each of its sections, its dialogs, the MIDI editor's panels and the Chord Pads window; the
// Merge pages with sets open and the copy preview; Stems, Sampler, the set library and the comparison with their
// own data loaded. Every text shown must be an English text of the table, by the same rule as the walk over the
// pages as they first open.
#include "app/devices/engine_binding.h"
#include "app/devices/tests/capture_fakes.h"
#include "app/formats/set_folder.h"
#include "app/merge_screens/tests/pa5x_save_fixtures.h"
#include "app/merge_screens/ui/merge_screen.h"
#include "app/merge_screens/ui/set_panel.h"
#include "app/midi_editor/ui/midi_editor_view.h"
#include "app/stems/ui/tests/stems_page_support.h"
#include "app/style_editor/tests/style_editor_fixture.h"
#include "app/tests/english_texts.h"
#include "app/tests/english_walk_home.h"
#include "testing/korf_builder.h"
#include "testing/korg_multisample_fixtures.h"
#include "testing/merge_copy_fixtures.h"
#include "testing/merge_fixtures.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/pa4x_set_fixture.h"
#include "testing/pa4x_to_pa5x_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/qt/next_popup.h"
#include "testing/qt/screenshots.h"
#include "testing/sampler_fixtures.h"
#include "testing/scoped_environment.h"
#include "testing/scripted_keyboard.h"
#include "testing/sound_usage_fixtures.h"
#include "testing/style_fixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace brovane {
namespace {

using test::EnglishTexts;
using test::expectEnglish;
using test::Walk;

// The shown widget of that key: rebuilt parts wait hidden for their deletion.
template <class W> W* shown(QWidget& root, const QString& key)
{
    // A widget counts as visible only when its parents are shown too, so one on a page that is not
    // in front is passed over as well as one that is itself hidden.
    for (W* widget : root.findChildren<W*>(key))
        if (widget->isVisible())
            return widget;
    return nullptr;
}

// Each test gets a fresh walk, with its own home window, workspace and temporary folder. The
// helpers settle the window before they look a widget up and again after they act on it, so a test
// can go straight from one step to the next. An ASSERT inside a void helper leaves that helper
// alone and the test runs on, which is why the tests assert again on the widgets they need next.
struct DeeperWalk : ::testing::Test {
    const EnglishTexts english;
    Walk walk;

    QWidget* page(const std::string& key)
    {
        // A page that cannot be shown is recorded as a failure, but the lookup below still runs;
        // callers check the pointer for null before using it.
        EXPECT_TRUE(walk.home->state().showPage(key).ok()) << key;
        walk.settle();
        return walk.home->pageWidget(key);
    }
    // Presses the button as a user would, with a mouse event at its middle. The widget has to be
    // visible and enabled first, so a wrong key or a greyed-out button fails here under its own
    // name and not later as a missing result.
    void click(QWidget& root, const QString& key)
    {
        walk.settle();
        auto* widget = shown<QAbstractButton>(root, key);
        ASSERT_NE(widget, nullptr) << key.toStdString();
        ASSERT_TRUE(widget->isEnabled()) << key.toStdString();
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
        walk.settle();
    }
    // Runs a menu entry without popping the menu up: the action is found by its object name among
    // the menu's children and triggered directly. No popup loop starts that would have to be
    // closed again.
    void trigger(QWidget& root, const QString& menuKey, const QString& actionKey)
    {
        walk.settle();
        auto* button = shown<QToolButton>(root, menuKey);
        ASSERT_NE(button, nullptr) << menuKey.toStdString();
        auto* action = button->menu()->findChild<QAction*>(actionKey);
        ASSERT_NE(action, nullptr) << actionKey.toStdString();
        action->trigger();
        walk.settle();
    }
    // Opens `files` as SET A and runs the Health Check over it: the page with its results, or null.
    QWidget* checkedSetA(const testing::FileTree& files)
    {
        testing::writeTree(walk.fx.folder.path() / "A.SET", files);
        // The index is loaded and handed over right here, with the ticket that openSetA gave for
        // this set. The page opened next therefore finds the set and its index in place and
        // nothing has to be waited for.
        const auto ticket = walk.workspace->openSetA(formats::readSetDocument(walk.fx.folder.path() / "A.SET"));
        walk.workspace->finishIndexA(ticket, walk.workspace->loadResourceIndex(*walk.workspace->setA().document));
        QWidget* check = page("healthCheck");
        if (check == nullptr)
            return nullptr;
        click(*check, "hcRun");
        // The visible summary title is the sign that the check has produced its results; without
        // it the caller gets null and its ASSERT ends the test.
        return shown<QWidget>(*check, "hcSummaryTitle") != nullptr ? check : nullptr;
    }
    // The same text names the screenshot and marks the failures of the language check, so a
    // failing text can be matched with its picture.
    void lookAt(QWidget& window, const std::string& what)
    {
        walk.settle();
        EXPECT_TRUE(testing::saveScreenshot(window, what, "en-1280x720").has_value());
        expectEnglish(english, window, what, true);
    }
    // Checks, grabs and closes the next modal dialog, whatever its name, after `inside` has worked in it and looked
    // at the states it reached; whether one came.
    bool checkNextModal(const std::string& what, const std::function<void()>& open,
                        const std::function<void(QDialog&)>& inside = {})
    {
        // A modal dialog holds up the call that opens it until it closes, so the work on it is
        // done from a timer that fires inside the dialog's own event loop. The flag stays false
        // when no dialog came, and the caller expects true.
        bool seen = false;
        auto tries = std::make_shared<int>(0);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&, tries] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                // Gives up after 300 empty rounds of 10 ms, about three seconds of a running event
                // loop, so that the poll does not go on for good.
                if (++*tries > 300)
                    poll.stop();
                return;
            }
            // Stopped before anything else: the steps below run the event loop again while the
            // dialog is still the active modal one, and a live timer would then start a second
            // check of it.
            poll.stop();
            QApplication::processEvents();
            seen = true;
            lookAt(*dialog, what);
            if (inside)
                inside(*dialog);
            // Ends the dialog's loop so that open() can return. It is reached even after a failed
            // ASSERT in `inside`, since that returns from the callback alone.
            dialog->reject();
        });
        // Has to run before open(), which may not come back until the dialog has been rejected.
        poll.start(10);
        open();
        walk.settle();
        return seen;
    }
    // A copy pair open on the Merge Pa4X page, both sets checked in English, then the detailed Merge SET window.
    QWidget* openMergeWindow(QWidget& pa4x, const testing::CopyPairOptions& pair)
    {
        const std::filesystem::path folder = walk.fx.folder.path();
        testing::writeCopyPair(folder / "A.SET", folder / "B.SET", pair);
        // The answer is queued before the click, because the click is what asks for the file. A
        // goes to the destination side and B to the source side.
        walk.fx.fileDialogs.answerNext((folder / "A.SET").string());
        click(pa4x, "dstOpen");
        walk.fx.fileDialogs.answerNext((folder / "B.SET").string());
        click(pa4x, "srcOpen");
        expectHomeEnglish("Merge Pa4X, both sets");
        click(pa4x, "detailedMerge");
        // The page widget is itself the merge screen, and the detailed window is asked from it. If
        // the cast fails the result is null and the caller stops there.
        auto* screen = dynamic_cast<merge_screens::MergeScreen*>(&pa4x);
        EXPECT_NE(screen, nullptr);
        QWidget* window = screen != nullptr ? screen->detailedMerge() : nullptr;
        walk.settle();
        return window;
    }
    // The Stems page over a song with stored stems, its inputs the given ones; null when it did not open.
    stems::StemsPage* openStemsSong(devices::test::FakeCaptureSystem& inputs, std::int64_t frames,
                                    const std::vector<stems::StemKind>& quiet)
    {
        auto* stems = dynamic_cast<stems::StemsPage*>(page("stems"));
        if (stems == nullptr)
            return nullptr;
        // The page state keeps a plain pointer to the caller's fake inputs, so a test must set the
        // system's capture back before its local fake goes out of scope.
        stems->state().captureSystem = &inputs;
        const std::filesystem::path song = walk.fx.folder.path() / "Kenga.wav";
        // The stems are stored before the song is opened, so that openSong finds them and the
        // session opens without a split.
        stems::testing::storeSeparation(song, frames, quiet);
        stems->state().openSong(song);
        walk.settle();
        return stems->state().sessionOpen() ? stems : nullptr;
    }
    void expectHomeEnglish(const std::string& what)
    {
        walk.settle();
        expectEnglish(english, *walk.home, what, true);
    }
    // While `act` runs, every window of that object name that comes up is checked, grabbed and closed with the
    // button of `closeKey`; how many came.
    int checkWindowsWhile(const QString& name, const QString& closeKey, const std::function<void()>& act)
    {
        // Differs from checkNextModal in that it handles several windows in a row, needs no
        // modality and picks them by object name. The count also numbers the screenshots: the
        // first report is saved as "reportDialog1", the second as "reportDialog2".
        int seen = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* close = w->findChild<QAbstractButton*>(closeKey);
                // A window already closed may still be listed among the top-level ones while it
                // waits for deletion; the visibility test keeps it from being counted twice.
                if (!w->isVisible() || w->objectName() != name || close == nullptr)
                    continue;
                QApplication::processEvents();
                ++seen;
                EXPECT_TRUE(
                    testing::saveScreenshot(*w, name.toStdString() + std::to_string(seen), "en-1280x720").has_value());
                expectEnglish(english, *w, name.toStdString(), true);
                close->click();
            }
        });
        // Started before act(), since a window that blocks inside act() can be closed only from
        // its own event loop. An interval of 0 fires whenever that loop has nothing else to do.
        timer.start(0);
        act();
        walk.settle();
        return seen;
    }
};

// Goes through the editor in the order a user would: open a set, look at the embedded MIDI editor
// and its panels, change to another part for the Chord Pads, open the player, then visit the
// sections. Later steps build on the style opened first, so the set has to be opened before
// anything else.
TEST_F(DeeperWalk, TheStyleEditorWithAStyleOpenItsSectionsAndTheMidiEditorsPanels)
{
    QWidget* editorPage = page("styleEditor");
    ASSERT_NE(editorPage, nullptr);
    walk.fx.fileDialogs.answerNext(style_editor::test::writeStyleSet(walk.fx.folder.path()).string());
    click(*editorPage, "seOpenSet");
    ASSERT_NE(shown<QWidget>(*editorPage, "midiEditorEmbedded"), nullptr);
    EXPECT_TRUE(testing::saveScreenshot(*walk.home, "styleEditor-style", "en-1280x720").has_value());
    expectHomeEnglish("Style Editor with a style");
    // At 1280 wide the MIDI editor's toolbar wraps rather than scrolls: Loop A-B, the position and the clip's
    // summary are in sight and whole, inside the editor.
    {
        auto* editor = shown<QWidget>(*editorPage, "midiEditorEmbedded");
        ASSERT_NE(editor, nullptr);
        for (const char* key : {"rollLoopZone", "rollPosition", "rollSummary", "rollPlay"}) {
            SCOPED_TRACE(key);
            auto* widget = shown<QWidget>(*editor, key);
            ASSERT_NE(widget, nullptr);
            // The widget's corner is translated into the editor's coordinates, since a widget's
            // own position is relative to its direct parent. QRect::right() is left plus width
            // minus 1, so a widget 100 wide at 1180 ends at 1279 and still fits an editor 1280
            // wide.
            const QRect place(widget->mapTo(editor, QPoint(0, 0)), widget->size());
            EXPECT_GE(place.left(), 0);
            EXPECT_LE(place.right(), editor->width());
            // The size hint is the width the widget asks for to show its content whole; anything
            // narrower means that the layout squeezed it.
            EXPECT_GE(widget->width(), widget->sizeHint().width()) << "cut short";
        }
        EXPECT_EQ(editor->findChild<QWidget*>("rollToolbarScroll"), nullptr);
    }

    // The MIDI editor's panels, one at a time, each closed by its own button.
    for (const auto& [open, close] : {std::pair{"rollQuantBtn", "rollQuantClose"},
                                      {"rollToolsBtn", "rollToolsClose"},
                                      {"rollOpsBtn", "rollOpsClose"},
                                      {"rollFileBtn", "rollFileClose"},
                                      {"rollViewBtn", "rollViewClose"},
                                      {"rollTransportBtn", "rollTransportClose"}}) {
        SCOPED_TRACE(open);
        // Looked up again in every round: if a step rebuilt the editor, a pointer kept from before
        // would lead to the hidden old one.
        auto* editor = shown<QWidget>(*editorPage, "midiEditorEmbedded");
        ASSERT_NE(editor, nullptr);
        if (shown<QAbstractButton>(*editor, open) == nullptr)
            continue; // a panel this track does not offer
        click(*editor, open);
        expectHomeEnglish(open);
        // Clicked through the button itself and not through click(), so a panel without a visible
        // closer is passed over without a failure.
        if (auto* closer = shown<QAbstractButton>(*editor, close))
            closer->click();
        walk.settle();
    }

    // The Chord Pads window on a melodic track.
    auto* part = shown<QWidget>(*editorPage, "sePart2");
    ASSERT_NE(part, nullptr);
    QTest::mouseClick(part, Qt::LeftButton, {}, QPoint(8, 8));
    walk.settle();
    // The click on the part may have rebuilt the editor, so it is fetched anew before its Chord
    // Pads button is looked for.
    auto* editor = shown<QWidget>(*editorPage, "midiEditorEmbedded");
    ASSERT_NE(editor, nullptr);
    if (shown<QAbstractButton>(*editor, "rollChordPadsBtn") != nullptr) {
        click(*editor, "rollChordPadsBtn");
        // The window is looked for after the click has returned, so it does not block as the modal
        // dialogs do and needs no timer; it is closed directly.
        QWidget* pads = shown<QWidget>(*editor, "chordPadsDialog");
        ASSERT_NE(pads, nullptr);
        EXPECT_TRUE(testing::saveScreenshot(*pads, "chordPads", "en-1280x720").has_value());
        expectHomeEnglish("Chord Pads");
        pads->close();
        walk.settle();
    }
    else
        ADD_FAILURE() << "no chord pads on the melodic track";

    // The element player the "Player" button opens.
    EXPECT_TRUE(checkNextModal("styleEditor-player", [&] { click(*editorPage, "sePlayer"); }));

    // Each section of the style, by its menu.
    for (std::size_t tab = 0; tab < style_editor::kPa4xTabs.size(); ++tab) {
        SCOPED_TRACE(style_editor::kPa4xTabs[tab]);
        // The action's key is made from the index: tab 7 gives "seTab7", the entry that the Time
        // Slice test picks by hand.
        trigger(*editorPage, "seSection", QString("seTab%1").arg(tab));
        EXPECT_TRUE(
            testing::saveScreenshot(*walk.home, "styleEditor-tab" + std::to_string(tab), "en-1280x720").has_value());
        expectHomeEnglish(style_editor::kPa4xTabs[tab]);
    }
}

// The dialog's button is reached through section 7. The handler is registered for the name
// "timeSlice" before the click, as the click does not return until the handler has rejected the
// dialog; `seen` then proves that the handler ran and the checks in it were not silently skipped.
TEST_F(DeeperWalk, TheTimeSliceDialogFromImportExport)
{
    QWidget* editorPage = page("styleEditor");
    ASSERT_NE(editorPage, nullptr);
    walk.fx.fileDialogs.answerNext(style_editor::test::writeStyleSet(walk.fx.folder.path()).string());
    click(*editorPage, "seOpenSet");
    trigger(*editorPage, "seSection", "seTab7");
    bool seen = false;
    testing::onNextDialog("timeSlice", [&](QDialog& dialog) {
        QApplication::processEvents();
        seen = true;
        EXPECT_TRUE(testing::saveScreenshot(dialog, "timeSlice", "en-1280x720").has_value());
        expectEnglish(english, dialog, "Time Slice", true);
        dialog.reject();
    });
    click(*editorPage, "seTimeSlice");
    EXPECT_TRUE(seen);
}

// Converts in one direction and then in the other on the same page, so the second half also shows
// that the page's texts follow the change of direction. Both directions need a template of the
// target format beside the set, and the two are written under the folder the page works in.
TEST_F(DeeperWalk, TheConverterInBothDirectionsWithItsReportsAndFolderTable)
{
    QWidget* converter = page("converter");
    ASSERT_NE(converter, nullptr);
    const std::filesystem::path folder = walk.fx.folder.path();
    testing::writePa4xConversionSet(folder / "Live.SET");
    testing::writePa5xTemplateSet(folder / "Template.KST");
    walk.fx.fileDialogs.answerNext((folder / "Live.SET").string());
    click(*converter, "convOpen");
    expectHomeEnglish("converter, a Pa4X set open");
    // The report opens while the conversion runs, so the click is wrapped to have it checked and
    // closed. Exactly one report is expected here, while the way back accepts one or more.
    EXPECT_EQ(checkWindowsWhile("reportDialog", "reportClose", [&] { click(*converter, "convStart"); }), 1);
    EXPECT_TRUE(testing::saveScreenshot(*walk.home, "converter-converted", "en-1280x720").has_value());
    expectHomeEnglish("converter, converted");

    // The other way: a Pa5X set with pads and a keyboard set, onto a Pa4X template, through the folder table.
    testing::KstFolderSpec spec;
    // Makes "Ballad 0", "Ballad 1" and "Ballad 2", the three styles in one folder that the
    // introduction below has to count.
    for (int i = 0; i < 3; ++i)
        spec.styles.push_back(testing::typicalKstStyle("Ballad " + std::to_string(i), i));
    spec.pads = {"Brass Hits"};
    spec.keyboardSets = {"Piano"};
    testing::writeKstFolder(folder / "Live.KST", spec);
    testing::writeMergeFixtureSet(folder / "Template.SET", 1, 2);
    // The direction is chosen before the file is opened, so that the page asks for a KST and not
    // for a SET.
    click(*converter, "convToPa4x");
    walk.fx.fileDialogs.answerNext((folder / "Live.KST").string());
    click(*converter, "convOpen");
    ASSERT_NE(shown<QWidget>(*converter, "convFolderTable"), nullptr);
    EXPECT_TRUE(testing::saveScreenshot(*walk.home, "converter-folder-table", "en-1280x720").has_value());
    expectHomeEnglish("converter, folder table");
    // Counts of one read in the singular.
    QStringList intro;
    // Keeps each introduction up to its first full stop, so that the comparison covers the
    // sentence with the counts and not what follows it. The labels are told apart by how they
    // begin.
    for (auto* label : converter->findChildren<QLabel*>())
        if (label->isVisible() && (label->text().startsWith("The KST has") || label->text().startsWith("The chosen")))
            intro.push_back(label->text().section('.', 0, 0));
    // One folder and one bank read in the singular beside three styles in the plural, so both
    // forms are tested in a single sentence.
    EXPECT_TRUE(intro.contains("The KST has 1 style folder with 3 styles; all of them need 1 style bank"))
        << intro.join(" | ").toStdString();
    EXPECT_TRUE(intro.contains("The chosen ones need 1 bank")) << intro.join(" | ").toStdString();
    EXPECT_GE(checkWindowsWhile("reportDialog", "reportClose", [&] { click(*converter, "convStart"); }), 1);
    expectHomeEnglish("converter, converted to Pa4X");
}

// Runs the check over a set with stray samples and a style that cannot be read, which gives the
// page findings to word. The results are checked once as they first appear and again with a detail
// opened, since a closed detail keeps its text out of sight.
TEST_F(DeeperWalk, TheHealthCheckWithItsResultsAndHints)
{
    QWidget* check = checkedSetA(testing::usageSetWithStraySamples({.unreadableStyle = true}));
    ASSERT_NE(check, nullptr);
    expectHomeEnglish("health check results");
    if (shown<QAbstractButton>(*check, "hcDetails") != nullptr)
        click(*check, "hcDetails");
    EXPECT_TRUE(testing::saveScreenshot(*walk.home, "healthCheck-results", "en-1280x720").has_value());
    expectHomeEnglish("health check details");
}

// A multisample whose zone is rooted away from its sample: the check's fault line for it reads in English, under
// the title of the file the index passed it over in.
TEST_F(DeeperWalk, TheHealthCheckOfAKeyMapFault)
{
    testing::ResourceSetSpec spec;
    spec.resources = testing::sampleFixtureResources(testing::ResourceLayout::Pa4X);
    // The sound refers to its multisample by id, so the resources have to be filled in before this
    // line.
    spec.sounds = {{"Piano", 9, 0, {spec.resources.multisamples[0].id}}};
    // Zones count from zero, so this is the second one. Its root becomes 69 while its sample stays
    // at 57, twelve semitones apart, and the message expected below names zone 1 with these two
    // numbers.
    spec.resources.multisamples[0].zones[1].rootKey = 69;
    QWidget* check = checkedSetA(testing::resourceSetFiles(spec));
    ASSERT_NE(check, nullptr);
    // The button is a toggle: one that is already checked is left alone, because another click
    // would close its detail again.
    for (auto* more : check->findChildren<QToolButton*>("hcDetails"))
        if (more->isVisible() && !more->isChecked())
            QTest::mouseClick(more, Qt::LeftButton);
    walk.settle();
    EXPECT_TRUE(testing::saveScreenshot(*walk.home, "healthCheck-key-map", "en-1280x720").has_value());
    QStringList texts;
    for (auto* label : check->findChildren<QLabel*>())
        if (label->isVisible())
            texts.push_back(label->text());
    EXPECT_TRUE(texts.contains("A problem in MULTISMP/RAM.KMP")) << texts.join(" | ").toStdString();
    // filter() keeps the texts that contain the counts anywhere, where contains() wants the whole
    // text to be equal. The size of 1 also rules out that the line is shown twice.
    EXPECT_TRUE(texts.filter("0 styles · 1 USER Sound · 4 samples").size() == 1) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Technical details: [error] KMP: Piano: zone 1 has root key 69, its sample 57"))
        << texts.join(" | ").toStdString();
}

// A set with every other fault of its USER resources: each finding's technical detail reads as one English message.
TEST_F(DeeperWalk, TheHealthCheckOfTheOtherUserResourceFaults)
{
    // The set brings many faults at once, so one run covers the wording of each. The details are
    // opened first, then the page is checked from the top and the list is grabbed a second time
    // from its end.
    QWidget* check = checkedSetA(testing::userResourceFaultSet());
    ASSERT_NE(check, nullptr);
    for (auto* more : check->findChildren<QToolButton*>("hcDetails"))
        if (!more->isChecked())
            QTest::mouseClick(more, Qt::LeftButton);
    walk.settle();
    EXPECT_TRUE(testing::saveScreenshot(*walk.home, "healthCheck-resource-faults", "en-1280x720").has_value());
    // The findings are longer than one screen, so the areas are scrolled to their end for the
    // second picture.
    for (auto* scroll : check->findChildren<QScrollArea*>())
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    walk.settle();
    EXPECT_TRUE(testing::saveScreenshot(*walk.home, "healthCheck-resource-faults-end", "en-1280x720").has_value());
    expectHomeEnglish("health check of the USER resource faults");
    QStringList details;
    // Only visible labels are gathered, so a detail that failed to open shows up below as a
    // missing line.
    for (auto* label : check->findChildren<QLabel*>("hcDetail"))
        if (label->isVisible())
            details.push_back(label->text());
    // Each line has to equal a label's whole text, with its prefix. The lines hold characters
    // beyond ASCII, such as the arrow, and are therefore read as UTF-8. On a failure all the
    // details found are printed for comparison.
    for (const char* detail : {
             "[error] MULTISMP/RAM.KMP: multisample Piano: zone 1 has root key 69, its sample 57; left out",
             "[error] SOUND/BROKEN.PCG: Not a KORF bank; left out",
             "[error] KMP: 3 zones point to a PCM that is missing or elsewhere (e.g. Piano C4 → RAM01/0)",
             "[error] Sound \"One\": 1 multisample is missing",
             "[error] Sound \"Two\": the same slot as \"One\"",
             "[error] PCM/RAM04.PCM: sample \"Kick\" has bank 1 in its entry, the file expects 3",
             "[error] PCM/RAM04.PCM: sample \"Unused\": the length of its data does not match",
             "[error] PCM/RAM04.PCM: sample \"Unused\" at the same place as \"Kick\"",
         })
        EXPECT_TRUE(details.contains(QString("Technical details: ") + QString::fromUtf8(detail)))
            << detail << "\n"
            << details.join("\n").toStdString();
}

// Covers both merge pages in one walk. The Pa5X half stops at a queued copy, and the Pa4X half
// goes on into the detailed window and from there to the player. The two halves use files with
// different extensions, so their A and B do not overwrite each other in the shared folder.
TEST_F(DeeperWalk, TheMergePagesWithBothSetsOpenAndACopyMade)
{
    const std::filesystem::path folder = walk.fx.folder.path();
    // Pa5X: two KSTs, a bank of B queued for A.
    QWidget* pa5x = page("mergePa5x");
    ASSERT_NE(pa5x, nullptr);
    // Here the source is opened before the destination, the reverse of openMergeWindow, and the
    // queued answers have to follow the same order.
    walk.fx.fileDialogs.answerNext(
        merge_screens::test::writePianoKst(folder / "B.KST", {"Song", "Ballad", "Waltz"}).string());
    click(*pa5x, "srcOpen");
    walk.fx.fileDialogs.answerNext(
        merge_screens::test::writePianoKst(folder / "A.KST", {"Home"}, {.resources = false}).string());
    click(*pa5x, "dstOpen");
    click(*pa5x, "srcCopyBank");
    EXPECT_TRUE(testing::saveScreenshot(*walk.home, "mergePa5x-queued", "en-1280x720").has_value());
    expectHomeEnglish("Merge Pa5X, a bank queued");

    // Pa4X: both sets open, then the detailed Merge SET window over them.
    QWidget* pa4x = page("mergePa4x");
    ASSERT_NE(pa4x, nullptr);
    // The helper has already checked the page with both sets open, so what is left here is the
    // window itself.
    QWidget* window = openMergeWindow(*pa4x, {.opaqueStylesInB = 3});
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(testing::saveScreenshot(*window, "mergeSetWindow", "en-1280x720").has_value());
    // Checked on its own window, as the home check is given the home widget as its root.
    expectEnglish(english, *window, "Merge SET window", true);

    // A style of SET B chosen, and the Style Player over it.
    auto* panel = window->findChild<merge_screens::SetPanel*>("setPanelB");
    ASSERT_NE(panel, nullptr);
    // The row is taken from the panel by slot number, so the test does not depend on where the row
    // lies on the screen.
    QWidget* row = panel->slotRowWidget(0);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(20, 8));
    walk.settle();
    // The player button is clicked after a row has been chosen, so that the player has a style to
    // open with.
    EXPECT_TRUE(checkNextModal("stylePlayer", [&] { click(*window, "player"); }));
}

// Opens a KST and visits every tab the page has. The number of tabs is read from the widget, so a
// tab added later is walked through without a change here.
TEST_F(DeeperWalk, ThePa5xPageWithAKstOpenAndEachOfItsTabs)
{
    QWidget* pa5x = page("kstBrowser");
    ASSERT_NE(pa5x, nullptr);
    walk.fx.fileDialogs.answerNext(
        merge_screens::test::writePianoKst(walk.fx.folder.path() / "Live.KST", {"Song", "Ballad"}).string());
    click(*pa5x, "kstOpen");
    expectHomeEnglish("Pa5X page, a KST open");
    // A style of one element counts it in the singular.
    auto* styles = pa5x->findChild<QListWidget*>("kstStyles");
    ASSERT_NE(styles, nullptr);
    ASSERT_GT(styles->count(), 0);
    // The first style fits the singular because it has one element; only the end of the text is
    // compared, since the name stands before it.
    EXPECT_TRUE(styles->item(0)->text().endsWith("  ·  1 element")) << styles->item(0)->text().toStdString();
    // The element button is optional here: without one the walk goes on to the tabs.
    if (shown<QAbstractButton>(*pa5x, "kstElement0") != nullptr)
        click(*pa5x, "kstElement0");
    auto* tabs = pa5x->findChild<QTabWidget*>("kstTabs");
    ASSERT_NE(tabs, nullptr);
    for (int tab = 0; tab < tabs->count(); ++tab) {
        SCOPED_TRACE(tab);
        tabs->setCurrentIndex(tab);
        walk.settle();
        // The picture takes the tab's number and the language check its title, so a failure says
        // which tab it was in words.
        EXPECT_TRUE(
            testing::saveScreenshot(*walk.home, "kstBrowser-tab" + std::to_string(tab), "en-1280x720").has_value());
        expectHomeEnglish("Pa5X page tab " + tabs->tabText(tab).toStdString());
    }
}

// Opens three dialogs in a row over one style. The Sound dialog depends on the set's index, so the
// test waits for that before it opens any of them.
TEST_F(DeeperWalk, TheStyleEditorsMeasureSaveAndSoundDialogs)
{
    QWidget* editorPage = page("styleEditor");
    ASSERT_NE(editorPage, nullptr);
    const std::filesystem::path set = style_editor::test::writeStyleSet(walk.fx.folder.path());
    // A Sound of the set's own, so that the picker has a user folder to show.
    testing::KorfBankBuilder bank(testing::KorfBankBuilder::Form::Long);
    bank.add(testing::KorfRecordFields{"Warm Pad", 4, 10, 7, 0x10, 0}, 0x1005, formats::ByteVector(64, 0));
    // Written into the set's folder before the set is opened, so that the bank is there when the
    // index is built.
    testing::writeTree(set, {{"SOUND/USER02.PCG", bank.build()}});
    walk.fx.fileDialogs.answerNext(set.string());
    click(*editorPage, "seOpenSet");
    // The index is not there as soon as the set opens, unlike in checkedSetA, where the test loads
    // it itself. The loop waits up to 500 rounds of 10 ms, about five seconds, and the ASSERT
    // after it reports a wait that ran out.
    for (int i = 0; i < 500 && walk.workspace->setA().index == nullptr; ++i) {
        QTest::qWait(10);
        walk.settle();
    }
    ASSERT_NE(walk.workspace->setA().index, nullptr);

    EXPECT_TRUE(checkNextModal("styleEditor-measure", [&] { click(*editorPage, "seMeasure"); }));
    // Reached through the entry of a menu and not a button, so trigger() stands in the callback
    // where the others use click().
    EXPECT_TRUE(checkNextModal("styleEditor-save", [&] { trigger(*editorPage, "seSave", "seSave:as"); }));
    EXPECT_TRUE(checkNextModal("styleEditor-sound", [&] { click(*editorPage, "sePart3sound"); }));
    expectHomeEnglish("Style Editor after its dialogs");
}

// Chooses two styles of SET B and checks the preview that stands before the copy. The dialog is
// rejected at the end, so the test looks at what the copy would do and does not confirm it.
TEST_F(DeeperWalk, TheMergeCopyPreview)
{
    QWidget* pa4x = page("mergePa4x");
    ASSERT_NE(pa4x, nullptr);
    QWidget* window = openMergeWindow(*pa4x, {.styles = 3});
    ASSERT_NE(window, nullptr);
    auto* panel = window->findChild<merge_screens::SetPanel*>("setPanelB");
    ASSERT_NE(panel, nullptr);
    // Two slots are chosen, so that the preview can hold one style that moves and one that does
    // not, which is the case its singular note needs.
    for (int slot : {0, 1}) {
        QWidget* row = panel->slotRowWidget(slot);
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(20, 8));
        walk.settle();
    }
    // Every section open, then the simulation's lines: all of them English.
    bool seen = false;
    // Registered before the copy button is pressed, since the dialog blocks that click until the
    // handler rejects it.
    testing::onNextDialog("copyPreview", [&](QDialog& dialog) {
        QApplication::processEvents();
        seen = true;
        // The sections are found by the start of their names, so their number does not matter.
        // Only closed ones are clicked, as a click on an open one would close it and hide its
        // texts from the check.
        for (auto* header : dialog.findChildren<QToolButton*>())
            if (header->objectName().startsWith("section_") && !header->isChecked())
                header->click();
        QApplication::processEvents();
        EXPECT_TRUE(testing::saveScreenshot(dialog, "copyPreview-open", "en-1280x720").has_value());
        expectEnglish(english, dialog, "copy preview, its sections open", true);
        // One style of the two lands in another slot than it had in B: the note counts it in the singular.
        bool singular = false;
        // Compares the beginning of the note alone; what it goes on to say after "its entry" is
        // left to the general language check.
        for (auto* label : dialog.findChildren<QLabel*>())
            singular = singular || label->text().startsWith("1 style goes to another slot than in B: its entry");
        EXPECT_TRUE(singular);
        // The simulation is an extra step, taken only if its button exists and is enabled. The
        // wait for its text is limited to 300 rounds of 10 ms, about three seconds.
        if (auto* simulate = dialog.findChild<QAbstractButton*>("mergeSimulate"); simulate && simulate->isEnabled()) {
            simulate->click();
            for (int i = 0; i < 300 && dialog.findChild<QWidget*>("simulationText") == nullptr; ++i)
                QTest::qWait(10);
            QApplication::processEvents();
            EXPECT_TRUE(testing::saveScreenshot(dialog, "copyPreview-simulated", "en-1280x720").has_value());
            expectEnglish(english, dialog, "copy preview, simulated", true);
        }
        dialog.reject();
    });
    click(*window, "copySelected");
    EXPECT_TRUE(seen);
}

// Shows the page first with a song whose stems are stored and then with one that has none, which
// are two different states of the same page. Both environment variables are set before the page is
// opened or any stems are stored.
TEST_F(DeeperWalk, TheStemsPageWithASongAndItsStoredStems)
{
    // Puts the data folder inside the test's own temporary one, so that stored stems are neither
    // read from nor left in the user's data.
    testing::ScopedEnvironment data("BROVANE_DATA", (walk.fx.folder.path() / "data").string());
    // Names a library in a folder that the test never makes, so that a separation library
    // installed on the machine cannot change what the page shows.
    testing::ScopedEnvironment library("BROVANE_STEMS_DLL",
                                       (walk.fx.folder.path() / "none" / "libbrovane_stems.so").string());
    devices::test::FakeCaptureSystem inputs;
    // One kind of stem is stored quiet, which is what makes the note below read "1 stem" in the
    // singular.
    auto* stems = openStemsSong(inputs, 44100, {stems::StemKind::other});
    ASSERT_NE(stems, nullptr);
    EXPECT_TRUE(testing::saveScreenshot(*walk.home, "stems-session", "en-1280x720").has_value());
    expectHomeEnglish("Stems with stored stems");
    auto* quiet = shown<QLabel>(*stems, "stemsQuietNote");
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(quiet->text(), "1 stem almost silent");
    // A song without stored stems offers the split.
    const std::filesystem::path other = walk.fx.folder.path() / "Tjeter.wav";
    // 4410 zero samples at 44100 per second make a tenth of a second of mono silence: a valid
    // file, for which nothing has been stored.
    testing::writeBytes(other,
                        testing::wavFile({testing::fmtChunk(1, 1, 44100, 16, 2),
                                          testing::wavChunk("data", testing::le16Bytes(std::vector<int>(4410, 0)))}));
    stems->state().openSong(other);
    walk.settle();
    expectHomeEnglish("Stems with a song not split yet");
    // The page outlives this function, as it belongs to the fixture, while `inputs` ends here; the
    // pointer is set back so that it does not dangle.
    stems->state().captureSystem = &platform::systemCapture();
}

// The export dialog, a chord scan's result and Stems → MIDI without the pitch model, on a song with stored stems.
TEST_F(DeeperWalk, TheStemsExportDialogChordScanAndStemsToMidi)
{
    testing::ScopedEnvironment data("BROVANE_DATA", (walk.fx.folder.path() / "data").string());
    testing::ScopedEnvironment library("BROVANE_STEMS_DLL",
                                       (walk.fx.folder.path() / "none" / "libbrovane_stems.so").string());
    devices::test::FakeCaptureSystem inputs;
    // No stem is stored as quiet here, and the song has twice as many frames as in the test
    // before.
    auto* stems = openStemsSong(inputs, 2 * 44100, {});
    ASSERT_NE(stems, nullptr);
    EXPECT_TRUE(checkNextModal("stems-export", [&] { click(*stems, "stemsExport"); }));
    click(*stems, "stemsChords");
    // The scan goes on after the click has returned, so the loop waits until the page is no longer
    // busy, for 500 rounds of 10 ms at most. The result is then checked apart, because a scan can
    // also end without one.
    for (int i = 0; i < 500 && stems->state().busy(); ++i) {
        QTest::qWait(10);
        walk.settle();
    }
    EXPECT_TRUE(stems->state().scanResult.has_value());
    EXPECT_TRUE(testing::saveScreenshot(*walk.home, "stems-chords", "en-1280x720").has_value());
    expectHomeEnglish("Stems after a chord scan");
    click(*stems, "stemsMidi");
    // The answer appears on the page itself and not in a dialog, so a plain look at the home
    // window is enough.
    EXPECT_TRUE(testing::saveScreenshot(*walk.home, "stems-midi", "en-1280x720").has_value());
    expectHomeEnglish("Stems → MIDI without its model");
    stems->state().captureSystem = &platform::systemCapture();
}

// Adds a folder with a mix of files: two that sound, one that is silent and one that is not a
// whole WAV. The page must word its warnings in English beside the zones it could make.
TEST_F(DeeperWalk, TheSamplerWithAFolderOfTakes)
{
    QWidget* sampler = page("sampler");
    ASSERT_NE(sampler, nullptr);
    const std::filesystem::path takes = walk.fx.folder.path() / "Saz";
    std::filesystem::create_directories(takes);
    std::vector<int> tone(9600);
    // A sine near middle C at 261.6 Hz, 48000 samples a second and about a quarter of the 16-bit
    // range. The 9600 samples last 0.2 s, which holds some 52 periods, so there is something to
    // find for the loop search at the end.
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int>(8000.0 * std::sin(static_cast<double>(i) * 2.0 * 3.14159265 * 261.6 / 48000.0));
    // Both files hold the same tone and differ only in the note given in their names.
    for (const char* name : {"Saz C3.wav", "Saz G3.wav"})
        testing::writeBytes(takes / name, testing::wavFile({testing::fmtChunk(1, 1, 48000, 16, 2),
                                                            testing::wavChunk("data", testing::le16Bytes(tone))}));
    testing::writeBytes(takes / "Silence.wav",
                        testing::wavFile({testing::fmtChunk(1, 1, 48000, 16, 2),
                                          testing::wavChunk("data", testing::le16Bytes(std::vector<int>(9600, 0)))}));
    // Four bytes, the opening mark of a WAV without a size or any chunk after it, so it cannot be
    // read as audio.
    testing::writeBytes(takes / "Broken.wav", formats::ByteVector{'R', 'I', 'F', 'F'});
    walk.fx.fileDialogs.answerNext(takes.string());
    click(*sampler, "samplerAddFolder");
    // Waits until saving becomes possible, about five seconds at most. The button is looked up
    // anew in each round in case the page was rebuilt, and the loop also ends when there is no
    // such button in sight.
    for (int i = 0; i < 500 && shown<QAbstractButton>(*sampler, "samplerSave") != nullptr &&
                    !shown<QAbstractButton>(*sampler, "samplerSave")->isEnabled();
         ++i) {
        QTest::qWait(10);
        walk.settle();
    }
    EXPECT_TRUE(testing::saveScreenshot(*walk.home, "sampler-zones", "en-1280x720").has_value());
    expectHomeEnglish("Sampler with zones");
    auto* note = shown<QLabel>(*sampler, "samplerNote");
    ASSERT_NE(note, nullptr);
    // Just the silent file is counted here; the broken one is not among the empty ones, or the
    // text would speak of two.
    EXPECT_TRUE(note->text().contains("Careful: 1 file is completely empty (no sound).")) << note->text().toStdString();
    click(*sampler, "samplerLoops");
    expectHomeEnglish("Sampler after the loop search");
}

// The picker of the open set's multisamples (KMP), reached from the Sampler's tool row.
TEST_F(DeeperWalk, TheSamplersKmpPickerOverAnOpenSet)
{
    QWidget* sampler = page("sampler");
    ASSERT_NE(sampler, nullptr);
    testing::ResourceSetSpec spec;
    spec.resources = testing::sampleFixtureResources(testing::ResourceLayout::Pa4X);
    testing::writeTree(walk.fx.folder.path() / "A.SET", testing::resourceSetFiles(spec));
    // The set is opened with its index before the picker is asked for, as in checkedSetA, so that
    // the picker has multisamples to list at once.
    const auto ticket = walk.workspace->openSetA(formats::readSetDocument(walk.fx.folder.path() / "A.SET"));
    walk.workspace->finishIndexA(ticket, walk.workspace->loadResourceIndex(*walk.workspace->setA().document));
    walk.settle();
    EXPECT_TRUE(checkNextModal("sampler-kmp", [&] { click(*sampler, "samplerKmp"); }));
    expectHomeEnglish("Sampler after the KMP picker");
}

// The plug-in sampling dialog from the Sampler's tool row over a host with an instrument to load: as it opens,
// with the instrument loaded, and with articulation lines one of which it cannot read.
TEST_F(DeeperWalk, TheSamplersPluginSamplingDialog)
{
    // The one piece of state behind the fake host: the slot has no name until loadNow sets this,
    // and the test waits on the same flag. It is captured by reference and so has to outlive the
    // dialog, which closes within this test.
    bool loaded = false;
    walk.prepareSampler = [&loaded](sampler::SamplerDialogInputs& inputs) {
        sampler::PluginHost host;
        host.available = [] { return true; };
        host.slotName = [&loaded](int slot) -> std::optional<std::string> {
            if (loaded && slot == devices::samplingPluginSlot)
                return "FM8";
            return std::nullopt;
        };
        host.programName = [](int) -> std::optional<std::string> { return "Tine Piano"; };
        // An empty result stands for a load without an error message; the status checked below
        // then reads as loaded. The path it is given is ignored, so no real plug-in is needed.
        host.loadNow = [&loaded](const std::string&) -> std::optional<std::string> {
            loaded = true;
            return std::nullopt;
        };
        host.showEditor = [](int) { return true; };
        // Returns silence with two floats for each frame, so a request for 1000 frames gives 2000
        // zeros.
        host.render = [](int, int, int, int, int total, const std::vector<int>&) {
            return std::optional<std::vector<float>>(std::vector<float>(2 * static_cast<std::size_t>(total), 0.0f));
        };
        inputs.pluginHost = host;
    };
    QWidget* sampler = page("sampler");
    ASSERT_NE(sampler, nullptr);
    EXPECT_TRUE(checkNextModal(
        "sampler-plugin", [&] { click(*sampler, "samplerPlugin"); },
        [&](QDialog& dialog) {
            walk.fx.fileDialogs.answerNext("/plugins/FM8.vst3");
            click(dialog, "autoLoad");
            // The load may come after the click has returned, so the flag is waited for, about
            // three seconds at most, before the loaded state is looked at.
            for (int i = 0; i < 300 && !loaded; ++i) {
                QTest::qWait(10);
                walk.settle();
            }
            ASSERT_TRUE(loaded);
            lookAt(dialog, "sampler-plugin-loaded");
            auto* status = shown<QLabel>(dialog, "autoStatus");
            ASSERT_NE(status, nullptr);
            EXPECT_TRUE(status->text().startsWith("The plug-in is loaded.")) << status->text().toStdString();
            auto* lines = dialog.findChild<QPlainTextEdit*>("autoArts");
            ASSERT_NE(lines, nullptr);
            // The first line names a note and the second does not, as there is no note H9 to be
            // read. The summary below must therefore count one articulation, in the singular, and
            // leave the second out.
            lines->setPlainText("Sustain = C0\nHarmonics = H9");
            lookAt(dialog, "sampler-plugin-lines");
            auto* read = shown<QLabel>(dialog, "autoArtsRead");
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->text().toStdString(), "1 articulation: Sustain (C0)");
            auto* estimate = shown<QLabel>(dialog, "autoEstimate");
            ASSERT_NE(estimate, nullptr);
            // Only the fixed words are compared, so the test does not depend on the number of
            // notes or the time estimated.
            EXPECT_TRUE(estimate->text().contains(" notes to record, about ")) << estimate->text().toStdString();
        }));
    expectHomeEnglish("Sampler after the plug-in dialog");
}

// The keyboard sampling dialog from the Sampler's tool row: first with no MIDI output to play through, then over a
// scripted keyboard, its test note heard and its plan line with one velocity.
TEST_F(DeeperWalk, TheSamplersKeyboardSamplingDialog)
{
    // Declared before the hook and filled after it: the hook's lambdas hold a reference to this
    // pointer and follow it only when they are called, by which time the keyboard exists.
    std::unique_ptr<testing::ScriptedKeyboard> keyboard;
    bool connected = false;
    walk.prepareSampler = [&](sampler::SamplerDialogInputs& inputs) {
        sampler::KeyboardRig rig;
        // Reads the flag on every call, so that the one rig shows no output for the first dialog
        // and one output for the second.
        rig.midiOutputs = [&connected] {
            return connected ? std::vector<std::string>{"Pa4X Musikant MIDI 1"} : std::vector<std::string>{};
        };
        rig.openMidiOutput = [&keyboard](std::size_t) { return keyboard->openPort(); };
        rig.capture = [&keyboard] { return keyboard->library(); };
        inputs.keyboardRig = rig;
    };
    keyboard = std::make_unique<testing::ScriptedKeyboard>(walk.fx.uiThread, testing::ScriptedKeyboard::Voice::organ);
    QWidget* sampler = page("sampler");
    ASSERT_NE(sampler, nullptr);
    // Gives an empty text when the label is not in sight, so a missing plan fails the comparison
    // with a readable message and does not crash.
    const auto plan = [](QDialog& dialog) {
        auto* label = shown<QLabel>(dialog, "hwPlan");
        return label != nullptr ? label->text().toStdString() : std::string();
    };
    EXPECT_TRUE(checkNextModal(
        "sampler-keyboard-unplugged", [&] { click(*sampler, "samplerKeyboard"); },
        [&](QDialog& dialog) {
            EXPECT_EQ(plan(dialog), "No MIDI output was found. Connect the keyboard by USB and "
                                    "open this window again.");
        }));
    // Plugs the keyboard in between the two dialogs; the message in the first one asks for the
    // window to be opened again, and that is what happens next.
    connected = true;
    EXPECT_TRUE(checkNextModal(
        "sampler-keyboard", [&] { click(*sampler, "samplerKeyboard"); },
        [&](QDialog& dialog) {
            click(dialog, "hwTry");
            // Moves the fixture's UI thread on by 1400 ms in place of a real wait, so that the
            // test note can be played and heard before the note is read.
            walk.fx.uiThread.advance(std::chrono::milliseconds(1400));
            lookAt(dialog, "sampler-keyboard-tried");
            auto* note = shown<QLabel>(dialog, "hwNote");
            ASSERT_NE(note, nullptr);
            EXPECT_TRUE(note->text().startsWith("The sound arrives")) << note->text().toStdString();
            auto* velocities = dialog.findChild<QLineEdit*>("hwVels");
            ASSERT_NE(velocities, nullptr);
            // With no velocity there is nothing to plan, so the plan line has to turn into a
            // request for one. The state is checked for its language before the line is compared
            // word for word.
            velocities->setText("");
            lookAt(dialog, "sampler-keyboard-no-velocity");
            EXPECT_EQ(plan(dialog), "Write at least one velocity (1-127).");
            velocities->setText("100");
            // Both ends of the range on key 48 leave a single note. With the one velocity of 100
            // this gives 1 × 1 = 1 recording, so every count in the plan line has to be in the
            // singular.
            dialog.findChild<QSlider*>("hwLo")->setValue(48);
            dialog.findChild<QSlider*>("hwHi")->setValue(48);
            dialog.findChild<QSlider*>("hwHold")->setValue(2);
            walk.settle();
            EXPECT_EQ(plan(dialog), "1 note × 1 velocity = 1 recording, about 1 minute.");
        }));
    expectHomeEnglish("Sampler after the keyboard dialog");
}

// Fills a library folder with one set of each kind, one of them a level deeper, and then searches
// in it. The search needs a style name that is known beforehand, which is why the KST is given
// "Bolero".
TEST_F(DeeperWalk, TheSetLibraryWithSetsAndASearch)
{
    const std::filesystem::path library = walk.fx.folder.path() / "Sets";
    testing::smallPa4xSet().writeTo(library / "Studio/Mine.SET");
    testing::writeKstFolder(
        library / "Live.KST",
        {.styles = {testing::typicalKstStyle("Bolero")}, .pads = {}, .keyboardSets = {}, .soundBanks = false});
    QWidget* page_ = page("library");
    ASSERT_NE(page_, nullptr);
    walk.fx.fileDialogs.answerNext(library.string());
    click(*page_, "libAdd");
    ASSERT_NE(shown<QWidget>(*page_, "libFolder0"), nullptr);
    EXPECT_TRUE(testing::saveScreenshot(*walk.home, "library-sets", "en-1280x720").has_value());
    expectHomeEnglish("Set Library with sets");
    auto* search = shown<QLineEdit>(*page_, "libSearch");
    ASSERT_NE(search, nullptr);
    // Typed key by key, so the page reacts as it does to a user. The word is in small letters
    // while the style is "Bolero", so a hit also shows that case is ignored.
    QTest::keyClicks(search, "bolero");
    walk.settle();
    EXPECT_NE(shown<QWidget>(*page_, "libHit0"), nullptr);
    EXPECT_TRUE(testing::saveScreenshot(*walk.home, "library-search", "en-1280x720").has_value());
    expectHomeEnglish("Set Library search hits");
}

// Opens both sets in the workspace directly and only then the page, so the page starts with two
// sets to compare. Each visible filter chip is then clicked in turn, because each can bring up
// texts that the others hide.
TEST_F(DeeperWalk, TheComparisonWithBothSetsOpen)
{
    const std::filesystem::path folder = walk.fx.folder.path();
    testing::writeCopyPair(folder / "A.SET", folder / "B.SET", {.styles = 3});
    walk.workspace->openSetA(formats::readSetDocument(folder / "A.SET"));
    walk.workspace->openSetB(formats::readSetDocument(folder / "B.SET"));
    QWidget* compare = page("compare");
    ASSERT_NE(compare, nullptr);
    walk.settle();
    EXPECT_NE(shown<QWidget>(*compare, "compareChipAll"), nullptr);
    EXPECT_TRUE(testing::saveScreenshot(*walk.home, "compare-both", "en-1280x720").has_value());
    expectHomeEnglish("Compare with both sets");
    for (auto* chip : compare->findChildren<QAbstractButton*>()) {
        // Tested when the chip's turn comes, since a click on the one before may have changed
        // which chips are shown.
        if (!chip->isVisible() || !chip->objectName().startsWith("compareChip"))
            continue;
        chip->click();
        walk.settle();
        expectHomeEnglish("Compare, " + chip->objectName().toStdString());
    }
}

// The ear comparison from the comparison's listen button, over two sets with a style in common.
TEST_F(DeeperWalk, TheEarComparisonOfTwoSetsWithAStyleInCommon)
{
    testing::StyleFixture fixture;
    // The set is made in memory, so this test writes no style files. The style has the same name
    // in both sets, which is what gives the comparison a pair to listen to.
    walk.workspace->openSetA(testing::memoryStyleSet("A.SET", {{"USER01.STY", {fixture.itemNamed("Same", 0)}}}));
    // Changed after A was built, so it applies to B alone and the two styles of one name differ in
    // tempo.
    fixture.tempo = 90;
    walk.workspace->openSetB(testing::memoryStyleSet("B.SET", {{"USER01.STY", {fixture.itemNamed("Same", 2)}}}));
    QWidget* compare = page("compare");
    ASSERT_NE(compare, nullptr);
    walk.settle();
    auto* listen = shown<QAbstractButton>(*compare, "compareListen");
    ASSERT_NE(listen, nullptr);
    // The button was found and checked above, so it is clicked directly; the ear dialog blocks
    // that click until the helper has looked at it and rejected it.
    EXPECT_TRUE(checkNextModal("compare-ear", [&] { listen->click(); }));
}

} // namespace
} // namespace brovane
