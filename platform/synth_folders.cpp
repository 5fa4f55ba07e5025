#include "platform/synth_folders.h"

#include "platform/system.h"

namespace brovane::platform {

namespace fs = std::filesystem;

bool synthLibraryFolderIsGiven()
{
    auto given = environmentVariable("BROVANE_SYNTH_LIBRARY");
    return given && !given->empty();
}

fs::path synthLibraryFolder()
{
    if (auto given = environmentVariable("BROVANE_SYNTH_LIBRARY"); given && !given->empty())
        return fs::path(*given);
    fs::path data;
    if (auto own = environmentVariable("BROVANE_DATA"); own && !own->empty())
        data = fs::path(*own);
    else if (fs::path user = userDataFolder(); !user.empty())
        data = user / "Brovane";
    else
        data = temporaryFolder() / "Brovane";
    return data / "Synth Library";
}

} // namespace brovane::platform
