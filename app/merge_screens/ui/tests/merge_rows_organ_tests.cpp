// Rows of the Merge panes driven by their keys: choosing by tap with and without Control or Shift, double tap, what
// a drag carries, drops on a slot, a bank tile and the pane with the copy each starts, drops the copy refuses; and the
// organ-like view of a KST pane. Screenshots of the grid with chosen, pending and hovered rows and of the organ view.
#include "app/merge_screens/ui/element_cell.h"
#include "app/merge_screens/ui/tests/screen_fixture.h"

#include "testing/pa5x_kst_fixture.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QRegularExpression>
#include <QToolButton>

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

struct RowScreen : test::ScreenFixture {
    explicit RowScreen(MergePageKind kind = MergePageKind::pa4x) : ScreenFixture(kind, {1500, 900}, "merge-rows")
    {
        screen.state().services().rowHooks = hooks;
        // The style copy stops at its preview: what it was asked to copy is kept, nothing is copied.
        screen.state().services().stylePreview = [this](const std::vector<merge::StyleCopyRequest>& requests) {
            previewed.push_back(requests);
            return std::optional<std::vector<merge::StyleCopyRequest>>();
        };
    }
    void tap(const QString& cell, Qt::KeyboardModifiers modifiers = {})
    {
        auto* widget = find<QWidget>(cell);
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, modifiers, widget->rect().center());
    }
    std::set<std::string>& chosen(bool leftSide) { return screen.state().panes().pane(leftSide).selection; }
    // A payload hovering over a drop target, then dropped when `drop`.
    void hover(QWidget* target, const ElementDragData& data, bool drop)
    {
        ASSERT_NE(target, nullptr);
        ElementMimeData mime(data);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        if (!drop)
            return;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
    }
    ElementDragData dragOf(const QString& cell)
    {
        auto* widget = find<ElementCell>(cell);
        auto data = widget ? widget->dragData() : std::nullopt;
        EXPECT_TRUE(data.has_value()) << cell.toStdString();
        return data.value_or(ElementDragData{});
    }
    std::string status() { return screen.state().status().value_or(""); }

    std::shared_ptr<RowActionHooks> hooks = std::make_shared<RowActionHooks>();
    std::vector<std::vector<merge::StyleCopyRequest>> previewed;
};

TEST(MergeRows, TapChoosesOneRowAndControlOrShiftAddAndRemove)
{
    RowScreen f;
    f.open("srcOpen", test::writeSoundSet(f.context.folder / "B.SET"));
    f.tap("srcSlot_0");
    EXPECT_EQ(f.chosen(true), std::set<std::string>{"USER01.STY#0"});
    EXPECT_TRUE(f.find<QWidget>("srcSlot_0")->property("chosen").toBool());
    f.tap("srcSlot_0", Qt::ControlModifier);
    EXPECT_TRUE(f.chosen(true).empty()) << "Control on a chosen row takes it out";
    // Shift adds single rows, no range; a plain tap afterwards leaves only that row.
    for (const char* cell : {"srcSlot_0", "srcSlot_2", "srcSlot_4"})
        f.tap(cell, Qt::ShiftModifier);
    EXPECT_EQ(f.chosen(true), (std::set<std::string>{"USER01.STY#0", "USER01.STY#2", "USER01.STY#4"}));
    EXPECT_EQ(f.find<QAbstractButton>("srcCopy")->text(), "Copy (3)");
    f.tap("srcSlot_4");
    EXPECT_EQ(f.chosen(true), std::set<std::string>{"USER01.STY#4"});
    // A free slot chooses nothing.
    f.tap("srcSlot_6");
    EXPECT_EQ(f.chosen(true), std::set<std::string>{"USER01.STY#4"});
}

