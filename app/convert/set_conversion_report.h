// What one whole-set conversion tells its user, in either direction. The writers only append lines; the report
// dialog shows the lists in this order. Pa4X items are labelled "<bank file without extension>/<slot + 1> "<name>"",
// Pa5X styles by their name in double quotes; a failed item's line is its label, ": " and the error as it shows
// itself (what() of the exception).
#pragma once

#include <string>
#include <vector>

namespace brovane::convert {

struct SetConversionReport {
    std::vector<std::string> convertedStyles;       // label " → " where it went
    std::vector<std::string> convertedPads;         // the same for pads
    std::vector<std::string> convertedKeyboardSets; // the same for keyboard sets
    std::vector<std::string> summaryLines;          // totals of Sounds, multisamples and samples
    std::vector<std::string> notConverted;          // items that failed, with the reason
    std::vector<std::string> closingNotes;          // remarks on the whole run; the closing remark is the last
    std::vector<std::string> details;               // items converted with losses
    std::vector<std::string> problems;              // faults found when the written set was read back
    // The samples made mono on the way, by id (hex), once for each sample entry the stereo line counts: a copy of
    // some of the converted elements counts its own from them.
    std::vector<std::string> stereoSampleIds;

    friend bool operator==(const SetConversionReport&, const SetConversionReport&) = default;
};

} // namespace brovane::convert
