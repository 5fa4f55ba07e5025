// The lines the conversion report dialogs show, top to bottom, as a plain list a test reads without a display.
// Headings are source texts with their values, translated when shown; item lines are shown as the writers wrote
// them.
#pragma once

#include "app/convert/set_conversion_report.h"
#include "app/convert/style_conversion_report.h"

#include <string>
#include <utility>
#include <vector>

namespace brovane::convert {

enum class ReportLineKind {
    message, // the caller's message above a single-style result
    warning, // the problems line of a set that must not be loaded
    heading, // counts and section titles
    bullet,  // one item, small body text
    note,    // a closing note, as written
};

enum class ReportColour { normal, red, orange };

struct ReportLine {
    ReportLineKind kind = ReportLineKind::bullet;
    ReportColour colour = ReportColour::normal;
    std::string text; // a source text to translate when `isSource`, else shown as written
    std::vector<std::pair<std::string, std::string>> params;
    bool gapBefore = false;
    bool isSource = false;

    friend bool operator==(const ReportLine&, const ReportLine&) = default;
};

// How many problems the set report lists; the count in its warning line is the whole number.
inline constexpr std::size_t kShownProblems = 30;

// "  • " followed by the item.
std::string bulletLine(const std::string& item);

std::vector<ReportLine> setReportLines(const SetConversionReport& report);
std::vector<ReportLine> styleResultLines(const StyleConversionReport& report, const std::string& message);

} // namespace brovane::convert
