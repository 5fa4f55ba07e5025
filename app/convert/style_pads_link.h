// The pads a Pa5X style carries inside its own archive, taken out before a Pa5X to Pa4X set conversion so that the
// pad step converts them like the set's other pads, and linked back to the converted styles afterwards.
#pragma once

#include "app/convert/set_conversion_report.h"
#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::convert {

inline constexpr std::string_view kStylePadsWorkFolderPrefix = "brpads";

// Every pad of the styles' first pad scene that has a "Main.mid" and whose name (trimmed, any case) neither the
// set's pads nor an earlier style pad bears, written as a pad archive of its own to
// workFolder/PAD/Style Pads/0000.pdc, 0001.pdc, ... and added after the document's pad files, marked as lying in the
// work folder. A style that does not read, whose tree does not end at its last byte or that has no pad scene gives
// nothing; a failure while one pad is written leaves that style's remaining pads out. The document itself when no
// pad was taken out.
formats::KstDocument withStylePads(const formats::KstDocument& document, const std::filesystem::path& workFolder);

// A style the set writer placed: its ".stg" below the KST folder and where it went in the new set.
struct ConvertedStyleRef {
    std::string styleFile;
    std::string bankKey; // "USER01.STY"
    int slot = 0;
};

// Points the first pad assignments (at most four) of every converted style at the pads of the same names in the new
// set's staged USER pad banks (USER01.PAD .. USER10.PAD; the first pad of a name wins), or at no pad where the
// Pa5X style names none or the banks hold none of that name. A style whose archive or links fail keeps its pads
// and gives one warning; a style missing from its bank is passed over. One summary warning when any pad was named.
void linkStylePads(const formats::KstDocument& kst, formats::SetDocument& output,
                   const std::vector<ConvertedStyleRef>& styles, SetConversionReport& report);

} // namespace brovane::convert
