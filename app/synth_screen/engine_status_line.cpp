// The engine's status line: the audio output's latency, render load, resident memory and underruns.
#include "app/synth_screen/synth_screen_state.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <fstream>

namespace brovane::synth_screen {

// The second field of statm is the resident size counted in pages, so it is multiplied by the page
// size. A failed read gives 0, which the status line then shows as 0 MB.
std::uint64_t residentMemoryBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    if (!(statm >> size >> resident))
        return 0;
    // sysconf returns -1 on error; without the check below, the cast would turn that into a huge
    // unsigned factor.
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? resident * static_cast<std::uint64_t>(page) : 0;
}

// For example, 10.66 ms, a load of 0.254 and 157286400 bytes read as 10.7 ms, CPU 25% and RAM 150
// MB.
std::string engineStatusText(const shell::PageContext& context, double latencyMs, double renderLoad,
                             std::uint64_t residentBytes, int underruns)
{
    // Not printf: the C locale of a Qt program may write a decimal comma.
    char latency[32];
    // to_chars writes no terminating zero, so the text is taken as the range up to written.ptr.
    const auto written = std::to_chars(latency, latency + sizeof latency, latencyMs, std::chars_format::fixed, 1);
    std::string line =
        context.translate("{l} ms · CPU {c}% · RAM {r} MB",
                          {{"l", std::string(latency, written.ptr)},
                           {"c", std::to_string(std::lround(renderLoad * 100))},
                           {"r", std::to_string(std::llround(static_cast<double>(residentBytes) / 1048576.0))}});
    if (underruns >= 1)
        line += " · " + context.translate("{n} ndërprerje", {{"n", std::to_string(underruns)}});
    return line;
}

std::string engineStatusLine(const shell::PageContext& context, const devices::AudioOutput& output)
{
    return engineStatusText(context, output.latencyMs(), output.renderLoad(), residentMemoryBytes(),
                            output.underruns());
}

} // namespace brovane::synth_screen
