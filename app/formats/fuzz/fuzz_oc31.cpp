// libFuzzer entry for oc31FuzzCase (see oc31_fuzz.h).
#include "app/formats/fuzz/oc31_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!brovane::formats::oc31FuzzCase(data, size)) {
        __builtin_trap();
    }
    return 0;
}