TEST(MergeRows, DoubleTapPlaysTheRowAndKeepsTheChoice)
{
    RowScreen f;
    f.open("srcOpen", test::writeSoundSet(f.context.folder / "B.SET"));
    std::vector<std::string> played;
    f.hooks->stylePlayer = [&](const StyleAudition& audition) { played.push_back("style " + audition.title); };
    f.hooks->soundViewer = [&](const merge::ResourceIndexPtr&, const formats::SoundEntry& sound,
                               const std::vector<std::string>&,
                               RowActionHooks::SaveDrumKit) { played.push_back("sound " + sound.name()); };
    f.tap("srcSlot_1");
    // The fixture's styles are opaque bytes: the status says why nothing plays.
    QTest::mouseDClick(f.find<QWidget>("srcSlot_1"), Qt::LeftButton);
    EXPECT_TRUE(f.status().starts_with("\"" + bt::mergeFixtureStyleName(0, 1) + "\" nuk lexohet: ")) << f.status();
    EXPECT_EQ(f.chosen(true), std::set<std::string>{"USER01.STY#1"});
    f.click("cat_sound");
    QTest::mouseDClick(f.find<QWidget>("srcSlot_1"), Qt::LeftButton);
    EXPECT_EQ(played, std::vector<std::string>{"sound Warm Pad"});
}

TEST(MergeRows, DragsCarryTheChosenRowsAndDropsStartTheCopyOfTheirPlace)
{
    RowScreen f;
    f.open("srcOpen", test::writeSoundSet(f.context.folder / "B.SET"));
    f.open("dstOpen", [&] {
        bt::writeMergeFixtureSet(f.context.folder / "A.SET", 2, 3);
        return f.context.folder / "A.SET";
    }());
    for (const char* cell : {"srcSlot_0", "srcSlot_1", "srcSlot_2"})
        f.tap(cell, Qt::ControlModifier);
    // An unchosen row travels alone; a chosen one brings the other chosen rows of its bank.
    EXPECT_EQ(f.dragOf("srcSlot_4").rows.size(), 1u);
    const ElementDragData three = f.dragOf("srcSlot_1");
    ASSERT_EQ(three.rows.size(), 3u);
    EXPECT_EQ(f.context.context.translate(dragLabel(three).text, dragLabel(three).params), "3 elementë");

    ElementDragData two = three;
    two.rows.resize(2);
    // The free slot 10 (shown as 11) of USER02.STY: that bank from that slot.
    f.click("dstBank_USER02.STY");
    f.click("dstPage_1");
    f.hover(f.find<QWidget>("dstSlot_10"), two, true);
    // The tile of USER02.STY: that bank, no start slot; the pane: the bank it shows.
    f.click("dstBank_USER01.STY");
    f.hover(f.find<QWidget>("dstBank_USER02.STY"), two, true);
    f.hover(f.find<QWidget>("dstSide"), two, true);
    ASSERT_EQ(f.previewed.size(), 3u);
    struct Expect {
        std::string bank;
        std::optional<int> start;
    };
    const std::vector<Expect> expected{{"USER02.STY", 10}, {"USER02.STY", std::nullopt}, {"USER01.STY", std::nullopt}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(f.previewed[i].size(), 1u);
        const merge::StyleCopyRequest& request = f.previewed[i][0];
        EXPECT_EQ(request.sourceBank, "USER01.STY");
        EXPECT_EQ(request.slots, (std::vector<int>{0, 1}));
        EXPECT_EQ(request.targetBank, expected[i].bank) << i;
        EXPECT_EQ(request.startSlot, expected[i].start) << i;
    }
    EXPECT_EQ(f.workspace->setA().document->styleCount(), 6) << "the previews were dismissed";

    // A whole bank dropped on the pane keeps its name: the bank copy makes USER03.STY in SET A and copies into it.
    const auto bank = bankDragData(SetElementKind::style, f.screen.state().buildPane(true).groups()[2]);
    ASSERT_TRUE(bank);
    f.hover(f.find<QWidget>("dstSide"), *bank, true);
    ASSERT_EQ(f.previewed.size(), 4u) << f.status();
    ASSERT_EQ(f.previewed[3].size(), 1u);
    EXPECT_EQ(f.previewed[3][0].sourceBank, "USER03.STY");
    EXPECT_EQ(f.previewed[3][0].targetBank, "USER03.STY");
    EXPECT_EQ(f.previewed[3][0].slots.size(), 5u);
    EXPECT_FALSE(f.previewed[3][0].startSlot);
}

