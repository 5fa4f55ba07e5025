// The simulation of a planned style copy: the set the copy would make is saved into a private temporary folder, read
// back, compared and checked, and the folder removed again. The user's own sets and files are never written.
#pragma once

#include "app/formats/set_document.h"

#include <filesystem>
#include <functional>
#include <string>

namespace brovane::analysis {

struct SimulationOptions {
    // Where the private folder is made; the system's temporary folder when empty.
    std::filesystem::path temporaryRoot;
    // Removes the folder with what it holds; links inside are removed, never followed. Tests make it fail.
    std::function<void(const std::filesystem::path&)> removeFolder;
};

// The folder "brovane_simulim_" + a unique tail, made for this user alone (0700).
std::filesystem::path makeSimulationFolder(const std::filesystem::path& temporaryRoot);

// Saves the document as "Simulim.SET" in a new private folder, verifies it, reads it back and checks its integrity,
// then removes the folder. The text the copy preview shows, one line each: what was built, the styles counted, the
// verification, the report's summary, a "• " line per warning or error, and that no file of the user changed; or
// "Simulimi dështoi: {e}"; or, whatever came before, "Simulimi përfundoi, por dosja e përkohshme s'u fshi: {d}" when
// the folder could not be removed. Runs on a worker; never throws for a failure of its own steps.
std::string simulateMergedSet(const formats::SetDocument& document, const SimulationOptions& options = {});

} // namespace brovane::analysis
