#include "platform/synth_folders.h"

#include "platform/system.h"

namespace brovane::platform {

namespace fs = std::filesystem;

bool synthLibraryFolderIsGiven()
{
    auto given = environmentVariable("BROVANE_SYNTH_LIBRARY");
    return given && !given->empty();
}

namespace {

// BROVANE_DATA when set, else "Brovane" in the user's data folder, else in the temporary folder.
fs::path dataFolder()
{
    fs::path data;
    if (auto own = environmentVariable("BROVANE_DATA"); own && !own->empty())
        data = fs::path(*own);
    else if (fs::path user = userDataFolder(); !user.empty())
        data = user / "Brovane";
    else
        data = temporaryFolder() / "Brovane";
    return data;
}

} // namespace

fs::path synthLibraryFolder()
{
    if (auto given = environmentVariable("BROVANE_SYNTH_LIBRARY"); given && !given->empty())
        return fs::path(*given);
    return dataFolder() / "Synth Library";
}

fs::path programSettingsFile()
{
    return dataFolder() / "cilesimet.json";
}

fs::path synthPresetsFolder()
{
    if (auto given = environmentVariable("BROVANE_SYNTH_PRESETS"); given && !given->empty())
        return fs::path(*given);
    if (auto library = environmentVariable("BROVANE_SYNTH_LIBRARY"); library && !library->empty())
        return fs::path(*library) / "Presets";
    return dataFolder() / "Synth Presets";
}

} // namespace brovane::platform
