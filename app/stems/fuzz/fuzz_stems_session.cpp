// libFuzzer entry for stemsSessionFuzzCase (see stems_session_fuzz.h).
#include "app/stems/fuzz/stems_session_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!brovane::stems::stemsSessionFuzzCase(data, size))
        __builtin_trap();
    return 0;
}
