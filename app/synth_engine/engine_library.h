#pragma once
// The outside native synth engine, when one is installed beside the program. None is shipped, so there is no
// library to bind and every question about it answers "no".
#include <string_view>

namespace brovane::platform {
class DynamicLibrary;
}

namespace brovane::synth_engine {

// The outside engine library, loaded once and kept; null when there is none.
const platform::DynamicLibrary* loadEngineLibrary();
bool outsideEngineAvailable();
// True when the outside engine is loaded and exports `name`.
bool engineLibraryHasSymbol(std::string_view name);

} // namespace brovane::synth_engine
