#pragma once
// The most memory a piece of work takes: the process's peak resident size while it runs (the system's high-water
// mark, reset before the work), over what the process held when it began. Counts every thread of the process.
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace brovane::testing {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 when it cannot be read.
inline std::int64_t statusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1)) * 1024;
    return -1;
}

// -1 when the system keeps no resettable high-water mark (the work still runs).
inline std::int64_t peakResidentGrowth(const std::function<void()>& work)
{
    bool reset = false;
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        reset = static_cast<bool>(clear);
    }
    const std::int64_t before = statusBytes("VmRSS");
    work();
    const std::int64_t peak = statusBytes("VmHWM");
    return reset && before >= 0 && peak >= 0 ? peak - before : -1;
}

} // namespace brovane::testing
