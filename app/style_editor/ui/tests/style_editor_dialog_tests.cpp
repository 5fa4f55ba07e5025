// The style editor's dialog on a style of SET B, on SET A's slot, and on a style that cannot be decoded.
#include "app/style_editor/ui/style_editor_dialog.h"

#include "app/merge/style_bank_ops.h"
#include "app/shell/translator.h"

#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/style_fixtures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::style_editor {
namespace {

namespace bt = brovane::testing;

formats::KorfItem decodable(const std::string& name, int slot)
{
    bt::StyleFixture style;
    style.name = name;
    bt::FixturePattern pattern;
    pattern.events = {bt::styleNoteOn(0, 36, 100), bt::styleNoteOff(96, 36)};
    style.patterns = {pattern};
    bt::FixtureElement element;
    element.chordVariations.push_back({1536, {bt::FixtureRef{0, 0, 1, 0}}});
    style.elements[0] = element;
    return style.item(slot);
}

// A workspace without journal whose SET A holds "Own Style" at one slot of USER01.STY.
struct OwnStyle {
    explicit OwnStyle(int slot)
    {
        formats::SetDocument a = formats::newEmptySetDocument();
        a.banks[0].file.items.push_back(decodable("Own Style", slot));
        workspace.openSetA(std::move(a));
    }
    bt::PageContextFixture page;
    merge::MergeWorkspace workspace{page.folder / "sesioni.json", false};
    shell::PageContext& context = page.context;
};

TEST(StyleEditorDialog, TitlesFollowTheSetAndItsPlayerHandsTheStyleOn)
{
    OwnStyle own(2);
    auto& [page, workspace, context] = own;

    std::vector<std::string> played;
    const auto onPlay = [&](const formats::KorfItem& style) { played.push_back(merge::styleName(style)); };
    StyleEditorDialog ofA(workspace, "USER01.STY", 2, std::nullopt, onPlay, context);
    EXPECT_EQ(ofA.windowTitle(), "Redaktori i stilit: Own Style");
    EXPECT_EQ(ofA.findChild<QLabel*>("editorSummary")->text(), "Elemente me muzikë: 1  ·  Pattern: 1  ·  Tempo: 120");
    QTest::mouseClick(ofA.findChild<QPushButton*>("editorPlayer"), Qt::LeftButton);
    EXPECT_TRUE(bt::saveScreenshot(ofA, "style-editor", "set-a"));

    formats::KorfItem broken = decodable("Broken", 4);
    broken.entries.pop_back(); // no settings: it does not decode
    StyleEditorDialog ofB(workspace, "USER02.STY", 4, broken, onPlay, context);
    EXPECT_EQ(ofB.windowTitle(), "Stili te B: Broken");
    EXPECT_EQ(ofB.findChild<QLabel*>("editorUnreadable")->text(), "Ky stil nuk lexohet dot.");
    QTest::mouseClick(ofB.findChild<QPushButton*>("editorPlayer"), Qt::LeftButton);
    EXPECT_TRUE(bt::saveScreenshot(ofB, "style-editor", "unreadable"));
    EXPECT_EQ(played, (std::vector<std::string>{"Own Style", "Broken"}));

    StyleEditorDialog empty(workspace, "USER01.STY", 9, std::nullopt, onPlay, context);
    EXPECT_FALSE(empty.findChild<QPushButton*>("editorPlayer")->isEnabled());
}

void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

TEST(StyleEditorDialog, EditsTrackSettingsAsUndoSteps)
{
    OwnStyle own(0);
    auto& [page, workspace, context] = own;
    StyleEditorDialog dialog(workspace, "USER01.STY", 0, std::nullopt, {}, context);
    dialog.resize(820, 560);
    dialog.show();
    settle();
    // Drums show their keys but offer no key choice.
    EXPECT_EQ(dialog.findChild<QComboBox*>("editorLow0"), nullptr);
    ASSERT_NE(dialog.findChild<QComboBox*>("editorLow2"), nullptr);

    // One drag of the slider, released: one undo step with the label of the change.
    auto* slider = dialog.findChild<QSlider*>("editorExpression3");
    ASSERT_NE(slider, nullptr);
    slider->setValue(90);
    Q_EMIT slider->sliderReleased();
    settle();
    ASSERT_TRUE(workspace.undoJournal()->canUndo());
    EXPECT_EQ(workspace.undoJournal()->undoLabel(), "Redakto \"Own Style\" track 4 (Var1): {exp: 90}");
    EXPECT_EQ(dialog.findChild<QSlider*>("editorExpression3")->value(), 90);
    // Released where it is: nothing more.
    Q_EMIT dialog.findChild<QSlider*>("editorExpression3")->sliderReleased();
    settle();
    EXPECT_EQ(workspace.revision(), 1);

    // High at 40, then a Low above it: refused in red, nothing changes.
    const auto choose = [&](const char* key, int index) {
        auto* box = dialog.findChild<QComboBox*>(key);
        ASSERT_NE(box, nullptr) << key;
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
        settle();
    };
    choose("editorHigh3", 40);
    EXPECT_EQ(workspace.revision(), 2);
    choose("editorLow3", 50);
    ASSERT_NE(dialog.findChild<QLabel*>("editorCommitError"), nullptr);
    EXPECT_EQ(dialog.findChild<QLabel*>("editorCommitError")->text(), "Tasti i ulët është mbi tastin e lartë");
    EXPECT_EQ(workspace.revision(), 2);
    EXPECT_EQ(dialog.findChild<QComboBox*>("editorLow3")->currentIndex(), 0);
    EXPECT_TRUE(bt::saveScreenshot(dialog, "style-editor", "dialog"));

    // Applied to all elements, from another element's chip.
    QTest::mouseClick(dialog.findChild<QPushButton*>("editorElement1"), Qt::LeftButton);
    settle();
    dialog.findChild<QCheckBox*>("editorApplyAll")->setChecked(true);
    choose("editorLow2", 30);
    EXPECT_EQ(workspace.undoJournal()->undoLabel(), "Redakto \"Own Style\" track 3 (të gjitha elementet): {low: 30}");
    EXPECT_EQ(dialog.findChild<QLabel*>("editorCommitError"), nullptr);
}

TEST(StyleEditorDialog, TheSoundDialogReadsWholeNumbersOnly)
{
    shell::Translator translate;
    SoundChoiceDialog dialog("BASS", {0, 0, 33}, translate);
    EXPECT_EQ(dialog.windowTitle(), "Tingulli i BASS");
    dialog.findChild<QLineEdit*>("soundField2")->setText("x");
    dialog.findChild<QPushButton*>("soundApply")->click();
    EXPECT_EQ(dialog.result(), std::nullopt);
    dialog.findChild<QLineEdit*>("soundField2")->setText(" 128 ");
    dialog.findChild<QPushButton*>("soundApply")->click();
    EXPECT_EQ(dialog.result(), (formats::SoundAddress{0, 0, 128}));
}

} // namespace
} // namespace brovane::style_editor
