// libFuzzer entry for bridgeLinkFuzzCase (see bridge_link_fuzz.h).
#include "app/synth_live/fuzz/bridge_link_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!brovane::synth_live::fuzz::bridgeLinkFuzzCase(data, size))
        __builtin_trap();
    return 0;
}
