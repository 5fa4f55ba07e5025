// The Merge pages driven only through their controls' keys, with pickers and answers from a script; the SET panel's
// rows, marks and drops; the docked or dialog panel; and screenshots of each in its named states.
#include "app/merge_screens/ui/docked_or_dialog_panel.h"
#include "app/merge_screens/ui/merge_screen.h"
#include "app/merge_screens/ui/set_panel.h"
#include "app/merge_screens/ui/tests/screen_fixture.h"

#include "app/shell/translator.h"
#include "app/shell/ui/qt_ui_thread.h"

#include "testing/merge_fixtures.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/pa4x_set_fixture.h"
#include "testing/qt/screenshots.h"
#include "testing/qt/wait.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

using test::ScreenFixture;
using test::writeSoundSet;

TEST(MergeScreen, EmptyPagesShowTheirControlsInTheirStates)
{
    for (MergePageKind kind : {MergePageKind::pa4x, MergePageKind::pa5x}) {
        ScreenFixture f(kind);
        const bool pa4x = kind == MergePageKind::pa4x;
        EXPECT_EQ(f.screen.objectName(), pa4x ? "mergePa4x" : "mergePa5x");
        EXPECT_EQ(f.text("srcNoSet"), "ASNJË SET I HAPUR");
        EXPECT_EQ(f.text("dstSetName"), "Hap ose krijo setin ku do të punosh");
        EXPECT_EQ(f.text("srcFooter"), "0 banka · 0 elementë · faqja 1 / 1");
        EXPECT_EQ(f.text("srcEmpty"), "Pa banka");
        EXPECT_EQ(f.screen.findChild<QAbstractButton*>("dstNewPa1000") != nullptr, pa4x);
        EXPECT_FALSE(f.find<QAbstractButton>("dstSave")->isEnabled());
        EXPECT_FALSE(f.find<QAbstractButton>("srcAll")->isEnabled());
        EXPECT_TRUE(f.find<QAbstractButton>("dstNew")->isEnabled());
        EXPECT_EQ(f.screen.findChild<QAbstractButton*>("cat_global") != nullptr, pa4x);
        EXPECT_EQ(f.screen.findChild<QAbstractButton*>("cat_qtPreset") != nullptr, !pa4x);
        EXPECT_TRUE(f.find<QAbstractButton>("cat_style")->isChecked());
        EXPECT_FALSE(f.find<QProgressBar>("busyBar")->isVisible());
        f.shoot(pa4x ? "pa4x-empty" : "pa5x-empty");
    }
}

TEST(MergeScreen, EveryControlThePageShowsHasAnAction)
{
    // The empty pages already list their side buttons (disabled), so a key shown without an action is caught.
    for (MergePageKind kind : {MergePageKind::pa4x, MergePageKind::pa5x}) {
        ScreenFixture f(kind);
        MergeScreenState& state = f.screen.state();
        std::vector<ControlState> controls = state.titleBarControls();
        for (bool leftSide : {true, false})
            for (ControlState& control : state.buildPane(leftSide).buttons)
                controls.push_back(std::move(control));
        ASSERT_GT(controls.size(), 10U);
        for (const ControlState& control : controls)
            EXPECT_TRUE(f.screen.controlActions().contains(control.key)) << control.key;
    }
}

TEST(MergeScreen, Pa4xPageOpensBothSetsAndNavigates)
{
    ScreenFixture f;
    f.open("srcOpen", writeSoundSet(f.context.folder / "B.SET"));
    bt::writeMergeFixtureSet(f.context.folder / "Two" / "First.SET", 1, 2);
    bt::writeMergeFixtureSet(f.context.folder / "Two" / "Second.SET", 2, 9);
    f.context.interaction.answerNext("set_1");
    f.open("dstOpen", f.context.folder / "Two");
    EXPECT_EQ(f.context.interaction.askedKeys(), std::vector<std::string>{"chooseSetFolder"});
    EXPECT_EQ(f.text("dstSetName"), "Second.SET");
    EXPECT_EQ(f.text("srcPlatform"), "KORG Pa4X · SET");
    EXPECT_TRUE(f.find<QAbstractButton>("dstBank_USER02.STY") != nullptr);
    EXPECT_EQ(f.find<QAbstractButton>("cat_style")->text(), "STYLE\n15 | 18");
    f.shoot("pa4x-styles");

    // A bank, then its second page: the tiles of slots 9 to 16.
    f.click("dstBank_USER02.STY");
    EXPECT_TRUE(f.find<QAbstractButton>("dstBank_USER02.STY")->isChecked());
    f.click("dstPage_1");
    EXPECT_NE(f.find("dstSlot_8"), nullptr);
    EXPECT_EQ(f.screen.findChild<QWidget*>("dstSlot_0"), nullptr);
    EXPECT_EQ(f.text("dstFooter"), "2 banka · 9 elementë · faqja 2 / 6");

    // Search, then "Select all" of the matches only; "Copy (n)" counts them.
    auto* search = f.find<QLineEdit>("searchSstyle");
    ASSERT_NE(search, nullptr);
    QTest::keyClicks(search, "b1s");
    EXPECT_EQ(f.screen.findChildren<QWidget*>(QRegularExpression("^srcSlot_")).size(), 5);
    EXPECT_EQ(f.screen.findChild<QWidget*>("srcPage_0"), nullptr); // no pager while searching
    f.shoot("pa4x-search");
    f.click("srcAll");
    EXPECT_EQ(f.find<QAbstractButton>("srcCopy")->text(), "Copy (5)");

    f.click("cat_sound");
    EXPECT_TRUE(f.find<QAbstractButton>("cat_sound")->isChecked());
    EXPECT_TRUE(f.find<QLineEdit>("searchSsound")->text().isEmpty());
    EXPECT_NE(f.find<QAbstractButton>("dstBank_USERDK03.PCG"), nullptr);
    EXPECT_NE(f.find("srcSlot_1"), nullptr);
    f.shoot("pa4x-sounds");
}

