/*
 * Gathers the rooms' separate tables into one list of views and finds Albanian texts that occur in
 * more than one row. roomRows calls each room's function and collects the spans without copying
 * rows. repeatedSources takes lists of that same shape, so the result of roomRows can be passed
 * straight to it, and it walks them as one long sequence. Neither function keeps state between
 * calls.
 */
#include "app/shell/english/english_rows.h"

#include <set>

namespace brovane::shell::english {

// Builds a new vector on each call, but its elements are only views of the rooms' own tables.
std::vector<std::span<const EnglishRow>> roomRows()
{
    // A room takes part only if it is called here; declaring its function in the header is not
    // enough, and leaving it out of this list gives no compile error. The order here is also the
    // order in which repeatedSources meets the rows when it is given this result.
    return {
        // Room files:
        mergeScreensRows(),  analysisRows(),  shellRows(),      mergeRows(),       devicesRows(),
        playersRows(),       viewersRows(),   synthModelRows(), convertRows(),     timeSliceRows(),
        styleEditorRows(),   formatsRows(),   styleOpsRows(),   samplerRows(),     stemsRows(),
        midiEditorRows(),    chordPadsRows(), synthLiveRows(),  synthScreenRows(), synthPanelsRows(),
        toneGeneratorRows(),
        // End of room files.
    };
}

// Compares source texts only, so two rows with the same Albanian count as a repeat even when their
// English is identical. Repeats are found within one list as well as across lists.
std::vector<std::string_view> repeatedSources(std::span<const std::span<const EnglishRow>> lists)
{
    // The sets compare the characters, not the addresses, so equal texts from different files
    // match, while a difference of one space or capital makes two texts distinct. "seen" holds
    // each text met so far, "named" those already reported.
    std::set<std::string_view> seen, named;
    std::vector<std::string_view> repeated;
    // insert(...).second is false when the text is already in the set. The && tries "named" only
    // after "seen" has refused the text, so a first occurrence never enters "named". For the
    // sources A, B, A, A, the third row fails in "seen" and enters "named", so A is reported; the
    // fourth fails in both and adds nothing.
    for (const auto rows : lists)
        for (const auto& row : rows)
            if (!seen.insert(row.source).second && named.insert(row.source).second)
                repeated.push_back(row.source);
    // Empty when every source is unique or when there are no rows. The views point at the
    // characters behind the rows passed in, not at the local sets, so they outlive this call but
    // not those texts.
    return repeated;
}

} // namespace brovane::shell::english
