// One Pa5X style poured into a Pa4X template style: the Pa5X notes, chord-variation layout, meters, lengths, Sounds,
// expression, tempo, pattern types and Original Chords written through verified edits into a copy of the template,
// which supplies everything else (effects, the settings layout, element records). A pure function of its inputs.
#pragma once

#include "app/convert/style_conversion_report.h"
#include "app/formats/korf_types.h"
#include "app/formats/kst_style.h"
#include "app/merge/style_marks.h"

#include <string_view>

namespace brovane::convert {

struct Pa4xStyleConversion {
    formats::KorfItem style;
    StyleConversionReport report;
};

// The style converted onto the template and named `name` (callers cut it to what the keyboard shows). A failing
// verified edit and an invalid name end the conversion with their error; partial losses go to the report. `marks`,
// when given, receives the result's edited mark (a style converted outside a workspace needs none).
Pa4xStyleConversion convertKstStyleToPa4x(const formats::KstStyle& style, const formats::KorfItem& templateStyle,
                                          std::string_view name, merge::StyleMarks* marks = nullptr);

// The Pa4X length fields hold 16 bits: the longest whole-bar length at most 0xFFFF ticks (one bar at least).
std::int64_t longestStoredLength(std::int64_t bar);

} // namespace brovane::convert
