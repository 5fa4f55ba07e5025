#include "app/synth_engine/engine_library.h"

#include "platform/dynlib.h"

#include <string>

namespace brovane::synth_engine {

const platform::DynamicLibrary* loadEngineLibrary()
{
    return nullptr;
}

bool outsideEngineAvailable()
{
    return loadEngineLibrary() != nullptr;
}

bool engineLibraryHasSymbol(std::string_view name)
{
    const platform::DynamicLibrary* library = loadEngineLibrary();
    return library != nullptr && library->symbol(std::string(name).c_str()) != nullptr;
}

} // namespace brovane::synth_engine