TEST(MergeRows, ADropTheCopyRefusesChangesNothing)
{
    RowScreen f;
    f.open("srcOpen", test::writeSoundSet(f.context.folder / "B.SET"));
    f.tap("srcSlot_0");
    const ElementDragData one = f.dragOf("srcSlot_0");
    // No right-hand set: the copy's own refusal.
    f.hover(f.find<QWidget>("dstSide"), one, true);
    EXPECT_EQ(f.status(), "Hap ose krijo setin në të djathtë.");
    EXPECT_TRUE(f.previewed.empty());

    bt::writeMergeFixtureSet(f.context.folder / "A.SET", 1, 2);
    f.open("dstOpen", f.context.folder / "A.SET");
    // While busy a drop does nothing at all.
    std::function<void(std::exception_ptr)> finish;
    f.screen.state().runBusy([&](std::function<void(std::exception_ptr)> done) { finish = std::move(done); });
    f.hover(f.find<QWidget>("dstSlot_5"), one, true);
    EXPECT_TRUE(f.previewed.empty());
    EXPECT_EQ(f.workspace->setA().document->styleCount(), 2);
    finish(nullptr);
    // A payload of samples is not copied alone.
    f.click("cat_pcm");
    ElementDragData samples = one;
    samples.kind = SetElementKind::pcm;
    f.hover(f.find<QWidget>("dstSide"), samples, true);
    EXPECT_EQ(f.status(), "Multisamples dhe samples kopjohen vetë kur kopjon tingullin ose stilin që i përdor.");
}

// "Big.KST" of 25 style folders, the last with styles in slots 10, 11 and 19.
fs::path writeBigKst(const fs::path& folder)
{
    bt::KstFolderSpec spec;
    spec.soundBanks = true;
    bt::writeKstFolder(folder, spec);
    bt::KstStyleSpec style;
    style.elements = {{"Var1", 4, 2, {{"Drum.pdc", bt::kstClipMidi({{{0, 36, 100, 96}}}), bt::kstClipDescription()}}}};
    bt::FileTree files;
    auto add = [&](const std::string& path, const std::string& name) {
        style.name = name;
        const formats::ByteVector bytes = bt::kstStyleArchive(style);
        files[path] = bt::Bytes(bytes.begin(), bytes.end());
    };
    for (int bank = 1; bank < 25; ++bank)
        add(std::string("STYLE/Bank ") + (bank < 10 ? "0" : "") + std::to_string(bank) + "/000 Song " +
                std::to_string(bank) + ".stg",
            "Song " + std::to_string(bank));
    add("STYLE/Bank 25/010 Pop Ballad.stg", "Pop Ballad");
    add("STYLE/Bank 25/011 Pop Dance.stg", "Pop Dance");
    add("STYLE/Bank 25/019 Slow Waltz.stg", "Slow Waltz");
    bt::writeTree(folder, files);
    return folder;
}

// Big.KST on the left, "Show.KST" with the styles "Show 1" and "Show 2" on the right.
void openBothKsts(RowScreen& f)
{
    f.open("srcOpen", writeBigKst(f.context.folder / "Big.KST"));
    bt::KstFolderSpec show;
    show.styles = {bt::typicalKstStyle("Show 1"), bt::typicalKstStyle("Show 2", 1)};
    bt::writeKstFolder(f.context.folder / "Show.KST", show);
    f.open("dstOpen", f.context.folder / "Show.KST");
}

