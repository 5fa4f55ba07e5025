// libFuzzer entry for journalFuzzCase (see journal_fuzz.h).
#include "app/merge/fuzz/journal_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!brovane::merge::journalFuzzCase(data, size)) {
        __builtin_trap();
    }
    return 0;
}
