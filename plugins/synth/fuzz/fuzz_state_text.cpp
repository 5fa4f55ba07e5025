// libFuzzer entry for stateTextFuzzCase (see state_text_fuzz.h).
#include "plugins/synth/fuzz/state_text_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!brovane::plugins::synth::fuzz::stateTextFuzzCase(data, size))
        __builtin_trap();
    return 0;
}