TEST(MergeScreen, NewSetOverUnsavedWorkAndAFailedRead)
{
    ScreenFixture f;
    bt::writeMergeFixtureSet(f.context.folder / "A.SET", 1, 3);
    f.open("dstOpen", f.context.folder / "A.SET");
    EXPECT_FALSE(f.find<QAbstractButton>("undo")->isEnabled());
    f.workspace->addStyleBank("USER07.STY");
    EXPECT_NE(f.find<QAbstractButton>("dstBank_USER07.STY"), nullptr);
    // Zhbëj and Ribëj step SET A's history; the page follows the workspace.
    f.click("undo");
    EXPECT_EQ(f.screen.findChild<QWidget*>("dstBank_USER07.STY"), nullptr);
    f.click("redo");
    EXPECT_NE(f.find<QAbstractButton>("dstBank_USER07.STY"), nullptr);
    EXPECT_FALSE(f.find<QAbstractButton>("redo")->isEnabled());
    const auto setA = f.workspace->setA().document;

    f.context.interaction.answerNext(std::string(kKeepChoice)); // "Anulo"
    f.click("dstNewPa1000");
    EXPECT_EQ(f.workspace->setA().document, setA);
    f.context.interaction.answerNext(std::string(kDiscardChoice)); // "Hidhi"
    f.click("dstNewPa1000");
    EXPECT_NE(f.workspace->setA().document, setA);
    EXPECT_EQ(f.text("dstPlatform"), "KORG Pa1000 · SET");
    EXPECT_EQ(f.text("studioMessage"), "Set i ri bosh: kopjo elementët nga e majta.");
    EXPECT_NE(f.find("dstSlot_0"), nullptr);
    f.shoot("pa4x-new-pa1000");

    // A set that fails to read: the status is the reader's line, the sides stay.
    const auto newSet = f.workspace->setA().document;
    f.screen.state().services().readSet = [](const fs::path&) -> formats::SetDocument {
        throw std::runtime_error("STYLE/USER01.STY: Not a KORF bank");
    };
    f.open("dstOpen", f.context.folder / "A.SET");
    EXPECT_EQ(f.workspace->setA().document, newSet);
    EXPECT_EQ(f.text("studioMessage"), "Gabim: STYLE/USER01.STY: Not a KORF bank");
}

TEST(MergeScreen, CompactLayoutPutsTheNameInTheHeader)
{
    QWidget window;
    window.resize(1280, 600);
    bt::PageContextFixture context;
    auto workspace = std::make_shared<merge::MergeWorkspace>(context.folder / "sesioni.json", false);
    auto* screen = new MergeScreen(MergePageKind::pa4x, workspace, context.context, &window);
    screen->resize(window.size());
    window.show();
    bt::writeMergeFixtureSet(context.folder / "Long Name Of A Set.SET", 4, 20);
    context.fileDialogs.answerNext((context.folder / "Long Name Of A Set.SET").string());
    QTest::mouseClick(screen->findChild<QAbstractButton*>("srcOpen"), Qt::LeftButton);
    auto* name = screen->findChild<QLabel*>("srcSetName");
    ASSERT_NE(name, nullptr);
    EXPECT_LE(name->maximumWidth(), 260);
    auto* search = screen->findChild<QLineEdit*>("searchSstyle");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->width(), 170);
    EXPECT_TRUE(bt::saveScreenshot(window, "merge", "pa4x-compact"));
}

