// libFuzzer entry for libraryIndexFuzzCase (see library_index_fuzz.h).
#include "plugins/synth/fuzz/library_index_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!brovane::plugins::synth::fuzz::libraryIndexFuzzCase(data, size))
        __builtin_trap();
    return 0;
}
