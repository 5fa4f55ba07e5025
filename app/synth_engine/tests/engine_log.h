#pragma once
// What the stand-in engine library wrote down of the calls it was handed, one line per call.
#include "app/synth_engine/engine_library.h"
#include "platform/dynlib.h"

#include <sstream>
#include <string>
#include <vector>

namespace brovane::synth_engine::test {

inline std::vector<std::string> engineLog()
{
    auto text = loadEngineLibrary()->function<const char* (*)()>("vex_test_log");
    std::vector<std::string> lines;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The logged calls whose line starts with `prefix` (a function name).
inline std::vector<std::string> linesStarting(const std::string& prefix)
{
    std::vector<std::string> out;
    for (const auto& line : engineLog())
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

inline void clearLog()
{
    loadEngineLibrary()->function<void (*)()>("vex_test_clear")();
}

} // namespace brovane::synth_engine::test
