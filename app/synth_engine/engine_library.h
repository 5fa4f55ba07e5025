#pragma once
// The outside native synth engine, when one is installed. None is shipped: without it every question here answers
// "no" and the synth plays on its own renderer.
//
// Where it is found: BROVANE_ENGINE_DLL when set (an absolute path; a relative one is refused rather than searched
// for), else libvex_engine.so beside the executable, opened by its full path. In test mode only the variable
// counts. A candidate is tried only when its file exists, and the first that loads is kept. The search runs once
// per process, on whichever thread asks first, and its answer (library or none) is never revisited.
#include <filesystem>
#include <string_view>
#include <vector>

namespace brovane::platform {
class DynamicLibrary;
}

namespace brovane::synth_engine {

// The paths the search tries, in order.
std::vector<std::filesystem::path> engineLibraryCandidates();
// The outside engine library, loaded once and kept; null when there is none.
const platform::DynamicLibrary* loadEngineLibrary();
bool outsideEngineAvailable();
// True when the outside engine is loaded and exports `name`.
bool engineLibraryHasSymbol(std::string_view name);

} // namespace brovane::synth_engine
