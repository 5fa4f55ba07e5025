// libFuzzer entry for readerFuzzCase (see reader_fuzz.h).
#include "plugins/synth/fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace brovane::plugins::synth::fuzz;
    if (!readerFuzzCase(Reader::wave, data, size))
        __builtin_trap();
    return 0;
}
