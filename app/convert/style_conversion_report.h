// What a style conversion tells its user: the track clips that were converted, what could not pass, and general notes.
// The lines are shown as they are written, untranslated.
#pragma once

#include <string>
#include <vector>

namespace brovane::convert {

struct StyleConversionReport {
    std::vector<std::string> converted;    // one line per converted track clip
    std::vector<std::string> notConverted; // elements without notes, tracks without a template clip, pads
    std::vector<std::string> notes;

    friend bool operator==(const StyleConversionReport&, const StyleConversionReport&) = default;
};

} // namespace brovane::convert
