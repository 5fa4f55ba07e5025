// The style editor's dialog on a style of SET B, on SET A's slot, and on a style that cannot be decoded.
#include "app/style_editor/ui/style_editor_dialog.h"

#include "app/merge/style_bank_ops.h"

#include "testing/qt/screenshots.h"
#include "testing/scratch_folder.h"
#include "testing/style_fixtures.h"

#include <QLabel>
#include <QPushButton>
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

TEST(StyleEditorDialog, TitlesFollowTheSetAndItsPlayerHandsTheStyleOn)
{
    bt::ScratchFolder scratch;
    merge::MergeWorkspace workspace(scratch / "sesioni.json", false);
    shell::Translator translate;
    formats::SetDocument a = formats::newEmptySetDocument();
    a.banks[0].file.items.push_back(decodable("Own Style", 2));
    workspace.openSetA(std::move(a));

    std::vector<std::string> played;
    const auto onPlay = [&](const formats::KorfItem& style) { played.push_back(merge::styleName(style)); };
    StyleEditorDialog ofA(workspace, "USER01.STY", 2, std::nullopt, onPlay, translate);
    EXPECT_EQ(ofA.windowTitle(), "Redaktori i stilit: Own Style");
    EXPECT_EQ(ofA.findChild<QLabel*>("editorSummary")->text(), "Elemente me muzikë: 1  ·  Pattern: 1  ·  Tempo: 120");
    QTest::mouseClick(ofA.findChild<QPushButton*>("editorPlayer"), Qt::LeftButton);
    EXPECT_TRUE(bt::saveScreenshot(ofA, "style-editor", "set-a"));

    formats::KorfItem broken = decodable("Broken", 4);
    broken.entries.pop_back(); // no settings: it does not decode
    StyleEditorDialog ofB(workspace, "USER02.STY", 4, broken, onPlay, translate);
    EXPECT_EQ(ofB.windowTitle(), "Stili te B: Broken");
    EXPECT_EQ(ofB.findChild<QLabel*>("editorUnreadable")->text(), "Ky stil nuk lexohet dot.");
    QTest::mouseClick(ofB.findChild<QPushButton*>("editorPlayer"), Qt::LeftButton);
    EXPECT_TRUE(bt::saveScreenshot(ofB, "style-editor", "unreadable"));
    EXPECT_EQ(played, (std::vector<std::string>{"Own Style", "Broken"}));

    StyleEditorDialog empty(workspace, "USER01.STY", 9, std::nullopt, onPlay, translate);
    EXPECT_FALSE(empty.findChild<QPushButton*>("editorPlayer")->isEnabled());
}

} // namespace
} // namespace brovane::style_editor
