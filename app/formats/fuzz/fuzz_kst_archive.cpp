// libFuzzer entry: any bytes either read as a KST archive that writes back unchanged, or fail with its format error.
#include "app/formats/fuzz/kst_archive_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!brovane::formats::kstArchiveFuzzCase(data, size)) {
        __builtin_trap();
    }
    return 0;
}
