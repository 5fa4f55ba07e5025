// libFuzzer entry for korfContainerFuzzCase (see korf_fuzz.h).
#include "app/formats/fuzz/korf_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!brovane::formats::korfContainerFuzzCase(data, size)) {
        __builtin_trap();
    }
    return 0;
}
