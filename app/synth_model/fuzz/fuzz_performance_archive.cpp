// libFuzzer entry for performanceArchiveFuzzCase (see performance_archive_fuzz.h).
#include "app/synth_model/fuzz/performance_archive_fuzz.h"

// Runs each input through the shared case and turns a false result into a crash, which libFuzzer
// reports.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!brovane::synth_model::performanceArchiveFuzzCase(data, size)) {
        __builtin_trap();
    }
    return 0;
}
