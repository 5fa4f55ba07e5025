// libFuzzer entry for bridgeBlockFuzzCase (see bridge_block_fuzz.h).
#include "plugins/bridge/fuzz/bridge_block_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!brovane::plugins::bridge::fuzz::bridgeBlockFuzzCase(data, size))
        __builtin_trap();
    return 0;
}