// Holds the read of a set until the test lets it go.
struct Latch {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    void wait()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return open; });
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
};

TEST(MergeScreen, ReadingOnAWorkerKeepsTheUiThreadRunning)
{
    bt::PageContextFixture fx;
    shell::QtUiThread ui;
    shell::ThreadTaskRunner tasks(ui);
    shell::PageContext context{fx.fileDialogs, fx.interaction, tasks, ui, fx.settings, fx.translator, {}, {}};
    auto workspace = std::make_shared<merge::MergeWorkspace>(fx.folder / "sesioni.json", false);
    auto latch = std::make_shared<Latch>();
    // A wait that fails returns at once: the worker is let go before the task runner waits for it.
    const std::unique_ptr<Latch, void (*)(Latch*)> releaseAtEnd(latch.get(), [](Latch* l) { l->release(); });
    {
        MergeScreen screen(MergePageKind::pa4x, workspace, context);
        screen.resize(1400, 900);
        screen.show();
        screen.state().services().readSet = [latch](const fs::path& folder) {
            latch->wait();
            return formats::readSetDocument(folder);
        };
        bt::writeMergeFixtureSet(fx.folder / "B.SET", 2, 4);
        fx.fileDialogs.answerNext((fx.folder / "B.SET").string());
        QTest::mouseClick(screen.findChild<QAbstractButton*>("srcOpen"), Qt::LeftButton);

        auto* busy = screen.findChild<QProgressBar*>("busyBar");
        EXPECT_TRUE(busy->isVisible());
        EXPECT_FALSE(screen.findChild<QAbstractButton*>("dstOpen")->isEnabled());
        bool fired = false;
        QTimer::singleShot(10, [&fired] { fired = true; });
        BROVANE_WAIT_UNTIL(fired, 5000);
        EXPECT_TRUE(busy->isVisible());
        EXPECT_EQ(workspace->setB().document, nullptr);

        latch->release();
        BROVANE_WAIT_UNTIL(!busy->isVisible(), 10000);
        ASSERT_NE(workspace->setB().document, nullptr);
        EXPECT_NE(screen.findChild<QWidget*>("srcBank_USER02.STY"), nullptr);
        tasks.waitForAll();
    }
}

TEST(MergeScreen, RegisteredPagesAreBuiltByKey)
{
    bt::PageContextFixture fx;
    shell::HomeScreen home(fx.context);
    home.resize(1500, 900);
    home.show();
    auto workspace = std::make_shared<merge::MergeWorkspace>(fx.folder / "sesioni.json", false);
    registerMergePages(home, workspace);
    for (const std::string key : {"mergePa4x", "mergePa5x"}) {
        ASSERT_TRUE(home.state().showPage(key).ok()) << key;
        QWidget* page = home.pageWidget(key);
        ASSERT_NE(page, nullptr) << key;
        EXPECT_NE(dynamic_cast<MergeScreen*>(page), nullptr) << key;
        EXPECT_TRUE(bt::saveScreenshot(home, "home", key));
    }
}

formats::SetDocument panelSet(const fs::path& folder)
{
    bt::Pa4xSetBuilder builder;
    builder.styleBank("USER01.STY", {{"Ballad", 0}, {"Swing", 2}, {"Bossa", 5}});
    builder.styleBank("USER02.STY", {{"Rock", 0}});
    builder.file("SONG/readme.txt", bt::bytesOf("x"));
    builder.file("top.txt", bt::bytesOf("x"));
    builder.writeTo(folder);
    return formats::readSetDocument(folder);
}

