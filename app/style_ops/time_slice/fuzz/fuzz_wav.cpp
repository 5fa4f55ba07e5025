// libFuzzer entry for wavFuzzCase (see wav_fuzz.h).
#include "app/style_ops/time_slice/fuzz/wav_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!brovane::style_ops::wavFuzzCase(data, size)) {
        __builtin_trap();
    }
    return 0;
}
