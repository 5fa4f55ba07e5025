// libFuzzer entry for settingsFuzzCase (see settings_fuzz.h).
#include "app/shell/fuzz/settings_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!brovane::shell::settingsFuzzCase(data, size)) {
        __builtin_trap();
    }
    return 0;
}
