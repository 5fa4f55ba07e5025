// The drop-down that ends a text too long for it in "…" with the whole text as its tooltip.
#include "app/shell/ui/eliding_combo_box.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace brovane::shell {
namespace {

TEST(ElidingComboBox, ALongChoiceEndsInAnEllipsisWithItsWholeTextAsTooltip)
{
    const QString longText = "At the cursor (and the cursor moves on)";
    ElidingComboBox box;
    box.addItem("Short");
    box.addItem(longText);
    box.setMinimumContentsLength(4);
    box.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box.resize(140, box.sizeHint().height());
    box.show();
    QApplication::processEvents();

    // A choice that fits reads whole, with no tooltip to repeat it.
    EXPECT_EQ(box.shownText(), "Short");
    EXPECT_TRUE(box.toolTip().isEmpty());

    box.setCurrentIndex(1);
    const QString shown = box.shownText();
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(longText.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_LT(shown.size(), longText.size());
    EXPECT_EQ(box.toolTip(), longText);

    // Room enough: whole again, and the tooltip goes.
    box.resize(box.fontMetrics().horizontalAdvance(longText) + 120, box.height());
    QApplication::processEvents();
    EXPECT_EQ(box.shownText(), longText);
    EXPECT_TRUE(box.toolTip().isEmpty());
}

} // namespace
} // namespace brovane::shell
