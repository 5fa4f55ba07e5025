// libFuzzer entry for predictive8FuzzCase (see predictive8_fuzz.h).
#include "app/formats/fuzz/predictive8_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!brovane::formats::predictive8FuzzCase(data, size)) {
        __builtin_trap();
    }
    return 0;
}
