// The conversion report dialogs as the user sees them: their lines, colours, the close button, and screenshots.
#include "app/convert/ui/conversion_report_dialogs.h"
#include "app/convert/ui/converter_dialogs.h"
#include "app/shell/translator.h"

#include "testing/qt/screenshots.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

namespace bt = brovane::testing;

// Numbers from 1: items("USER01/", 3) gives "USER01/1", "USER01/2", "USER01/3"; n = 0 gives an
// empty list.
std::vector<std::string> items(const std::string& stem, int n)
{
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i)
        out.push_back(stem + std::to_string(i));
    return out;
}

// Looks below "reportLines" only, so labels elsewhere in the dialog do not count. The texts come
// in the order the labels were added, which is what lets the tests use first() and last() for the
// top and bottom line.
QStringList labelTexts(QWidget& dialog)
{
    QStringList texts;
    for (QLabel* label : dialog.findChild<QWidget*>("reportLines")->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

// The heading must give the full count, 45, while only 30 of the problem lines are listed.
TEST(ConversionReportDialog, SetReportWithManyProblemsShowsThirtyInRedAndClosesOnMbyll)
{
    shell::Translator translator("sq");
    SetConversionReport report;
    report.problems = items("USER01/", 45);
    for (std::string& p : report.problems)
        p += " \"Jazz Waltz\": variacioni s'ka nota";
    report.convertedStyles = items("USER01/1 \"Ballad ", 6);
    report.convertedPads = {"USER06/3 \"Brass Hits\" → Pads/Brass Hits.pdc"};
    report.summaryLines = {"Sounds: 12, multisamples: 4, samples: 130"};
    report.notConverted = {"USER03/7 \"Polka\": KorgFormatException: Events out of order"};
    report.details = {"Sample \"Strings L\" u bë mono"};
    report.closingNotes = {"Shablloni: Template.SET"};

    ConversionReportDialog dialog("Korg PA5X to Korg PA4X", setReportLines(report), 680, translator);
    const QStringList texts = labelTexts(dialog);
    EXPECT_EQ(texts.first(), "Seti ka 45 probleme. Mos e ngarko në organo:");
    // The dot accepts whatever form of apostrophe the label carries, and the $ keeps to lines that
    // end in the problem text, so the heading is not counted.
    EXPECT_EQ(texts.filter(QRegularExpression("variacioni s.ka nota$")).size(), 30);
    EXPECT_TRUE(texts.contains("Stile të konvertuara (6)"));
    EXPECT_TRUE(texts.contains("Nuk u konvertuan (1)"));
    EXPECT_TRUE(texts.contains("Detaje"));
    EXPECT_EQ(texts.last(), "Shablloni: Template.SET");
    // The first label is the problem heading; its style sheet is compared as text, so the colour
    // must be written exactly like this.
    auto* first = dialog.findChild<QWidget*>("reportLines")->findChildren<QLabel*>().first();
    EXPECT_EQ(first->styleSheet(), "color: #c62828;");
    EXPECT_LE(dialog.findChild<QScrollArea*>("reportScroll")->maximumWidth(), 680);

    const auto image = bt::saveScreenshot(dialog, "converter", "set-report-45-problems");
    ASSERT_TRUE(image.has_value());
    // An empty or single-coloured picture would have at most two colours, so this shows that
    // something was really drawn.
    EXPECT_GT(bt::distinctColours(*image), 2);
    QTest::mouseClick(dialog.findChild<QPushButton*>("reportClose"), Qt::LeftButton);
    // The close button accepts the dialog rather than rejecting it.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The headings follow the English translator, while the message handed in is expected unchanged as
// the first line, although it is Albanian.
TEST(ConversionReportDialog, SingleStyleResultAndEnglish)
{
    shell::Translator translator("en");
    StyleConversionReport report;
    report.converted = {"Var1 DRUM", "Var1 BASS", "Var2 ACC1"};
    report.notConverted = {"Fill4: s'ka klip shabllon"};
    report.notes = {"Pad-et e stilit nuk kalojnë."};
    ConversionReportDialog dialog("Pa5X → Pa4X", styleResultLines(report, "Stili u shtua te USER01.STY, slot 4."), 640,
                                  translator);
    const QStringList texts = labelTexts(dialog);
    EXPECT_EQ(texts.first(), "Stili u shtua te USER01.STY, slot 4.");
    EXPECT_TRUE(texts.contains("Converted (3)"));
    EXPECT_TRUE(texts.contains("Not converted (1)"));
    EXPECT_EQ(dialog.findChild<QPushButton*>("reportClose")->text(), "Close");
    ASSERT_TRUE(bt::saveScreenshot(dialog, "converter", "style-result").has_value());
}

TEST(ConversionReportDialogs, QtDialogsReturnWhenClosed)
{
    shell::Translator translator("sq");
    QtConverterDialogs dialogs(translator, nullptr);
    QString shownTitle;
    // Must be queued before the dialog opens: showSetConversionReport blocks in its own event
    // loop, and this timer fires inside that loop. Without the click the call would never return
    // and the test would hang.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* close = w->findChild<QPushButton*>("reportClose"); close && w->isVisible()) {
                // The title is read before the click, while the dialog still exists.
                shownTitle = w->windowTitle();
                close->click();
            }
    });
    SetConversionReport report;
    report.convertedStyles = {"A"};
    dialogs.showSetConversionReport("Korg PA4X to Korg PA5X", report); // returns only once closed
    EXPECT_EQ(shownTitle, "Korg PA4X to Korg PA5X");
}

} // namespace
} // namespace brovane::convert