TEST(OrganView, ByItsKeysOnTheMergePa5xPage)
{
    RowScreen f(MergePageKind::pa5x);
    openBothKsts(f);
    EXPECT_EQ(f.find<QAbstractButton>("organView")->text(), "Pamje si organoja");
    EXPECT_EQ(f.screen.findChild<QWidget*>("srcOrganView"), nullptr);
    f.click("organView");
    EXPECT_EQ(f.find<QAbstractButton>("organView")->text(), "Pamja e zakonshme");
    ASSERT_NE(f.screen.findChild<QWidget*>("srcOrganView"), nullptr);
    EXPECT_EQ(f.text("srcOrganTitle"), "Big.KST");
    EXPECT_TRUE(f.find<QAbstractButton>("srcOrganCat_style")->isChecked());
    EXPECT_FALSE(f.find<QAbstractButton>("srcOrganUp")->isEnabled());

    // To the third bank page and its one bank.
    f.click("srcOrganDown");
    f.click("srcOrganDown");
    EXPECT_FALSE(f.find<QAbstractButton>("srcOrganDown")->isEnabled());
    EXPECT_EQ(f.screen.findChild<QWidget*>("srcBank_Bank 01"), nullptr);
    f.click("srcBank_Bank 25");
    EXPECT_TRUE(f.find<QAbstractButton>("srcBank_Bank 25")->isChecked());
    EXPECT_EQ(f.text("srcOrganPath"), "STYLE / Bank 25");
    EXPECT_EQ(f.find<QAbstractButton>("srcPage_0")->text(), "P1");
    EXPECT_EQ(f.screen.findChildren<QToolButton*>(QRegularExpression("^srcPage_\\d+$")).size(), 30);

    // Chosen cells, and queued rows shown pending on the right in the same look.
    f.tap("srcSlot_10");
    f.tap("srcSlot_19", Qt::ControlModifier);
    EXPECT_EQ(f.chosen(true), (std::set<std::string>{"Bank 25#10", "Bank 25#19"}));
    f.click("srcCopy");
    EXPECT_TRUE(f.chosen(true).empty());
    f.tap("srcSlot_11");
    EXPECT_TRUE(f.find<QWidget>("srcSlot_11")->property("chosen").toBool());
    ASSERT_NE(f.screen.findChild<QWidget*>("dstOrganView"), nullptr);
    // They keep their slots 11 and 20 in the right folder: its second page.
    f.click("dstPage_1");
    EXPECT_EQ(f.screen.findChildren<QWidget*>("pendingMark").size(), 2) << f.status();
    f.shoot("organ-bank-page-3-of-25");

    // UP on the 25th bank selects the 24th on the second bank page.
    f.click("srcOrganBack");
    EXPECT_TRUE(f.find<QAbstractButton>("srcBank_Bank 24")->isChecked());
    EXPECT_NE(f.screen.findChild<QWidget*>("srcBank_Bank 13"), nullptr);
    // A category button resets both panes.
    f.click("srcOrganCat_pad");
    EXPECT_TRUE(f.find<QAbstractButton>("srcOrganCat_pad")->isChecked());
    EXPECT_TRUE(f.find<QAbstractButton>("cat_pad")->isChecked());
    EXPECT_EQ(f.screen.state().panes().pane(true).bankIndex, 0);
}

TEST(OrganView, OnTheMergePa4xPageOnlyAKstOnTheLeftLooksLikeTheOrgan)
{
    RowScreen f;
    bt::writeMergeFixtureSet(f.context.folder / "A.SET", 1, 2);
    f.open("dstOpen", f.context.folder / "A.SET");
    EXPECT_EQ(f.screen.findChild<QAbstractButton*>("organView"), nullptr);
    f.open("srcOpen", writeBigKst(f.context.folder / "Big.KST"));
    ASSERT_TRUE(f.screen.state().crossSource().path()) << f.status();
    f.click("organView");
    EXPECT_NE(f.screen.findChild<QWidget*>("srcOrganView"), nullptr);
    EXPECT_EQ(f.screen.findChild<QWidget*>("dstOrganView"), nullptr);
    EXPECT_NE(f.screen.findChild<QWidget*>("dstBank_USER01.STY"), nullptr);
}

TEST(MergeRows, GridWithChosenPendingAndHoveredRows)
{
    RowScreen f(MergePageKind::pa5x);
    openBothKsts(f);
    f.click("srcBank_Bank 25");
    f.tap("srcSlot_10");
    // Dropped on the right pane's free slot 5: queued there, shown pending.
    f.hover(f.find<QWidget>("dstSlot_5"), f.dragOf("srcSlot_10"), true);
    EXPECT_EQ(f.screen.findChildren<QWidget*>("pendingMark").size(), 1) << f.status();
    EXPECT_NE(f.screen.findChild<QWidget*>("dstSlot_5")->findChild<QWidget*>("pendingMark"), nullptr);
    f.tap("srcSlot_11", Qt::ControlModifier);
    f.tap("srcSlot_19", Qt::ControlModifier);
    // A payload over a free slot lights its border until it leaves.
    auto* target = f.find<QWidget>("dstSlot_7");
    f.hover(target, f.dragOf("srcSlot_11"), false);
    auto* border = target->findChild<QWidget*>("dropHighlight");
    ASSERT_NE(border, nullptr);
    EXPECT_TRUE(border->isVisibleTo(target));
    f.shoot("grid-chosen-pending-drop");
    QDragLeaveEvent leave;
    QApplication::sendEvent(target, &leave);
    EXPECT_FALSE(border->isVisibleTo(target));
}

} // namespace
} // namespace brovane::merge_screens
