#include "app/convert/conversion_report_lines.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

std::vector<std::string> items(const std::string& stem, int n)
{
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i)
        out.push_back(stem + " " + std::to_string(i));
    return out;
}

std::size_t countOf(const std::vector<ReportLine>& lines, ReportLineKind kind)
{
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const ReportLine& l) { return l.kind == kind; }));
}

TEST(SetReportLines, ProblemsComeFirstCountedWholeAndListedUpToThirty)
{
    SetConversionReport report;
    report.problems = items("USER01/1 \"Jazz\": Events out of order", 45);
    report.convertedStyles = items("USER01", 2);
    const auto lines = setReportLines(report);

    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0].kind, ReportLineKind::warning);
    EXPECT_EQ(lines[0].colour, ReportColour::red);
    EXPECT_EQ(lines[0].text, "Seti ka {n} probleme. Mos e ngarko në organo:");
    EXPECT_EQ(lines[0].params, (decltype(lines[0].params){{"n", "45"}}));
    EXPECT_EQ(lines[30].text, bulletLine("USER01/1 \"Jazz\": Events out of order 30"));
    EXPECT_EQ(lines[30].colour, ReportColour::red);
    // the 31st problem is not listed: the styles' heading follows, set off by a gap
    EXPECT_EQ(lines[31].text, "Stile të konvertuara ({n})");
    EXPECT_TRUE(lines[31].gapBefore);
    EXPECT_EQ(countOf(lines, ReportLineKind::bullet), 30u + 2u);
}

TEST(SetReportLines, AReportOfStylesOnlyShowsTheirHeadingAndListEvenWhenEmpty)
{
    for (int n : {0, 3}) {
        SetConversionReport report;
        report.convertedStyles = items("Style", n);
        const auto lines = setReportLines(report);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(n) + 1) << n;
        EXPECT_EQ(lines[0].kind, ReportLineKind::heading);
        EXPECT_FALSE(lines[0].gapBefore);
        EXPECT_EQ(lines[0].params, (decltype(lines[0].params){{"n", std::to_string(n)}}));
        if (n > 0) {
            EXPECT_EQ(lines.back().text, "  \u2022 Style 3");
        }
    }
}

TEST(SetReportLines, SectionsFollowInOrderWithTheirColours)
{
    SetConversionReport report;
    report.convertedStyles = {"USER01/1 \"A\" → Styles/000 A.stg"};
    report.convertedPads = {"USER06/3 \"Hit\" → Pads/Hit.pdc"};
    report.convertedKeyboardSets = {"USER01/1 \"Piano\" → KeyboardSets/1 Piano.ksc"};
    report.summaryLines = {"Sounds: 4, multisamples: 2, samples: 9"};
    report.notConverted = {"USER02/5 \"B\": KorgFormatException: bad"};
    report.details = {"Sample \"S\" u bë mono"};
    report.closingNotes = {"Shablloni: X", "Mbaroi."};
    const auto lines = setReportLines(report);

    std::vector<std::pair<ReportLineKind, std::string>> got;
    for (const ReportLine& l : lines)
        got.emplace_back(l.kind, l.text);
    const std::vector<std::pair<ReportLineKind, std::string>> want{
        {ReportLineKind::heading, "Stile të konvertuara ({n})"},
        {ReportLineKind::bullet, bulletLine(report.convertedStyles[0])},
        {ReportLineKind::heading, "Pads të konvertuara ({n})"},
        {ReportLineKind::bullet, bulletLine(report.convertedPads[0])},
        {ReportLineKind::heading, "Keyboard Sets të konvertuara ({n})"},
        {ReportLineKind::bullet, bulletLine(report.convertedKeyboardSets[0])},
        {ReportLineKind::heading, report.summaryLines[0]},
        {ReportLineKind::heading, "Nuk u konvertuan ({n})"},
        {ReportLineKind::bullet, bulletLine(report.notConverted[0])},
        {ReportLineKind::heading, "Detaje"},
        {ReportLineKind::bullet, bulletLine(report.details[0])},
        {ReportLineKind::note, "Shablloni: X"},
        {ReportLineKind::note, "Mbaroi."},
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(lines[8].colour, ReportColour::red);
    EXPECT_EQ(lines[10].colour, ReportColour::orange);
    EXPECT_FALSE(lines[6].isSource); // a summary line is shown as the writer wrote it
    EXPECT_TRUE(lines[9].isSource);
}

TEST(StyleResultLines, MessageCountsNotConvertedInOrangeAndNotes)
{
    StyleConversionReport report;
    report.converted = {"Var1 DRUM", "Var1 BASS"};
    report.notConverted = {"Fill4: pa nota"};
    report.notes = {"Pad-et nuk kalojnë."};
    const auto lines = styleResultLines(report, "Stili u shtua te USER01.STY, slot 3.");
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0].kind, ReportLineKind::message);
    EXPECT_EQ(lines[1].params, (decltype(lines[1].params){{"n", "2"}}));
    EXPECT_EQ(lines[4].text, "Nuk u konvertuan ({n})");
    EXPECT_EQ(lines[5].colour, ReportColour::orange);
    EXPECT_EQ(lines[6].text, "Pad-et nuk kalojnë.");

    const auto bare = styleResultLines({}, "m");
    ASSERT_EQ(bare.size(), 2u);
    EXPECT_EQ(bare[1].params, (decltype(bare[1].params){{"n", "0"}}));
}

} // namespace
} // namespace brovane::convert
