/*
 * Aborts on any input for which the SFZ zones case returns false.
 */
#include "app/sampler/import/fuzz/sampler_fuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!brovane::sampler::sfzZonesFuzzCase(data, size)) {
        std::abort();
    }
    return 0;
}
