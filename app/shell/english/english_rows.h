#pragma once
// The English of the program's Albanian texts, one constexpr row file per room (app/shell/english/<room>.cpp): a
// new text's row goes at the end of the file of the room that writes it. The files make one small shared library,
// so that a new row compiles one file and links that library alone, not every program; the lookup over them is
// translate.cpp's.
#include <span>
#include <string_view>
#include <vector>

namespace brovane::shell::english {

struct EnglishRow {
    std::string_view source;
    std::string_view english;
};

// Every room file's rows, in the order of the list in english_rows.cpp.
std::vector<std::span<const EnglishRow>> roomRows();

// The source texts given more than once in the lists, each named once, in the order of their second row.
std::vector<std::string_view> repeatedSources(std::span<const std::span<const EnglishRow>> lists);

// Room files:
std::span<const EnglishRow> mergeScreensRows();
std::span<const EnglishRow> analysisRows();
std::span<const EnglishRow> shellRows();
std::span<const EnglishRow> mergeRows();
std::span<const EnglishRow> devicesRows();
std::span<const EnglishRow> playersRows();
std::span<const EnglishRow> viewersRows();
std::span<const EnglishRow> synthModelRows();
std::span<const EnglishRow> convertRows();
std::span<const EnglishRow> timeSliceRows();
std::span<const EnglishRow> styleEditorRows();
std::span<const EnglishRow> formatsRows();
std::span<const EnglishRow> styleOpsRows();
std::span<const EnglishRow> samplerRows();
std::span<const EnglishRow> stemsRows();
std::span<const EnglishRow> midiEditorRows();
std::span<const EnglishRow> chordPadsRows();
std::span<const EnglishRow> synthLiveRows();
std::span<const EnglishRow> synthScreenRows();
std::span<const EnglishRow> synthPanelsRows();
std::span<const EnglishRow> toneGeneratorRows();
// End of room files.

} // namespace brovane::shell::english
