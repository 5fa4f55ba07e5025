#include "app/convert/kst_set_files.h"

#include "app/formats/set_folder.h"
#include "app/shell/user_error.h"

#include <stdexcept>
#include <string>

namespace brovane::convert {

formats::SharedBytes readKstSetFile(const formats::KstDocument& kst, std::string_view relativePath)
{
    const std::optional<std::string> confined = formats::confinedRelativePath(relativePath);
    if (!confined)
        throw shell::UserError("Skedari del jashtë dosjes së setit: {p}", {{"p", std::string(relativePath)}});
    return formats::readFileBytes(kst.path / std::filesystem::path(*confined));
}

} // namespace brovane::convert
