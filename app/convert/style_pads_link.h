// The pads a Pa5X style carries inside its own archive, taken out before a Pa5X to Pa4X set conversion so that the
// pad step converts them like the set's other pads.
#pragma once

#include "app/formats/kst_document.h"

#include <filesystem>
#include <string_view>

namespace brovane::convert {

inline constexpr std::string_view kStylePadsWorkFolderPrefix = "brpads";

// Every pad of the styles' first pad scene that has a "Main.mid" and whose name (trimmed, any case) neither the
// set's pads nor an earlier style pad bears, written as a pad archive of its own to
// workFolder/PAD/Style Pads/0000.pdc, 0001.pdc, ... and added after the document's pad files, marked as lying in the
// work folder. A style that does not read, whose tree does not end at its last byte or that has no pad scene gives
// nothing; a failure while one pad is written leaves that style's remaining pads out. The document itself when no
// pad was taken out.
formats::KstDocument withStylePads(const formats::KstDocument& document, const std::filesystem::path& workFolder);

} // namespace brovane::convert
