// Reading the archives of a Pa5X set's files (styles, pads, keyboard sets) by the relative path its document records.
// The path comes from the set itself and is read only below the set folder.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/kst_document.h"

#include <string_view>

namespace brovane::convert {

// The bytes of the file at the relative path below the document's folder. shell::UserError "Skedari del jashtë
// dosjes së setit: <path>" for a path that is absolute or climbs out of the folder (nothing is read then);
// std::filesystem::filesystem_error when the file cannot be read.
formats::SharedBytes readKstSetFile(const formats::KstDocument& kst, std::string_view relativePath);

} // namespace brovane::convert