TEST(SetPanel, BothModesMarksAndDrops)
{
    bt::ScratchFolder scratch;
    formats::SetDocument set = panelSet(scratch / "P.SET");
    merge::StyleMarks marks;
    shell::Translator sq;

    // Source mode: no empty rows, select-all, duplicate marks for styles SET A holds.
    std::vector<int> taps;
    SetPanelParams source;
    source.title = "B  ·  SET-i nga merr";
    source.document = &set;
    source.showEmptySlots = false;
    source.isSelected = [](int slot) { return slot == 2; };
    source.onTap = [&taps](int slot) { taps.push_back(slot); };
    source.onSelectAll = [] {};
    source.contentHashesOfA = {marks.fingerprint(*set.banks[0].file.itemAtSlot(5))->hash};
    source.selectionsInOtherBanks = 2;
    source.headerControls = {new StyleSearchField(sq, [](const std::string&) {}), new QPushButton("Hap SET")};
    SetPanel sourcePanel(source, marks, sq);
    sourcePanel.resize(520, 520);
    sourcePanel.show();
    EXPECT_EQ(sourcePanel.slotRowWidget(1), nullptr);
    ASSERT_NE(sourcePanel.slotRowWidget(2), nullptr);
    EXPECT_NE(sourcePanel.slotRowWidget(2)->findChild<QLabel*>("selectedMark"), nullptr);
    EXPECT_NE(sourcePanel.slotRowWidget(5)->findChild<QLabel*>("duplicateMark"), nullptr);
    EXPECT_NE(sourcePanel.findChild<QAbstractButton*>("selectAll"), nullptr);
    EXPECT_EQ(sourcePanel.findChild<QLabel*>("otherSelections")->text(), "+2 të zgjedhura në banka të tjera");
    EXPECT_EQ(sourcePanel.findChild<StyleSearchField*>("styleSearch")->width(), 200);
    // The fixture's styles do not parse: their rows say so.
    EXPECT_TRUE(sourcePanel.slotRowWidget(0)->findChild<QLabel*>("rowSubtitle")->text().startsWith("GABIM: "));
    QTest::mouseClick(sourcePanel.slotRowWidget(5), Qt::LeftButton);
    EXPECT_EQ(taps, std::vector<int>{5});
    EXPECT_TRUE(bt::saveScreenshot(sourcePanel, "setpanel", "source"));

    // Target mode: 48 rows, empty ones too; a filter hides styles but never empty slots; drops land on a row.
    std::vector<std::pair<StyleDragData, int>> drops;
    SetPanelParams target;
    target.title = "A  ·  SET-i ku kopjon";
    target.document = &set;
    target.filter = std::set<int>{0};
    target.onDrop = [&drops](const StyleDragData& data, int slot) { drops.emplace_back(data, slot); };
    SetPanel targetPanel(target, marks, sq);
    targetPanel.resize(520, 520);
    targetPanel.show();
    EXPECT_NE(targetPanel.slotRowWidget(0), nullptr);
    EXPECT_EQ(targetPanel.slotRowWidget(2), nullptr);
    EXPECT_NE(targetPanel.slotRowWidget(47), nullptr);

    QWidget* row = targetPanel.slotRowWidget(3);
    const StyleDragData data{true, "USER02.STY", {0}};
    QMimeData mime;
    mime.setData(kStyleDragMime, encodeStyleDrag(data));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->property("dropHover").toBool());
    EXPECT_TRUE(bt::saveScreenshot(targetPanel, "setpanel", "target-drop-hover"));
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &drop);
    EXPECT_FALSE(row->property("dropHover").toBool());
    ASSERT_EQ(drops.size(), 1U);
    EXPECT_EQ(drops[0].first, data);
    EXPECT_EQ(drops[0].second, 3);

    // A bank name that is not UTF-8 comes back as its bytes.
    const StyleDragData raw{false, "FAVORITE01\xE9.STY", {0, 47}};
    EXPECT_EQ(decodeStyleDrag(encodeStyleDrag(raw)), raw);
    // Drag data that does not decode is refused.
    EXPECT_EQ(decodeStyleDrag("B\nUSER01.STY\n48"), std::nullopt);
    EXPECT_EQ(decodeStyleDrag("X\nUSER01.STY\n1"), std::nullopt);
}

TEST(DockedOrDialogPanel, DockedIsTheBodyAloneAndTheDialogStaysInsideTheWindow)
{
    QWidget window;
    window.resize(800, 600);
    window.show();

    auto* body = new QLabel("body");
    auto* title = new QLabel("Titulli");
    auto* ok = new QPushButton("OK");
    DockedOrDialogPanel docked{true, title, body, {ok}};
    EXPECT_EQ(docked.build(&window), body);
    delete title;
    delete ok;

    auto* plain = new QLabel("body");
    QWidget* bare = DockedOrDialogPanel{false, nullptr, plain, {}}.build(&window);
    EXPECT_EQ(bare->findChild<QLabel*>("panelTitle"), nullptr);
    EXPECT_TRUE(bare->findChildren<QAbstractButton*>().isEmpty());
    delete bare;

    auto* large = new QLabel("large");
    large->setMinimumSize(100, 100);
    large->resize(2000, 2000);
    large->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* close = new QPushButton("Mbyll");
    auto* heading = new QLabel("Redaktori MIDI");
    auto* dialog = static_cast<QDialog*>(DockedOrDialogPanel{false, heading, large, {close}}.build(&window));
    EXPECT_EQ(dialog->maximumSize(), QSize(800 - 32, 600 - 32));
    EXPECT_NE(dialog->findChild<QLabel*>("panelTitle"), nullptr);
    EXPECT_EQ(dialog->findChildren<QAbstractButton*>().size(), 1);
    EXPECT_TRUE(bt::saveScreenshot(*dialog, "docked-panel", "dialog"));
    delete dialog;
}

} // namespace
} // namespace brovane::merge_screens
