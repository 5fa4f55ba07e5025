// The dialog "Skano setin" over a set's usage graph: the two scans, ticking rows, the count line and its buttons.
#include "app/analysis/ui/set_scan_dialog.h"
#include "app/shell/translator.h"

#include "testing/qt/screenshots.h"
#include "testing/scratch_folder.h"
#include "testing/sound_usage_fixtures.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace brovane::analysis {
namespace {

namespace bt = brovane::testing;

// The usage set with nothing calling its Sounds: every sample a Sound plays is one no element uses.
std::shared_ptr<const merge::SoundUsageGraph> usageGraph(bool unreadable)
{
    static bt::ScratchFolder scratch;
    static const merge::ResourceIndexPtr index = [] {
        bt::writeTree(scratch.path() / "A.SET", bt::usageSetFiles());
        return merge::readResourceIndexOfFolder(scratch.path() / "A.SET");
    }();
    auto graph = std::make_shared<merge::SoundUsageGraph>(index);
    if (unreadable)
        graph->unreadableStyles = {"Old 1", "Old 2"};
    return graph;
}

template <class W> W* find(QWidget& parent, const char* key)
{
    auto* widget = parent.findChild<W*>(key);
    EXPECT_NE(widget, nullptr) << key;
    return widget;
}

TEST(SetScanDialog, ScansTickRowsAndReturnsTheTickedIds)
{
    const shell::Translator translator("sq");
    SetScanDialog dialog(usageGraph(true), translator);
    EXPECT_EQ(find<QLabel>(dialog, "scanCount")->text(), "Zgjidh një nga kontrollet.");
    EXPECT_EQ(find<QLabel>(dialog, "scanWarning")->text(),
              "Kujdes: 2 stile në format të vjetër s'u lexuan dhe tingujt e tyre mund të duken të papërdorur.");
    EXPECT_FALSE(find<QPushButton>(dialog, "scanAll")->isEnabled());
    EXPECT_FALSE(find<QPushButton>(dialog, "scanDelete")->isEnabled());

    QTest::mouseClick(find<QPushButton>(dialog, "scanNoStyle"), Qt::LeftButton);
    QListWidget* list = find<QListWidget>(dialog, "scanList");
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toString(), "scanRow0");
    EXPECT_TRUE(list->item(0)->text().startsWith("Piano C4\nRAM01.PCM · "));
    EXPECT_EQ(find<QLabel>(dialog, "scanCount")->text(), "U gjetën 4 samples. Të zgjedhura: 0 (0.0 MB).");
    list->item(1)->setCheckState(Qt::Checked);
    list->item(3)->setCheckState(Qt::Checked);
    EXPECT_TRUE(find<QPushButton>(dialog, "scanDelete")->isEnabled());
    EXPECT_EQ(dialog.state().selection(), (std::set<std::string>{dialog.state().rowId(1), dialog.state().rowId(3)}));
    EXPECT_TRUE(find<QLabel>(dialog, "scanCount")->text().startsWith("U gjetën 4 samples. Të zgjedhura: 2 ("));
    ASSERT_TRUE(bt::saveScreenshot(dialog, "set-scan", "ticked"));

    // A new scan empties the selection, also of the same kind.
    QTest::mouseClick(find<QPushButton>(dialog, "scanNoStyle"), Qt::LeftButton);
    EXPECT_TRUE(dialog.state().selection().empty());
    QTest::mouseClick(find<QPushButton>(dialog, "scanAll"), Qt::LeftButton);
    EXPECT_EQ(dialog.state().selection().size(), 4u);
    EXPECT_EQ(list->item(2)->checkState(), Qt::Checked);

    // Every sample is played by some Sound of the fixture.
    QTest::mouseClick(find<QPushButton>(dialog, "scanNoSound"), Qt::LeftButton);
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(find<QPushButton>(dialog, "scanAll")->isEnabled());
}

} // namespace
} // namespace brovane::analysis
