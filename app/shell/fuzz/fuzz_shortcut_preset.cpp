// libFuzzer entry for shortcutPresetFuzzCase (see shortcut_preset_fuzz.h).
#include "app/shell/fuzz/shortcut_preset_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!brovane::shell::shortcutPresetFuzzCase(data, size)) {
        __builtin_trap();
    }
    return 0;
}
