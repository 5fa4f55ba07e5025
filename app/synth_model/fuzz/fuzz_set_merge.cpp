// libFuzzer entry for setMergeFuzzCase (see set_merge_fuzz.h).
#include "app/synth_model/fuzz/set_merge_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!brovane::synth_model::setMergeFuzzCase(data, size)) {
        __builtin_trap();
    }
    return 0;
}
