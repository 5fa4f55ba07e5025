#include "app/convert/conversion_report_lines.h"

#include <algorithm>

namespace brovane::convert {

namespace {

void addHeading(std::vector<ReportLine>& lines, const char* source, std::size_t count, bool gap,
                ReportColour colour = ReportColour::normal)
{
    lines.push_back({ReportLineKind::heading, colour, source, {{"n", std::to_string(count)}}, gap, true});
}

void addBullets(std::vector<ReportLine>& lines, const std::vector<std::string>& items, ReportColour colour,
                std::size_t limit = std::string::npos)
{
    const std::size_t shown = std::min(items.size(), limit);
    for (std::size_t i = 0; i < shown; ++i)
        lines.push_back({ReportLineKind::bullet, colour, bulletLine(items[i]), {}, false});
}

// A titled list shown only when it holds something, set off by a gap.
void addSection(std::vector<ReportLine>& lines, const char* heading, const std::vector<std::string>& items,
                ReportColour colour)
{
    if (items.empty())
        return;
    addHeading(lines, heading, items.size(), true);
    addBullets(lines, items, colour);
}

} // namespace

std::string bulletLine(const std::string& item)
{
    return "  \u2022 " + item;
}

std::vector<ReportLine> setReportLines(const SetConversionReport& report)
{
    std::vector<ReportLine> lines;
    const bool hasProblems = !report.problems.empty();
    if (hasProblems) {
        lines.push_back({ReportLineKind::warning,
                         ReportColour::red,
                         "Seti ka {n} probleme. Mos e ngarko në organo:",
                         {{"n", std::to_string(report.problems.size())}},
                         false,
                         true});
        addBullets(lines, report.problems, ReportColour::red, kShownProblems);
    }
    addHeading(lines, "Stile të konvertuara ({n})", report.convertedStyles.size(), hasProblems);
    addBullets(lines, report.convertedStyles, ReportColour::normal);
    addSection(lines, "Pads të konvertuara ({n})", report.convertedPads, ReportColour::normal);
    addSection(lines, "Keyboard Sets të konvertuara ({n})", report.convertedKeyboardSets, ReportColour::normal);
    for (const std::string& summary : report.summaryLines)
        lines.push_back({ReportLineKind::heading, ReportColour::normal, summary, {}, true});
    if (!report.notConverted.empty()) {
        addHeading(lines, "Nuk u konvertuan ({n})", report.notConverted.size(), true, ReportColour::red);
        addBullets(lines, report.notConverted, ReportColour::red);
    }
    if (!report.details.empty()) {
        lines.push_back({ReportLineKind::heading, ReportColour::normal, "Detaje", {}, true, true});
        addBullets(lines, report.details, ReportColour::orange);
    }
    for (const std::string& note : report.closingNotes)
        lines.push_back({ReportLineKind::note, ReportColour::normal, note, {}, true});
    return lines;
}

std::vector<ReportLine> styleResultLines(const StyleConversionReport& report, const std::string& message)
{
    std::vector<ReportLine> lines;
    lines.push_back({ReportLineKind::message, ReportColour::normal, message, {}, false});
    addHeading(lines, "U konvertuan ({n})", report.converted.size(), true);
    addBullets(lines, report.converted, ReportColour::normal);
    if (!report.notConverted.empty()) {
        addHeading(lines, "Nuk u konvertuan ({n})", report.notConverted.size(), true);
        addBullets(lines, report.notConverted, ReportColour::orange);
    }
    for (const std::string& note : report.notes)
        lines.push_back({ReportLineKind::note, ReportColour::normal, note, {}, true});
    return lines;
}

} // namespace brovane::convert
