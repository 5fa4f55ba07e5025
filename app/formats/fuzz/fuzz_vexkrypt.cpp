// libFuzzer entry for vexkryptFuzzCase (see vexkrypt_fuzz.h), with the corpus vexkrypt_seeds of this folder.
#include "app/formats/fuzz/vexkrypt_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!brovane::formats::vexkryptFuzzCase(data, size)) {
        __builtin_trap();
    }
    return 0;
}
