// libFuzzer entry for blePacketFuzzCase (see packet_fuzz.h).
#include "ble/fuzz/packet_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!brovane::ble::blePacketFuzzCase(data, size)) {
        __builtin_trap();
    }
    return 0;
}
