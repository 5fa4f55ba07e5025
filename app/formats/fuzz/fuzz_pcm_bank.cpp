// libFuzzer entry for pcmBankFuzzCase (see resource_fuzz.h).
#include "app/formats/fuzz/resource_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!brovane::formats::pcmBankFuzzCase(data, size)) {
        __builtin_trap();
    }
    return 0;
}
